#pragma once
// A socket's incoming bytes read through one buffer: each receive also takes
// what the peer has already sent after the bytes asked for, so a stream of
// small self-delimiting messages (a header, then its payload) costs about one
// system call for several of them rather than one for each part. A large
// read goes straight to the caller's memory in the same call (a vectored
// receive: the caller's bytes first, then the buffer), so the payload is not
// copied twice. Every byte of the connection must be read through the same
// reader once it has been used: the buffer may hold bytes that follow.
//
// Blocking and time-outs are the socket's own (a receive with no deadline
// waits as the socket's receive time-out lets it); a socket shut down by
// another thread wakes a blocked read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Socket.h"

namespace platform {

class CSocketReader {
public:
    static constexpr std::size_t kDefaultCapacity = 64u << 10;

    explicit CSocketReader(std::size_t capacity = kDefaultCapacity) : buffer_(capacity) {}

    // Reads exactly size bytes. *delivered (when given) is how many of them
    // reached buffer, also when the read failed part way.
    IoStatus ReadExact(const Socket& socket, void* buffer, std::size_t size,
                       std::size_t* delivered = nullptr);
    // Bytes received and not yet read.
    std::size_t Buffered() const { return end_ - begin_; }
    // The next buffered bytes, at least size of them, without reading them;
    // nullptr when fewer are buffered.
    const std::uint8_t* Peek(std::size_t size) const {
        return Buffered() >= size ? buffer_.data() + begin_ : nullptr;
    }
    // Drops what is buffered (a new connection).
    void Clear() { begin_ = end_ = 0; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace platform
