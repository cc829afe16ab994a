#pragma once
// One recording channel: connects the server to one camera through a hidden
// control, and records it. Its record thread ticks once a second: it starts,
// rotates and closes record files by the camera's record settings; its
// command thread serves the camera settings pages.
//
// One mutex guards the fields the main, record and command threads share.
// Record files follow the crash-safety rule of server/README.md: the index
// row exists before the file, a failed creation removes it, and a closed
// file's row is completed from the file.

#include "platform/Clock.h"
#include "server/CameraEntry.h"
#include "server/channel/ChannelCommandThread.h"
#include "server/channel/ChannelSettings.h"
#include "server/channel/StreamControl.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <thread>
#include <vector>

namespace server {

// To the channels' parent (CVidrelCtrlDlg), lParam the channel's index: its
// recording frame rate changed; it reconnects on the parent's thread, which
// owns the controls.
inline constexpr std::uint32_t kMsgChannelRateChanged = 2040;

class CDataManager;

// What the channels share: the store, the logs and the server's switches.
struct ChannelContext {
    CDataManager* store = nullptr;
    const platform::Clock* clock = &platform::SystemClock::Instance();
    StreamControlFactory controlFactory;
    // Event log line with the camera's address and port.
    std::function<void(const std::string& host, std::int32_t port, const std::string& text)> eventLog;
    std::function<void(const std::string& line)> serverLog;
    std::function<std::string()> userName;
    // The server's recording switch (record-all).
    std::function<bool()> recordingSwitch;
    std::function<void(std::int32_t treeItem, int image)> treeImage;
    // Size of a record file; files are preallocated to it where the disk can
    // hold it, and written without preallocation where it cannot. On a small
    // volume the index cuts it to a share of the volume a camera.
    std::int64_t recordFileBytes = 100ll << 20;
    // The disk filled under a new record file (the index itself has room
    // made when no folder has any): deletes the oldest finished records
    // until a record folder has room (may be empty).
    std::function<void()> makeRoom;
    // Tests drive Tick() themselves instead of a record thread.
    bool manualTicks = false;
    // The record tick, of the record thread or of the window that drives
    // the channels; end-to-end tests shorten it.
    std::chrono::milliseconds tickPeriod{1000};
};

class CCameraChannel {
public:
    enum State : std::int32_t { kNotConnected = 0, kConnected = 1, kRecording = 2 };
    static constexpr int kDisconnectedTickLimit = 30;
    static constexpr int kWindowBase = 9000;

    explicit CCameraChannel(const ChannelContext& context, std::int32_t index);
    ~CCameraChannel();
    CCameraChannel(const CCameraChannel&) = delete;
    CCameraChannel& operator=(const CCameraChannel&) = delete;

    // Control windows under `parent` (number 9000 + index), command thread;
    // connects when a source is set. False when no control could be made
    // (the channel stays unconnected; nothing exits).
    bool Create(platform::WindowId parent);
    bool Created() const;

    void SetSource(const std::string& address);
    void SetBinding(bool free, const std::string& text);
    void Connect();
    void Stop(bool keepThread);
    // Start: 1 on success, -1 (or the control's answer) on failure.
    std::int32_t RecordFile(bool start, const std::string& path, const std::string& mac);
    bool IsRecordFileFull();
    // The size of a record file on the volume of `path` (cut on a small disk).
    std::int64_t RecordFileBytes(const std::string& path) const;
    void MotionRecord();
    void ToggleRecord();
    // Plays at the rate now set from a new connection; a record in progress
    // ends with the old connection and a new one starts with the new.
    void ReconnectAtFrameRate();
    void OnDisconnect();
    void OnReconnect();
    // The control closed a record file (it hands over at key frames).
    void OnRecordFinished(const std::string& path);
    void SetOSD();
    void ShowMotionRegion(bool show);
    // Whether the channel's player shows its motion regions (0 without one).
    std::uint32_t GetMDRegionShow();
    void EnableAudio(std::int32_t value);
    void Show(std::int32_t value);
    std::int32_t GetFrameRate();
    std::int32_t GetBitRate();
    std::uint64_t QueueCommand(std::int32_t code, platform::WindowId replyTo);
    // One second of the record thread.
    void Tick();

