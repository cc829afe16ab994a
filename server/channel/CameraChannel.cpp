/*
 * Runs one camera channel: it builds the stream address, plays it through a stream control and
 * records it into files whose rows are kept in the store. Connect starts the stream and a record
 * thread, whose Tick applies the recording rules and starts, rotates or stops records through
 * RecordFile. A separate command thread, made by Create, talks to the camera through callbacks.
 * mutex_ guards the channel's state and is locked again by nested calls, so it has to be
 * recursive; threadMutex_ guards the record thread's handle and stop flag. The record thread must
 * not be joined while mutex_ is held, because Tick needs that lock.
 */
#include "server/channel/CameraChannel.h"

#include "platform/CreateDirEx.h"
#include "platform/FixedText.h"
#include "server/DataManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace server {

namespace {

// Measures with a first snprintf, then prints into a buffer with one extra byte for the
// terminating zero, which the last resize removes. Arguments go through C varargs, so strings must
// be passed as c_str(). A format error gives an empty string.
std::string Format(const char* format, auto... values) {
    const int n = std::snprintf(nullptr, 0, format, values...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, values...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Length limit applied to the host part, in bytes of the name without scheme and port.
constexpr std::size_t kHostLength = 31;

}  // namespace

CameraSource MakeCameraSource(const std::string& address, std::int32_t cameraType, std::int32_t dvrChannel) {
    CameraSource out;
    if (address.empty()) return out;
    std::string text = address;
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); }));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.rfind("http://", 0) != 0) text = "http://" + text;
    switch (cameraType) {
    case 0:
        if (EndsWith(text, "/")) {
            text += "vdata.v";
        } else if (!EndsWith(text, "/vdata.v")) {
            text += "/vdata.v";
        }
        break;
    case 1:
        if (EndsWith(text, "/")) {
            text += "nph-mjpeg.cgi?0";
        } else if (!EndsWith(text, "/nph-mjpeg.cgi?0")) {
            text += "/nph-mjpeg.cgi?0";
        }
        break;
    case 2:
    case 4:
    case 6:
        if (EndsWith(text, "/")) {
            text += Format("vdata%d.v", dvrChannel);
        } else if (!EndsWith(text, ".v")) {
            // A text that already ends in ".v" is kept, so a full path with its own channel number
            // is not extended.
            text += Format("/vdata%d.v", dvrChannel);
        }
        break;
    default:
        return out;  // no source for this kind
    }
    out.source = text;
    std::size_t hostEnd = 0;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos && colon > 4) {
        const auto slash = text.find('/', colon);
        const std::string digits = text.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
        out.port = static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 10));
        hostEnd = colon;
    } else {
        out.port = 80;
        const auto slash = text.find('/', 7);
        hostEnd = slash == std::string::npos ? text.size() : slash;
    }
    const std::string host = hostEnd > 7 ? text.substr(7, hostEnd - 7) : std::string();
    out.host = host.substr(0, platform::FixedText::CutLength(host, kHostLength));
    return out;
}

CCameraChannel::CCameraChannel(const ChannelContext& context, std::int32_t index) : context_(context), index_(index) {}

CCameraChannel::~CCameraChannel() {
    // The command thread goes first, since its callbacks use this object and can reconnect the
    // channel. The record thread is joined before mutex_ is taken, because a running Tick may be
    // waiting for that lock.
    if (commands_) commands_->Stop();
    JoinRecordThread();
    std::lock_guard lock(mutex_);
    // A record still open is closed and its row completed.
    if (state_ == kRecording) StopRecord();
    control_.reset();
}

// Types 3, 5 and 7 also fall under Player here, but EnsureControl makes no control for them.
StreamControlKind CCameraChannel::KindOfControl() const {
    switch (cameraType_) {
    case 1:
        return StreamControlKind::Decoder;
    case 4:
    case 6:
        return StreamControlKind::Dvr;
    default:
        return StreamControlKind::Player;
    }
}

// Makes the control on first need and returns the existing one after that. Without a factory it
// returns null and a later call tries again, so Connect can succeed even if Create found no
// control. A new control starts silent and hidden, and audio_ is set to match.
IStreamControl* CCameraChannel::EnsureControl() {
    std::lock_guard lock(mutex_);
    if (cameraType_ == 3 || cameraType_ == 5 || cameraType_ == 7) return nullptr;  // nothing to play
    if (!control_ && context_.controlFactory) {
        control_ = context_.controlFactory(KindOfControl(), parent_, kWindowBase + index_);
        if (control_) {
            control_->EnableRescaleColor(0);
            control_->SetStopState(0);
            control_->ShowTime(1, 255);
            control_->EnableAudio(0);
            control_->ShowOcx(0);
            audio_ = 0;
        }
    }
    return control_.get();
}

