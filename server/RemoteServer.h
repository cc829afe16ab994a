#pragma once
// The record server's TCP listener: one session per accepted connection,
// handed to the session list, whose pool runs it. Start binds and listens
// before the accept thread runs, so a port in use is reported.

#include "relay/common/MyServer.h"
#include "server/RemoteAccess.h"
#include "server/RemoteSessionList.h"

#include <chrono>

namespace server {

class CRemoteServer : public relay::CMyServer {
public:
    CRemoteServer(CRemoteAccess& access, CRemoteSessionList& sessions);
    ~CRemoteServer() override;

    // Stops a running listener first; false when the port cannot be bound.
    bool Start(std::uint16_t port);
    CRemoteAccess& Access() { return access_; }
    using relay::CMyServer::Start;

    // Tests shorten the idle time of new sessions.
    void SetSessionIdle(std::chrono::milliseconds idle) { idle_ = idle; }
    void SetLoginTime(std::chrono::milliseconds loginTime) { loginTime_ = loginTime; }

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    CRemoteAccess& access_;
    CRemoteSessionList& sessions_;
    std::chrono::milliseconds idle_ = CRemoteSession::kDefaultIdle;
    std::chrono::milliseconds loginTime_ = CRemoteSession::kDefaultLoginTime;
};

}  // namespace server