    // Binding and settings (the message sink applies camera rows).
    void SetCameraType(std::int32_t type);
    void SetDvrChannel(std::int32_t channel);
    void SetFrameRate(std::int32_t rate);
    void SetAccount(const std::string& user, const std::string& password);
    void SetRecordSettings(const ChannelRecordSettings& settings);
    void SetPtzSettings(const ChannelPtzSettings& settings);
    void SetCamera(const CameraEntry& entry);
    void SetMac(const std::string& mac);
    void SetMotionFlags(bool motion, bool input);

    std::int32_t Index() const { return index_; }
    bool IsFree() const;
    std::int32_t GetState() const;
    bool IsAlarmRecord() const;
    bool MotionStartsRecord() const;
    bool InputStartsRecord() const;
    bool IsDisconnected() const;
    std::string CurrentFile() const;
    std::string Source() const;
    std::string Host() const;
    std::uint16_t Port() const;
    std::string Address() const;
    std::string OsdText() const;
    std::int32_t CameraType() const;
    CameraEntry Camera() const;
    std::string Mac() const;
    ChannelRecordSettings RecordSettings() const;
    std::array<std::int32_t, 24> Schedule() const;
    ChannelSettingsCache Settings() const;
    void SetSettings(const ChannelSettingsCache& settings);
    void EditSettings(const std::function<void(ChannelSettingsCache&)>& edit);
    ChannelPtzSettings PtzSettings() const;
    // The control's window (0 without a control): its messages' sender.
    platform::WindowId ControlWindow() const;
    bool HasRecordThread() const;

private:
    StreamControlKind KindOfControl() const;
    IStreamControl* EnsureControl();
    bool StartRecord();
    void StopRecord();
    bool RotateRecord();
    void EventLog(const std::string& text);
    // A failed record start, in one line at most once a minute: a full disk
    // would otherwise write the same line several times a second.
    void RecordFailureLog(const std::string& text);
    // The record file name, with room made first when no folder has any.
    std::string NextRecordFileName();
    // The camera's tree icon; a stream lost past the tick limit shows as not
    // connected, whatever the record state.
    void TreeImage(int image);
    bool StreamLost() const { return disconnectedTicks_ >= kDisconnectedTickLimit; }
    void RecordThread();
    void JoinRecordThread();
    // A record file named `path` (or "-1", "-2"... before its suffix when
    // taken), created exclusively after its index row, preallocated.
    std::string PrepareRecordFile(const std::string& path, const std::string& mac, std::string& failure);
    void DropRecordFile(const std::string& path);

    const ChannelContext& context_;
    std::optional<std::chrono::steady_clock::time_point> lastFailureLog_;  // under mutex_
    const std::int32_t index_;
    mutable std::recursive_mutex mutex_;

    // Binding.
    bool free_ = true;
    std::string bindingText_;
    CameraEntry camera_;
    std::string mac_;
    std::int32_t cameraType_ = 0;
    std::int32_t dvrChannel_ = 0;
    std::int32_t frameRate_ = 10;
    // Source.
    std::string address_;
    std::string source_;
    std::string host_;
    std::uint16_t port_ = 80;
    std::string user_ = "admin";
    std::string password_;
    // Controls.
    platform::WindowId parent_ = platform::kNoWindow;
    bool created_ = false;
    std::unique_ptr<IStreamControl> control_;
    // State.
    std::int32_t state_ = kNotConnected;
    bool alarmRecord_ = false;
    std::string currentFile_;
    std::vector<std::string> handedOver_;  // files the control still closes
    bool currentClosed_ = false;           // the control closed currentFile_ on its own
    bool disconnected_ = false;
    std::int32_t disconnectedTicks_ = 0;
    std::int32_t audio_ = 0;
    std::int32_t shown_ = 0;
    // Record settings.
    ChannelRecordSettings record_;
    std::array<std::int32_t, 24> schedule_{};
    bool motionStartsRecord_ = false;
    bool inputStartsRecord_ = false;
    ChannelPtzSettings ptz_;
    std::string osdText_;

    // Record thread.
    mutable std::mutex threadMutex_;
    std::condition_variable stopSignal_;
    bool stopRequested_ = false;
    std::thread recordThread_;

    std::unique_ptr<CChannelCommandThread> commands_;
};

// Source, host and port a camera address gives for a camera kind.
struct CameraSource {
    std::string source;
    std::string host;
    std::uint16_t port = 80;
};
CameraSource MakeCameraSource(const std::string& address, std::int32_t cameraType, std::int32_t dvrChannel);

}  // namespace server