// Returns whether a control exists, not whether the stream plays. The command thread is started in
// either case, so cameras without a control can still be given commands.
bool CCameraChannel::Create(platform::WindowId parent) {
    bool connect = false;
    {
        std::lock_guard lock(mutex_);
        parent_ = parent;
        created_ = true;
        connect = !source_.empty() && state_ == kNotConnected;
    }
    const bool haveControl = EnsureControl() != nullptr;
    if (!haveControl) EventLog("No control for this camera kind");
    // Called with mutex_ released, since Connect joins the old record thread.
    if (connect) Connect();
    CChannelCommandThread::Host host;
    // These callbacks capture this and take mutex_ themselves; the account is copied out as a
    // whole, so user, password and host belong together.
    host.account = [this] {
        std::lock_guard lock(mutex_);
        return ChannelAccount{host_, port_, user_, password_};
    };
    host.saveRecordSettings = [this](const ChannelRecordSettings& r) {
        return context_.store && context_.store->SetCameraRecordSettings(index_, r.recordType, r.schedule,
                                                                         r.durationSeconds);
    };
    host.savePtzSettings = [this](const ChannelPtzSettings& p) {
        return context_.store &&
               context_.store->SetCameraPtz(index_, p.protocol, p.baudRate, p.address, p.domeType, p.direction);
    };
    host.storedRecordSettings = [this] { return RecordSettings(); };
    host.storedPtzSettings = [this] { return PtzSettings(); };
    host.frameRate = [this] {
        std::lock_guard lock(mutex_);
        return frameRate_;
    };
    host.frameRateChanged = [this](std::int32_t rate) {
        SetFrameRate(rate);
        if (context_.store) context_.store->SetCameraFrameRate(index_, rate);
        // This is the command thread: controls are made and dropped on
        // their parent's thread only.
        platform::WindowId owner = platform::kNoWindow;
        {
            std::lock_guard lock(mutex_);
            owner = parent_;
        }
        // With no parent window there is no owning thread to hand the work to, so the reconnect
        // runs right here. Otherwise index_ in the message tells the receiver which channel is
        // meant.
        if (owner == platform::kNoWindow) {
            ReconnectAtFrameRate();
        } else {
            platform::PostMessage(owner, platform::Message(kMsgChannelRateChanged, platform::kNoWindow, index_));
        }
    };
    host.replySender = [this] { return ControlWindow(); };
    std::int32_t kind = 0;
    {
        // Copied under the lock so that Start is called without holding it.
        std::lock_guard lock(mutex_);
        kind = cameraType_;
    }
    commands_ = std::make_unique<CChannelCommandThread>(std::move(host));
    commands_->Start(kind);
    return haveControl;
}

bool CCameraChannel::Created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

// Builds source, host and port from the type and DVR channel held at this moment, and the setters
// for those two do not rebuild them. Set both before the address: a call with an unchanged address
// returns early. A running stream goes on with its old source until Connect.
void CCameraChannel::SetSource(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (address == address_) return;
    address_ = address;
    if (commands_) commands_->SetSettings({});  // nothing read from the old camera holds
    const CameraSource made = MakeCameraSource(address, cameraType_, dvrChannel_);
    source_ = made.source;
    host_ = made.host;
    port_ = made.port;
}

// Freeing a channel closes its record and stops its stream. free_ is set first, so TreeImage
// leaves the tree alone during the stop.
void CCameraChannel::SetBinding(bool free, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        free_ = free;
        bindingText_ = text;
        if (!free) return;
        if (state_ == kRecording) StopRecord();
        currentFile_.clear();
        bindingText_.clear();
    }
    // Outside the block because Stop(false) joins the record thread.
    Stop(false);
}

