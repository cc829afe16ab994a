/*
 * Runs one player widget: Invoke calls from the host become property and method work, and results
 * go back through the site and the event sink. SetSource parses the Source text into parsed_; Play
 * builds the pipeline and starts a stream source beside the video and audio players; Stop winds
 * them down and resets the playback state. The UI thread and the workers share the atomics in
 * data_ and playerState_, and overlayMutex_ guards overlays and snapshot requests. Worker messages
 * arrive in OnMessage or pass through CParentLink to the site. CloseControl must run before the
 * members go.
 */
#include "player/control/VidrelControlCtrl.h"

#include "platform/CreateDirEx.h"
#include "platform/MessageReceiver.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "common/AvRecordFile.h"
#include "player/ABuffer.h"
#include "player/AvFileSource.h"
#include "player/RecordConverter.h"
#include "player/ShownPart.h"
#include "player/RecordFileTimes.h"
#include "player/AudioPlayer.h"
#include "player/FramePacer.h"
#include "player/PictureFiles.h"
#include "player/PlayerMessages.h"
#include "player/PictureSurface.h"
#include "player/Recorder.h"
#include "player/Renderer.h"
#include "player/StreamSource.h"
#include "player/TcpStreamSource.h"
#include "player/VBuffer2.h"
#include "player/VideoPlayer.h"
#include "player/ui/StateIconPainter.h"
#include "player/ui/VirtualKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWheelEvent>

#include <dlfcn.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace player {

// Forwards what the workers post or send to the control's parent to the
// host's site. It handles every message on the calling thread (posts are
// quick hand-overs into the host's queue); sends wait at most their limit and
// end at once when Stop cancels them.
class CParentLink final : public platform::MessageReceiver {
public:
    // Registering gives the link the id that the control stores in data_.hostWindow, which is how
    // messages find it.
    CParentLink(IVidrelSite* site, platform::SendCancel& cancel, std::atomic<bool>& videoLost)
        : site_(site), cancel_(cancel), videoLost_(videoLost) {
        Register();
    }
    // The link leaves the message system while its own members still exist, since HandleMessage
    // uses them.
    ~CParentLink() override { Unregister(); }

    void Enqueue(platform::MessageDelivery delivery) override { Dispatch(delivery); }
    bool OnOwnThread() const override { return true; }
    // Returns the host's answer for the messages that are sent, and 0 for those that are posted.
    std::int64_t HandleMessage(const platform::Message& message) override {
        // An empty frame from the camera shows the video-loss text.
        if (message.number == kMsgPlayerEmptyFrame) videoLost_.store(true);
        // This test follows the video-loss flag, so the text also works for a control without a
        // site.
        if (site_ == nullptr) return 0;
        // These kinds need an answer from the host, so the worker waits here. A motion message
        // counts among them when its lParam is not zero; with zero it is posted like the rest.
        if (message.number == kMsgPlayerRawFrame || message.number == kMsgPlayerGpio ||
            message.number == kMsgPlayerJpegFailed ||
            (message.number == kMsgPlayerMotion && message.lParam != 0)) {
            // A raw frame waits without limit, the others for one second. The unlimited wait is
            // why Stop cancels sendCancel_ before it waits for any worker.
            const int limit = message.number == kMsgPlayerRawFrame ? -1 : 1000;
            return site_->SendToParent(message.number, message.lParam, message.payload, limit, &cancel_).value;
        }
        site_->PostToParent(message.number, message.lParam, message.payload);
        return 0;
    }

private:
    // May be null, for a control made without a host.
    IVidrelSite* site_;
    platform::SendCancel& cancel_;
    std::atomic<bool>& videoLost_;
};

namespace {

constexpr int kStopLimitMs = 10000;
// The ring sizes and largest entries handed to the queues' Init by Play and StartOnlyRecord: 2u <<
// 20 is 2097152, 256u << 10 is 262144 and 64u << 10 is 65536.
constexpr std::size_t kVideoRing = 2u << 20;
constexpr std::size_t kVideoLargest = 256u << 10;
constexpr std::size_t kAudioRing = 64u << 10;
constexpr std::size_t kAudioLargest = 8192;
// The most bytes kept of a user name or a password; Cut applies it.
constexpr std::size_t kAccountField = 31;

// Live controls by their OcxPtr id (their id in the sync registry): an id is
// never reused, and an id of a control that is gone names nothing.
std::mutex& RegistryMutex() {
    // A local static is made at first use and its construction is thread-safe, so no start-up
    // order matters.
    static std::mutex mutex;
    return mutex;
}
// Callers hold RegistryMutex for as long as they use the map.
std::unordered_map<std::uint32_t, CVidrelControlCtrl*>& LiveControls() {
    static std::unordered_map<std::uint32_t, CVidrelControlCtrl*> controls;
    return controls;
}

// Returns at most `max` bytes and shortens further when the cut would fall inside a character.
// Cut("aé", 2) sees the second byte of "é" at position 2, steps back to 1 and returns "a".
std::string Cut(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    // The text is longer than max here, so text[end] is a valid index: it is the first byte that
    // would be dropped.
    std::size_t end = max;
    // Never split a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    text.resize(end);
    return text;
}

// A text of blanks alone gives an empty one, since `begin` runs up to `end`. The casts keep bytes
// above 127 from reaching isspace as negative values, which it does not accept.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// An empty folder stays empty, so that it does not turn into the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Defaults of the properties (the ones held elsewhere are read live).
const std::map<int, Variant>& PropertyDefaults() {
    // Built once. Each property first gets a zero of its declared type ('s' text, 'f' float, 'u'
    // unsigned, otherwise signed), and the assignments below replace some of them. A replacement
    // has to keep the declared type, because Get hands the stored Variant to the host.
    static const std::map<int, Variant> defaults = [] {
        std::map<int, Variant> d;
        for (const DispMember& m : DispMembers()) {
            if (m.kind != DispKind::Property) continue;
            d[m.dispid] = m.declared == 's' ? Variant::Text("")
                          : m.declared == 'f' ? Variant::R4(0.0f)
                          : m.declared == 'u' ? Variant::UI4(0)
                                              : Variant::I4(0);
        }
        d[4] = d[57] = Variant::R4(30.0f);
        d[22] = Variant::I4(10000);
        d[25] = Variant::I4(5000);
        d[26] = Variant::I4(5000);
        d[31] = Variant::I4(1);
        d[55] = Variant::I4(1);
        d[80] = Variant::I4(1);
        d[83] = Variant::Text("admin:");
        d[85] = Variant::I4(1);
        d[114] = Variant::UI4(5);
        d[121] = Variant::I4(1);
        d[129] = Variant::I4(8);
        d[149] = Variant::I4(1);
        d[151] = Variant::I4(24);
        d[152] = Variant::I4(4096);
        return d;
    }();
    return defaults;
}

// These properties are stored as I4 0 or 1, which lets IntProp read them, and turned into Bool
// when Get returns them.
bool HeldAsBool(int dispid) { return dispid == 31 || dispid == 121 || dispid == 124 || dispid == 134 || dispid == 149; }

}  // namespace

// Tries the documents folder, then HOME, then the root, and ends the result with a slash: a base
// of "/srv/media" with the leaf "Rec" gives "/srv/media/Rec/". ModuleInfo takes the address of
// this function to find the library's file, so it has to stay inside the library.
std::string DefaultMediaFolder(const char* leaf) {
    std::string base;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) base = documents.toStdString();
    if (base.empty()) {
        // A relative HOME is ignored, as the result would depend on the working directory.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') base = home;
    }
    if (base.empty()) base = "/";
    return WithSlash(base) + leaf + "/";
}

