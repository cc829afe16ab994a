/*
 * Listens for remote clients and turns each accepted connection into a session, which the session
 * list takes over or refuses.
 */
#include "server/RemoteServer.h"

#include <arpa/inet.h>

namespace server {

CRemoteServer::CRemoteServer(CRemoteAccess& access, CRemoteSessionList& sessions)
    : relay::CMyServer(10001), access_(access), sessions_(sessions) {
    // Clients connect for a short exchange each; a burst must not wait for
    // SYN retransmissions.
    SetBacklog(256);
}

CRemoteServer::~CRemoteServer() { Stop(); }

bool CRemoteServer::Start(std::uint16_t port) {
    // Stopping first lets a running server be started again on another port.
    Stop();
    SetPort(port);
    if (Start()) return true;
    access_.Log("Remote access server cannot listen on port " + std::to_string(port));
    return false;
}

void CRemoteServer::OnAccept(platform::Socket socket, const sockaddr_in& peer) {
    // Kept apart from the session because the refusal message needs it after the session has been
    // moved away.
    const std::uint32_t address = peer.sin_addr.s_addr;
    auto session = std::make_unique<CRemoteSession>(access_, std::move(socket), address, idle_, loginTime_);
    if (!sessions_.Add(std::move(session)))
        access_.Log("Remote session from " + platform::AddressText(address) + " refused: too many sessions");
}

}  // namespace server