// Starts from a full stop, so calling it on a playing channel restarts the stream. With record
// type 0 or the recording switch off it returns after the stop, leaving neither stream nor record
// thread.
void CCameraChannel::Connect() {
    Stop(false);
    {
        std::lock_guard lock(mutex_);
        const bool recordingOn = context_.recordingSwitch && context_.recordingSwitch();
        if (record_.recordType == 0 || !recordingOn) return;
        IStreamControl* control = EnsureControl();
        state_ = kNotConnected;
        if (control) {
            // Source and account are set before Play in each case, and the state becomes
            // kConnected only when Play returns 1.
            switch (cameraType_) {
            case 0:
            case 2:
                control->SetSource(source_);
                control->SetAccountsPassword(user_, password_);
                state_ = control->Play() == 1 ? kConnected : kNotConnected;
                // Shows the motion region again if the control still reports it as shown.
                if (state_ == kConnected && control->GetMDRegionShow() == 2) control->ShowMDRegion(2);
                control->StartEventChannel();
                break;
            case 1:
                control->SetSource(source_);
                control->SetAccountsPassword(user_, password_);
                // The frame rate is handed over before Play, which is why a changed rate needs a
                // reconnect, see ReconnectAtFrameRate.
                control->SetPlayFrameRate(frameRate_);
                state_ = control->Play() == 1 ? kConnected : kNotConnected;
                break;
            case 4:
            case 6:
                control->SetDeviceType(cameraType_ == 4 ? 0 : 2);
                control->SetSource(source_);
                control->SetAccountsPassword(user_, password_);
                state_ = control->Play() == 1 ? kConnected : kNotConnected;
                if (state_ == kConnected && cameraType_ == 6) control->StartAlarm();
                break;
            default:
                break;
            }
        }
        if (!control && (cameraType_ == 0 || cameraType_ == 1 || cameraType_ == 2 || cameraType_ == 4 ||
                         cameraType_ == 6)) {
            EventLog("No control for this camera kind: not connected");
        }
        if (state_ == kConnected) TreeImage(3);
    }
    // With manual ticks no thread is made and Tick has to be called from outside. Otherwise the
    // thread starts even when Play failed; Tick itself does not connect, so such a channel waits
    // for the next Connect.
    if (context_.manualTicks) return;
    std::lock_guard lock(threadMutex_);
    // JoinRecordThread left this flag set; without the reset the new thread would return from its
    // first wait. The handle assigned below must not be joinable, or std::thread ends the program;
    // the Stop(false) above has joined the old one.
    stopRequested_ = false;
    recordThread_ = std::thread(&CCameraChannel::RecordThread, this);
}

// keepThread is for callers on the record thread or holding mutex_, as Tick does; all others let
// the record thread end here too.
void CCameraChannel::Stop(bool keepThread) {
    {
        std::lock_guard lock(mutex_);
        if (control_) {
            control_->StopEventChannel();
            control_->Stop();
            if (cameraType_ == 1) control_.reset();  // the decoder is made again by Connect
        }
        // A stopped stream closes its record; its row is completed.
        if (state_ == kRecording) StopRecord();
        state_ = kNotConnected;
        TreeImage(2);
    }
    // mutex_ is released by now, so a Tick in progress can finish and the join can return.
    if (!keepThread) JoinRecordThread();
}

// Moves the handle out under the lock and joins without it, because the record thread has to take
// threadMutex_ again before it can see the stop flag. A second call finds nothing joinable and
// returns.
void CCameraChannel::JoinRecordThread() {
    std::thread thread;
    {
        std::lock_guard lock(threadMutex_);
        stopRequested_ = true;
        thread = std::move(recordThread_);
    }
    stopSignal_.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // The record thread only ever stops the stream (Stop(true)); should
        // it get here, its owner joins it later.
        std::lock_guard lock(threadMutex_);
        recordThread_ = std::move(thread);
        return;
    }
    thread.join();
}

// Joinable means not yet joined, so this also holds for a thread that has finished running.
bool CCameraChannel::HasRecordThread() const {
    std::lock_guard lock(threadMutex_);
    return recordThread_.joinable();
}

// Waits one tick period at a time and leaves as soon as a stop is requested. Tick runs without
// threadMutex_, so a stop can be requested meanwhile; it takes effect after that tick.
void CCameraChannel::RecordThread() {
    std::unique_lock lock(threadMutex_);
    for (;;) {
        if (stopSignal_.wait_for(lock, context_.tickPeriod, [this] { return stopRequested_; })) return;
        lock.unlock();
        Tick();
        lock.lock();
    }
}

void CCameraChannel::EventLog(const std::string& text) {
    if (context_.eventLog) context_.eventLog(host_, port_, text);
}