// The link keeps references to sendCancel_ and videoLost_, so it must not outlive the control. No
// players or queues are made here; CreatePipeline makes them when they are first needed.
CVidrelControlCtrl::CVidrelControlCtrl(QWidget* parent, IVidrelSite* site)
    : QWidget(parent),
      site_(site),
      parentLink_(std::make_unique<CParentLink>(site, sendCancel_, videoLost_)),
      receiver_([this](const platform::Message& m) { return OnMessage(m); }, this) {
    // Qt does not clear the widget before a paint. paintEvent relies on this when it leaves the
    // previous picture standing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt would deliver mouse moves only while a button is held.
    setMouseTracking(true);
    props_ = PropertyDefaults();

    // The workers get two addresses: hostWindow leads through CParentLink to the site,
    // controlWindow leads to OnMessage.
    data_.hostWindow.store(parentLink_->Id());
    data_.controlWindow.store(receiver_.Id());

    {
        // The id is taken and entered under one lock, so FromOcxPtr can't meet an id that is not
        // yet in the map.
        std::lock_guard lock(RegistryMutex());
        ocxPtr_ = RegisterForSync();
        LiveControls()[ocxPtr_] = this;
    }
    props_[dispid::kOcxPtr] = Variant::UI4(ocxPtr_);

    std::string version, time, file;
    // When the library's file can't be examined, the three properties keep their defaults.
    if (ModuleInfo(version, time, file)) {
        props_[dispid::kOcxVer] = Variant::Text(version);
        props_[dispid::kOcxLastWrite] = Variant::Text(time);
        props_[dispid::kOcxFileName] = Variant::Text(file);
    }

    // The folders: the settings, else the documents folder.
    const std::string settingsFolder = platform::SettingsStore::UserFolder();
    if (!settingsFolder.empty()) {
        platform::SettingsStore store(settingsFolder);
        if (auto value = store.GetString(kPlayerSettingsKey, "RecordPath")) props_[dispid::kRecordPath] = Variant::Text(*value);
        if (auto value = store.GetString(kPlayerSettingsKey, "SnapshotPath"))
            props_[dispid::kSnapshotPath] = Variant::Text(*value);
    }
    // Covers a value that was never stored as well as one stored empty.
    if (TextProp(dispid::kRecordPath).empty()) props_[dispid::kRecordPath] = Variant::Text(DefaultMediaFolder("Rec"));
    if (TextProp(dispid::kSnapshotPath).empty()) props_[dispid::kSnapshotPath] = Variant::Text(DefaultMediaFolder("Pic"));

    // Tells the player which part of a picture to show. False means there is no part to show, and
    // `source` is then left as it was.
    playerState_.sourceRect = [this](int width, int height, SurfaceRect& source) {
        int l = 0, t = 0, r = 0, b = 0;
        if (!GetSourceRect(width, height, l, t, r, b)) return false;
        source = SurfaceRect{l, t, r, b};
        return true;
    };

    // The images have to exist before the first picture, because painting does not render missing
    // glyphs or labels.
    RenderTimeGlyphs(overlay_.time);
    RenderFixedTexts(overlay_);
    RenderRegionLabels(regionLabels_, 255);
    playerState_.drawOverlay = [this](CPictureSurface& surface, std::uint32_t frameTime, int speedCode) {
        DrawOverlays(surface, frameTime, speedCode);
    };
    // The player's motion detection reads the region table for each picture.
    playerState_.motionRegions = [this] { return regions_.Regions(); };

    // timerEvent compares against this id, as other timers may belong to the widget too.
    statsTimer_ = startTimer(1000);
    // The host hears of the creation once its window is there: after the
    // constructor returns, as a window's creation message would.
    QTimer::singleShot(0, this, [this] { Fire(event_id::kCreateFinish); });
}

// Ends the work, takes the control out of the registry, frees the workers and at last stores the
// folders that the next control's constructor reads.
CVidrelControlCtrl::~CVidrelControlCtrl() {
    EndSourceWorkers();
    CloseControl();
    {
        // Leaves the registry before the players are destroyed, so an id lookup no longer returns
        // a control that is being taken apart.
        std::lock_guard lock(RegistryMutex());
        LiveControls().erase(ocxPtr_);
    }
    // Workers first (each joined), then what they use.
    ReplaceSource(nullptr);
    // The players hold references to the queues and the pacer, so they are destroyed before them.
    videoPlayer_.reset();
    audioPlayer_.reset();
    videoQueue_.reset();
    audioQueue_.reset();
    recorder_.reset();
    pacer_.reset();

    const std::string settingsFolder = platform::SettingsStore::UserFolder();
    if (!settingsFolder.empty()) {
        platform::SettingsStore store(settingsFolder);
        store.SetString(kPlayerSettingsKey, "RecordPath", TextProp(dispid::kRecordPath));
        store.SetString(kPlayerSettingsKey, "SnapshotPath", TextProp(dispid::kSnapshotPath));
    }
}

// Gives null for an id that names no live control. The lock ends with the call and does not keep
// the control alive, so the caller must make sure it is not destroyed while the pointer is in use.
CVidrelControlCtrl* CVidrelControlCtrl::FromOcxPtr(std::uint32_t id) {
    std::lock_guard lock(RegistryMutex());
    const auto it = LiveControls().find(id);
    return it == LiveControls().end() ? nullptr : it->second;
}

std::size_t CVidrelControlCtrl::LiveCount() {
    std::lock_guard lock(RegistryMutex());
    return LiveControls().size();
}

// Runs once: closeEvent may come first and the destructor calls it again. Unlike a plain Stop it
// passes true to StopDeviceChannels, which also ends the event channel and the PTZ sender.
void CVidrelControlCtrl::CloseControl() {
    if (closed_) return;
    closed_ = true;
    Stop();
    StopDeviceChannels(true);
    // OnMotionLine and OnGpioLine start these indicators under the same mutex.
    std::lock_guard lock(playerState_.alarmMutex);
    playerState_.motionIndicator = CAlarmIndicator{};
    playerState_.gpioIndicator = CAlarmIndicator{};
}

void CVidrelControlCtrl::closeEvent(QCloseEvent* event) {
    CloseControl();
    QWidget::closeEvent(event);
}

// ---- dispatch --------------------------------------------------------------

InvokeResult CVidrelControlCtrl::Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) {
    const DispMember* member = nullptr;
    InvokeResult result;
    // PrepareInvoke checks the call and fills in `member`. With any status but Ok the member is
    // not used and nothing has been changed here.
    result.status = PrepareInvoke(dispid, kind, args, member);
    if (result.status != DispStatus::Ok) return result;
    if (kind == InvokeKind::Get) {
        result.value = Get(*member);
    } else if (kind == InvokeKind::Put) {
        // Relies on PrepareInvoke to have refused a Put without a value.
        Put(*member, args[0]);
    } else {
        // The arguments go by reference, so a method can write results into them, as kGetOcxInfo
        // does.
        result.value = CallMethod(*member, args);
    }
    return result;
}

// An unknown id reads as 0, and a float loses its fraction: 29.97 gives 29.
std::int32_t CVidrelControlCtrl::IntProp(int dispid) const {
    const auto it = props_.find(dispid);
    if (it == props_.end()) return 0;
    return it->second.type == VarType::R4 ? static_cast<std::int32_t>(it->second.real) : it->second.AsI4();
}

// An unknown id reads as an empty text.
std::string CVidrelControlCtrl::TextProp(int dispid) const {
    const auto it = props_.find(dispid);
    return it == props_.end() ? std::string() : it->second.text;
}

// Stores the value alone, without the side effects that Put has for many ids.
void CVidrelControlCtrl::SetProp(int dispid, Variant value) { props_[dispid] = std::move(value); }

// Values kept by workers come from their atomics. The rest come from props_, with the flags of
// HeldAsBool converted on the way out.
Variant CVidrelControlCtrl::Get(const DispMember& member) {
    const int id = member.dispid;
    // Values the workers maintain are read where they live.
    switch (id) {
        case dispid::kIsPlaying: return Variant::I4(isPlaying_ ? 1 : 0);
        case dispid::kWidthBS: return Variant::I4(playerState_.widthBS.load());
        case dispid::kHeightBS: return Variant::I4(playerState_.heightBS.load());
        case 18: return Variant::I4(data_.audioCodingRule.load());
        case 19: return Variant::I4(data_.audioBitRule.load());
        case 89: return Variant::I4(playerState_.streamPIRate.load());
        case 133: return Variant::I4(playerState_.deinterlaceFlag.load());  // 0 when the filters failed
        default: break;
    }
    Variant value = props_[id];
    if (HeldAsBool(id)) return Variant::Bool(value.integer != 0);
    return value;
}

// Stores the value first and then acts on it. Several cases overwrite the stored value with a
// corrected one, so the host reads back what is in force and not what it wrote.
void CVidrelControlCtrl::Put(const DispMember& member, const Variant& value) {
    const int id = member.dispid;
    Variant stored = value;
    if (HeldAsBool(id)) stored = Variant::I4(value.integer != 0 ? 1 : 0);
    props_[id] = stored;
    switch (id) {
        case dispid::kDisplayRate:
        case 57: SetDisplayRate(value.real); break;
        case dispid::kSource: SetSource(value.text); break;
        case dispid::kAudioVolume: SetRecordVolume(value.AsI4()); break;
        case dispid::kUserAndPwd: {
            // The first colon divides the text: "user:a:b" gives the user "user" and the password
            // "a:b". A text without a colon leaves the account in use unchanged.
            const std::size_t colon = value.text.find(':');
            if (!value.text.empty() && colon != std::string::npos) {
                consoleUser_ = Cut(value.text.substr(0, colon), kAccountField);
                consolePassword_ = Cut(value.text.substr(colon + 1), kAccountField);
                accountSet_ = true;
            }
            break;
        }
        case dispid::kPlaybackLoop: {
            const int loop = value.AsI4();
            // A value outside 0 to 3 is stored as 0, so writing 4 reads back as 0.
            props_[id] = Variant::I4(loop >= 0 && loop <= 3 ? loop : 0);
            data_.playbackLoop.store(loop == 1);  // the file sources loop at 1 only
            break;
        }
        case 113:
            data_.enableAlarmPreRecord.store(value.integer != 0);
            // Switching this on makes the recorder at once, without waiting for Play or Record to
            // make it.
            if (value.integer != 0 && !recorder_) recorder_ = std::make_unique<CRecorder>(data_);
            break;
        case dispid::kAlarmPreRecordTime: {
            // At most 30: writing 45 stores and uses 30.
            const std::uint32_t seconds = std::min<std::uint32_t>(value.AsUI4(), 30);
            props_[id] = Variant::UI4(seconds);
            data_.alarmPreRecordTime.store(static_cast<int>(seconds));
            break;
        }
        case 117:
            // Key events reach a widget only while it has the focus, and NotifyKeyToDevice is fed
            // from keyPressEvent.
            if (value.integer != 0) setFocus(Qt::OtherFocusReason);
            break;
        case 134: data_.recordPause.store(value.integer != 0); break;
        case 65: data_.saveAvi.store(value.integer != 0); break;
        case 85: data_.recFileTimeExt.store(value.integer != 0); break;
        case dispid::kEnableAudio: data_.enableAudio.store(value.integer != 0); break;
        case 129: playerState_.liveViewDelay.store(value.AsI4()); break;
        case 133: playerState_.deinterlaceFlag.store(value.AsI4()); break;
        case 130: playerState_.rescaleColor.store(value.AsI4()); break;
        case 153: playerState_.brightness.store(value.AsI4()); break;
        case dispid::kRecordPath:
        case dispid::kSnapshotPath: props_[id] = Variant::Text(WithSlash(value.text)); break;
        case 151:
            // An existing queue takes the new limit at once. If there is none yet, CreatePipeline
            // reads the property when it makes the queue.
            if (videoQueue_) videoQueue_->SetMaxCount(value.AsI4());
            break;
        case 152:
            // The default of 4096 gives 4096 * 16 / 2048 = 32. CreatePipeline uses the same
            // formula, and the two have to stay alike.
            if (audioQueue_) audioQueue_->SetMaxCount(value.AsI4() * 16 / 2048);
            break;
        default: break;
    }
}

