/*
 * Starts and stops the record server and the stream relays together, and builds the camera list
 * given to both relays. Start keeps the listener's own result beside the joint one, so Stop, which
 * the destructor also runs, can close a half-started pair. Without KELVASTO_RELAYS the relay
 * result stays false, so Running stays false even while the listener is up.
 */
#include "server/ui/ServerSwitch.h"

#ifdef KELVASTO_RELAYS
#include "relay/avelorn/Avelorn.h"
#include "relay/rispen/Rispen.h"
#endif

#include <algorithm>

namespace server {

CServerSwitch::CServerSwitch(CDataManager& store, const platform::Clock& clock, RemoteAccessSettings settings,
                             CRemoteAccess::LogLine log)
    : gate_(clock), access_(store, gate_, std::move(settings), std::move(log)), server_(access_, sessions_) {}

CServerSwitch::~CServerSwitch() { Stop(); }

CServerSwitch::Result CServerSwitch::Start(std::uint16_t port, std::uint16_t transferPort, std::uint64_t notifyWindow) {
    Result result;
    result.remoteStarted = server_.Start(port);
    remoteRunning_ = result.remoteStarted;
#ifdef KELVASTO_RELAYS
    result.relayStarted = avelorn_start(transferPort, notifyWindow, kMsgRelayDeviceThread) != 0;
#else
    (void)transferPort;
    (void)notifyWindow;
#endif
    running_ = result.remoteStarted && result.relayStarted;
    return result;
}

void CServerSwitch::Stop() {
    running_ = false;
    if (remoteRunning_) server_.Stop();
    remoteRunning_ = false;
    // The listener stops first, so a session accepted late cannot slip in behind this sweep.
    sessions_.StopAll();
#ifdef KELVASTO_RELAYS
    rispen_stop();
    avelorn_stop();
#endif
}

std::uint16_t CServerSwitch::RemotePort() const { return remoteRunning_ ? server_.Port() : 0; }

std::uint16_t CServerSwitch::RelayPort() {
#ifdef KELVASTO_RELAYS
    return avelorn_port();
#else
    return 0;
#endif
}

bool CServerSwitch::HaveRelays() {
#ifdef KELVASTO_RELAYS
    return true;
#else
    return false;
#endif
}

std::string CServerSwitch::CameraAllowList(const std::vector<common::CameraRow>& cameras) {
    std::string list;
    for (const auto& row : cameras) {
        const std::string host = GetCameraHost(row.CameraIP);
        if (host.empty() || row.CameraPort <= 0 || row.CameraPort > 65535) continue;
        const std::string entry = host + ":" + std::to_string(row.CameraPort);
        // The added commas compare whole entries: with cam:8080 listed, cam:80 is still added,
        // while a second cam:8080 is skipped.
        if (("," + list + ",").find("," + entry + ",") != std::string::npos) continue;
        if (!list.empty()) list += ",";
        list += entry;
    }
    return list;
}

int CServerSwitch::AllowCameras(const std::vector<common::CameraRow>& cameras) {
    const std::string list = CameraAllowList(cameras);
#ifdef KELVASTO_RELAYS
    const int relay = avelorn_allow_cameras(list.c_str());
    const int rtsp = rispen_allow_cameras(list.c_str());
    // A refusal by either relay gives -1; otherwise the count is the HTTP relay's.
    return relay < 0 || rtsp < 0 ? -1 : relay;
#else
    // Commas separate entries, so two commas mean three cameras; an empty list would count as one
    // and is caught first.
    return list.empty() ? 0 : static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1;
#endif
}

}  // namespace server
