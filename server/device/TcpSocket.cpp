/*
 * Carries exact byte counts and text lines over one TCP connection that another thread can
 * interrupt. Connect resolves the host and leaves the socket to ConnectAddress; the transfer
 * methods then share that socket and the current time-out. The mutex covers replacing, aborting
 * and the cancelled flag, but not the transfers, so an abort need not wait for a blocked receive.
 */
#include "server/device/TcpSocket.h"

#include <netinet/in.h>

#include <utility>

namespace server {

CTcpSocket::~CTcpSocket() {
    std::lock_guard lock(socketMutex_);
    socket_.Close();
}

bool CTcpSocket::ConnectAddress(uint32_t addressNetworkOrder, int port, int timeoutSeconds) {
    {
        std::lock_guard lock(socketMutex_);
        socket_.Close();
        // The flag is tested under the same lock that stores the new socket. A Cancel is therefore
        // either seen here, or comes after the swap and aborts the new socket.
        if (cancelled_ || addressNetworkOrder == INADDR_NONE || port < 1 || port > 65535) return false;
        platform::Socket fresh = platform::Socket::Tcp();
        if (!fresh.Valid()) return false;
        socket_ = std::move(fresh);
    }
    // No waits without limit: a camera that never answers must not hold a
    // thread for ever.
    timeout_ = platform::Milliseconds(1000LL * (timeoutSeconds > 0 ? timeoutSeconds : 1));
    if (!socket_.SetSendTimeout(timeout_) || !socket_.SetReceiveTimeout(timeout_)) return false;
    return socket_.Connect(addressNetworkOrder, static_cast<uint16_t>(port), timeout_);
}

bool CTcpSocket::Connect(const std::string& host, int port, int timeoutSeconds) {
    if (host.empty() || host.size() > kMaxHostLength) {
        Close();
        return false;
    }
    const uint32_t address = platform::ResolveHost(host);
    // Host and port are kept even if the lookup or the connect fails, so they name the last
    // attempt, not a live connection.
    host_ = host;
    port_ = port;
    return ConnectAddress(address, port, timeoutSeconds);
}

bool CTcpSocket::SetIoTimeout(platform::Milliseconds timeout) {
    if (!socket_.Valid() || timeout.count() <= 0) return false;
    // The next ConnectAddress sets the time-out from its own argument, so this call must be
    // repeated after each connect.
    timeout_ = timeout;
    return socket_.SetSendTimeout(timeout_) && socket_.SetReceiveTimeout(timeout_);
}

bool CTcpSocket::SendAll(const void* data, size_t length) {
    if (!socket_.Valid()) return false;
    return socket_.SendAll(data, length, timeout_) == platform::IoStatus::Ok;
}

bool CTcpSocket::RecvAll(void* buffer, size_t length, size_t* received) {
    if (received) *received = 0;
    if (length == 0) return true;
    if (!socket_.Valid()) return false;
    auto* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    // Each receive waits at most the time-out, as a large picture may take
    // longer than that in all.
    while (got < length) {
        size_t part = 0;
        // A time-out, error or close ends the loop. If 10 bytes are wanted and the peer closes
        // after 4, the result is false with *received at 4.
        if (socket_.ReceiveSome(bytes + got, length - got, &part, timeout_) != platform::IoStatus::Ok) break;
        got += part;
        if (received) *received = got;
    }
    return got == length;
}

bool CTcpSocket::RecvLine(std::string& line) {
    line.clear();
    if (!socket_.Valid()) return false;
    return socket_.ReadLine(line, kMaxReplyLine, timeout_) == platform::IoStatus::Ok;
}

void CTcpSocket::Close() {
    std::lock_guard lock(socketMutex_);
    socket_.Abort();
}

void CTcpSocket::Cancel() {
    std::lock_guard lock(socketMutex_);
    // Flag and abort belong under one lock, or a connect could store its socket between the two
    // steps.
    cancelled_ = true;
    socket_.Abort();
}

void CTcpSocket::Reset() {
    std::lock_guard lock(socketMutex_);
    // Only clears the flag; an aborted connection stays down until the owner connects again.
    cancelled_ = false;
}

bool CTcpSocket::Cancelled() const {
    std::lock_guard lock(socketMutex_);
    return cancelled_;
}

}  // namespace server
