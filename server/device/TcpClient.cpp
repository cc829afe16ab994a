/*
 * Opens a TCP connection and moves whole buffers and reply lines over it under one time-out.
 * ConnectHost resolves the name and passes on to Connect, which swaps in a new socket; SendAll and
 * RecvReply then use that socket and fail when there is none.
 */
#include "server/device/TcpClient.h"

#include <netinet/in.h>

#include <utility>

namespace server {

CTcpClient::~CTcpClient() {
    std::lock_guard lock(socketMutex_);
    socket_.Close();
}

bool CTcpClient::Connect(uint32_t addressNetworkOrder, int port, int timeoutSeconds) {
    platform::Socket fresh;
    {
        std::lock_guard lock(socketMutex_);
        // The old connection ends before the arguments are checked, so a refused call also leaves
        // the object unconnected.
        socket_.Close();
        if (addressNetworkOrder == INADDR_NONE || port < 1 || port > 65535) return false;
        fresh = platform::Socket::Tcp();
        if (!fresh.Valid()) return false;
        socket_ = std::move(fresh);
    }
    // No waits without limit: a camera that never answers must not hold a
    // command thread for ever.
    timeout_ = platform::Milliseconds(1000LL * (timeoutSeconds > 0 ? timeoutSeconds : 1));
    if (!socket_.SetSendTimeout(timeout_) || !socket_.SetReceiveTimeout(timeout_)) return false;
    // Runs without the mutex, on the socket already stored in the member, so Close can reach and
    // abort a connect that is still waiting.
    return socket_.Connect(addressNetworkOrder, static_cast<uint16_t>(port), timeout_);
}

bool CTcpClient::ConnectHost(const std::string& host, int port, int timeoutSeconds) {
    if (host.empty() || host.size() > kMaxHostLength) {
        // An unusable host still ends the current connection, but Host and Port keep their former
        // values.
        Close();
        return false;
    }
    const uint32_t address = platform::ResolveHost(host);
    host_ = host;
    port_ = port;
    return Connect(address, port, timeoutSeconds);
}

bool CTcpClient::SendAll(const void* data, size_t length) {
    if (!socket_.Valid()) return false;
    return socket_.SendAll(data, length, timeout_) == platform::IoStatus::Ok;
}

bool CTcpClient::RecvReply(std::string& line) {
    line.clear();
    if (!socket_.Valid()) return false;
    return socket_.ReadLine(line, kMaxReplyLine, timeout_) == platform::IoStatus::Ok;
}

void CTcpClient::Close() {
    std::lock_guard lock(socketMutex_);
    socket_.Abort();
}

}  // namespace server