// Logs at most one failure a minute, since Tick retries a failed start on each tick. One time
// stamp serves all texts: a failure logged by RecordFile also silences the one StartRecord would
// add.
void CCameraChannel::RecordFailureLog(const std::string& text) {
    const auto now = context_.clock->MonotonicNow();
    if (lastFailureLog_ && now - *lastFailureLog_ < std::chrono::minutes(1)) return;
    lastFailureLog_ = now;
    EventLog(text);
}

// Returns an empty name when there is no store or no folder has room; callers treat that as a
// failed start.
std::string CCameraChannel::NextRecordFileName() {
    if (!context_.store) return {};
    // With no folder that has room, the index has the oldest records deleted.
    return context_.store->Records().MakeRecordFileName(camera_);
}

// The images used here are 2 for no stream, 3 for connected and 4 for recording. A lost stream
// shows 2 whatever the caller asks for, and a free channel changes nothing.
void CCameraChannel::TreeImage(int image) {
    if (StreamLost()) image = 2;
    if (context_.treeImage && !free_) context_.treeImage(camera_.treeItem, image);
}

// Finds an unused name, adds its row and creates the file with its space reserved, then returns
// the name, or an empty string with failure set. "a/x.av" is tried first, then "a/x-1.av" up to
// "a/x-99.av".
std::string CCameraChannel::PrepareRecordFile(const std::string& path, const std::string& mac, std::string& failure) {
    if (!platform::CreateDirEx(path)) {
        failure = "Record2 CreateDirEx fail";
        return {};
    }
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot counts only after the last slash, so "/rec.d/x" has no suffix and becomes
    // "/rec.d/x-1".
    const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasSuffix ? path.substr(0, dot) : path;
    const std::string suffix = hasSuffix ? path.substr(dot) : std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? path : stem + "-" + std::to_string(attempt) + suffix;
        struct stat existing{};
        // lstat also finds a symbolic link whose target is gone. The index is asked as well,
        // because a row can outlive its file.
        if (::lstat(name.c_str(), &existing) == 0 ||
            (context_.store && context_.store->Records().IsIndexedFile(name))) {
            continue;  // taken: two records in one second never share a name
        }
        // The row comes first: a crash after this leaves a row the start-up repair handles.
        if (context_.store && !context_.store->Records().InsertRecordInfo(dvrChannel_, mac, name, cameraType_)) {
            failure = "Record2 CreateFile fail";
            return {};
        }
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        int error = fd < 0 ? errno : 0;
        if (fd < 0 && (error == ENOSPC || error == EDQUOT) && context_.makeRoom) {
            // No room even for the file: the oldest records go, then once more.
            context_.makeRoom();
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            error = fd < 0 ? errno : 0;
        }
        if (fd < 0) {
            // The row was added before the open, so it has to go again on failure, also when the
            // next name is tried.
            if (context_.store) context_.store->Records().DeleteNewestRecordInfo(name);
            if (error == EEXIST) continue;  // two records in one second: never overwrite the first
            failure = std::string("Record2 CreateFile fail: ") + std::strerror(error);
            return {};
        }
        // posix_fallocate returns the error number and does not set errno, so allocated is what
        // gets compared and printed below.
        const int allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(RecordFileBytes(name)));
        if (allocated != 0) {
            // The disk cannot hold a whole file now: it is written as it
            // grows (what fallocate took is given back), and room is made
            // for the files after it.
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                ::unlink(name.c_str());
                if (context_.store) context_.store->Records().DeleteNewestRecordInfo(name);
                failure = std::string("Record2 SetFilePointer fail: ") + std::strerror(allocated);
                return {};
            }
            if ((allocated == ENOSPC || allocated == EDQUOT) && context_.makeRoom) context_.makeRoom();
        }
        ::close(fd);
        return name;
    }
    failure = "Record2 CreateFile fail";
    return {};
}

void CCameraChannel::DropRecordFile(const std::string& path) {
    ::unlink(path.c_str());
    if (context_.store) context_.store->Records().DeleteRecordInfo(path);
}

