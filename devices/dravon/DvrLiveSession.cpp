/*
 * Runs the live view of one DVR channel. Start parses the source into host, port and channel and
 * starts a worker; Run opens the device through the link, starts the channel silent and ends. The
 * sound, PTZ, record and snapshot calls fetch the device from the link each time and do nothing
 * while there is none. A second thread, started by StartAlarm, polls the alarm state until Stop,
 * which ends that poll first, then the worker, then the channel.
 */
#include "devices/dravon/DvrLiveSession.h"

#include <vector>

#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSessionFactory.h"
#include "devices/dravon/DvrSnapshot.h"
#include "devices/dravon/DvrSource.h"

namespace dravon {

using namespace std::chrono_literals;

std::unique_ptr<CDvrSession> MakeDvrLiveSession(CDvrPlayer& player) {
    return std::make_unique<CDvrLiveSession>(player);
}

CDvrLiveSession::CDvrLiveSession(CDvrPlayer& player) : CDvrSession(player) {}

CDvrLiveSession::~CDvrLiveSession() {
    CDvrLiveSession::Stop();
}

bool CDvrLiveSession::Start() {
    // Stops the old stream while channel_ still names its channel; the assignments below would
    // make Stop address the wrong one.
    Stop();
    const DvrSource source =
        ParseDvrSource(player_.Source(), DvrSourceWord::Vdata, player_.Settings().deviceType);
    if (!source.valid) return false;
    host_ = source.host;
    port_ = source.port;
    channel_ = source.channel;
    return StartWorker();
}

bool CDvrLiveSession::Stop(int waitMs) {
    StopAlarm();
    // The worker is joined first: it may be starting the channel just now.
    const bool inTime = CDvrSession::Stop(waitMs);
    if (CDvrDevice* device = Device()) device->StopChannel(channel_);
    return inTime;
}

// Null while the session has no link or the link has no device, so each caller checks the result.
CDvrDevice* CDvrLiveSession::Device() const {
    return Link() ? Link()->GetDevice() : nullptr;
}

int CDvrLiveSession::Run() {
    CDvrDeviceLink& link = *Link();
    const DvrWindowSettings& settings = player_.Settings();
    link.ForgetDevice();
    link.SetHost(host_);
    link.SetPort(port_);
    link.SetUser(player_.User());
    link.SetPassword(player_.Password());
    link.SetRelayHost(settings.transferHost);
    link.SetRelayPort(settings.transferPort);
    // Up to 100 attempts with half a second between them, so an unreachable DVR is tried for about
    // 50 seconds plus the time the opens take. A true Pause ends the wait early.
    for (int attempt = 0; attempt < kOpenAttempts && Running(); ++attempt) {
        CDvrDevice* device = link.Open();
        if (!device) {
            if (Pause(500ms)) break;
            continue;
        }
        HI_DVR_NET_SetTransfer(device->Handle(), settings.transferHost.c_str(), settings.transferPort);
        // Has to precede SetAccount, which is given the link's public address flag.
        link.SetPublicAddress(IsPrivateAddress(host_) == 0);
        device->SetAccount(player_.User(), player_.Password(), link.PublicAddress());
        device->SetWindows(settings.parent, settings.window);
        // The callback captures the player and not this session, so it relies only on the player
        // outliving its use.
        CDvrPlayer* player = &player_;
        device->SetRecordWish([player] { return player->RecordWish(); });
        for (int start = 0; start < kStartAttempts && Running(); ++start) {
            if (device->StartChannel(channel_) == 0) {
                // The stream sound is opened and then set to 0, so the view begins silent and
                // SetEnableAudio(1) can turn it on later.
                device->OpenStreamSound(channel_);
                device->SetSound(channel_, 1);
                SetEnableAudio(0);
                break;
            }
            if (Pause(500ms)) break;
        }
        // An opened device ends the outer loop even when all five channel starts have failed; only
        // the open itself is repeated.
        break;
    }
    return 0;
}

bool CDvrLiveSession::StartAlarm() {
    std::lock_guard lock(alarmLock_);
    if (alarm_.joinable()) return true;  // one poll per session
    alarmPoll_ = true;
    alarm_ = std::thread(&CDvrLiveSession::AlarmLoop, this);
    return true;
}

// The thread is moved out under the lock but joined outside it, because AlarmLoop takes the same
// lock to wait and to see alarmPoll_. A second caller finds no joinable thread and returns.
void CDvrLiveSession::StopAlarm() {
    std::thread finished;
    {
        std::lock_guard lock(alarmLock_);
        alarmPoll_ = false;
        finished = std::move(alarm_);
    }
    alarmWake_.notify_all();
    if (finished.joinable()) finished.join();
}

void CDvrLiveSession::AlarmLoop() {
    IDvrWaits& waits = *player_.Settings().waits;
    // True when the two seconds have passed and the poll goes on, false when StopAlarm has cleared
    // alarmPoll_.
    auto sleep = [&] {
        std::unique_lock lock(alarmLock_);
        return !waits.WaitFor(lock, alarmWake_, 2000ms, [this] { return !alarmPoll_; });
    };
    const platform::WindowId parent = player_.Settings().parent;
    const platform::WindowId window = player_.Settings().window;
    auto post = [&](std::uint32_t number) {
        if (parent != platform::kNoWindow)
            platform::PostMessage(parent, platform::Message(number, window, 0));
    };
    if (!sleep()) return;
    int failures = 0;
    for (;;) {
        if (CDvrDevice* device = Device()) {
            std::uint8_t state[8] = {};
            const HI_DECODER decoder = device->DecoderOf(channel_);
            // Each state byte carries one bit per channel: channel 3 is tested with 0x08.
            const std::uint8_t bit = std::uint8_t(1u << (channel_ & 7));
            if (HI_DVR_NET_GetState(device->Handle(), state) == 0) {
                failures = 0;
                if (decoder) {
                    for (int i = 0; i < 4; ++i) {
                        // The even bytes 0, 2, 4 and 6 become code pairs, odd for set and even for
                        // clear. For i = 1, a set bit in state[2] gives 3 and a clear one gives 4.
                        const bool set = (state[2 * i] & bit) != 0;
                        HI_DVR_MEDIA_SetState(decoder, channel_, 2 * i + (set ? 1 : 2));
                    }
                    // Posted on each poll that finds the bit set, not only when it changes.
                    if (state[2] & bit) post(kMsgPlayerMotion);
                    if (state[4] & bit) post(kMsgPlayerGpio);
                }
            } else if (++failures >= 4 && decoder) {
                // After four failed reads in a row the last known state no longer counts, so all
                // four indicators get their clear codes. A single good read resets the count.
                for (int s : {2, 4, 6, 8}) HI_DVR_MEDIA_SetState(decoder, channel_, s);
            }
            stateFailures_ = failures;
        }
        if (!sleep()) return;
    }
}

int CDvrLiveSession::SetEnableAudio(long on) {
    CDvrDevice* device = Device();
    if (!device) return 0;
    if (on) {
        device->OpenStreamSound(channel_);
        device->MuteOthers(channel_);
        return device->SetSound(channel_, 1);
    }
    // Only silences the channel; the stream sound stays open.
    return device->SetSound(channel_, 0);
}

int CDvrLiveSession::PtzControl(int type, int value) {
    return PtzCode(PtzActionCode(type, player_.Mode()), value);
}

int CDvrLiveSession::PtzCode(int code, int value) {
    CDvrDevice* device = Device();
    return device ? device->PtzAction(channel_, code, value) : 0;
}

int CDvrLiveSession::SnapShot(long, long, long, const std::string& path) {
    CDvrDevice* device = Device();
    if (!device) return -1;
    std::vector<unsigned char> buffer(HI_CAPTURE_BUFFER_SIZE);
    int width = 0, height = 0;
    if (!device->CaptureImage(channel_, buffer.data(), width, height)) return -1;
    // The picture takes three bytes per pixel, so a reported size beyond the buffer would make the
    // JPEG writer read past its end.
    if (std::size_t(width) * std::size_t(height) * 3 > buffer.size()) return -1;
    return SaveDvrJpeg(buffer.data(), width, height, path) ? 1 : -1;
}

bool CDvrLiveSession::IsRecording() const {
    CDvrDevice* device = Device();
    return device && device->IsRecording(channel_);
}

bool CDvrLiveSession::StartRecord(const std::string& path) {
    CDvrDevice* device = Device();
    // Here a non-zero result means success, unlike StartChannel, where 0 does.
    return device && device->StartRecord(channel_, path) != 0;
}

void CDvrLiveSession::StopRecord() {
    if (CDvrDevice* device = Device()) device->StopRecord(channel_);
}

long CDvrLiveSession::GetRecTotalSize() const {
    CDvrDevice* device = Device();
    return device ? long(device->RecordedBytes(channel_)) : 0;
}

long CDvrLiveSession::GetRecTotalTime() const {
    CDvrDevice* device = Device();
    return device ? device->RecordedSeconds() : 0;
}

}  // namespace dravon
