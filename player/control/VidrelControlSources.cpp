// The control's members for pushed input, talk-back and synchronised
// playback, and the guarded hand-over of its source object, which the sync
// threads of other controls read.

#include "player/control/VidrelControlCtrl.h"

#include "platform/SettingsStore.h"
#include "player/AudioInput.h"
#include "player/AvFileSource.h"
#include "player/PlaybackSync.h"
#include "player/PlaybackSyncRegistry.h"
#include "player/PushSource.h"
#include "player/StreamSource.h"
#include "player/TwoWayAudio.h"

#include <algorithm>

namespace player {

namespace {

constexpr int kWorkerStopMs = 10000;
// The capture device talk-back records from: an ALSA name, or "wav:" and
// the path of a 16-bit mono WAV file at the talk-back type's rate, played in
// a loop at its own pace (a machine without a microphone, a test).
constexpr const char* kTalkBackDeviceName = "TalkBackDevice";
constexpr std::string_view kWavDevicePrefix = "wav:";

std::string TalkBackDevice() {
    const std::string folder = platform::SettingsStore::UserFolder();
    if (folder.empty()) return "default";
    const auto value = platform::SettingsStore(folder).GetString(kPlayerSettingsKey, kTalkBackDeviceName);
    return value && !value->empty() ? *value : std::string("default");
}

std::unique_ptr<CAudioInput> MakeTalkBackInput() {
    const std::string device = TalkBackDevice();
    if (device.starts_with(kWavDevicePrefix))
        return std::make_unique<CFileAudioInput>(device.substr(kWavDevicePrefix.size()));
    return std::make_unique<CAlsaAudioInput>(device);
}

}  // namespace

// What another control's sync thread reads and sets here. It runs on that
// thread, so it touches only atomics and the source under sourceMutex_.
class CVidrelControlCtrl::CSyncTarget final : public IPlaybackSyncTarget {
public:
    explicit CSyncTarget(CVidrelControlCtrl& control) : control_(control) {}