// Starts or stops writing. A start returns 1 on success, -1 when no file could be prepared or
// there is no control, and otherwise the control's own result. It does not change state_;
// StartRecord, StopRecord and RotateRecord do that.
std::int32_t CCameraChannel::RecordFile(bool start, const std::string& path, const std::string& mac) {
    std::lock_guard lock(mutex_);
    IStreamControl* control = control_.get();
    if (!start) {
        const std::int32_t result = control ? control->Record2(0, {}) : 0;
        // The control closed every file it wrote: complete their rows.
        std::vector<std::string> closed;
        // Emptying the list here means that a late close report for one of these files finds no
        // match and does not complete its row twice. The current file is skipped if its row was
        // already completed.
        closed.swap(handedOver_);
        if (!currentFile_.empty() && !currentClosed_) closed.push_back(currentFile_);
        currentClosed_ = false;
        for (const std::string& file : closed) {
            if (context_.store) context_.store->Records().UpdateRecordInfo(file);
        }
        TreeImage(3);
        return result;
    }
    std::string file = path;
    // The file suffix follows the control: "x.av" becomes "x.avs" for type 1 and "x.264" for types
    // 4 and 6.
    if (cameraType_ == 1) {
        file += "s";
    } else if ((cameraType_ == 4 || cameraType_ == 6) && EndsWith(file, ".av")) {
        file = file.substr(0, file.size() - 3) + ".264";
    }
    std::string failure;
    const std::string made = PrepareRecordFile(file, mac, failure);
    if (made.empty()) {
        RecordFailureLog(failure);
        return -1;
    }
    // True for RotateRecord, which calls with state_ still kRecording. StartRecord sets that state
    // only after success, so a first file has no predecessor to complete.
    const bool handOver = state_ == kRecording && !currentFile_.empty();
    const std::int32_t result = control ? control->Record2(1, made) : -1;
    if (result != 1) {
        // Removes the new file and its row; currentFile_ still names the old file, which the
        // caller can go on to stop.
        DropRecordFile(made);
        EventLog("Record2 OCX record fail");
        return result;
    }
    if (handOver && currentClosed_) {
        // Its row was completed when the control reported it closed.
    } else if (handOver && control->HandsOverAtKeyFrame()) {
        // The control goes on writing the old file until its key frame, so its row waits for
        // OnRecordFinished or for the stop.
        handedOver_.push_back(currentFile_);
    } else if (handOver && context_.store) {
        context_.store->Records().UpdateRecordInfo(currentFile_);
    }
    currentFile_ = made;
    currentClosed_ = false;
    TreeImage(4);
    return 1;
}

// Called with the path of a file the control has closed, and completes its row once. A path that
// is neither handed over nor the open current file is ignored.
void CCameraChannel::OnRecordFinished(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(handedOver_.begin(), handedOver_.end(), path);
    if (found != handedOver_.end()) {
        handedOver_.erase(found);
    } else if (!path.empty() && path == currentFile_ && !currentClosed_) {
        // The control ended the current file itself (a format change): its
        // row is completed now, not when the record is stopped.
        currentClosed_ = true;
    } else {
        return;
    }
    if (context_.store) context_.store->Records().UpdateRecordInfo(path);
}

// The store's index may give a size that depends on the path and the camera count; without a store
// or a path the configured size is used.
std::int64_t CCameraChannel::RecordFileBytes(const std::string& path) const {
    if (!context_.store || path.empty()) return context_.recordFileBytes;
    return context_.store->Records().RecordFileBytesOn(path, context_.recordFileBytes,
                                                       context_.store->MaxCameraCount());
}

bool CCameraChannel::IsRecordFileFull() {
    std::lock_guard lock(mutex_);
    if (!control_) return false;
    switch (cameraType_) {
    case 0:
    case 2:
    case 4:
    case 6:
        // An alarm record ends by its duration, other records by size. Type 1 below goes by size
        // even for an alarm record.
        return alarmRecord_ ? control_->GetRecTotalTime() >= record_.durationSeconds
                            : control_->GetRecTotalSize() >= RecordFileBytes(currentFile_);
    case 1:
        return control_->GetRecTotalSize() >= RecordFileBytes(currentFile_);
    default:
        return false;
    }
}

// On failure the state goes back to kConnected, so the next tick may try again while a rule asks
// for recording. alarmRecord_ is set by the caller beforehand.
bool CCameraChannel::StartRecord() {
    std::lock_guard lock(mutex_);
    const std::string name = NextRecordFileName();
    if (!name.empty() && RecordFile(true, name, mac_) == 1) {
        state_ = kRecording;
        return true;
    }
    state_ = kConnected;
    RecordFailureLog(name.empty() ? "Record2 CVidrelCtrl fail: no record folder has room" : "Record2 CVidrelCtrl fail");
    return false;
}

