/*
 * Switches the remote access server and the HTTP relay as a pair and passes both relays the camera
 * list. One mutex guards running_, which is true only when both halves started, and relayOn_,
 * which follows the relay alone so that a half start can still be undone. SwitchOff and Toggle
 * take no lock themselves, because the methods they call lock the mutex and it is not recursive.
 */
#include "server/ServerSwitch.h"

#include "relay/common/CameraAllowList.h"

#include <set>

namespace server {

std::string CameraAllowListText(const std::vector<common::CameraRow>& cameras) {
    std::string list;
    std::set<std::string> seen;
    for (const auto& camera : cameras) {
        const std::string entry = camera.CameraIP + ":" + std::to_string(camera.CameraPort);
        // The relays' own parser decides what an entry may be.
        relay::CCameraAllowList probe;
        // A comma separates entries in the joined list, so an address holding one would read as
        // two. The probe is new for each row, so a result of 1 speaks for this entry alone.
        if (entry.find(',') != std::string::npos || probe.Set(entry) != 1) continue;
        // Rows are compared as text: two rows giving "cam1:80" yield one entry, while "Cam1:80"
        // counts as another.
        if (!seen.insert(entry).second) continue;
        if (!list.empty()) list += ',';
        list += entry;
    }
    return list;
}

CServerSwitch::CServerSwitch(CRemoteServer& server, CRemoteSessionList& sessions, RelayCalls relays, LogLine log)
    : server_(server), sessions_(sessions), relays_(std::move(relays)), log_(std::move(log)) {}

// The destructor still uses the server and the session list, so both must outlive this object.
CServerSwitch::~CServerSwitch() { SwitchOff(); }

CServerSwitch::Result CServerSwitch::SwitchOn(std::uint16_t port, std::uint16_t transferPort,
                                              std::uint64_t notifyWindow) {
    std::lock_guard lock(mutex_);
    Result result;
    // The remote server logs its own failed bind.
    result.remoteStarted = server_.Start(port);
    // The relay is tried even when the remote server failed; an empty avelornStart counts as a
    // failed start.
    result.relayStarted =
        relays_.avelornStart && relays_.avelornStart(transferPort, notifyWindow, kMsgRelayDeviceThread) != 0;
    relayOn_ = result.relayStarted;
    // Login replies name the relay's port only while the relay holds it.
    std::int32_t held = 0;
    // With transferPort 0 the relay picks the port, so the relay itself is asked for the number.
    if (result.relayStarted) held = relays_.avelornPort ? relays_.avelornPort() : transferPort;
    server_.Access().SetRelayPort(held);
    if (!result.relayStarted && log_) log_("HTTP relay cannot listen on port " + std::to_string(transferPort));
    running_ = result.remoteStarted && result.relayStarted;
    return result;
}

void CServerSwitch::SwitchOff() {
    StopRemoteAccess();
    StopRelays();
}

void CServerSwitch::Toggle(std::uint16_t port, std::uint16_t transferPort, std::uint64_t notifyWindow) {
    if (Running()) {
        SwitchOff();
    } else {
        SwitchOn(port, transferPort, notifyWindow);
    }
}

bool CServerSwitch::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void CServerSwitch::StopRemoteAccess() {
    // The lock is held while session threads are joined, so a session thread that waited for this
    // mutex would never end.
    std::lock_guard lock(mutex_);
    running_ = false;
    server_.Stop();
    // Every session's socket is shut down and its threads joined.
    sessions_.StopAll();
}

void CServerSwitch::StopRelays() {
    std::lock_guard lock(mutex_);
    running_ = false;
    if (relays_.rispenStop) relays_.rispenStop();
    // The RTSP server is stopped whatever relayOn_ says, since SwitchOn does not start it; the
    // HTTP relay is stopped only after a successful start, so a second call skips it.
    if (relayOn_ && relays_.avelornStop) relays_.avelornStop();
    relayOn_ = false;
    server_.Access().SetRelayPort(0);
}

int CServerSwitch::AllowCameras(const std::vector<common::CameraRow>& cameras) {
    const std::string list = CameraAllowListText(cameras);
    std::lock_guard lock(mutex_);
    // Both relays get the list even if the first refuses it. A call left empty counts as 0
    // entries, not as a refusal.
    const int http = relays_.avelornAllowCameras ? relays_.avelornAllowCameras(list.c_str()) : 0;
    const int rtsp = relays_.rispenAllowCameras ? relays_.rispenAllowCameras(list.c_str()) : 0;
    if (http < 0 || rtsp < 0) {
        if (log_) log_("The relays refused the camera list");
        return -1;
    }
    return http;
}

std::uint16_t CServerSwitch::RelayPort() const {
    std::lock_guard lock(mutex_);
    return relayOn_ && relays_.avelornPort ? relays_.avelornPort() : 0;
}

}  // namespace server
