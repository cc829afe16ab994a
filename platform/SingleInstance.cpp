/*
 * Uses a file lock to decide which process is first, and an abstract Unix socket to let a later
 * one reach it. Acquire takes the lock, binds the socket and starts a thread in Listen; AskToShow
 * connects to the same address, sends one line and waits for the answer. Both sides derive the
 * address from folder and name, so they must pass the same ones. Release wakes and joins the
 * thread before it closes the descriptors.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace platform {

namespace {

constexpr char kShowRequest[] = "SHOW\n";
constexpr char kShowAnswer[] = "OK\n";

// An abstract socket address: no file to leave behind, no path length limit.
socklen_t MakeAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Both ends cut a long name at the same place, so they still meet.
    const std::size_t n = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), n);  // sun_path[0] = 0: abstract
    // In an abstract address every byte within the length belongs to the name, so the length stops
    // right after it: on Linux a name of 10 bytes gives 2 + 1 + 10 = 13.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::SocketName(const std::string& folder, const std::string& name) {
    char real[PATH_MAX];
    // Resolving links and relative parts gives two spellings of one folder the same name; if that
    // fails, the text is used as given.
    const std::string key = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
    // The folder decides; its hash keeps the name short and unique per user.
    return name + "-" + std::to_string(::getuid()) + "-" + std::to_string(std::hash<std::string>{}(key));
}

SingleInstance::Result SingleInstance::Acquire(const std::string& folder, const std::string& name,
                                               std::function<void()> onShow) {
    // Assigning a new thread to listener_ while the old one is joinable would end the program, so
    // an earlier run is stopped first.
    Release();
    const std::string lockPath = folder + "/" + name + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return Result::Failed;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return Result::Another;
    }
    // Set before the thread starts, since Listen reads it without a lock.
    onShow_ = std::move(onShow);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = MakeAddress(SocketName(folder, name), address);
    // A socket left by a dead instance went with it (abstract names die with
    // their process); a bind failure only costs the show request.
    if (listenFd_ >= 0 && (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                           ::listen(listenFd_, 4) != 0)) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (listenFd_ >= 0) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
        // Without the eventfd nothing could wake the thread's endless poll, so none is started;
        // the lock is held all the same.
        if (wakeFd_ >= 0) listener_ = std::thread(&SingleInstance::Listen, this);
    }
    return Result::First;
}

void SingleInstance::Listen() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // One short line, read within a second; anything else is dropped.
        char buffer[16] = {};
        std::size_t got = 0;
        pollfd in{peer, POLLIN, 0};
        // The line may come in pieces. One byte of the zeroed buffer is left unused, so the text
        // stays terminated for strncmp.
        while (got < sizeof buffer - 1 && ::poll(&in, 1, 1000) > 0) {
            const ssize_t n = ::recv(peer, buffer + got, sizeof buffer - 1 - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(buffer, '\n', got)) break;
        }
        if (std::strncmp(buffer, kShowRequest, sizeof kShowRequest - 1) == 0) {
            // Runs before the answer is sent, so a callback that takes over a second makes
            // AskToShow return false.
            if (onShow_) onShow_();
            (void)::send(peer, kShowAnswer, sizeof kShowAnswer - 1, MSG_NOSIGNAL);
        }
        ::close(peer);
    }
}

bool SingleInstance::AskToShow(const std::string& folder, const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address;
    const socklen_t length = MakeAddress(SocketName(folder, name), address);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              ::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(sizeof kShowRequest - 1);
    if (ok) {
        char answer[4] = {};
        pollfd in{fd, POLLIN, 0};
        ok = ::poll(&in, 1, 1000) > 0 && ::recv(fd, answer, sizeof answer - 1, 0) > 0 &&
             std::strncmp(answer, kShowAnswer, 2) == 0;
    }
    ::close(fd);
    return ok;
}

void SingleInstance::Release() {
    if (listener_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        // The thread must be gone before the descriptors it polls are closed. For the same reason
        // onShow must not call Release: the thread would join itself.
        listener_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the flock
    wakeFd_ = listenFd_ = lockFd_ = -1;
}

}  // namespace platform
