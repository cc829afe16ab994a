/*
 * Opens the listener, then runs an accept loop on the inherited thread until it is told to stop or
 * accept fails.
 */
#include "relay/common/MyServer.h"

#include <utility>

namespace relay {

CMyServer::~CMyServer() { Stop(kWaitForever); }

bool CMyServer::Start() {
    if (IsRunning()) return false;
    listener_ = platform::Socket::Listen(bindAddress_, port_, backlog_);
    if (!listener_.Valid()) return false;
    port_ = listener_.LocalPort();
    if (!CMyThread::Start()) {
        listener_.Close();
        return false;
    }
    return true;
}

bool CMyServer::Stop(int waitMs) {
    const bool inTime = CMyThread::Stop(waitMs);
    // Stop called from the server's own thread returns without joining, so the listener stays open
    // until a later Stop has joined it.
    if (!IsRunning()) listener_.Close();
    return inTime;
}

int CMyServer::Run() {
    while (Running()) {
        sockaddr_in peer{};
        platform::Socket accepted = listener_.Accept(&peer);
        if (!accepted.Valid()) break;
        // A connection accepted while stopping is closed by its destructor, not handed on.
        if (!Running()) break;
        OnAccept(std::move(accepted), peer);
    }
    return 0;
}

}  // namespace relay
