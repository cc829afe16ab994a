#pragma once
// The one socket helper of the suite: IPv4 TCP and UDP over POSIX sockets.
//
// Rules every caller can rely on:
// - sends never raise SIGPIPE (MSG_NOSIGNAL);
// - every blocking call can be bounded by a time-out;
// - another thread aborts a blocked call with Abort() (shutdown of both
//   directions); only the owner closes the descriptor, after its workers are
//   joined, so a descriptor number is never reused under a running call.

#include <netinet/in.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Milliseconds = std::chrono::milliseconds;
// A time-out of this value waits without limit.
inline constexpr Milliseconds kNoTimeout{-1};

enum class IoStatus {
    Ok,
    Closed,    // the peer closed the connection (or it was aborted); a receive
               // that meets a reset gives Error with errno ECONNRESET instead
    TimedOut,  // the time-out ran out before the operation completed
    Error,     // the system reported an error; errno holds it
};

const char* IoStatusText(IoStatus status);

// IPv4 address in network order: a dotted address directly, else the first
// address of a host-name lookup, else INADDR_NONE (all bits set).
uint32_t ResolveHost(const std::string& host);

// Dotted text of an IPv4 address in network order.
std::string AddressText(uint32_t addressNetworkOrder);

// The blocking transfers on a descriptor owned elsewhere (the owner keeps
// closing it); same rules as the members of Socket below.
IoStatus SendAllOn(int fd, const void* data, size_t size, Milliseconds timeout = kNoTimeout);
IoStatus ReceiveExactOn(int fd, void* buffer, size_t size, Milliseconds timeout = kNoTimeout);

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.Release()), peer_(other.peer_) {}
    Socket& operator=(Socket&& other) noexcept;

    static Socket Tcp();
    static Socket Udp();

    bool Valid() const { return fd_.load() >= 0; }
    int Fd() const { return fd_.load(); }
    // Hands the descriptor over to the caller, leaving this object empty.
    int Release() { return fd_.exchange(-1); }

    // Owner only: shuts down and closes the descriptor.
    void Close();
    // Any thread: wakes a call blocked on this socket (recv, send, accept,
    // poll) without closing the descriptor.
    void Abort() const;

    // Connects with a time-out: non-blocking connect, poll for writability,
    // then SO_ERROR. Leaves the socket blocking. Creates a TCP socket first
    // when there is none.
    bool Connect(uint32_t addressNetworkOrder, uint16_t port, Milliseconds timeout);
    bool ConnectHost(const std::string& host, uint16_t port, Milliseconds timeout);

    bool SetSendTimeout(Milliseconds timeout);
    bool SetReceiveTimeout(Milliseconds timeout);
    // Linger on with 0 seconds resets the connection at close instead of draining.
    bool SetLinger(bool on, int seconds);
    bool SetReuseAddress(bool on);
    bool SetBroadcast(bool on);
    bool SetNoDelay(bool on);

    // Sends all bytes; the time-out bounds the whole call. With more, the
    // kernel is told another send follows at once: the bytes may wait for it
    // (or for a full segment), so the caller must make that send.
    IoStatus SendAll(const void* data, size_t size, Milliseconds timeout = kNoTimeout, bool more = false) const;
    // SendAll for several buffers in as few calls as the socket takes (one
    // sendmsg for up to IOV_MAX of them). The entries are advanced over what
    // went, so they are left changed.
    IoStatus SendAllVectored(iovec* parts, size_t count, Milliseconds timeout = kNoTimeout) const;
    IoStatus SendAll(const std::string& text, Milliseconds timeout = kNoTimeout) const {
        return SendAll(text.data(), text.size(), timeout);
    }
    // Receives exactly size bytes; the time-out bounds the whole call.
    IoStatus ReceiveExact(void* buffer, size_t size, Milliseconds timeout = kNoTimeout) const;
    // Receives what is there (at least one byte); *received is set on Ok.
    IoStatus ReceiveSome(void* buffer, size_t size, size_t* received,
                         Milliseconds timeout = kNoTimeout) const;
    // Reads one line ended by LF; CR is dropped. A line longer than maxLength
    // bytes ends the call with Error (errno EMSGSIZE) so a peer cannot make the
    // reader grow without bound. The time-out bounds the whole line.
    IoStatus ReadLine(std::string& line, size_t maxLength, Milliseconds timeout = kNoTimeout) const;

    // Waits until the socket can be read (or has been shut down).
    IoStatus WaitReadable(Milliseconds timeout) const;

    // Listener: bound to address (network order, INADDR_ANY for all) and port
    // (0 picks a free one), with address reuse on.
    static Socket Listen(uint32_t addressNetworkOrder, uint16_t port, int backlog);
    // Accepts one connection; an invalid socket when accept fails or the
    // listener was aborted. The peer address is stored when asked for.
    Socket Accept(sockaddr_in* peer = nullptr) const;
    // The bound local port in host order (0 when unknown).
    uint16_t LocalPort() const;

    // UDP.
    bool Bind(uint32_t addressNetworkOrder, uint16_t port);
    bool SendTo(const void* data, size_t size, uint32_t addressNetworkOrder, uint16_t port) const;
    // Connected form: from now on the socket sends to this peer only and the
    // system delivers only the peer's datagrams. Datagrams that arrived before
    // the call may still be queued; ReceiveFromPeer drops them.
    bool ConnectUdp(uint32_t addressNetworkOrder, uint16_t port);
    // Sends one datagram to the connected peer; true when all of it went.
    bool SendToPeer(const void* data, size_t size) const;
    // ReceiveFrom for a connected socket: datagrams from any other address or
    // port are dropped and counted in *foreign (when given), never returned.
    IoStatus ReceiveFromPeer(void* buffer, size_t capacity, size_t* received, std::uint64_t* foreign,
                             Milliseconds timeout = kNoTimeout) const;
    // Receives one datagram of at most capacity bytes. A datagram larger than
    // capacity is reported as Error with errno EMSGSIZE and discarded whole.
    IoStatus ReceiveFrom(void* buffer, size_t capacity, size_t* received, sockaddr_in* from,
                         Milliseconds timeout = kNoTimeout) const;

private:
    std::atomic<int> fd_{-1};
    sockaddr_in peer_{};  // the connected UDP peer (family 0: none)
};

}  // namespace platform
