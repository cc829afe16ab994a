// The control's text channels to its camera: the command channel that Play
// starts for an http source (device-state questions, region, mask and reply
// settings, mouse and key lines), the event channel that turns the camera's
// alarm lines into host messages, and the record-module console with the PTZ
// sender. The workers run in player/; this file ties them to the control.

#include "player/control/VidrelControlCtrl.h"

#include "platform/SettingsStore.h"
#include "player/DeviceCommandChannel.h"
#include "player/DeviceRecordConsole.h"
#include "player/EventChannel.h"
#include "player/HttpSource.h"
#include "player/StreamSource.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace player {

namespace {

constexpr int kChannelStopLimitMs = 10000;

// The event account is a setting of the player (defaults where none is
// stored); it is read at each start and never logged.
ChannelAccount EventChannelAccount() {
    const std::string folder = platform::SettingsStore::UserFolder();
    const EventAccount account = folder.empty() ? EventAccount{} : ReadEventAccount(platform::SettingsStore(folder));
    return {account.user, account.password};
}

}  // namespace

// What the channels need of the control: the reply parser runs on the
// command channel's thread and touches only locked or atomic state; the
// record console's host runs on the UI thread.
class CVidrelControlCtrl::CChannels final : public IDeviceCommandOwner, public IDeviceConsoleHost {
public:
    explicit CChannels(CVidrelControlCtrl& control) : control_(control), console(*this) {}
    ~CChannels() override {
        if (commands) commands->Stop();
        if (events) events->Stop();
        console.Stop();
    }

    // ---- command channel thread ----
    void ParseConsoleReply(int type, int argument, const std::string& reply) override {
        const bool region = argument >= 0 && argument < kMotionRegionCount;
        if (region && type == reply_type::kSetMotionRegion) {
            int pending = unansweredRegionWrites[static_cast<std::size_t>(argument)].load();
            while (pending > 0 &&
                   !unansweredRegionWrites[static_cast<std::size_t>(argument)].compare_exchange_weak(pending, pending - 1)) {
            }
        }
        // A question asked before the host wrote the region is answered with
        // the camera's old region: the host's newer one stands.
        if (region && type == reply_type::kGetMotionRegion &&
            unansweredRegionWrites[static_cast<std::size_t>(argument)].load() > 0)
            return;
        // A region the camera wrote is a new region: it may fire again.
        if (control_.deviceState_.ParseConsoleReply(type, argument, reply) && type == reply_type::kGetMotionRegion)
            control_.playerState_.RearmMotionRegion(argument);
    }
    // The region question's form follows the variant (2 and 3 have their own).
    int RegionQueryForm() const override { return control_.deviceState_.Variant(); }
    int DeviceChannel() const override { return deviceChannel.load(); }

    // ---- UI thread ----
    ChannelEndpoint CameraEndpoint() override {
        ChannelEndpoint camera;
        camera.host = control_.parsed_.host;
        camera.port = control_.parsed_.port;
        camera.disconnectionTimeoutMs = control_.IntProp(dispid::kDisconnectionTimeOut);
        camera.reconnectionMs = control_.IntProp(dispid::kReconnectionDuration);
        return camera;
    }
    ChannelAccount ControlAccount() override { return {control_.consoleUser_, control_.consolePassword_}; }
    platform::WindowId ControlWindow() override { return control_.receiver_.Id(); }
    bool Busy() override {
        return control_.isPlaying_ || control_.data_.recordingActive.load() || control_.source_ != nullptr;
    }
    int SourceType() override { return control_.parsed_.type; }
    std::string RecordPath() override { return control_.TextProp(dispid::kRecordPath); }
    void SetSource(const std::string& text) override { control_.SetSource(text); }
    bool RecFileTimeExt() override { return control_.IntProp(85) != 0; }
    void SetRecFileTimeExt(bool on) override {
        control_.props_[85] = Variant::I4(on ? 1 : 0);
        control_.data_.recFileTimeExt.store(on);
    }
    bool EnableLiveViewRetry() override { return control_.IntProp(dispid::kEnableLiveViewRetry) != 0; }
    void SetEnableLiveViewRetry(bool on) override { control_.props_[dispid::kEnableLiveViewRetry] = Variant::I4(on ? 1 : 0); }
    bool StartOnlyRecord(const std::string& file) override {
        control_.StartOnlyRecord(file);
        if (!control_.source_ || !control_.data_.recordingActive.load()) return false;
        // The camera ends the stretch by closing: that ends the download, it
        // is no loss to recover from.
        if (auto* http = dynamic_cast<CHttpSource*>(control_.source_.get())) http->SetDownloading(true);
        return true;
    }