// Carries out one method call whose arguments PrepareInvoke has accepted. Methods without a result
// return an empty Variant.
Variant CVidrelControlCtrl::CallMethod(const DispMember& member, std::vector<Variant>& a) {
    auto i = [&](std::size_t n) { return a[n].AsI4(); };
    auto u = [&](std::size_t n) { return a[n].AsUI4(); };
    // The channel and source groups are asked first. An empty optional means the id is not theirs,
    // while an empty Variant inside it means it was handled.
    if (auto channelResult = CallChannelMethod(member.dispid, a)) return *channelResult;
    if (auto handled = CallSourceMethod(member.dispid, a)) return *handled;
    switch (member.dispid) {
        case dispid::kAboutBox:
            if (site_ != nullptr)
                site_->ShowMessageBox(std::string("VidrelControl version ") + kModuleVersion, "About VidrelControl", 0);
            return {};
        case dispid::kDoSayHello:
            if (site_ != nullptr) site_->ShowMessageBox(a[0].text, "VidrelControl", 0);
            return {};
        case dispid::kPlay: return Variant::I4(Play());
        case dispid::kStop:
        case 42: Stop(); return {};
        case dispid::kInvalidate: update(); return {};
        case dispid::kSetDisplayResolution:
            // The control does not resize itself. The container decides, and a new size comes back
            // through resizeEvent.
            if (site_ != nullptr) site_->RequestExtent(i(0), i(1));
            return {};
        case dispid::kMotionDetection:
            // The three levels are capped at 255 and stored before the switch, so detection that
            // has just been turned on finds the new values.
            playerState_.motionSensitivity.store(static_cast<int>(std::min<std::uint32_t>(u(1), 255)));
            playerState_.motionErosion.store(static_cast<int>(std::min<std::uint32_t>(u(2), 255)));
            playerState_.motionDilation.store(static_cast<int>(std::min<std::uint32_t>(u(3), 255)));
            playerState_.motionDetection.store(u(0) != 0);
            return {};
        case 12:
        case 17:
        case 62: return {};  // stored by the player filters; no effect here
        case dispid::kShowOSD:
        case 111: {
            // ShowOSD writes the last line; sizes are points, kept in tenths.
            const std::size_t base = member.dispid == 111 ? 1 : 0;
            const int index = member.dispid == 111 ? i(0) : 5;
            if (index < 0 || index > 5) return {};
            std::lock_guard lock(overlayMutex_);
            // A size argument of 10 gives 140 tenths. The closing 0 in renderedTenths says the
            // image is made at fontTenths, which lets DrawOverlays judge the scaling of the new
            // line afresh.
            OsdLine line{i(base) != 0, i(base + 1), i(base + 2), u(base + 3), i(base + 4) * 14, a[base + 5].text, {}, 0};
            line.rendered = RenderText(line.text, line.color, line.fontTenths);
            overlay_.osd[static_cast<std::size_t>(index)] = std::move(line);
            return {};
        }
        case 30: {
            std::lock_guard lock(overlayMutex_);
            // Position and size stay as they were. The glyph images contain the colour, so they
            // have to be made again.
            overlay_.time.enabled = i(0) != 0;
            overlay_.time.color = u(1);
            RenderTimeGlyphs(overlay_.time);
            return {};
        }
        case 110: {
            std::lock_guard lock(overlayMutex_);
            // Replaces the whole setting, which leaves the glyphs empty until the next line
            // renders them. Both happen under the lock, so no picture is drawn with half of it.
            overlay_.time = TimeOverlay{i(0) != 0, i(1), i(2), u(3), i(4) * 14, {}};
            RenderTimeGlyphs(overlay_.time);
            return {};
        }
        case 112: {
            const int index = i(0);
            if (index < 0 || index > 4) return {};
            std::lock_guard lock(overlayMutex_);
            // The arguments are index, switch, x1, y1, x2, y2, colour and pen, in another order
            // than the struct's fields.
            overlay_.rects[static_cast<std::size_t>(index)] = OverlayRect{i(1) != 0, u(6), i(7), i(2), i(3), i(4), i(5)};
            return {};
        }
        case 125: {
            std::lock_guard lock(overlayMutex_);
            // Switching off empties the text, and PaintLiveItems draws the loss text only when it
            // is not empty.
            overlay_.videoLossText = u(0) != 0 ? a[1].text : std::string();
            overlay_.videoLossRendered = RenderText(overlay_.videoLossText, 255, 140);
            return {};
        }
        case dispid::kSnapShot: return Variant::I4(SnapShot(i(0), i(1) != 0, u(2), a[3].text));
        // This form takes the time setting from property 85, while 91 and 115 take it as their
        // fourth argument. Record writes the value it was given back to the property.
        case dispid::kRecord: return Variant::I4(Record(i(0), a[1].text, i(2), IntProp(85) != 0));
        case 91:
        case 115: return Variant::I4(Record(i(0), a[1].text, i(2), i(3) != 0));
        case 24: playerState_.skipErrorStream.store(i(0) != 0); return {};
        case 29:
            ConvertRecordToAvi(a[0].text, a[1].text);
            return {};
        case 56: IFrame2Jpeg(i(0), a[1].text); return {};
        case 32:
            // GetSourceRect reads these on the player thread, so each one is an atomic of its own.
            for (std::size_t n = 0; n < 8; ++n) cutPixels_[n].store(static_cast<int>(a[n].integer));
            return {};
        case dispid::kShowOcx: {
            const bool show = i(0) != 0;
            // Repeating the present state does nothing, so the player is told of real changes
            // alone.
            if (show != shown_) {
                shown_ = show;
                // shown_ belongs to the UI thread; these two atomics carry the same state to the
                // workers.
                playerState_.shown.store(show);
                data_.picturesWatched.store(show);
                if (videoPlayer_) videoPlayer_->ShownChanged();
                setVisible(show);
            }
            return {};
        }
        case dispid::kSetStopState: stopState_ = i(0) != 0; return {};
        case dispid::kFilePause: playerState_.filePause.store(true); return {};
        case dispid::kFileContinue: playerState_.filePause.store(false); return {};
        case 39:
            // The zoom rectangle, read together with the cut pixels by GetSourceRect.
            for (std::size_t n = 0; n < 4; ++n) zoomRect_[n].store(i(n));
            return {};
        case 41: StartOnlyRecord(a[0].text); return {};
        case dispid::kGetOcxInfo: {
            std::string version, time, file;
            // On failure the answer is 0 and the host's three arguments keep their values.
            if (!ModuleInfo(version, time, file)) return Variant::I4(0);
            a[0].text = version;
            a[1].text = time;
            a[2].text = file;
            return Variant::I4(1);
        }
        case 50:
            if (!recorder_) return Variant::I4(-1);
            return Variant::I4(static_cast<std::int32_t>(recorder_->LastFrameTime() - recorder_->FirstFrameTime()));
        case 131:
            // Capped, so that a file of 2 GiB or more does not read as a negative size.
            return Variant::I4(recorder_ ? static_cast<std::int32_t>(std::min<std::uint64_t>(recorder_->BytesWritten(),
                                                                                          0x7FFFFFFF))
                                         : 0);
        case 51: {
            if (!source_) return Variant::I4(-1);
            // shownTime is 0 until a picture has been shown; until then the last time received
            // stands in for it.
            std::uint32_t now = playerState_.shownTime.load();
            if (now == 0) now = source_->LastTime();
            return Variant::I4(static_cast<std::int32_t>(now - source_->FirstTime()));
        }
        case 52: return Variant::I4(GetFileRecTime(a[0].text));
        case 54: {
            const int pos = i(0);
            // Every negative position is stored as -1, the value Stop also sets when no jump is
            // wanted.
            data_.jumpTarget.store(pos < 0 ? -1 : pos);
            // A source waiting for room in the full queue takes the jump now,
            // not once the player has shown its next picture.
            if (pos >= 0 && videoQueue_) videoQueue_->Wake();
            return {};
        }
        case 59: {
            const int speed = i(0);
            // Forward speeds are kept as positive codes from 1 to 11, reverse speeds (method 60)
            // as negative ones from -1 to -6. The answer is -1 for a bad code, 0 when nothing
            // changes and 1 when the speed was set.
            if (speed < 1 || speed > 11) return Variant::I4(-1);
            if (playerState_.playSpeed.load() == speed) return Variant::I4(0);
            playerState_.playSpeed.exchange(speed);
            // The player and the file source have separate speed values, and both must change
            // together.
            data_.fileSpeed.exchange(speed);
            return Variant::I4(1);
        }
        case 60: {
            const int speed = i(0);
            if (speed < 1 || speed > 6) return Variant::I4(-1);
            if (playerState_.playSpeed.load() == -speed) return Variant::I4(0);
            // Reverse code 2 is stored as -2; ReversePlay tells the direction by this sign.
            playerState_.playSpeed.exchange(-speed);
            data_.fileSpeed.exchange(-speed);
            return Variant::I4(1);
        }
        case dispid::kFullScreen: FullScreen(i(0) != 0); return {};
        case 63: return Variant::I4(IntProp(dispid::kAudioVolume));
        case dispid::kSetRecordVolume: SetRecordVolume(i(0)); return {};
        case dispid::kCheckConnection: return Variant::I4(CheckConnection(a[0].text, i(1), i(2)));
        case 72: mdRegionShow_.store(u(0)); return {};
        case 123: return Variant::UI4(mdRegionShow_.load());
        case 74: return Variant::UI4(deviceState_.MotionReplyMode());
        case 76: return Variant::UI4(deviceState_.GpioReplyMode());
        case 68: {
            regions_.BeginEdit(u(0));
            // DrawOverlays copies the labels under the same lock.
            std::lock_guard lock(overlayMutex_);
            RenderRegionLabels(regionLabels_, u(0));
            return {};
        }
        case 69: regions_.SelectEdit(i(0)); return {};
        case 77: {
            consoleUser_ = Cut(a[0].text, kAccountField);
            consolePassword_ = Cut(a[1].text, kAccountField);
            // The property is written in the form that Put accepts, with the shortened names that
            // are really used.
            props_[dispid::kUserAndPwd] = Variant::Text(consoleUser_ + ":" + consolePassword_);
            accountSet_ = true;
            return {};
        }
        case dispid::kMoveOcx:
            if (site_ != nullptr) site_->RequestMove(i(0), i(1), i(2), i(3));
            return {};
        case 82: return Variant::I4(0);
        case 84: playerState_.rotateImage.store(i(0) != 0); return {};
        case 93: return Variant::I4(SetMotionRegion(i(0), i(1), i(2), i(3), i(4)));
        case 119: {
            auto* av = dynamic_cast<CAvFileSource*>(source_.get());
            // Needs a playing file source and a pause above zero, otherwise the answer is 0. The
            // cast gives null when another kind of source is running. The pause is capped at 24
            // hours, 86400000 ms, which fits an int.
            if (parsed_.type != source_type::kAvFile || !isPlaying_ || av == nullptr || u(0) == 0) return Variant::UI4(0);
            // The file source pauses this long between records.
            av->pauseMs.store(static_cast<int>(std::min<std::uint32_t>(u(0), 24u * 3600 * 1000)));
            return Variant::UI4(1);
        }
        case 120: {
            // An empty name asks about the current source. A named file that can't be probed
            // answers 0, the same as having no source.
            if (a[0].text.empty()) return Variant::UI4(source_ ? source_->FirstTime() : 0);
            return Variant::UI4(common::ProbeAvFile(a[0].text).value_or(0));
        }
        case 122: return Variant::I4(ReversePlay());
        case 126:
            // Methods 126 and 128 share the mode and the value: the later call replaces the
            // earlier, and a zero first argument to either switches the callback off.
            audioCallbackMode_ = u(0) != 0 ? 1 : 0;
            audioCallbackValue_ = u(0) != 0 ? u(1) : 0;
            return {};
        case 128:
            audioCallbackMode_ = u(0) != 0 ? 2 : 0;
            audioCallbackValue_ = u(0) != 0 ? u(1) : 0;
            return {};
        case 127:
            videoCallback_ = u(0) != 0;
            videoCallbackValue_ = u(0) != 0 ? u(1) : 0;
            return {};
        case 132:
            // Any other value is ignored and the type stays as it was.
            if (u(0) <= 1) twoWayAudioType_ = static_cast<int>(u(0));
            return {};
        case dispid::kGetAdapterCount: return Variant::I4(static_cast<std::int32_t>(QGuiApplication::screens().size()));
        case dispid::kSetSelectAdapter: {
            const int choice = i(0);
            // With two screens the choices 0, 1 and 2 are accepted and 3 is refused.
            if (choice < 0 || choice > static_cast<int>(QGuiApplication::screens().size())) return Variant::Bool(false);
            adapterChoice_ = choice;
            return Variant::Bool(true);
        }
        case dispid::kSearchFile: return Variant::Bool(SearchFile(a[0].text));
        default: return {};
    }
}