    std::int64_t GetFileStartTime() override {
        std::lock_guard lock(control_.sourceMutex_);
        return control_.source_ ? control_.source_->FirstTime() : 0;
    }
    std::int64_t GetCurPlaybackTime() override {
        std::lock_guard lock(control_.sourceMutex_);
        const CStreamSource* source = control_.source_.get();
        // Before the file's first time is known there is no picture time.
        if (source == nullptr || source->FirstTime() == 0) return -1;
        std::uint32_t now = control_.playerState_.shownTime.load();
        if (now == 0) now = source->LastTime();
        if (now < source->FirstTime()) return -1;
        return static_cast<std::int64_t>(now - source->FirstTime());
    }
    void SyncPlaybackTime(int milliseconds) override {
        std::lock_guard lock(control_.sourceMutex_);
        // Only a playing record file pauses; a record file source exists only while playing.
        if (auto* av = dynamic_cast<CAvFileSource*>(control_.source_.get()); av != nullptr && milliseconds > 0)
            av->pauseMs.store(milliseconds);
    }
    int PlaybackSpeed() override { return control_.playerState_.playSpeed.load(); }

private:
    CVidrelControlCtrl& control_;
};

std::uint32_t CVidrelControlCtrl::RegisterForSync() {
    syncTarget_ = std::make_unique<CSyncTarget>(*this);
    syncId_ = CPlaybackSyncRegistry::Instance().Register(syncTarget_.get());
    // Ids count up from 1 and are never reused, so they fit the 32-bit OcxPtr.
    return static_cast<std::uint32_t>(syncId_);
}

void CVidrelControlCtrl::EndSourceWorkers() {
    StopMultiplSync();
    playbackSync_.reset();
    StopInterPhone();
    twoWayAudio_.reset();
    // Waits for a sync thread that is using this control right now.
    if (syncId_ != 0) CPlaybackSyncRegistry::Instance().Unregister(syncId_);
    syncId_ = 0;
}

std::unique_ptr<CStreamSource> CVidrelControlCtrl::ReplaceSource(std::unique_ptr<CStreamSource> next) {
    std::lock_guard lock(sourceMutex_);
    std::swap(source_, next);
    return next;
}

std::optional<Variant> CVidrelControlCtrl::CallSourceMethod(int dispid, std::vector<Variant>& a) {
    switch (dispid) {
        case 43: return Variant::I4(StartInterPhone(a[0].text));
        case 44: return Variant::I4(StopInterPhone());
        case 45: return Variant::I4(IsInterPhoneRun());
        case 88: return Variant::I4(StreamInput(a[0].bytes, a[1].AsI4()));
        case 142: return Variant::I4(SetMultiplSyncHost());
        case 143: SetMultiplSyncObj(a[0].AsUI4()); return Variant{};
        case 144: return Variant::I4(StartMultiplSync());
        case 145: StopMultiplSync(); return Variant{};
        default: return std::nullopt;
    }
}

std::int32_t CVidrelControlCtrl::StreamInput(const std::vector<std::uint8_t>& data, std::int32_t size) {
    auto* push = dynamic_cast<CPushSource*>(source_.get());
    if (parsed_.type != source_type::kPush || !isPlaying_ || push == nullptr) return -1;
    // The size comes with the bytes from the host: never past them.
    if (size < 0 || static_cast<std::size_t>(size) > data.size()) return 0;
    return push->PushFrame(data.data(), static_cast<std::size_t>(size)) ? size : 0;
}

std::int32_t CVidrelControlCtrl::StartInterPhone(const std::string& peer) {
    if (TextProp(dispid::kSource).empty()) {
        // The peer is the camera: parsed as given, without trimming or a bad-source notice.
        const std::string text = "http://" + peer;
        props_[dispid::kSource] = Variant::Text(text);
        ApplyParsedSource(ParseSource(text));
    }
    if (twoWayAudio_ && twoWayAudio_->IsRunning()) return 0;
    if (twoWayAudio_) twoWayAudio_->Stop(kWorkerStopMs);
    ChannelEndpoint endpoint;
    endpoint.host = parsed_.host;
    endpoint.port = parsed_.port;
    endpoint.disconnectionTimeoutMs = IntProp(dispid::kDisconnectionTimeOut);
    endpoint.reconnectionMs = IntProp(dispid::kReconnectionDuration);
    EventAccount account;
    const std::string folder = platform::SettingsStore::UserFolder();
    if (!folder.empty()) account = ReadEventAccount(platform::SettingsStore(folder));
    // Made anew for each start: the type, address and account may have changed.
    twoWayAudio_ = std::make_unique<CTwoWayAudio>(std::move(endpoint), ChannelAccount{account.user, account.password},
                                                  twoWayAudioType_, MakeTalkBackInput(),
                                                  receiver_.Id());
    return twoWayAudio_->Start() ? 1 : 0;
}

std::int32_t CVidrelControlCtrl::StopInterPhone() {
    if (twoWayAudio_) twoWayAudio_->Stop(kWorkerStopMs);
    return 1;
}

std::int32_t CVidrelControlCtrl::IsInterPhoneRun() const {
    return twoWayAudio_ && twoWayAudio_->IsConnected() ? 1 : 0;
}

std::int32_t CVidrelControlCtrl::SetMultiplSyncHost() {
    if (!playbackSync_) playbackSync_ = std::make_unique<CPlaybackSync>(CPlaybackSyncRegistry::Instance(), syncId_);
    return 1;
}

void CVidrelControlCtrl::SetMultiplSyncObj(std::uint32_t id) {
    // An id that names no live control is dropped by the sync thread.
    if (playbackSync_ && id != 0) playbackSync_->Add(id);
}

std::int32_t CVidrelControlCtrl::StartMultiplSync() {
    SetMultiplSyncHost();
    if (!playbackSync_->IsRunning() && !playbackSync_->Start()) return 0;
    return 1;
}

void CVidrelControlCtrl::StopMultiplSync() {
    if (playbackSync_) playbackSync_->Stop(kWorkerStopMs);
}

}  // namespace player
