#pragma once
// The player control: a window that plays one source (a camera stream or a
// record file) and is driven by its host only through Invoke by DISPID. It
// tells its host what happens through the site, and fires its events to one
// sink. Everything here runs on the host's UI thread; the workers (source,
// players, recorder) report through platform messages to the control's own
// window or, for the host, through the parent link.

#include "platform/Message.h"
#include "platform/qt/QtMessageReceiver.h"
#include "player/DataPathState.h"
#include "player/DeviceState.h"
#include "player/MotionRegions.h"
#include "player/PlaybackSync.h"
#include "player/TwoWayAudio.h"
#include "player/StreamSourceFactory.h"
#include "player/VideoPlayerState.h"
#include "player/VidrelInterfaces.h"
#include "player/control/OverlayPainter.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace player {

class CABuffer;
class CAudioPlayer;
class CFramePacer;
class CRecorder;
class CStreamSource;
class CVBuffer2;
class CVideoPlayer;
class CParentLink;

// The folders for records and snapshots when the settings hold none: the
// XDG documents folder, else $HOME, else "/", plus "Rec/" or "Pic/".
std::string DefaultMediaFolder(const char* leaf);

// Makes every folder on the way to a file (not the file); false when one
// cannot be made or a file stands where a folder should.
bool CreateDirectoryPath(const std::string& path);

class CVidrelControlCtrl final : public QWidget, public IVidrelControl {
public:
    // `site` may be null (no host: nothing is posted) and must outlive the control.
    CVidrelControlCtrl(QWidget* parent, IVidrelSite* site);
    ~CVidrelControlCtrl() override;