    std::unique_ptr<CDeviceCommandChannel> commands;
    std::unique_ptr<CEventChannel> events;
    std::atomic<int> deviceChannel{-1};
    // Region writes sent to the camera and not yet answered, per region.
    std::array<std::atomic<int>, kMotionRegionCount> unansweredRegionWrites{};

private:
    CVidrelControlCtrl& control_;

public:
    CDeviceRecordConsole console;
};

void CVidrelControlCtrl::ChannelsDeleter::operator()(CChannels* channels) const { delete channels; }

CVidrelControlCtrl::CChannels& CVidrelControlCtrl::Channels() {
    if (!channels_) channels_.reset(new CChannels(*this));
    return *channels_;
}

std::optional<Variant> CVidrelControlCtrl::CallChannelMethod(int dispid, std::vector<Variant>& a) {
    auto i = [&](std::size_t n) { return a[n].AsI4(); };
    auto u = [&](std::size_t n) { return a[n].AsUI4(); };
    switch (dispid) {
        case 70: SetMotionRegion(i(0), 0, 0, 0, 0); return Variant{};
        case 71: {
            if (!regions_.EndEdit()) return Variant{};
            const int variant = deviceState_.Variant();
            if (variant != 2 && !(variant == 3 && deviceChannel_ != -1)) return Variant{};
            // The camera takes the regions as one block mask.
            std::string line = "SET MOTION MASK " + HexEncodeMask(regions_.BuildMask());
            line += variant == 2 ? " 0\r\n" : " " + std::to_string(deviceChannel_) + "\r\n";
            QueueDeviceCommand(reply_type::kMotionMask, line, 0);
            return Variant{};
        }
        case 73: {
            static const char* const kModes[] = {"16", "144", "USER", "NONE"};
            const std::uint32_t mode = u(0);
            if (mode <= 3)
                QueueDeviceCommand(reply_type::kSetMotionReply, std::string("SET MOTION REPLY ") + kModes[mode] + "\r\n",
                                   static_cast<int>(mode));
            return Variant{};
        }
        case 75:
            QueueDeviceCommand(reply_type::kSetGpioReply, u(0) != 0 ? "SET GPIO REPLY ON\r\n" : "SET GPIO REPLY OFF\r\n",
                               static_cast<int>(u(0)));
            return Variant{};
        case 78: return Variant::UI4(StartEventChannel());
        case 79: StopEventChannel(); return Variant{};
        case 90: Channels().console.PtzControl(a[0].text); return Variant{};
        case 92: Channels().console.PtzControl2(a[0].text, i(1), i(2)); return Variant{};
        case 118: {
            if (!DeviceCommandsConnected()) return Variant::I4(-1);
            deviceState_.OpenVariantQuestion();
            if (!QueueDeviceCommand(reply_type::kObralVariant, "GET OBRAL VARIANT\r\n", 0)) return Variant::I4(-1);
            return Variant::I4(deviceState_.WaitVariantAnswer(i(0)));
        }
        case 138: return Variant::I4(Channels().console.CtrlDevice(a[0].text, a[1].text));
        case 139: return Variant::Text(Channels().console.GetCtrlEvent());
        case 140: return Variant::Text(Channels().console.GetCtrlEventType());
        case 141: return Variant::Text(Channels().console.GetDeviceRecordList(i(0), i(1)));
        case 148: return Variant::Text(Channels().console.GetDeviceRecordTypeList(i(0), i(1), i(2)));
        default: return std::nullopt;
    }
}

bool CVidrelControlCtrl::QueryDeviceState() {
    CChannels& c = Channels();
    c.deviceChannel.store(deviceChannel_);
    if (!c.commands || !c.commands->Running()) {
        // A new channel reaches the camera of the current Source.
        if (c.commands) c.commands->Stop();
        for (auto& writes : c.unansweredRegionWrites) writes.store(0);
        c.commands = std::make_unique<CDeviceCommandChannel>(c.CameraEndpoint(), EventChannelAccount(), &c);
        if (!c.commands->Start()) return false;
    }
    c.commands->Queue(reply_type::kGetMotionReply, "GET MOTION REPLY\r\n", 0);
    c.commands->Queue(reply_type::kGetGpioReply, "GET GPIO REPLY\r\n", 0);
    for (int region = 0; region < kMotionRegionCount; ++region)
        c.commands->Queue(reply_type::kGetMotionRegion, "GET MOTION REGION " + std::to_string(region) + "\r\n", region);
    if (IntProp(116) != 0) {  // OpenRefRegionMD
        c.commands->Queue(reply_type::kReferenceOn, "GET REFERENCE ON\r\n", 0);
        c.commands->Queue(reply_type::kReferenceIndex, "GET REFERENCE INDEX\r\n", 0);
        c.commands->Queue(reply_type::kReferenceTime, "GET REFERENCE TIME\r\n", 0);
    }
    return true;
}

