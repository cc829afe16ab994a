/*
 * Keeps one socket for blocking exchanges: Connect creates it if needed, sets its options and
 * stores the time-out that later sends and receives reuse. The mutex covers creating, aborting and
 * closing the socket but not the blocking calls, so Abort can get in while a worker waits.
 */
#include "devices/dravon/DvrTcpClient.h"

#include <sys/socket.h>

namespace dravon {

CDvrTcpClient::~CDvrTcpClient() {
    // A virtual call in a destructor reaches this class's Close, not an override, so a derived
    // class does its own closing work.
    Close();
}

bool CDvrTcpClient::Connect(const std::string& host, int port, int seconds) {
    if (port <= 0 || port > 65535 || seconds <= 0) return false;
    const std::uint32_t address = platform::ResolveHost(host);
    if (address == INADDR_NONE) return false;
    {
        std::lock_guard lock(mutex_);
        // The flag test and the creation share one lock: an earlier Abort fails the connect here,
        // a later one finds the socket to shut down.
        if (aborted_) return false;
        if (!socket_.Valid()) socket_ = platform::Socket::Tcp();
        if (!socket_.Valid()) return false;
    }
    timeout_ = platform::Milliseconds(seconds * 1000);
    // No SO_DEBUG: it needs privileges here and would fail every connect.
    const int receiveBuffer = kReceiveBuffer;
    // Linger with zero time makes closing reset the connection instead of waiting for unsent data.
    // The receive buffer is set before connecting because TCP agrees its window scaling in the
    // handshake.
    if (!socket_.SetLinger(true, 0) ||
        ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
        !socket_.SetSendTimeout(timeout_) || !socket_.SetReceiveTimeout(timeout_))
        return false;
    if (!socket_.Connect(address, static_cast<std::uint16_t>(port), timeout_)) return false;
    // Each request is 8 bytes answered before the next: nothing to gain from coalescing.
    socket_.SetNoDelay(true);
    return true;
}

bool CDvrTcpClient::SendAll(const void* data, int length) {
    if (length <= 0 || !data) return false;
    return socket_.SendAll(data, static_cast<std::size_t>(length), timeout_) == platform::IoStatus::Ok;
}

bool CDvrTcpClient::ReceiveExact(void* buffer, int length) {
    if (length <= 0 || !buffer) return false;
    return socket_.ReceiveExact(buffer, static_cast<std::size_t>(length), timeout_) == platform::IoStatus::Ok;
}

void CDvrTcpClient::Close() {
    std::lock_guard lock(mutex_);
    socket_.Close();
}

void CDvrTcpClient::Abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    socket_.Abort();
}

void CDvrTcpClient::ClearAbort() {
    std::lock_guard lock(mutex_);
    // Lifts the flag only. Connect makes a new socket just when none is valid, so an aborted one
    // has to be closed first.
    aborted_ = false;
}

}  // namespace dravon
