#pragma once
// Shared pieces of the fuzz targets: a check that stops the run with a message
// (a broken promise is a finding like a crash), a reader that takes values off
// the front of an input, a scratch folder of this process and a loopback
// server that answers every connection with the current input.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Socket.h"

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: promise broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace fuzz {

// Takes values off the front of the input; past its end every value is 0.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // Up to n bytes (fewer at the end of the input).
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        const std::size_t take = std::min(n, size_ - pos_);
        std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + take);
        pos_ += take;
        return out;
    }
    std::vector<std::uint8_t> Rest() { return Bytes(size_ - pos_); }
    bool Empty() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A buffer whose last byte sits right in front of an inaccessible page:
// a write past its end (also from uninstrumented libraries) stops the run.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t pages = (size + page - 1) / page + 1;
        mapped_ = pages * page;
        void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<std::uint8_t*>(p);
        if (::mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) std::abort();
        data_ = base_ + mapped_ - page - size;
    }
    ~GuardedBuffer() { ::munmap(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::size_t size_;
    std::size_t mapped_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

// A folder of this process, removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        // Memory-backed when the system has it: targets write a file per input.
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes the bytes to the named file and returns its path.
    std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
        const std::string path = File(name);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
        return path;
    }

private:
    std::filesystem::path path_;
};

inline ScratchFolder& Scratch() {
    static ScratchFolder folder;
    return folder;
}

// A loopback TCP server: every connection gets the current reply bytes, then
// the end of the stream; what the client sends is read and dropped until it
// closes. One connection at a time, served by one worker.
class ReplyServer {
public:
    ReplyServer() {
        listener_ = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 16);
        if (!listener_.Valid()) std::abort();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) std::abort();
        port_ = ntohs(address.sin_port);
        worker_ = std::thread([this] { Serve(); });
    }
    ~ReplyServer() {
        stopping_ = true;
        listener_.Abort();
        worker_.join();
    }
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    int Port() const { return port_; }
    void SetReply(const std::uint8_t* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        reply_.assign(data, data + size);
    }
    // Connections whose client has closed.
    std::size_t Served() {
        std::lock_guard lock(mutex_);
        return served_;
    }
    // Waits until more than `before` connections were served; false after the hang guard.
    bool WaitServed(std::size_t before, std::chrono::milliseconds guard) {
        std::unique_lock lock(mutex_);
        return servedChanged_.wait_for(lock, guard, [&] { return served_ > before; });
    }

private:
    void Serve() {
        while (!stopping_) {
            platform::Socket peer = listener_.Accept();
            if (!peer.Valid()) continue;
            std::vector<std::uint8_t> reply;
            {
                std::lock_guard lock(mutex_);
                reply = reply_;
            }
            const timeval limit{2, 0};  // a hang guard only: clients close when done
            ::setsockopt(peer.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(peer.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t n = ::send(peer.Fd(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(peer.Fd(), SHUT_WR);
            char sink[4096];
            while (::recv(peer.Fd(), sink, sizeof sink, 0) > 0) {
            }
            {
                std::lock_guard lock(mutex_);
                ++served_;
            }
            servedChanged_.notify_all();
        }
    }

    platform::Socket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::uint8_t> reply_;
    std::size_t served_ = 0;
    std::condition_variable servedChanged_;
    std::thread worker_;
};

inline ReplyServer& Server() {
    static ReplyServer server;
    return server;
}

}  // namespace fuzz