void CCameraChannel::StopRecord() {
    std::lock_guard lock(mutex_);
    // Must come before currentFile_ is cleared, because RecordFile completes the row by that name.
    RecordFile(false, {}, mac_);
    currentFile_.clear();
    state_ = kConnected;
}

// Changes to the next file without leaving kRecording, which is how RecordFile knows there is an
// old file to hand over. If no new file can be started, the old record is stopped as well.
bool CCameraChannel::RotateRecord() {
    std::lock_guard lock(mutex_);
    // The next file takes over at the control's next key frame; the old
    // one's row is completed when the control reports it closed.
    alarmRecord_ = false;
    const std::string name = NextRecordFileName();
    if (!name.empty() && RecordFile(true, name, mac_) == 1) return true;
    StopRecord();
    RecordFailureLog(name.empty() ? "Record2 CVidrelCtrl fail: no record folder has room" : "Record2 CVidrelCtrl fail");
    return false;
}

// Applies the recording rules once. It first counts a disconnect, then closes a record that has
// ended by itself, then obeys the recording switch, and last follows the record type: 0 nothing, 1
// continuous, 2 by the hour, others leave starting to alarms.
void CCameraChannel::Tick() {
    std::lock_guard lock(mutex_);
    if (disconnected_) {
        // The tick that brings the count to the limit still runs the rules below, which can end
        // the record; later ticks do nothing until OnReconnect resets the count.
        if (disconnectedTicks_ >= kDisconnectedTickLimit) return;
        ++disconnectedTicks_;
        if (StreamLost()) TreeImage(2);  // whatever the rules below do
    }
    const bool lost = StreamLost();
    // The control ended the current file itself and no file took over (a
    // write failure): the record is over, and the rules below may start one.
    if (state_ == kRecording && currentClosed_) StopRecord();
    const bool recordingOn = context_.recordingSwitch && context_.recordingSwitch();
    if (!recordingOn) {
        if (state_ == kRecording) {
            // Every record is closed first, so its row is completed.
            StopRecord();
            // The thread is kept because this usually runs on it and mutex_ is held. Turning the
            // switch on again does not reconnect from here; that takes a Connect.
            Stop(true);
        }
        return;
    }
    // Lets a running alarm record last to its full duration, but ends a continuous record, and any
    // record once the stream is lost.
    auto endCurrentUnlessAlarmRuns = [&] {
        if (state_ == kRecording && (!alarmRecord_ || IsRecordFileFull() || lost)) StopRecord();
    };
    switch (record_.recordType) {
    case 0:
        return;
    case 2: {
        const auto local = context_.clock->LocalNow();
        const int hour = local ? local->tm_hour : 0;
        // One value for each hour: at 14:30 schedule_[14] decides. 1 records continuously and
        // falls through to case 1, 2 lets motion start a record, 3 an input, 4 both; other values
        // start nothing. If the local time cannot be read, hour 0 is used.
        const std::int32_t value = schedule_[static_cast<std::size_t>(hour)];
        if (value != 1) {
            endCurrentUnlessAlarmRuns();
            motionStartsRecord_ = value == 2 || value == 4;
            inputStartsRecord_ = value == 3 || value == 4;
            return;
        }
        motionStartsRecord_ = inputStartsRecord_ = false;
        [[fallthrough]];
    }
    case 1:
        if (state_ == kConnected && !lost) {
            // A record started by this rule is a continuous one, so it is limited by size.
            alarmRecord_ = false;
            StartRecord();
        } else if (state_ == kRecording) {
            if (lost) {
                StopRecord();
            } else if (IsRecordFileFull()) {
                RotateRecord();
            }
        }
        return;
    default:
        endCurrentUnlessAlarmRuns();
        return;
    }
}

// Starts an alarm record. A continuous record, or an alarm record that is already full, is closed
// first, and StopRecord leaves kConnected so the new one can begin. motionStartsRecord_ is not
// checked here; that is up to the caller.
void CCameraChannel::MotionRecord() {
    std::lock_guard lock(mutex_);
    const bool lost = disconnectedTicks_ >= kDisconnectedTickLimit;
    if (state_ == kRecording) {
        if (!alarmRecord_ || IsRecordFileFull() || lost) {
            StopRecord();
        } else {
            return;  // the running alarm record goes on
        }
    }
    if (state_ != kConnected) return;
    alarmRecord_ = true;
    StartRecord();
    if (context_.serverLog) {
        const std::string user = context_.userName ? context_.userName() : std::string();
        context_.serverLog(Format("User [%s] [%s:%d] motion record to [%s]", user.c_str(), camera_.address.c_str(),
                                  camera_.port, currentFile_.c_str()));
    }
}

