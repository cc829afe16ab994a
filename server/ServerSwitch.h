#pragma once
// The servers switch of the recording server as plain code, for the main
// window and the headless run alike: the remote access server and the HTTP
// relay go on together and off together, and both relays are told which
// cameras they may reach (the camera table's "host:port" entries).
//
// The relay libraries are reached through RelayCalls, so this code does not
// link them; the program fills the calls with the libraries' exports.

#include "common/RemoteProtocol.h"
#include "server/RemoteServer.h"
#include "server/RemoteSessionList.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace server {

struct RelayCalls {
    std::function<std::int32_t(std::uint16_t port, std::uint64_t window, std::uint32_t message)> avelornStart;
    std::function<std::int32_t()> avelornStop;
    std::function<std::int32_t()> rispenStop;
    std::function<std::int32_t(const char* list)> avelornAllowCameras;
    std::function<std::int32_t(const char* list)> rispenAllowCameras;
    std::function<std::uint16_t()> avelornPort;
};

// The relays' allow-list of a camera table: distinct "host:port" entries
// joined by commas, in table order. Entries a relay would refuse (an address
// text that is no host name or IPv4 address, a port outside 1-65535) are
// left out, so one bad row cannot empty the list of the others.
std::string CameraAllowListText(const std::vector<common::CameraRow>& cameras);

class CServerSwitch {
public:
    // The message the HTTP relay posts its notices with.
    static constexpr std::uint32_t kMsgRelayDeviceThread = 0x600;

    using LogLine = std::function<void(const std::string& line)>;

    CServerSwitch(CRemoteServer& server, CRemoteSessionList& sessions, RelayCalls relays, LogLine log);
    ~CServerSwitch();
    CServerSwitch(const CServerSwitch&) = delete;
    CServerSwitch& operator=(const CServerSwitch&) = delete;

    struct Result {
        bool remoteStarted = false;
        bool relayStarted = false;
    };
    // Switches on: the remote access server on `port`, then the HTTP relay on
    // `transferPort` (0 for either: a free port). Running only when both
    // started. A failed start is logged; the other half stays on.
    Result SwitchOn(std::uint16_t port, std::uint16_t transferPort, std::uint64_t notifyWindow);
    // Switches off: the remote access server stops, every session ends (its
    // thread joined), then the RTSP server and the HTTP relay stop.
    void SwitchOff();
    // On when off, off when on (the toolbar's servers command).
    void Toggle(std::uint16_t port, std::uint16_t transferPort, std::uint64_t notifyWindow);
    bool Running() const;

    // The remote access server alone, and its sessions: the first step of
    // shutting down, before the channels stop.
    void StopRemoteAccess();
    // The relays alone: the last step of shutting down, after the channels.
    void StopRelays();

    // Gives both relays the cameras of the table; call at start and after
    // every camera change. The number of entries, or -1 when a relay
    // refused the list.
    int AllowCameras(const std::vector<common::CameraRow>& cameras);

    std::uint16_t RemotePort() const { return server_.Port(); }
    std::uint16_t RelayPort() const;

private:
    CRemoteServer& server_;
    CRemoteSessionList& sessions_;
    RelayCalls relays_;
    LogLine log_;
    mutable std::mutex mutex_;
    bool running_ = false;
    bool relayOn_ = false;
};

}  // namespace server
