/*
 * Lets one process per data folder be the first, by an exclusive file lock, and lets later ones
 * reach it through a local stream socket. Acquire takes the lock, then binds the socket and starts
 * a thread that waits for requests; AskRunningToRaise is the sending end, for a process whose
 * Acquire returned false. The destructor ends that thread before it closes the descriptors the
 * thread polls.
 */
#include "client/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace client {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path the longest accepted path
    // has 107 characters.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

CSingleInstance::CSingleInstance(std::string dataFolder) {
    if (dataFolder.empty() || dataFolder.back() != '/') dataFolder += '/';
    lockPath_ = dataFolder + "tessarium.lock";
    socketPath_ = dataFolder + "tessarium.sock";
}

CSingleInstance::~CSingleInstance() {
    // The thread polls without a time-out, so join would never return without this write.
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    if (listener_.joinable()) listener_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // Closing the descriptor gives up the lock, so it comes last: a successor cannot bind its
    // socket before the old path is unlinked.
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool CSingleInstance::Acquire(std::function<void()> onRaise) {
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return true;  // no lock possible: start anyway
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    // We hold the lock: a socket file left by a crashed instance is stale.
    ::unlink(socketPath_.c_str());
    sockaddr_un address{};
    // From here on a failure costs only the raise requests; the lock is held, so the answer stays
    // true.
    if (!MakeAddress(socketPath_, address)) return true;
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0)
        return true;
    listener_ = std::thread([this, onRaise = std::move(onRaise)] {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Looked at before the listener, so that shutdown wins over a waiting connection.
            if (fds[1].revents) return;
            const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            char request[8] = {};
            pollfd in{peer, POLLIN, 0};
            // The 2 s limit keeps a silent peer from holding up the thread.
            if (::poll(&in, 1, 2000) > 0 && ::recv(peer, request, sizeof request - 1, 0) > 0 &&
                std::strncmp(request, "raise", 5) == 0 && onRaise)
                onRaise();
            ::close(peer);
        }
    });
    return true;
}

bool CSingleInstance::AskRunningToRaise() const {
    sockaddr_un address{};
    if (!MakeAddress(socketPath_, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6;
    ::close(fd);
    return ok;
}

}  // namespace client