// Closes a running record before the stream restarts and opens a new one afterwards. If Connect
// fails the state is kNotConnected, and the second toggle does nothing.
void CCameraChannel::ReconnectAtFrameRate() {
    if (GetState() == kRecording) {
        ToggleRecord();
        Connect();
        ToggleRecord();
    } else {
        Connect();
    }
}

void CCameraChannel::ToggleRecord() {
    std::lock_guard lock(mutex_);
    if (state_ == kConnected) {
        StartRecord();
    } else if (state_ == kRecording) {
        StopRecord();
    }
}

// Only marks the loss. Tick counts from here, so a short break that ends before the limit leaves
// the running record alone.
void CCameraChannel::OnDisconnect() {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
    EventLog("Disconnect");
}

void CCameraChannel::OnReconnect() {
    std::lock_guard lock(mutex_);
    // Read before the reset below, which in turn must come before TreeImage, because that shows 2
    // for a lost stream.
    const bool wasLost = StreamLost();
    disconnected_ = false;
    disconnectedTicks_ = 0;
    if (wasLost && state_ != kNotConnected) TreeImage(state_ == kRecording ? 4 : 3);
    EventLog("Reconnect");
}

// Positions and channels are stored from 0 and shown from 1: position 4 named "Gate" gives
// "NO-05-Gate", and type 2 with channel 1 gives "NO-05-CH-02-Gate". It reads camera_, so call it
// after SetCamera. The text is kept even when no control can show it.
void CCameraChannel::SetOSD() {
    std::lock_guard lock(mutex_);
    osdText_ = Format("NO-%02d-%s", camera_.position + 1, camera_.name.c_str());
    if (cameraType_ == 2) {
        osdText_ = Format("NO-%02d-CH-%02d-%s", camera_.position + 1, camera_.dvrChannel + 1, camera_.name.c_str());
    }
    if (control_ && (cameraType_ == 0 || cameraType_ == 1 || cameraType_ == 2)) {
        control_->ShowOSD(1, 10, 10, 255, 7, osdText_);
    }
}

void CCameraChannel::ShowMotionRegion(bool show) {
    std::lock_guard lock(mutex_);
    // Showing needs a connected stream, while hiding is allowed at any time.
    if (!control_ || (show && state_ == kNotConnected)) return;
    control_->ShowMDRegion(show ? 2 : 0);
}

std::uint32_t CCameraChannel::GetMDRegionShow() {
    std::lock_guard lock(mutex_);
    return control_ ? control_->GetMDRegionShow() : 0;
}

void CCameraChannel::EnableAudio(std::int32_t value) {
    std::lock_guard lock(mutex_);
    if (control_) control_->EnableAudio(value);
    audio_ = value;
}

void CCameraChannel::Show(std::int32_t value) {
    std::lock_guard lock(mutex_);
    if (control_) control_->ShowOcx(value);
    shown_ = value;
}

// Asks the control for its rate, unlike frameRate_, which holds the rate that was set. Types above
// 2 give 0.
std::int32_t CCameraChannel::GetFrameRate() {
    std::lock_guard lock(mutex_);
    return control_ && cameraType_ <= 2 ? control_->FrameRate() : 0;
}

std::int32_t CCameraChannel::GetBitRate() {
    std::lock_guard lock(mutex_);
    return control_ && cameraType_ <= 2 ? control_->BitRate() : 0;
}

// Returns 0 when there is no command thread yet, that is, before Create.
std::uint64_t CCameraChannel::QueueCommand(std::int32_t code, platform::WindowId replyTo) {
    return commands_ ? commands_->QueueCommand(code, replyTo) : 0;
}

void CCameraChannel::SetCameraType(std::int32_t type) {
    std::lock_guard lock(mutex_);
    // KindOfControl still answers for the old type here, so the test must come before the
    // assignment. A control is kept only when a Player type changes to another type that is not 1,
    // 4 or 6: 0 to 2 keeps it, 4 to 6 drops it.
    if (type != cameraType_ && !(KindOfControl() == StreamControlKind::Player && type != 1 && type != 4 && type != 6)) {
        control_.reset();  // another kind of control plays it now
    }
    cameraType_ = type;
}