// ---- play control ----------------------------------------------------------

void CVidrelControlCtrl::SetSource(std::string text) {
    // Trimmed before the comparison, so blanks around the same address do not count as a new
    // source and clear the picture.
    text = Trim(text);
    // The picture kept for the stop state is the old source's: a new source
    // starts from black, never from another camera's last picture.
    if (text != pictureSource_) {
        if (videoPlayer_) videoPlayer_->ClearPicture();
        pictureSource_ = text;
        update();
    }
    props_[dispid::kSource] = Variant::Text(text);
    // A running source is not replaced here; Play builds one from parsed_ the next time it starts.
    ApplyParsedSource(ParseSource(text));
    // Type 0 means the text was not understood. The host gets the text back in the message, and
    // the property keeps it.
    if (parsed_.type == 0) PostToParent(kMsgPlayerBadSource, 0, platform::MessagePayload::Of(text));
}

void CVidrelControlCtrl::ApplyParsedSource(const ParsedSource& parsed) {
    parsed_ = parsed;
    // A source that names no channel leaves the previous channel in force.
    if (parsed.setsDeviceChannel) deviceChannel_ = parsed.deviceChannel;
}

// Gathers the settings once for each new source. The result is a separate object, so a property
// changed while the source runs takes effect with the next one.
SourceSettings CVidrelControlCtrl::MakeSourceSettings() const {
    SourceSettings s;
    s.host = parsed_.host;
    s.port = parsed_.port;
    s.path = parsed_.path;
    // A file source's path is the whole Source text.
    if (parsed_.host.empty() && TextProp(dispid::kSource).find("://") == std::string::npos) s.path = TextProp(dispid::kSource);
    s.user = consoleUser_;
    s.password = consolePassword_;
    s.accountSet = accountSet_;
    s.disconnectionTimeoutMs = IntProp(dispid::kDisconnectionTimeOut);
    s.reconnectionMs = IntProp(dispid::kReconnectionDuration);
    s.liveViewRetry = IntProp(dispid::kEnableLiveViewRetry) != 0;
    s.clientCode = IntProp(58);
    // Read at each Play, so a change of the setting reaches the next one.
    const std::string folder = platform::SettingsStore::UserFolder();
    if (!folder.empty()) ReadRelayDetour(platform::SettingsStore(folder), s);
    return s;
}

// Makes what is missing and keeps what exists: the parts survive Stop and are used again by the
// next Play. The order matters, as the players are built with references to the queues and the
// pacer.
bool CVidrelControlCtrl::CreatePipeline() {
    if (!pacer_) pacer_ = std::make_unique<CFramePacer>(props_[dispid::kDisplayRate].real);
    if (!videoQueue_) videoQueue_ = std::make_unique<CVBuffer2>(IntProp(151));
    if (!audioQueue_) audioQueue_ = std::make_unique<CABuffer>(IntProp(152) * 16 / 2048);
    if (!recorder_) recorder_ = std::make_unique<CRecorder>(data_);
    if (!videoPlayer_) {
        videoPlayer_ = std::make_unique<CVideoPlayer>(*videoQueue_, *pacer_, data_, playerState_);
        // Gives the player the receiver's id; OnMessage answers kMsgPictureReady there with
        // update().
        videoPlayer_->SetWindow(receiver_.Id());
        videoPlayer_->SetIconLoader(&PaintStateIcon);
    }
    if (!audioPlayer_) audioPlayer_ = std::make_unique<CAudioPlayer>(*audioQueue_, data_);
    return true;
}

