#pragma once
// Blocking TCP socket that the device clients of both programs build on:
// connect with a time-out, send or receive an exact number of bytes, read one
// line, close. The record-server client makes one per request; every live
// channel and every recording channel embeds one for its camera console.
//
// One thread drives the object; Close() may come from any other thread and
// makes the exchange in progress fail at once. Close() only shuts the
// connection down; the descriptor itself is released by the driving thread
// (next Connect or the destructor), so an abort never reaches a descriptor
// number that was closed and handed out again. Cancel() is Close() that
// stays: every later connect fails at once, also one that had not yet made
// its socket when Cancel() came, until the owner calls Reset().

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Socket.h"

namespace server {

class CTcpSocket {
  public:
    // Reply lines longer than this fail the read: a peer must not make the
    // reader grow a line without bound.
    static constexpr size_t kMaxReplyLine = 4096;
    static constexpr size_t kMaxHostLength = 259;

    CTcpSocket() = default;
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Connects to a numeric IPv4 address (network order) within timeoutSeconds,
    // which also becomes the send and receive time-out. Closes any previous
    // connection first; 255.255.255.255 fails at once.
    bool ConnectAddress(uint32_t addressNetworkOrder, int port, int timeoutSeconds);
    // Takes host as a dotted address or resolves it (no socket is made when it
    // does not resolve), keeps host and port, then ConnectAddress.
    bool Connect(const std::string& host, int port, int timeoutSeconds);
    // The names the server's device code calls them by.
    bool ConnectHost(const std::string& host, int port, int timeoutSeconds) {
        return Connect(host, port, timeoutSeconds);
    }

    // Owner, after connecting: the send and receive time-out from now on
    // (a stream that may pause longer than the connect time-out).
    bool SetIoTimeout(platform::Milliseconds timeout);

    bool SendAll(const void* data, size_t length);
    bool SendAll(std::string_view text) { return SendAll(text.data(), text.size()); }
    // Exactly length bytes; true at once for 0. When the peer closes early the
    // bytes that came stay at the front of buffer and *received (when given)
    // says how many.
    bool RecvAll(void* buffer, size_t length, size_t* received = nullptr);
    // One line: CR dropped, LF ends it. Fails on close, error, time-out or a
    // line over kMaxReplyLine; what was read stays in line.
    bool RecvLine(std::string& line);
    bool RecvReply(std::string& line) { return RecvLine(line); }

    // Any thread: shuts the connection down both ways.
    virtual void Close();
    // Any thread: Close, and every connect fails until Reset.
    void Cancel();
    // Owner: allows connecting again after Cancel.
    void Reset();
    bool Cancelled() const;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

  private:
    mutable std::mutex socketMutex_;  // guards replacing socket_ against Close's abort
    platform::Socket socket_;
    bool cancelled_ = false;
    std::string host_;
    int port_ = 80;
    platform::Milliseconds timeout_{10000};
};

}  // namespace server
