#pragma once
// Blocking TCP client that the server's device clients build on: connect with
// a time-out, send a whole buffer, read one reply line, close.
//
// One thread drives the object; Close() may come from any other thread and
// makes the exchange in progress fail at once. Close() only shuts the
// connection down; the descriptor itself is released by the driving thread
// (next Connect or the destructor), so an abort never reaches a descriptor
// number that was closed and handed out again.

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class CTcpClient {
public:
    // Reply lines longer than this fail the read: a peer must not make the
    // client grow a line without bound.
    static constexpr size_t kMaxReplyLine = 4096;
    static constexpr size_t kMaxHostLength = 259;

    CTcpClient() = default;
    virtual ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // Connects to a numeric IPv4 address (network order) within timeoutSeconds,
    // which also becomes the send and receive time-out. Closes any previous
    // connection first; 255.255.255.255 fails at once.
    bool Connect(uint32_t addressNetworkOrder, int port, int timeoutSeconds);
    // Takes host as a dotted address or resolves it, keeps host and port, then
    // Connect.
    bool ConnectHost(const std::string& host, int port, int timeoutSeconds);

    bool SendAll(const void* data, size_t length);
    bool SendAll(std::string_view text) { return SendAll(text.data(), text.size()); }
    // One reply line: CR dropped, LF ends it. Fails on close, error, time-out
    // or a line over kMaxReplyLine; what was read stays in line.
    bool RecvReply(std::string& line);

    // Any thread: shuts the connection down both ways.
    virtual void Close();

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

private:
    std::mutex socketMutex_;  // guards replacing socket_ against Close's abort
    platform::Socket socket_;
    std::string host_;
    int port_ = 80;
    platform::Milliseconds timeout_{10000};
};

}  // namespace server