// Returns 1 when the source runs and 0 when it could not be started. The pause is cleared before
// the first test, so calling Play on a paused file makes it go on.
std::int32_t CVidrelControlCtrl::Play() {
    playerState_.filePause.store(false);
    // A source started by StartOnlyRecord counts as running too, although isPlaying_ is false
    // then.
    if (isPlaying_ || source_) return 1;
    if (!CreatePipeline()) return 0;
    // An http camera's regions, alarm replies and variant come first.
    if (parsed_.type == source_type::kHttp && !QueryDeviceState()) return 0;
    const SourceTypeInfo* info = FindSourceType(parsed_.type);
    if (info == nullptr) return 0;
    data_.sourceType.store(parsed_.type);
    // Stop leaves the token cancelled. Without this reset, messages sent to the host by the new
    // workers would end at once.
    sendCancel_.Reset();
    // The source gets the recorder as well as both queues, which is what lets StartOnlyRecord work
    // without starting the players.
    ReplaceSource(CStreamSourceFactory::Create(parsed_.type, {data_, *videoQueue_, *audioQueue_, recorder_.get()},
                                               MakeSourceSettings()));
    if (!source_) return 0;
    // Set before the start, so that a failure below runs through the same Stop as a normal end.
    isPlaying_ = true;
    const bool fileMode = info->blockingQueues;
    // The chain ends at the first failure. The queues are set up before the players that read
    // them, and the source starts last, when its readers are ready.
    const bool started = videoQueue_->Init(kVideoRing, kVideoLargest, fileMode) &&
                         audioQueue_->Init(kAudioRing, kAudioLargest, fileMode) && videoPlayer_->Start() &&
                         audioPlayer_->Start() && source_->Start();
    // Some workers may already run at this point; Stop ends these and resets the state.
    if (!started) {
        Stop();
        return 0;
    }
    // The player counts down from full volume: a property of 10000 gives 0, and 7000 gives -3000.
    audioPlayer_->SetVolume(IntProp(dispid::kAudioVolume) - 10000);
    return 1;
}

// Ends playing and any record-only source, closes the recording and puts the playback state back
// to its start. It may be called when nothing runs, and it keeps the queues, players and recorder
// for the next Play.
void CVidrelControlCtrl::Stop() {
    isPlaying_ = false;
    // A worker waiting for the host must not hold up its own join.
    sendCancel_.Cancel();
    // Wakes a worker that waits at a queue, so that it can notice the request to end.
    if (videoQueue_) videoQueue_->Wake();
    if (audioQueue_) audioQueue_->Wake();
    // Every worker is told to end before any is waited for, so their ends
    // overlap: a host stopping a hundred controls waits for each one once.
    auto gone = ReplaceSource(nullptr);
    if (gone) gone->RequestStop();
    if (videoPlayer_) videoPlayer_->RequestStop();
    if (audioPlayer_) audioPlayer_->RequestStop();
    WakeDeviceChannels();
    // The requests are out by now, so these waits overlap; each has a limit of its own.
    if (gone) gone->Stop(kStopLimitMs);
    if (videoPlayer_) videoPlayer_->Stop(kStopLimitMs);
    if (audioPlayer_) audioPlayer_->Stop(kStopLimitMs);
    StopDeviceChannels(false);
    // The recording is closed after the source has been stopped, since the source is what feeds
    // the recorder.
    Record(0, {}, 0, IntProp(85) != 0);
    // Speed and jump go back to neutral here. Otherwise a reverse speed or a pending jump would
    // carry over to the next source.
    playerState_.playSpeed.store(1);
    data_.fileSpeed.store(1);
    data_.jumpTarget.store(-1);
    data_.jumpToEnd.store(false);
    playerState_.streamPIRate.store(0);
    playerState_.filePause.store(false);
    props_[80] = Variant::I4(1);
    videoLost_.store(false);
    regions_.Clear();
    playerState_.RearmMotionRegions();
    deviceState_.Reset();
    for (auto& value : data_.formatValues) value.store(0);
    data_.audioCodingRule.store(0);
    data_.audioBitRule.store(0);
    // Repaints, so the window turns black or keeps the last picture, as stopState_ asks.
    update();
}

// Records a camera stream without showing it: a source is started and neither player is.
// isPlaying_ stays false, and source_ together with recordingActive shows that work is going on.
void CVidrelControlCtrl::StartOnlyRecord(const std::string& fileName) {
    // CreatePipeline stands last, so nothing is made when one of the other tests already refuses
    // the call.
    if (isPlaying_ || data_.recordingActive.load() || fileName.empty() || !CreatePipeline()) return;
    ReplaceSource(nullptr);
    // Only the two http kinds can be recorded this way; any other type ends here without a
    // message.
    if (parsed_.type != source_type::kHttp && parsed_.type != source_type::kMjpegHttp) return;
    data_.sourceType.store(parsed_.type);
    sendCancel_.Reset();
    ReplaceSource(CStreamSourceFactory::Create(parsed_.type, {data_, *videoQueue_, *audioQueue_, recorder_.get()},
                                               MakeSourceSettings()));
    // The queues are set to not block: no player empties them here, so a blocking queue would hold
    // the source up once it was full. A failure in any part of the chain is undone by Stop.
    if (!source_ || !videoQueue_->Init(kVideoRing, kVideoLargest, false) ||
        !audioQueue_->Init(kAudioRing, kAudioLargest, false) || !source_->Start() ||
        Record(1, fileName, lastRecordDuration_, IntProp(85) != 0) == 0) {
        Stop();
    }
}

// Plays a file backwards from its end. The flags are set before Play so that a new source starts
// with them, and with a running source Play returns 1 at once.
std::int32_t CVidrelControlCtrl::ReversePlay() {
    if (parsed_.type != source_type::kAvFile && parsed_.type != source_type::kAviFile) return 0;
    data_.jumpTarget.store(-1);
    // A reverse speed chosen earlier, say -3, is kept; a forward or zero speed becomes -1.
    if (playerState_.playSpeed.load() >= 0) {
        playerState_.playSpeed.store(-1);
        data_.fileSpeed.store(-1);
    }
    data_.jumpToEnd.store(true);
    const std::int32_t result = Play();
    // A failed start must not leave the reverse speed and the jump to the end for the next Play,
    // and Stop clears both.
    if (result != 1) Stop();
    return result;
}

// Starts, hands over or ends a recording. A start only leaves the request in data_, where name,
// duration and switch wait for the recorder. Returns 0 when no name is given or its folder can't
// be made.
std::int32_t CVidrelControlCtrl::Record(int doRecord, const std::string& fileName, int duration, bool addTime) {
    data_.recFileTimeExt.store(addTime);
    props_[85] = Variant::I4(addTime ? 1 : 0);
    if (doRecord == 0) {
        data_.recordingActive.store(false);
        // Taken before Close, because the end of a device download reports this name to the host.
        const std::string written = recorder_ ? recorder_->FileName() : std::string();
        if (recorder_) recorder_->Close();
        // Read after Close: an empty name means a file was finished, one still set means the
        // recording never got its file.
        const std::string name = data_.RecordFileName();
        if (!addTime && !name.empty()) {
            // A file the host prepared for a recording that never began:
            // removed only when it is a regular file and nothing was written.
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(name.c_str());
        }
        // Finishing the file cleared the name: the download has its file.
        FinishDeviceDownload(name.empty() ? written : std::string());
        data_.SetRecordFileName({});
        return 1;
    }
    // The folder is made now, so the host learns of a bad path from the result.
    if (fileName.empty() || !CreateDirectoryPath(fileName)) return 0;
    if (!recorder_) recorder_ = std::make_unique<CRecorder>(data_);
    if (data_.recordingActive.load()) {
        // Another file while a file is being written: the recorder hands
        // over to it at the next key frame, so the files meet without a lost
        // picture. A request still waiting for its first file stays as it is.
        if (fileName != data_.RecordFileName() && recorder_->HandOver(fileName, duration)) lastRecordDuration_ = duration;
        return 1;
    }
    if (!recorder_->IsOpen()) {
        lastRecordDuration_ = duration;
        data_.recordDuration.store(std::max(0, duration));
        data_.SetRecordFileName(fileName);
        // The switch comes last, so a worker that sees it on finds the name and duration already
        // in place.
        data_.recordingActive.store(true);
    }
    return 1;
}

bool CreateDirectoryPath(const std::string& path) { return platform::CreateDirEx(path); }

// An empty name asks about the current download or source, in that order; otherwise the named file
// is examined.
std::int32_t CVidrelControlCtrl::GetFileRecTime(const std::string& name) {
    if (name.empty()) {
        if (std::int64_t span = 0; DeviceDownloadSpan(span)) return static_cast<std::int32_t>(span);
        if (!source_) return 0;
        // The last time seen is the fallback. A file source or a recording server that knows its
        // end time replaces it below.
        std::uint32_t end = source_->LastTime();
        if (auto* av = dynamic_cast<CAvFileSource*>(source_.get()); av != nullptr && av->IndexWord() != 0)
            end = av->IndexWord();
        // A recording server's file: its last time came with the opening
        // reply (the last time seen is only how far it has played).
        if (auto* remote = dynamic_cast<CTcpStreamSource*>(source_.get()); remote != nullptr && remote->IndexWord() > 0)
            end = static_cast<std::uint32_t>(remote->IndexWord());
        // With a first time of 1000 and an end of 1090 the answer is 90. An end of 0 means the
        // time is unknown.
        return end != 0 ? static_cast<std::int32_t>(end - source_->FirstTime()) : 0;
    }
    // The comparison is exact, so a name ending in ".AVI" is read as the other format.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".avi") == 0) return AviFileSeconds(name);
    if (const auto seconds = AvFileSeconds(name)) return static_cast<std::int32_t>(std::min<std::int64_t>(*seconds, 0x7FFFFFFF));
    // The 0 below could also be a real length, so the failure is told to the host separately.
    PostToParent(kMsgPlayerFileTimeFailed);
    return 0;
}

