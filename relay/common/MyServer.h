#pragma once
// A listening TCP server that accepts connections on its own thread and hands
// each one to OnAccept, which owns the socket from then on.

#include <netinet/in.h>

#include <cstdint>

#include "platform/Socket.h"
#include "relay/common/MyThread.h"

namespace relay {

class CMyServer : public CMyThread {
public:
    explicit CMyServer(uint16_t port = 0) : port_(port) {}
    ~CMyServer() override;

    // Listens on every local IPv4 address at the port (0 picks a free one),
    // with the backlog (8 unless set), then starts the accept thread. On failure nothing
    // is left running.
    bool Start() override;
    // Wakes a blocked accept, joins the thread, then closes the listener.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    void SetPort(uint16_t port) { port_ = port; }
    // The port in host order; after Start with port 0, the one that was picked.
    uint16_t Port() const { return port_; }
    // The listen backlog, before Start (a server that accepts many short
    // connections at once wants more than the default 8).
    void SetBacklog(int backlog) { backlog_ = backlog; }
    // Listen on loopback only (tests and local-only services).
    void SetBindAddress(uint32_t addressNetworkOrder) { bindAddress_ = addressNetworkOrder; }

protected:
    virtual void OnAccept(platform::Socket socket, const sockaddr_in& peer) = 0;
    void Wake() override { listener_.Abort(); }

private:
    platform::Socket listener_;
    uint16_t port_;
    uint32_t bindAddress_ = INADDR_ANY;
    int backlog_ = 8;
};

}  // namespace relay
