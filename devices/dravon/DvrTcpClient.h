#pragma once
// The blocking TCP client of the DVR control's server play: timed connect,
// whole sends and receives bounded by the connect's time-out, and Abort()
// from another thread, which shuts the socket down so a worker blocked in a
// receive returns at once. Abort is sticky (a later Connect fails at once)
// until ClearAbort; it and Close share a lock, so a shutdown never meets a
// descriptor number that was closed and reused.

#include <mutex>
#include <string>

#include "platform/Socket.h"

namespace dravon {

class CDvrTcpClient {
  public:
    static constexpr int kReceiveBuffer = 524288;

    CDvrTcpClient() = default;
    virtual ~CDvrTcpClient();
    CDvrTcpClient(const CDvrTcpClient&) = delete;
    CDvrTcpClient& operator=(const CDvrTcpClient&) = delete;

    // A dotted address or a name (first address); false when it cannot be
    // resolved, an option fails or nothing answers within `seconds`. A failed
    // connect leaves the socket for Close.
    bool Connect(const std::string& host, int port, int seconds);
    // False when a send fails, times out or sends nothing.
    bool SendAll(const void* data, int length);
    // False when a receive fails, times out or the peer closes first.
    bool ReceiveExact(void* buffer, int length);
    // Owner only: shuts both directions down and closes.
    virtual void Close();
    // Any thread: wakes a blocked connect, send or receive without closing.
    void Abort();
    void ClearAbort();
    bool IsOpen() const { return socket_.Valid(); }

  private:
    std::mutex mutex_;  // the descriptor's life against Abort
    bool aborted_ = false;
    platform::Socket socket_;
    platform::Milliseconds timeout_{10000};
};

}  // namespace dravon