void CCameraChannel::SetDvrChannel(std::int32_t channel) {
    std::lock_guard lock(mutex_);
    dvrChannel_ = channel;
}

void CCameraChannel::SetFrameRate(std::int32_t rate) {
    std::lock_guard lock(mutex_);
    frameRate_ = rate;
}

void CCameraChannel::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

// Clears both alarm flags; for type 2 the next Tick sets them again from the new schedule. For
// other types they stay off until SetMotionFlags.
void CCameraChannel::SetRecordSettings(const ChannelRecordSettings& settings) {
    std::lock_guard lock(mutex_);
    record_ = settings;
    schedule_ = ParseScheduleClock(settings.schedule);
    motionStartsRecord_ = inputStartsRecord_ = false;
}

void CCameraChannel::SetPtzSettings(const ChannelPtzSettings& settings) {
    std::lock_guard lock(mutex_);
    ptz_ = settings;
}

void CCameraChannel::SetCamera(const CameraEntry& entry) {
    std::lock_guard lock(mutex_);
    camera_ = entry;
}

void CCameraChannel::SetMac(const std::string& mac) {
    std::lock_guard lock(mutex_);
    mac_ = mac;
    // The MAC is held twice, in mac_ for new record rows and in the camera entry. SetCamera
    // replaces only the entry.
    camera_.mac = mac;
}

void CCameraChannel::SetMotionFlags(bool motion, bool input) {
    std::lock_guard lock(mutex_);
    motionStartsRecord_ = motion;
    inputStartsRecord_ = input;
}

// Each getter returns a copy made while the lock is held. Returning a reference instead would let
// the caller read a string while another thread changes it.
#define CHANNEL_GETTER(type, name, expr) \
    type CCameraChannel::name() const {  \
        std::lock_guard lock(mutex_);    \
        return expr;                     \
    }
CHANNEL_GETTER(bool, IsFree, free_)
CHANNEL_GETTER(std::int32_t, GetState, state_)
CHANNEL_GETTER(bool, IsAlarmRecord, alarmRecord_)
CHANNEL_GETTER(bool, MotionStartsRecord, motionStartsRecord_)
CHANNEL_GETTER(bool, InputStartsRecord, inputStartsRecord_)
CHANNEL_GETTER(bool, IsDisconnected, disconnected_)
CHANNEL_GETTER(std::string, CurrentFile, currentFile_)
CHANNEL_GETTER(std::string, Source, source_)
CHANNEL_GETTER(std::string, Host, host_)
CHANNEL_GETTER(std::uint16_t, Port, port_)
CHANNEL_GETTER(std::string, Address, address_)
CHANNEL_GETTER(std::string, OsdText, osdText_)
CHANNEL_GETTER(std::int32_t, CameraType, cameraType_)
CHANNEL_GETTER(CameraEntry, Camera, camera_)
CHANNEL_GETTER(std::string, Mac, mac_)
CHANNEL_GETTER(ChannelRecordSettings, RecordSettings, record_)
#undef CHANNEL_GETTER

std::array<std::int32_t, 24> CCameraChannel::Schedule() const {
    // The comma in the return type would split the macro's arguments, so this getter is written
    // out.
    std::lock_guard lock(mutex_);
    return schedule_;
}

// The cache lives in the command thread object, not under mutex_. Before Create a read gives an
// empty cache, and the two writers below do nothing.
ChannelSettingsCache CCameraChannel::Settings() const {
    return commands_ ? commands_->Settings() : ChannelSettingsCache{};
}

void CCameraChannel::SetSettings(const ChannelSettingsCache& settings) {
    if (commands_) commands_->SetSettings(settings);
}

void CCameraChannel::EditSettings(const std::function<void(ChannelSettingsCache&)>& edit) {
    if (commands_) commands_->EditSettings(edit);
}

ChannelPtzSettings CCameraChannel::PtzSettings() const {
    std::lock_guard lock(mutex_);
    return ptz_;
}

platform::WindowId CCameraChannel::ControlWindow() const {
    std::lock_guard lock(mutex_);
    return control_ ? control_->Window() : platform::kNoWindow;
}

}  // namespace server