    InvokeResult Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) override;
    void Advise(IVidrelEvents* sink) override { events_ = sink; }
    QWidget* Widget() override { return this; }

    platform::WindowId WindowId() const { return receiver_.Id(); }
    // The live control an OcxPtr value names, or null.
    static CVidrelControlCtrl* FromOcxPtr(std::uint32_t id);
    static std::size_t LiveCount();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Property access.
    Variant Get(const DispMember& member);
    void Put(const DispMember& member, const Variant& value);
    std::int32_t IntProp(int dispid) const;
    std::string TextProp(int dispid) const;
    void SetProp(int dispid, Variant value);
    Variant CallMethod(const DispMember& member, std::vector<Variant>& args);

    // Play control.
    bool CreatePipeline();
    std::int32_t Play();
    void Stop();
    void StartOnlyRecord(const std::string& fileName);
    std::int32_t ReversePlay();
    void SetSource(std::string text);
    void ApplyParsedSource(const ParsedSource& parsed);
    SourceSettings MakeSourceSettings() const;
    void CloseControl();

    // Recording.
    std::int32_t Record(int doRecord, const std::string& fileName, int duration, bool addTime);
    std::int32_t GetFileRecTime(const std::string& name);
    void IFrame2Jpeg(int flag, const std::string& fileOrPath);

    // Small members.
    void SetRecordVolume(std::int32_t volume);
    void SetDisplayRate(float rate);
    void FullScreen(bool full);
    std::int32_t CheckConnection(const std::string& host, int port, int timeoutSeconds);
    bool SearchFile(const std::string& pattern);
    bool ModuleInfo(std::string& version, std::string& time, std::string& file) const;
    bool GetSourceRect(int width, int height, int& left, int& top, int& right, int& bottom) const;

    // Notifications and events.
    std::int64_t OnMessage(const platform::Message& message);
    void PostToParent(std::uint32_t number, std::int64_t lParam = 0, platform::MessagePayload payload = {});
    void Fire(int dispid, std::vector<Variant> args = {});
    void MouseNotice(std::uint32_t number, int eventId, QPoint pos);

    IVidrelSite* site_;
    IVidrelEvents* events_ = nullptr;
    // First member: every worker is stopped before it goes.
    std::unique_ptr<CParentLink> parentLink_;
    platform::SendCancel sendCancel_;

    std::map<int, Variant> props_;
    std::uint32_t ocxPtr_ = 0;

    DataPathState data_;
    VideoPlayerState playerState_;
    std::unique_ptr<CFramePacer> pacer_;
    std::unique_ptr<CVBuffer2> videoQueue_;
    std::unique_ptr<CABuffer> audioQueue_;
    std::unique_ptr<CVideoPlayer> videoPlayer_;
    std::unique_ptr<CAudioPlayer> audioPlayer_;
    std::unique_ptr<CStreamSource> source_;
    std::unique_ptr<CRecorder> recorder_;

    ParsedSource parsed_;
    int deviceChannel_ = -1;
    std::string consoleUser_ = "admin";
    std::string consolePassword_;
    bool accountSet_ = false;
    bool isPlaying_ = false;
    int lastRecordDuration_ = 0;

    // Display values.
    bool shown_ = true;  // ShowOcx
    bool stopState_ = true;
    bool fullScreen_ = false;
    QWidget* savedParent_ = nullptr;
    QRect savedGeometry_;
    int adapterChoice_ = 0;
    // Read by the player thread for every picture.
    std::array<std::atomic<int>, 8> cutPixels_{};
    std::array<std::atomic<int>, 4> zoomRect_{};
    int audioCallbackMode_ = 0;
    std::uint32_t audioCallbackValue_ = 0;
    bool videoCallback_ = false;
    std::uint32_t videoCallbackValue_ = 0;
    int twoWayAudioType_ = 0;
    std::atomic<std::uint32_t> mdRegionShow_{0};
    CMotionRegions regions_;
    CDeviceState deviceState_{regions_};
    RegionLabels regionLabels_;  // under overlayMutex_
    std::int32_t SetMotionRegion(int index, int x1, int y1, int x2, int y2);
    void OnMotionLine(const std::string& line);
    void OnGpioLine(const std::string& line);
    std::array<std::uint32_t, 4> fourWayActive_{};
    std::uint32_t fourWayParameter_ = 0;
    bool fourWayServer_ = false;
    bool closed_ = false;
    int statsTimer_ = 0;

    // ---- camera channels (VidrelControlChannels.cpp) -------------------------
    // The command channel (Play's device-state queries, region and reply
    // settings, mouse and key lines), the event channel (alarm lines), and the
    // record-module console with the PTZ sender. Made on first use; stopped
    // and joined by Stop (command and console channels) and by closing (all).
    class CChannels;
    struct ChannelsDeleter {
        void operator()(CChannels* channels) const;
    };
    std::unique_ptr<CChannels, ChannelsDeleter> channels_;
    CChannels& Channels();
    // The members of the channels; nothing when `dispid` is none of them.
    std::optional<Variant> CallChannelMethod(int dispid, std::vector<Variant>& args);
    // Starts the command channel (when it does not run) and queues the
    // device-state questions; false when the channel cannot start.
    bool QueryDeviceState();
    // A running command channel counts as connected: it holds its socket
    // only while commands wait.
    bool DeviceCommandsConnected() const;
    bool QueueDeviceCommand(int replyType, const std::string& text, int value);
    void NotifyMouseToDevice(int replyType, QPoint pos);
    void NotifyKeyToDevice(int virtualKey);
    std::uint32_t StartEventChannel();
    void StopEventChannel();
    // Stop ends the command and console channels; closing ends every channel.
    void StopDeviceChannels(bool closing);
    void WakeDeviceChannels();  // the first half of StopDeviceChannels(false)
    // Record(0): a device download ends with the file written (empty when
    // none was) and its two properties get their values back.
    void FinishDeviceDownload(const std::string& written);
    // GetFileRecTime("") while a device download runs: end - start.
    bool DeviceDownloadSpan(std::int64_t& seconds) const;
    // ---- end of camera channels ----------------------------------------------

    // Overlays and the snapshot request: set here, painted and taken on the
    // player thread from a copy made under the lock.
    struct SnapshotRequest {
        bool pending = false;
        int type = 0;  // 0 BMP, else JPEG
        bool timeLabel = false;
        std::uint32_t color = 255;
        std::string path;
    };
    void DrawOverlays(CPictureSurface& surface, std::uint32_t time, int speedCode);
    std::int32_t SnapShot(int type, bool timeLabel, std::uint32_t color, std::string path);
    std::mutex overlayMutex_;
    OverlaySettings overlay_;
    SnapshotRequest snapshot_;
    std::atomic<bool> videoLost_{false};
    std::string pictureSource_;  // the source of the picture shown (UI thread)
    std::atomic<int> shownHeight_{0};  // the window's height, read by the player thread

    // ---- network sources, pushed input, talk-back, synchronised playback
    // (VidrelControlSources.cpp) ----
    // The methods of this group; nullopt for any other DISPID.
    std::optional<Variant> CallSourceMethod(int dispid, std::vector<Variant>& args);
    std::int32_t StreamInput(const std::vector<std::uint8_t>& data, std::int32_t size);
    std::int32_t StartInterPhone(const std::string& peer);
    std::int32_t StopInterPhone();
    std::int32_t IsInterPhoneRun() const;
    std::int32_t SetMultiplSyncHost();
    void SetMultiplSyncObj(std::uint32_t id);
    std::int32_t StartMultiplSync();
    void StopMultiplSync();
    // Registers the control for synchronised playback; its id is OcxPtr.
    std::uint32_t RegisterForSync();
    // Stops talk-back and sync and leaves the sync registry (destruction).
    void EndSourceWorkers();
    // The source is swapped under sourceMutex_, as other controls' sync
    // threads read it; the old one is returned to be stopped outside it.
    std::unique_ptr<CStreamSource> ReplaceSource(std::unique_ptr<CStreamSource> next);
    class CSyncTarget;
    std::unique_ptr<IPlaybackSyncTarget> syncTarget_;
    std::uint64_t syncId_ = 0;
    std::unique_ptr<CPlaybackSync> playbackSync_;
    std::unique_ptr<CTwoWayAudio> twoWayAudio_;
    mutable std::mutex sourceMutex_;
    // ---- end of the sources group ----

    // Last member: destroyed first, so no message reaches a half-destroyed control.
    platform::QtMessageReceiver receiver_;
};

}  // namespace player