// Leaves a request that DrawOverlays carries out with the next picture. The result 1 means the
// request was accepted, not that a file was written.
std::int32_t CVidrelControlCtrl::SnapShot(int type, bool timeLabel, std::uint32_t color, std::string path) {
    std::lock_guard lock(overlayMutex_);
    // There is room for one request: a second call before the next picture answers 0.
    if (snapshot_.pending || path.empty()) return 0;
    if (!CreateDirectoryPath(path)) return 0;
    const char* suffix = type != 0 ? ".jpg" : ".bmp";
    // The suffix must match exactly: with a type other than 0, "a.jpg" stays, and "a.JPG" becomes
    // "a.JPG.jpg".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, suffix) != 0) path += suffix;
    snapshot_ = SnapshotRequest{true, type, timeLabel, color, std::move(path)};
    return 1;
}

// Draws into one picture in a fixed order: text lines, rectangles and time, then the snapshot,
// then speed, loss text and region outlines. Settings and request are copied under the lock and
// used after it is released, so painting and saving do not block the UI thread.
void CVidrelControlCtrl::DrawOverlays(CPictureSurface& surface, std::uint32_t time, int speedCode) {
    OverlaySettings settings;
    SnapshotRequest snapshot;
    {
        std::lock_guard lock(overlayMutex_);
        // Text drawn into a picture that the window shows smaller shrinks
        // with it (a name of 13 pixels in a 720 x 576 picture is 5 pixels
        // high in a third of a small screen): the lines are made larger by
        // the same factor, at most an eighth of the picture high, and kept
        // until the factor changes.
        const int shownHeight = shownHeight_.load();
        for (OsdLine& line : overlay_.osd) {
            if (!line.enabled || line.text.empty()) continue;
            int tenths = line.fontTenths;
            // A line of 140 tenths in a picture 576 high, shown 192 high, gets 140 * 576 / 192 =
            // 420 tenths. The cap is 576 * 90 / 96 = 540 tenths, which is 72 pixels or an eighth
            // of 576.
            if (shownHeight > 0 && surface.Height() > shownHeight)
                tenths = std::min(line.fontTenths * surface.Height() / shownHeight, surface.Height() * 90 / 96);
            // renderedTenths of 0 stands for a line still at its own size, so a picture that is
            // not shrunk causes no rendering.
            const int made = line.renderedTenths != 0 ? line.renderedTenths : line.fontTenths;
            if (tenths != made) {
                line.rendered = RenderText(line.text, line.color, tenths);
                line.renderedTenths = tenths;
            }
        }
        // QImage shares its pixels between copies, so this costs little even with many images.
        settings = overlay_;
        if (snapshot_.pending) {
            // The copy keeps `pending` true for the code below, while the member is cleared. The
            // next picture then saves nothing, and SnapShot can take a new request.
            snapshot = snapshot_;
            snapshot_.pending = false;
        }
    }
    // The image wraps the surface's memory without copying it, so everything painted lands in the
    // surface itself.
    QImage picture(surface.Bits(), surface.Width(), surface.Height(), surface.Pitch(), QImage::Format_RGB32);
    // A snapshot with a time label draws the time even when it is switched off. The label goes
    // into the surface, so that one picture shows it in the window as well.
    PaintSnapshotItems(picture, settings, time, settings.time.enabled || (snapshot.pending && snapshot.timeLabel));
    if (snapshot.pending) {
        // Failures are silent: the host learns of none.
        if (snapshot.type != 0)
            SaveJpeg(snapshot.path, surface.Bits(), surface.Width(), surface.Height(), surface.Pitch());
        else
            SaveBmp(snapshot.path, surface.Bits(), surface.Width(), surface.Height(), surface.Pitch());
    }
    // Drawn after saving, so the speed label, the loss text and the region outlines are not in the
    // snapshot file.
    PaintLiveItems(picture, settings, speedCode, videoLost_.load());
    std::vector<RegionOutline> outlines;
    // The colour 0xDCDCDC marks a region to be drawn in grey; any other colour selects the labels
    // in the region colour.
    for (const auto& d : regions_.TakeForDrawing(mdRegionShow_.load(), time))
        outlines.push_back(RegionOutline{d.index, d.region.x1, d.region.y1, d.region.x2, d.region.y2, d.color != 0xDCDCDCu});
    if (!outlines.empty()) {
        RegionLabels labels;
        {
            std::lock_guard lock(overlayMutex_);
            labels = regionLabels_;
        }
        PaintRegions(picture, outlines, labels);
    }
}

// Flag 0 takes one file, 1 a folder and 2 a search pattern; any other flag converts nothing. The
// files are converted one after another within the call.
void CVidrelControlCtrl::IFrame2Jpeg(int flag, const std::string& fileOrPath) {
    if (fileOrPath.empty()) return;
    std::vector<std::string> files;
    if (flag == 0) {
        files.push_back(fileOrPath);
    } else if (flag == 1 || flag == 2) {
        const std::string pattern = flag == 1 ? WithSlash(fileOrPath) + "*.av" : fileOrPath;
        glob_t found{};
        if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t n = 0; n < found.gl_pathc; ++n) files.emplace_back(found.gl_pathv[n]);
        }
        ::globfree(&found);
    }
    for (const std::string& file : files) {
        bool probed = false;
        // The host hears of a failure only when the converter also set `probed`; other failures
        // pass silently. The wait for its answer is at most one second for each file.
        if (!ConvertRecordToJpeg(file, &probed) && probed && site_ != nullptr)
            site_->SendToParent(kMsgPlayerJpegFailed, 0, platform::MessagePayload::Of(file), 1000, nullptr);
    }
}

// Turns a motion line from the event channel into the indicator, a message with the region
// numbers, and an event. The indicator may light although no region is hit, and then nothing is
// sent.
void CVidrelControlCtrl::OnMotionLine(const std::string& line) {
    bool indicator = false;
    const auto hits = regions_.OnMotionLine(line, deviceChannel_, indicator);
    if (indicator) {
        std::lock_guard lock(playerState_.alarmMutex);
        playerState_.motionIndicator.Start();
    }
    if (!hits) return;
    // The record {count, region numbers} travels as a copy.
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(hits->regions.size())};
    // Regions 2 and 5 give the bytes 2, 2, 5: the count first and then the numbers.
    record.insert(record.end(), hits->regions.begin(), hits->regions.end());
    // Sent from the UI thread, independent of Play and Stop: only the limit
    // bounds the wait.
    if (site_ != nullptr) site_->SendToParent(kMsgPlayerMotion, 1, platform::MessagePayload::Of(std::move(record)), 1000, nullptr);
    Fire(event_id::kEmdMotion, {Variant::Text(hits->description)});
}

// Turns an input line from the event channel into the indicator, a message with a record, and an
// event. A line that can't be parsed is not reported to the host.
void CVidrelControlCtrl::OnGpioLine(const std::string& line) {
    const auto alarm = ParseGpioLine(line);
    if (!alarm) {
        // Lines that start like an alarm still light the indicator.
        if (line.starts_with("GPIO ")) {
            std::lock_guard lock(playerState_.alarmMutex);
            playerState_.gpioIndicator.Start();
        }
        return;
    }
    // The end of an alarm is sent with lParam 100 and no payload; an alarm itself has lParam 1.
    // The end fires no event.
    if (alarm->end) {
        if (site_ != nullptr) site_->SendToParent(kMsgPlayerGpio, 100, {}, 1000, nullptr);
        return;
    }
    {
        std::lock_guard lock(playerState_.alarmMutex);
        playerState_.gpioIndicator.Start();
    }
    // The count comes first, then a pair for each input: input 3 at level 1 gives the bytes 1, 3,
    // 1.
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(alarm->inputs.size())};
    for (const auto& [input, level] : alarm->inputs) {
        record.push_back(input);
        record.push_back(level);
    }
    if (site_ != nullptr) site_->SendToParent(kMsgPlayerGpio, 1, platform::MessagePayload::Of(std::move(record)), 1000, nullptr);
    Fire(event_id::kEmdGpio, {Variant::Text(alarm->description)});
}

// ---- small members -----------------------------------------------------------

void CVidrelControlCtrl::SetRecordVolume(std::int32_t volume) {
    // Two scales are accepted: 0 to 10 is multiplied by 1000, so 7 becomes 7000, while anything
    // above 10 is taken as it is. Values outside 0 to 10000 are clamped.
    if (volume >= 0 && volume <= 10) volume *= 1000;
    volume = std::clamp(volume, 0, 10000);
    props_[dispid::kAudioVolume] = Variant::I4(volume);
    // Without a player the property alone is set, and Play applies it when it starts.
    if (audioPlayer_) audioPlayer_->SetVolume(volume - 10000);
}

