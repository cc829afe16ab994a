#include "platform/SocketReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

IoStatus CSocketReader::ReadExact(const Socket& socket, void* buffer, std::size_t size,
                                  std::size_t* delivered) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = std::min(size, Buffered());
    if (done > 0) std::memcpy(out, buffer_.data() + begin_, done);
    begin_ += done;
    if (begin_ == end_) begin_ = end_ = 0;
    IoStatus status = IoStatus::Ok;
    while (done < size) {
        // The buffer is empty here: what follows the asked-for bytes lands in it.
        const int fd = socket.Fd();
        if (fd < 0) {
            status = IoStatus::Closed;
            break;
        }
        iovec parts[2] = {{out + done, size - done}, {buffer_.data(), buffer_.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = buffer_.empty() ? 1 : 2;
        const ssize_t got = ::recvmsg(fd, &message, 0);
        if (got > 0) {
            const auto count = static_cast<std::size_t>(got);
            const std::size_t direct = std::min(count, size - done);
            done += direct;
            end_ = count - direct;
            continue;
        }
        if (got == 0) {
            status = IoStatus::Closed;
            break;
        }
        if (errno == EINTR) continue;
        // As Socket::ReceiveSome: a blocking receive that would block ran out
        // of the socket's time-out; a reset may have cut the stream short.
        status = errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::TimedOut : IoStatus::Error;
        break;
    }
    if (delivered != nullptr) *delivered = done;
    return status;
}

}  // namespace platform
