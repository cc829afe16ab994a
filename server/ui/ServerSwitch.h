#pragma once
// The servers switch of the main window: the record server (login gate,
// sessions, listener) and the stream relays. On: the record server listens
// on the settings' port, then the HTTP relay on the transfer port; off: the
// listener stops, every session is stopped and joined, then the RTSP server
// and the HTTP relay stop. Both relays connect only to the cameras of the
// camera table. Plain code; the main window calls it on its own thread.

#include "platform/Clock.h"
#include "server/LoginGate.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "server/RemoteSessionList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

class CServerSwitch {
public:
    struct Result {
        bool remoteStarted = false;
        bool relayStarted = false;
    };
    static constexpr std::uint32_t kMsgRelayDeviceThread = 0x600;

    CServerSwitch(CDataManager& store, const platform::Clock& clock, RemoteAccessSettings settings,
                  CRemoteAccess::LogLine log);
    ~CServerSwitch();
    CServerSwitch(const CServerSwitch&) = delete;
    CServerSwitch& operator=(const CServerSwitch&) = delete;

    // Both servers on; running only when both started (a half start stays
    // half: the next Stop stops what runs).
    Result Start(std::uint16_t port, std::uint16_t transferPort, std::uint64_t notifyWindow);
    void Stop();
    bool Running() const { return running_; }
    // The record server's port (the one picked for port 0); 0 when stopped.
    std::uint16_t RemotePort() const;
    // The relay's port; 0 when stopped or without relays.
    static std::uint16_t RelayPort();
    // Hands the camera table's "host:port" list to both relays; the number
    // of entries, or -1 when a relay refused it.
    static int AllowCameras(const std::vector<common::CameraRow>& cameras);
    // The "host:port" list of a camera table, joined by commas.
    static std::string CameraAllowList(const std::vector<common::CameraRow>& cameras);
    // Whether the relay libraries are linked in.
    static bool HaveRelays();

    CRemoteSessionList& Sessions() { return sessions_; }

private:
    CLoginGate gate_;
    CRemoteAccess access_;
    CRemoteSessionList sessions_;
    CRemoteServer server_;
    bool remoteRunning_ = false;
    bool running_ = false;
};

}  // namespace server