void CVidrelControlCtrl::SetDisplayRate(float rate) {
    // A rate of zero is left out. Without a pacer nothing is done here, and CreatePipeline starts
    // the pacer with the kDisplayRate property.
    if (!pacer_ || rate == 0.0f) return;
    pacer_->SetRate(rate);
    // The pacer may settle on another interval than asked, so the rate is worked out from it: an
    // interval of 40 gives 25.
    const double interval = pacer_->Interval();
    const float actual = interval > 0 ? static_cast<float>(1000.0 / interval) : rate;
    // Both rate properties get the same value, whichever one the host wrote.
    props_[dispid::kDisplayRate] = props_[57] = Variant::R4(actual);
}

void CVidrelControlCtrl::FullScreen(bool full) {
    // A second call for full screen would otherwise replace savedParent_ with null and lose the
    // way back.
    if (full == fullScreen_) return;
    if (full) {
        savedParent_ = parentWidget();
        savedGeometry_ = geometry();
        QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, width(), height());
        // Done while window() still finds the host's window: after setParent the control is a
        // window of its own.
        if (QWidget* top = window(); top != this && top != nullptr) top->hide();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        setGeometry(area);
        // setParent hides a widget, so it has to be shown again here and on the way back.
        show();
        raise();
        activateWindow();
    } else {
        setParent(savedParent_, Qt::Widget);
        setGeometry(savedGeometry_);
        show();
        // With the parent restored, window() finds the host's window again, the one that was
        // hidden when full screen began.
        if (QWidget* top = window(); top != this && top != nullptr) {
            top->show();
            top->raise();
            top->activateWindow();
        }
    }
    fullScreen_ = full;
}

// Opens a connection to see whether the host answers and drops it when the socket goes out of
// scope. The caller waits during the attempt.
std::int32_t CVidrelControlCtrl::CheckConnection(const std::string& host, int port, int timeoutSeconds) {
    if (port <= 0 || port > 65535) return 0;
    platform::Socket socket;
    // Without a positive timeout the limit is one second. Capping at 3600 before multiplying keeps
    // the product within an int.
    const int ms = timeoutSeconds > 0 ? std::min(timeoutSeconds, 3600) * 1000 : 1000;
    return socket.ConnectHost(host, static_cast<std::uint16_t>(port), std::chrono::milliseconds(ms)) ? 1 : 0;
}

// Fires one event for every file that matches the pattern and leaves folders out. The names are in
// the order the file system gives them, as GLOB_NOSORT asks.
bool CVidrelControlCtrl::SearchFile(const std::string& pattern) {
    if (pattern.empty()) return false;
    glob_t found{};
    const int rc = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    const bool any = rc == 0 && found.gl_pathc > 0;
    std::vector<std::string> files;
    for (std::size_t n = 0; any && n < found.gl_pathc; ++n) {
        const std::string path = found.gl_pathv[n];
        const std::string leaf = path.substr(path.find_last_of('/') + 1);
        struct stat info {};
        // stat follows links, so a link to a folder is skipped as well, and so is a name that
        // vanished after the search.
        if (leaf == "." || leaf == ".." || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        files.push_back(path);
    }
    ::globfree(&found);
    // The events are fired from a copy after the search result has been freed, so the handler's
    // work does not touch it.
    for (const std::string& file : files) Fire(event_id::kSearchFileFound, {Variant::Text(file)});
    return any;
}

// Finds the library's own file and fills in version, path and time of last change. The outputs are
// written at the end, after every step has succeeded, so a failure leaves them as they were.
bool CVidrelControlCtrl::ModuleInfo(std::string& version, std::string& time, std::string& file) const {
    Dl_info info{};
    // dladdr names the file that contains the given address: the library that holds this function,
    // not the host's program.
    if (::dladdr(reinterpret_cast<const void*>(&DefaultMediaFolder), &info) == 0 || info.dli_fname == nullptr)
        return false;
    char resolved[4096];
    // Resolves links and relative parts, so the size and time belong to the real file and the
    // reported path is absolute.
    if (::realpath(info.dli_fname, resolved) == nullptr) return false;
    struct stat st {};
    if (::stat(resolved, &st) != 0) return false;
    std::tm local{};
    const std::time_t mtime = st.st_mtime;
    if (::localtime_r(&mtime, &local) == nullptr) return false;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    version = kModuleVersion;
    time = stamp;
    file = resolved;
    return true;
}

bool CVidrelControlCtrl::GetSourceRect(int width, int height, int& left, int& top, int& right, int& bottom) const {
    // Written on the UI thread, read here on the player thread: a change
    // that lands between two of the values shows one odd picture at worst.
    std::array<int, 4> zoom{};
    std::array<int, 8> cuts{};
    for (std::size_t n = 0; n < zoom.size(); ++n) zoom[n] = zoomRect_[n].load();
    for (std::size_t n = 0; n < cuts.size(); ++n) cuts[n] = cutPixels_[n].load();
    SurfaceRect part;
    // On false the four outputs are untouched; the callers then show nothing of the picture.
    if (!ShownPart(width, height, zoom, cuts, part)) return false;
    left = part.left, top = part.top, right = part.right, bottom = part.bottom;
    return true;
}

// ---- window ------------------------------------------------------------------

void CVidrelControlCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool running = videoPlayer_ && videoPlayer_->IsRunning();
    // After Stop the last picture stays only when stopState_ is set; otherwise the window turns
    // black. A width or height of 0 means no picture size is known yet.
    const bool mayShow = videoPlayer_ && (stopState_ || running) && playerState_.widthBS.load() != 0 &&
                         playerState_.heightBS.load() != 0;
    // Before the first Play or recording there is no player, and the window is black.
    if (!videoPlayer_) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The player's shown surface holds the last presented picture with its
    // overlays (the part shown follows the zoom as it is now).
    const bool painted = videoPlayer_->Paint([&](const CPictureSurface* surface, const SurfaceRect&) {
        int l = 0, t = 0, r = 0, b = 0;
        if (mayShow && surface != nullptr && GetSourceRect(surface->Width(), surface->Height(), l, t, r, b)) {
            const QImage image(surface->Bits(), surface->Width(), surface->Height(), surface->Pitch(),
                               QImage::Format_RGB32);
            // The chosen part is stretched over the whole widget, whatever its proportions.
            painter.drawImage(QRectF(rect()), image, QRectF(l, t, r - l, b - t));
        } else {
            painter.fillRect(rect(), Qt::black);
        }
    });
    // The player was swapping its surfaces: this paint keeps the picture the
    // window showed, and the next one follows shortly.
    if (!painted) {
        // With no picture allowed the window still has to be covered, since Qt does not clear it.
        if (!mayShow) painter.fillRect(rect(), Qt::black);
        QTimer::singleShot(20, this, [this] { update(); });
    }
}

void CVidrelControlCtrl::resizeEvent(QResizeEvent* event) {
    // DrawOverlays compares this height with the picture's to decide how much larger the text must
    // be.
    shownHeight_.store(height());
    props_[dispid::kWidth] = Variant::I4(width());
    props_[dispid::kHeight] = Variant::I4(height());
    // Width in the low 16 bits, height in the next 16: 720 x 576 gives 720 + 576 * 65536 =
    // 37749456.
    PostToParent(kMsgPlayerSize, (width() & 0xFFFF) | (static_cast<std::int64_t>(height() & 0xFFFF) << 16));
    QWidget::resizeEvent(event);
}

void CVidrelControlCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() != statsTimer_) {
        QWidget::timerEvent(event);
        return;
    }
    // Holds what arrived since the last tick. exchange reads and clears in one step, so bytes that
    // arrive meanwhile count for the next second and none are lost.
    props_[dispid::kBitRate] = Variant::I4(static_cast<std::int32_t>(
        std::min<std::uint64_t>(data_.receivedBytes.exchange(0), 0x7FFFFFFF)));
    // Both counters are cleared on every tick, whichever is reported, so neither shows a backlog
    // after the control is shown or hidden.
    const std::uint32_t shownPictures = playerState_.shownFrames.exchange(0);
    const std::uint32_t receivedPictures = data_.receivedPictures.exchange(0);
    // A control that is not shown (the server's recording channels) shows no
    // picture: its rate is the pictures it receives.
    props_[dispid::kFrameRate] =
        Variant::I4(static_cast<std::int32_t>(std::min<std::uint32_t>(shown_ ? shownPictures : receivedPictures, 0x7FFFFFFF)));
    if (fullScreen_) move(0, 0);
}

namespace {
// Packs x into the low 16 bits and y into the next 16: (10, 20) gives 10 + 20 * 65536 = 1310730.
// The masks keep a negative x from spilling into y: -1 becomes 0xFFFF.
std::int64_t PositionParam(QPoint p) {
    return (static_cast<std::int64_t>(p.x()) & 0xFFFF) | ((static_cast<std::int64_t>(p.y()) & 0xFFFF) << 16);
}
}  // namespace

// Tells the host twice, by message and by event. An eventId of 0 leaves out the event, as mouse
// moves do.
void CVidrelControlCtrl::MouseNotice(std::uint32_t number, int eventId, QPoint pos) {
    PostToParent(number, PositionParam(pos));
    if (eventId != 0) {
        // The event's coordinates are the message's 16-bit halves, signed.
        const auto x = static_cast<std::int16_t>(pos.x());
        const auto y = static_cast<std::int16_t>(pos.y());
        Fire(eventId, {Variant::I4(x), Variant::I4(y)});
    }
}

void CVidrelControlCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && regions_.EditIndex() >= 0)
        regions_.Edit(CMotionRegions::Mouse::Down, static_cast<std::int16_t>(pos.x()), static_cast<std::int16_t>(pos.y()), width(), height());
    // The click is reported to the camera and the host even while a region is being edited.
    if (event->button() == Qt::LeftButton) {
        NotifyMouseToDevice(reply_type::kLeftButton, pos);
        MouseNotice(kMsgPlayerLButtonDown, event_id::kLButtonDown, pos);
    } else if (event->button() == Qt::RightButton) {
        NotifyMouseToDevice(reply_type::kRightButton, pos);
        MouseNotice(kMsgPlayerRButtonDown, event_id::kRButtonDown, pos);
    }
}

void CVidrelControlCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && regions_.EditIndex() >= 0) {
        // Edit returns a value once the drag has produced a region. SetMotionRegion then stores it
        // and also sends it to a connected camera.
        if (const auto done = regions_.Edit(CMotionRegions::Mouse::Up, static_cast<std::int16_t>(pos.x()),
                                            static_cast<std::int16_t>(pos.y()), width(), height()))
            SetMotionRegion(done->first, done->second.x1, done->second.y1, done->second.x2, done->second.y2);
    }
    if (event->button() == Qt::LeftButton) MouseNotice(kMsgPlayerLButtonUp, event_id::kLButtonUp, pos);
    else if (event->button() == Qt::RightButton) MouseNotice(kMsgPlayerRButtonUp, event_id::kRButtonUp, pos);
}

void CVidrelControlCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) MouseNotice(kMsgPlayerLButtonDblClk, event_id::kLButtonDblClk, pos);
    else if (event->button() == Qt::RightButton) MouseNotice(kMsgPlayerRButtonDblClk, event_id::kRButtonDblClk, pos);
}

void CVidrelControlCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Moves matter to the region table only while a region is selected for editing; the host hears
    // of them in either case.
    if (regions_.EditIndex() >= 0) {
        const QPoint pos = event->position().toPoint();
        regions_.Edit(CMotionRegions::Mouse::Move, static_cast<std::int16_t>(pos.x()), static_cast<std::int16_t>(pos.y()), width(), height());
    }
    MouseNotice(kMsgPlayerMouseMove, 0, event->position().toPoint());
}

// Builds the message from the held buttons and modifier keys in the low 16 bits and the signed
// wheel step in the next 16. One notch with no key held gives 120 * 65536 = 7864320.
void CVidrelControlCtrl::wheelEvent(QWheelEvent* event) {
    std::int64_t keys = 0;
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (buttons & Qt::LeftButton) keys |= 0x0001;
    if (buttons & Qt::RightButton) keys |= 0x0002;
    if (modifiers & Qt::ShiftModifier) keys |= 0x0004;
    if (modifiers & Qt::ControlModifier) keys |= 0x0008;
    if (buttons & Qt::MiddleButton) keys |= 0x0010;
    // Qt's angle is in eighths of a degree, 120 a notch, as the host expects.
    const int delta = std::clamp(event->angleDelta().y(), -32768, 32767);
    PostToParent(kMsgPlayerMouseWheel, keys | ((static_cast<std::int64_t>(delta) & 0xFFFF) << 16));
    // Accepted, so that Qt does not pass the event on to the parent widget as well.
    event->accept();
}

// Repeated presses of a held key are reported too, first to the camera, if that is switched on,
// and then to the host.
void CVidrelControlCtrl::keyPressEvent(QKeyEvent* event) {
    NotifyKeyToDevice(VirtualKeyOf(event->key()));
    PostToParent(kMsgPlayerKeyDown, VirtualKeyOf(event->key()));
    event->accept();
}

void CVidrelControlCtrl::keyReleaseEvent(QKeyEvent* event) {
    // Qt sends a release with each automatic repeat. These are dropped, so the host gets one
    // release when the key is really let go.
    if (event->isAutoRepeat()) return;
    PostToParent(kMsgPlayerKeyUp, VirtualKeyOf(event->key()));
    event->accept();
}

void CVidrelControlCtrl::focusInEvent(QFocusEvent* event) {
    PostToParent(kMsgPlayerSetFocus);
    QWidget::focusInEvent(event);
}

void CVidrelControlCtrl::focusOutEvent(QFocusEvent* event) {
    PostToParent(kMsgPlayerKillFocus);
    QWidget::focusOutEvent(event);
}

bool CVidrelControlCtrl::event(QEvent* event) {
    // Tab and the navigation keys reach the control even inside a dialog.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = VirtualKeyOf(key->key());
        // Codes 0x09 for Tab and 0x21 to 0x28 for Page Up through Down. QWidget::event would use
        // Tab to move the focus, so these keys go straight to keyPressEvent and count as handled.
        if (vk == 0x09 || (vk >= 0x21 && vk <= 0x28)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- notifications -----------------------------------------------------------

void CVidrelControlCtrl::PostToParent(std::uint32_t number, std::int64_t lParam, platform::MessagePayload payload) {
    // A control without a site drops the notification.
    if (site_ != nullptr) site_->PostToParent(number, lParam, std::move(payload));
}

void CVidrelControlCtrl::Fire(int dispid, std::vector<Variant> args) {
    // Without a sink set by Advise the event is dropped.
    if (events_ != nullptr) events_->OnEvent(dispid, args);
}

// Handles what workers and channels report to the control. Most cases pass the news on as a
// message to the parent followed by an event; the last groups only keep the four-way properties up
// to date.
std::int64_t CVidrelControlCtrl::OnMessage(const platform::Message& message) {
    switch (message.number) {
        case kMsgPictureReady: update(); break;
        case kMsgPlayerValidateFailed:
            PostToParent(kMsgPlayerValidateFailed);
            Fire(event_id::kEventValidateFailed);
            break;
        case kMsgPlayerCanRewind:
            // The worker's message is passed on with the Source text, so the host can tell which
            // file is meant.
            PostToParent(kMsgPlayerCanRewind, 0, platform::MessagePayload::Of(TextProp(dispid::kSource)));
            Fire(event_id::kCanRewind);
            break;
        case kMsgPlayerFileBegin:
            PostToParent(kMsgPlayerFileBegin, 0, platform::MessagePayload::Of(TextProp(dispid::kSource)));
            Fire(event_id::kBeginPlayFile, {Variant::Text(TextProp(dispid::kSource))});
            break;
        case kMsgPlayerBadFile:
            PostToParent(kMsgPlayerBadFile, 0, platform::MessagePayload::Of(TextProp(dispid::kSource)));
            Fire(event_id::kEventBadAVFile);
            break;
        case kMsgPlayerTwoWayBusy:
            PostToParent(kMsgPlayerTwoWayBusy);
            Fire(event_id::kEventTwoWayBusy);
            break;
        case kMsgCtrlSourceEnded:
            // The control is stopped before the host is told, so a host that reacts with Play
            // finds it ready to start.
            Stop();
            PostToParent(kMsgPlayerStreamStopped);
            break;
        case kMsgCtrlDeviceReply: Fire(event_id::kCtrlDeviceEvents); break;
        // Event channel lines travel as text copies.
        case kMsgPlayerMotion:
            // A message without a text payload is ignored.
            if (const auto* line = message.payload.As<std::string>()) OnMotionLine(*line);
            break;
        case kMsgPlayerGpio:
            if (const auto* line = message.payload.As<std::string>()) OnGpioLine(*line);
            break;
        case kMsgFourWayAttach:
        case kMsgFourWayDetach:
        case kMsgFourWayShow:
        case kMsgFourWayHide: {
            // The window handle travels in the payload; the index in lParam.
            const std::int64_t index = message.lParam;
            // Indexes run from 1 to 4; any other would reach unrelated properties and run past
            // fourWayActive_.
            if (index < 1 || index > 4) break;
            // Index 2 uses properties 98 and 102 and slot 1.
            const int hwnd = 96 + static_cast<int>(index);
            const int show = 100 + static_cast<int>(index);
            const std::size_t slot = static_cast<std::size_t>(index - 1);
            if (message.number == kMsgFourWayAttach) {
                const auto* handle = message.payload.As<std::uint32_t>();
                // A message without a handle stores 0 but still marks the window as attached and
                // shown.
                props_[hwnd] = Variant::UI4(handle != nullptr ? *handle : 0);
                props_[show] = Variant::UI4(1);
                fourWayActive_[slot] = 1;
            } else if (message.number == kMsgFourWayDetach) {
                props_[hwnd] = Variant::UI4(0);
                props_[show] = Variant::UI4(0);
                fourWayActive_[slot] = 0;
            } else {
                // Showing or hiding changes this property alone; the handle and the active mark
                // stay.
                props_[show] = Variant::UI4(message.number == kMsgFourWayShow ? 1 : 0);
            }
            break;
        }
        case kMsgFourWayServerMode: {
            const auto* mode = message.payload.As<std::uint32_t>();
            // A missing or unknown mode leaves all three values as they were.
            if (mode == nullptr || *mode > 5) break;
            props_[106] = Variant::UI4(*mode);
            fourWayParameter_ = static_cast<std::uint32_t>(message.lParam);
            fourWayServer_ = *mode == 5;
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace player
