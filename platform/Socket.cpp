/*
 * Wraps an IPv4 socket descriptor in an owning object and lets its calls be bounded by a time
 * limit. The stream and datagram transfers share one pattern: Deadline fixes the end time, WaitFor
 * polls up to it, the system call runs, and FailureOf decides whether its errno means another
 * round or a final status. ReceiveExact, ReadLine and ReceiveFromPeer repeat single receives and
 * pass down the time left. The descriptor is atomic and is read anew in these loops, so a Close or
 * Abort on another thread can end them. Addresses are passed in network order, ports in host
 * order.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Deadline bookkeeping for a call bounded as a whole. A call without one reads
// no clock (every blocking send and receive makes one).
class Deadline {
public:
    // A negative timeout means no limit. Zero gives an end that has already come, so a wait
    // becomes a single look at the socket.
    explicit Deadline(Milliseconds timeout)
        : unlimited_(timeout.count() < 0), end_(unlimited_ ? Clock::time_point{} : Clock::now() + timeout) {}
    // Milliseconds left for poll: -1 when unlimited, 0 when run out.
    int PollTimeout() const {
        if (unlimited_) return -1;
        // The cast rounds down, so with 0.9 ms left the result is 0 and the time counts as run
        // out.
        const auto left = std::chrono::duration_cast<Milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    bool Unlimited() const { return unlimited_; }

private:
    bool unlimited_;
    Clock::time_point end_;
};

// Waits for events on fd. Ok when ready (including hang-up and error, which the
// following call reports), TimedOut, or Error. *hangUp tells that the socket
// was shut down, so a non-blocking call that finds nothing must not wait again.
IoStatus WaitFor(int fd, short events, const Deadline& deadline, bool* hangUp) {
    *hangUp = false;
    if (deadline.Unlimited()) return IoStatus::Ok;  // the blocking call waits itself
    for (;;) {
        pollfd entry{fd, events, 0};
        // Worked out again after each interrupted poll, so signals do not stretch the limit.
        const int timeout = deadline.PollTimeout();
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) {
            *hangUp = (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return IoStatus::Ok;
        }
        if (ready == 0) return IoStatus::TimedOut;
        if (errno != EINTR) return IoStatus::Error;
    }
}

// What a failed send or receive means: nullopt to try again, else the status
// to return. After a ready poll, a non-blocking call that would block either
// raced with another reader (wait again) or found a shut-down socket (closed);
// a blocking call that would block ran out of its socket time-out.
std::optional<IoStatus> FailureOf(int error, bool hangUp, const Deadline& deadline) {
    if (error == EINTR) return std::nullopt;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        if (hangUp) return IoStatus::Closed;
        if (!deadline.Unlimited()) return std::nullopt;
        return IoStatus::TimedOut;
    }
    // A broken connection shows up as EPIPE, not as a SIGPIPE that would end the process, because
    // the sends pass MSG_NOSIGNAL. ReceiveSome handles ECONNRESET itself before it asks here.
    if (error == EPIPE || error == ECONNRESET) return IoStatus::Closed;
    return IoStatus::Error;
}

sockaddr_in MakeAddress(uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Stored as it is, since the caller already has it in network order; only the port is
    // converted.
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    return address;
}

bool SetTimeoutOption(int fd, int option, Milliseconds timeout) {
    timeval value{};
    // The kernel reads an all-zero timeval as no time-out, so zero and negative values both switch
    // it off. 1500 ms becomes 1 s and 500000 us.
    if (timeout.count() > 0) {
        value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
        value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    }
    return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

bool SetIntOption(int fd, int level, int option, int value) {
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0;
}

}  // namespace

const char* IoStatusText(IoStatus status) {
    switch (status) {
        case IoStatus::Ok: return "ok";
        case IoStatus::Closed: return "connection closed";
        case IoStatus::TimedOut: return "timed out";
        case IoStatus::Error: return "socket error";
    }
    return "unknown";
}

uint32_t ResolveHost(const std::string& host) {
    if (host.empty()) return INADDR_NONE;
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return INADDR_NONE;
    // The hints ask for AF_INET only, which is what makes this cast valid. The first address wins;
    // others are not tried.
    const uint32_t first = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(result);
    return first;
}

std::string AddressText(uint32_t addressNetworkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = addressNetworkOrder;
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

IoStatus SendAllOn(int fd, const void* data, size_t size, Milliseconds timeout) {
    Socket borrowed(fd);
    const IoStatus status = borrowed.SendAll(data, size, timeout);
    // Takes the descriptor back out, so that it still belongs to the caller when borrowed goes out
    // of scope.
    borrowed.Release();
    return status;
}

IoStatus ReceiveExactOn(int fd, void* buffer, size_t size, Milliseconds timeout) {
    Socket borrowed(fd);
    const IoStatus status = borrowed.ReceiveExact(buffer, size, timeout);
    // As in SendAllOn, the descriptor goes back to the caller before borrowed ends.
    borrowed.Release();
    return status;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        fd_.store(other.Release());
        // The peer goes along with the descriptor, because SendToPeer and ReceiveFromPeer work
        // only with a recorded peer.
        peer_ = other.peer_;
    }
    return *this;
}

Socket Socket::Tcp() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }

Socket Socket::Udp() { return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }

void Socket::Close() {
    // The exchange hands the descriptor to one caller only, so two threads closing at once do not
    // close it twice. The shutdown before the close wakes a thread still blocked on the socket,
    // which close alone does not do on Linux.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void Socket::Abort() const {
    // The descriptor stays open and in place, so its number cannot be given to another file while
    // a thread still uses it. Blocked calls return, and Close is still needed afterwards.
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool Socket::Connect(uint32_t addressNetworkOrder, uint16_t port, Milliseconds timeout) {
    if (addressNetworkOrder == INADDR_NONE) return false;
    // Only an object without a descriptor gets a new TCP socket; an existing one keeps the options
    // already set on it.
    if (!Valid()) *this = Tcp();
    const int fd = Fd();
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // A blocking connect would wait as long as the kernel likes. In non-blocking mode it returns
    // EINPROGRESS and the poll below can keep to the deadline.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;

    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        const Deadline deadline(timeout);
        for (;;) {
            pollfd entry{fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, deadline.PollTimeout());
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                // A poll that runs out sets no errno, so the caller would otherwise find the old
                // EINPROGRESS.
                if (ready == 0) errno = ETIMEDOUT;
                break;
            }
            // Writable means the attempt ended; SO_ERROR says how.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                connected = true;
            } else {
                errno = error;
            }
            break;
        }
    }
    // Restoring the flags may change errno, and callers are to see the reason of the connect. The
    // flags are put back on success and failure alike, since later calls without a deadline rely
    // on the socket blocking.
    const int savedErrno = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = savedErrno;
    return connected;
}

bool Socket::ConnectHost(const std::string& host, uint16_t port, Milliseconds timeout) {
    // The name look-up runs before Connect starts its clock, so timeout covers the connection
    // attempt alone. A failed look-up gives INADDR_NONE, which Connect refuses.
    return Connect(ResolveHost(host), port, timeout);
}

bool Socket::SetSendTimeout(Milliseconds timeout) { return SetTimeoutOption(Fd(), SO_SNDTIMEO, timeout); }

bool Socket::SetReceiveTimeout(Milliseconds timeout) { return SetTimeoutOption(Fd(), SO_RCVTIMEO, timeout); }

bool Socket::SetLinger(bool on, int seconds) {
    linger value{};
    value.l_onoff = on ? 1 : 0;
    // On with zero seconds makes the close of a TCP connection reset it and drop unsent data; on
    // with a positive value lets close wait up to that long for the data to go out.
    value.l_linger = seconds;
    return ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

bool Socket::SetReuseAddress(bool on) { return SetIntOption(Fd(), SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

bool Socket::SetBroadcast(bool on) { return SetIntOption(Fd(), SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

// Small writes then go out at once and do not wait for earlier data to be acknowledged.
bool Socket::SetNoDelay(bool on) { return SetIntOption(Fd(), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

IoStatus Socket::SendAll(const void* data, size_t size, Milliseconds timeout, bool more) const {
    const auto* bytes = static_cast<const char*>(data);
    const Deadline deadline(timeout);
    size_t sent = 0;
    // A send may take only part: if 4000 of 10000 bytes go out, the next round starts at byte 4000
    // with 6000 left. With size 0 the result is Ok without a look at the socket.
    while (sent < size) {
        const int fd = Fd();
        if (fd < 0) return IoStatus::Closed;
        bool hangUp = false;
        const IoStatus ready = WaitFor(fd, POLLOUT, deadline, &hangUp);
        if (ready != IoStatus::Ok) return ready;
        // With a deadline the send must not block, or a full buffer could hold it past the end
        // time; WaitFor does the waiting. MSG_MORE lets the kernel hold back a partly filled
        // segment until more data follows.
        const int flags = MSG_NOSIGNAL | (deadline.Unlimited() ? 0 : MSG_DONTWAIT) | (more ? MSG_MORE : 0);
        const ssize_t n = ::send(fd, bytes + sent, size - sent, flags);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return IoStatus::Closed;
        if (const auto failure = FailureOf(errno, hangUp, deadline)) return *failure;
    }
    return IoStatus::Ok;
}

// Changes the entries of parts as data goes out, so the caller must fill the array again before
// using it for another send.
IoStatus Socket::SendAllVectored(iovec* parts, size_t count, Milliseconds timeout) const {
    const Deadline deadline(timeout);
    while (count > 0) {
        // Empty buffers are skipped first: if only such were left, sendmsg would return 0, which
        // is read below as a closed connection.
        if (parts->iov_len == 0) {
            ++parts;
            --count;
            continue;
        }
        const int fd = Fd();
        if (fd < 0) return IoStatus::Closed;
        bool hangUp = false;
        const IoStatus ready = WaitFor(fd, POLLOUT, deadline, &hangUp);
        if (ready != IoStatus::Ok) return ready;
        msghdr message{};
        message.msg_iov = parts;
        // The kernel refuses more than IOV_MAX buffers in one call; the rest go in later rounds.
        message.msg_iovlen = std::min<size_t>(count, IOV_MAX);
        const int flags = MSG_NOSIGNAL | (deadline.Unlimited() ? 0 : MSG_DONTWAIT);
        ssize_t n = ::sendmsg(fd, &message, flags);
        if (n == 0) return IoStatus::Closed;
        if (n < 0) {
            if (const auto failure = FailureOf(errno, hangUp, deadline)) return *failure;
            continue;
        }
        // Step over what went, the last buffer possibly in part.
        while (count > 0 && static_cast<size_t>(n) >= parts->iov_len) {
            n -= static_cast<ssize_t>(parts->iov_len);
            ++parts;
            --count;
        }
        // With buffers of 10, 20 and 30 bytes and n = 15, the loop drops the first and leaves n =
        // 5. The second then starts 5 bytes further on with 15 left, and the third is untouched.
        if (n > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + n;
            parts->iov_len -= static_cast<size_t>(n);
        }
    }
    return IoStatus::Ok;
}

// Returns with the first bytes that arrive, which may be fewer than size. *received is written
// only on Ok.
IoStatus Socket::ReceiveSome(void* buffer, size_t size, size_t* received, Milliseconds timeout) const {
    const Deadline deadline(timeout);
    for (;;) {
        const int fd = Fd();
        if (fd < 0) return IoStatus::Closed;
        bool hangUp = false;
        const IoStatus ready = WaitFor(fd, POLLIN, deadline, &hangUp);
        if (ready != IoStatus::Ok) return ready;
        const int flags = deadline.Unlimited() ? 0 : MSG_DONTWAIT;
        const ssize_t n = ::recv(fd, buffer, size, flags);
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        // The peer has ended its side. A recv for zero bytes also returns 0, so size must be above
        // zero.
        if (n == 0) return IoStatus::Closed;
        // A reset is no end of the stream: what the peer sent may be cut short.
        if (errno == ECONNRESET) return IoStatus::Error;
        if (const auto failure = FailureOf(errno, hangUp, deadline)) return *failure;
    }
}

IoStatus Socket::ReceiveExact(void* buffer, size_t size, Milliseconds timeout) const {
    auto* bytes = static_cast<char*>(buffer);
    // One deadline spans all the pieces, so a peer that sends a byte at a time cannot renew the
    // limit. If the call fails midway, the bytes already read are in buffer but their number is
    // not reported.
    const Deadline deadline(timeout);
    size_t done = 0;
    while (done < size) {
        size_t n = 0;
        const Milliseconds left = deadline.Unlimited() ? kNoTimeout : Milliseconds(deadline.PollTimeout());
        // Time that has run out ends the call here, without a last look at the socket; a timeout
        // of 0 therefore gives TimedOut even when data is waiting.
        if (!deadline.Unlimited() && left.count() == 0) return IoStatus::TimedOut;
        const IoStatus status = ReceiveSome(bytes + done, size - done, &n, left);
        if (status != IoStatus::Ok) return status;
        done += n;
    }
    return IoStatus::Ok;
}

// Reads byte by byte so that nothing after the '\n' is taken from the socket: a following
// ReceiveExact starts at the first byte after the line. On failure line keeps the part read so
// far.
IoStatus Socket::ReadLine(std::string& line, size_t maxLength, Milliseconds timeout) const {
    line.clear();
    const Deadline deadline(timeout);
    for (;;) {
        char byte = 0;
        const Milliseconds left = deadline.Unlimited() ? kNoTimeout : Milliseconds(deadline.PollTimeout());
        if (!deadline.Unlimited() && left.count() == 0) return IoStatus::TimedOut;
        size_t n = 0;
        const IoStatus status = ReceiveSome(&byte, 1, &n, left);
        if (status != IoStatus::Ok) return status;
        if (byte == '\n') return IoStatus::Ok;
        // Dropped wherever it stands, not only before '\n', and not counted towards maxLength.
        if (byte == '\r') continue;
        // The line end is tested earlier, so with maxLength 3 the line "abc" passes, while a
        // fourth character gives the error and is already gone from the stream.
        if (line.size() >= maxLength) {
            errno = EMSGSIZE;
            return IoStatus::Error;
        }
        line.push_back(byte);
    }
}

IoStatus Socket::WaitReadable(Milliseconds timeout) const {
    const int fd = Fd();
    if (fd < 0) return IoStatus::Closed;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
        // Ok also covers a hang-up or a socket error; the next receive tells which it is.
        if (ready > 0) return IoStatus::Ok;
        if (ready == 0) return IoStatus::TimedOut;
        if (errno != EINTR) return IoStatus::Error;
    }
}

Socket Socket::Listen(uint32_t addressNetworkOrder, uint16_t port, int backlog) {
    Socket listener = Tcp();
    // The option must be set before bind to have an effect. It lets a restarted server take its
    // port while old connections still linger in TIME_WAIT.
    if (!listener.Valid() || !listener.SetReuseAddress(true)) return Socket();
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    // Port 0 makes the kernel pick a free one, which LocalPort then reports.
    if (::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Socket();
    if (::listen(listener.Fd(), backlog) != 0) return Socket();
    return listener;
}

Socket Socket::Accept(sockaddr_in* peer) const {
    for (;;) {
        const int fd = Fd();
        if (fd < 0) return Socket();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // The accepted socket does not inherit close-on-exec from the listener, so the flag is
        // asked for again here.
        const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            if (peer != nullptr) *peer = address;
            return Socket(accepted);
        }
        // A connection that was reset before we took it is not the listener's fault.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return Socket();
    }
}

uint16_t Socket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // 0 stands for a failure, and is also what a socket that is not bound yet reports.
    if (::getsockname(Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

bool Socket::Bind(uint32_t addressNetworkOrder, uint16_t port) {
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    return ::bind(Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Socket::SendTo(const void* data, size_t size, uint32_t addressNetworkOrder, uint16_t port) const {
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    const ssize_t n = ::sendto(Fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                               sizeof address);
    // A datagram goes out whole or not at all, so there is no loop for a remainder as in SendAll.
    return n == static_cast<ssize_t>(size);
}

IoStatus Socket::ReceiveFrom(void* buffer, size_t capacity, size_t* received, sockaddr_in* from,
                             Milliseconds timeout) const {
    const Deadline deadline(timeout);
    for (;;) {
        const int fd = Fd();
        if (fd < 0) return IoStatus::Closed;
        bool hangUp = false;
        const IoStatus ready = WaitFor(fd, POLLIN, deadline, &hangUp);
        if (ready != IoStatus::Ok) return ready;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // MSG_TRUNC makes recvfrom report the datagram's real size.
        const int flags = MSG_TRUNC | (deadline.Unlimited() ? 0 : MSG_DONTWAIT);
        const ssize_t n = ::recvfrom(fd, buffer, capacity, flags, reinterpret_cast<sockaddr*>(&address), &length);
        if (n < 0) {
            if (const auto failure = FailureOf(errno, hangUp, deadline)) return *failure;
            continue;
        }
        // Filled in before the size check, because ReceiveFromPeer needs the sender of an
        // oversized datagram too.
        if (from != nullptr) *from = address;
        // A datagram of 1500 bytes read into 1000 gives n = 1500: the buffer holds the first 1000
        // and the rest is lost, so this is an error and not a short read.
        if (static_cast<size_t>(n) > capacity) {
            errno = EMSGSIZE;
            return IoStatus::Error;
        }
        // A zero-length read after shutdown means the socket was aborted.
        if (n == 0 && length == 0) return IoStatus::Closed;
        *received = static_cast<size_t>(n);
        // An empty datagram from a sender also ends here, with *received set to 0; its address
        // length is not 0, which tells it from a shutdown.
        return IoStatus::Ok;
    }
}

bool Socket::ConnectUdp(uint32_t addressNetworkOrder, uint16_t port) {
    const sockaddr_in address = MakeAddress(addressNetworkOrder, port);
    // On a datagram socket connect sends nothing. It fixes the destination for plain send and
    // makes the kernel refuse later datagrams from other senders.
    if (::connect(Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    // Recorded only after success, so an AF_INET family in peer_ shows the other peer methods that
    // there is a peer.
    peer_ = address;
    return true;
}

bool Socket::SendToPeer(const void* data, size_t size) const {
    if (peer_.sin_family != AF_INET) return false;
    const ssize_t n = ::send(Fd(), data, size, MSG_NOSIGNAL);
    return n >= 0 && static_cast<size_t>(n) == size;
}

IoStatus Socket::ReceiveFromPeer(void* buffer, size_t capacity, size_t* received, std::uint64_t* foreign,
                                 Milliseconds timeout) const {
    if (peer_.sin_family != AF_INET) {
        errno = ENOTCONN;
        return IoStatus::Error;
    }
    const Deadline deadline(timeout);
    for (;;) {
        sockaddr_in from{};
        const Milliseconds left = deadline.Unlimited() ? kNoTimeout : Milliseconds(deadline.PollTimeout());
        const IoStatus status = ReceiveFrom(buffer, capacity, received, &from, left);
        // Datagrams queued before ConnectUdp may come from anyone, so the sender is compared here
        // as well, by address and port.
        const bool fromPeer = from.sin_addr.s_addr == peer_.sin_addr.s_addr && from.sin_port == peer_.sin_port;
        if (status == IoStatus::Ok && fromPeer) return status;
        // A stranger's datagram is counted and skipped, even one too large for the buffer. An
        // oversized one from the peer is returned as an error, with errno still EMSGSIZE.
        if (status == IoStatus::Ok || (status == IoStatus::Error && errno == EMSGSIZE && !fromPeer)) {
            if (foreign != nullptr) ++*foreign;
            continue;
        }
        return status;
    }
}

}  // namespace platform