bool CVidrelControlCtrl::DeviceCommandsConnected() const {
    return channels_ && channels_->commands && channels_->commands->Running();
}

bool CVidrelControlCtrl::QueueDeviceCommand(int replyType, const std::string& text, int value) {
    return DeviceCommandsConnected() && channels_->commands->Queue(replyType, text, value);
}

std::int32_t CVidrelControlCtrl::SetMotionRegion(int index, int x1, int y1, int x2, int y2) {
    if (!regions_.Set(index, x1, y1, x2, y2)) return 0;
    playerState_.RearmMotionRegion(index);  // a written region may fire again
    // Without the camera's command channel the region is changed here only.
    if (!DeviceCommandsConnected()) return 0;
    char line[160];
    const int variant = deviceState_.Variant();
    if (variant == 2) {
        std::snprintf(line, sizeof line, "SET MOTION REGION %d %d %d %d %d 0\r\n", index, x1, y1, x2, y2);
    } else if (variant == 3 && deviceChannel_ != -1) {
        std::snprintf(line, sizeof line, "SET MOTION REGION %d %d %d %d %d %d\r\n", index, x1, y1, x2, y2, deviceChannel_);
    } else {
        std::snprintf(line, sizeof line, "SET MOTION REGION %d %d %d %d %d\r\n", index, x1, y1, x2, y2);
    }
    auto& writes = Channels().unansweredRegionWrites[static_cast<std::size_t>(index)];
    writes.fetch_add(1);
    if (QueueDeviceCommand(reply_type::kSetMotionRegion, line, index)) return 1;
    writes.fetch_sub(1);
    return 0;
}

void CVidrelControlCtrl::NotifyMouseToDevice(int replyType, QPoint pos) {
    if (IntProp(108) == 0 || !DeviceCommandsConnected()) return;  // NotifyMousePosToServer
    char line[96];
    std::snprintf(line, sizeof line, "%s BUTTON DOWN %d %d %d %d\r\n",
                  replyType == reply_type::kRightButton ? "RIGHT" : "LEFT", static_cast<std::int16_t>(pos.x()),
                  static_cast<std::int16_t>(pos.y()), width(), height());
    QueueDeviceCommand(replyType, line, 0);
}

void CVidrelControlCtrl::NotifyKeyToDevice(int virtualKey) {
    if (IntProp(117) == 0 || !DeviceCommandsConnected()) return;  // NotifyKeyEventToServer
    QueueDeviceCommand(reply_type::kKeyDown, "KEY DOWN " + std::to_string(virtualKey) + "\r\n", 0);
}

std::uint32_t CVidrelControlCtrl::StartEventChannel() {
    if (TextProp(dispid::kSource).empty()) return 0;
    CChannels& c = Channels();
    if (c.events && c.events->Running()) return 1;
    if (c.events) c.events->Stop();
    c.events = std::make_unique<CEventChannel>(c.CameraEndpoint(), EventChannelAccount(), receiver_.Id());
    return c.events->Start() ? 1 : 0;
}

void CVidrelControlCtrl::StopEventChannel() {
    if (channels_ && channels_->events) channels_->events->Stop(kChannelStopLimitMs);
    std::lock_guard lock(playerState_.alarmMutex);
    playerState_.motionIndicator = CAlarmIndicator{};
    playerState_.gpioIndicator = CAlarmIndicator{};
}

void CVidrelControlCtrl::WakeDeviceChannels() {
    if (channels_ && channels_->commands) channels_->commands->RequestStop();
}

void CVidrelControlCtrl::StopDeviceChannels(bool closing) {
    if (!channels_) return;
    if (channels_->commands) channels_->commands->Stop(kChannelStopLimitMs);
    channels_->console.StopConsole();
    if (!closing) return;
    // The event channel and the PTZ sender outlive Stop, not the control.
    StopEventChannel();
    channels_->console.Stop();
}

void CVidrelControlCtrl::FinishDeviceDownload(const std::string& written) {
    if (!channels_ || !channels_->console.Downloading()) return;
    channels_->console.EndDownload();
    Fire(event_id::kDownloadFinish, {Variant::Text(written)});
}

bool CVidrelControlCtrl::DeviceDownloadSpan(std::int64_t& seconds) const {
    if (!channels_ || !channels_->console.Downloading()) return false;
    seconds = channels_->console.DownloadSpan();
    return true;
}

}  // namespace player
