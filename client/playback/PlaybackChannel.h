#pragma once
// One playback tile: plays one camera's recordings of one day through the
// control its device type needs, and hides their differences behind one set
// of operations (open the day, play, pause, continue, stop, speed, jump to a
// time, follow on to the next file, caption, snapshot).
//
//   type 0       player control, record files on the recording server
//   type 1       IP-camera library window, files on the recording server
//   type 2       player control, on the server (flag 1) or the camera (0)
//   type 3       capture-card window, searched and played by time
//   types 4-6    DVR window (DVR type 0-2), on the server (4 and 6 with the
//                flag) or on the DVR
//
// Runs on the window thread. The wait after a start (300 ms) is injected, as
// are the panel's shared card connection and the snapshot settings. A
// control that could not be made leaves its types inert.

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "client/LiveControls.h"
#include "client/ServerData.h"
#include "client/playback/MonthModel.h"

namespace client {

class CPlaybackChannel final : public IPlaybackChannel {
  public:
    enum PlayState { kStopped = 0, kPlaying = 1, kPaused = 2 };
    static constexpr int kStartWaitMs = 300;
    static constexpr std::int32_t kNextFileWindow = 60;  // seconds

    struct Environment {
        // Blocks for the wait after a start.
        std::function<void(int ms)> wait;
        // The panel's shared capture-card connection for a camera (its
        // control window handle).
        std::function<std::int64_t(const std::string& address, int port, const std::string& user,
                                   const std::string& password)>
            cardSource;
        // The panel refreshes its two DVR time labels.
        std::function<void()> dvrTimesChanged;
        // Told once per control that could not be made ("VidrelControl",
        // "Pelvane", "ZORCardControl", "Dravon").
        std::function<void(const std::string& library)> controlMissing;
        std::string snapshotFolder;
        int selectionColour = 255;
        std::function<std::time_t()> now;
        // The account that logged in to a recording server (false: none):
        // the player logs in with it to play that server's files.
        std::function<bool(const std::string& address, int port, std::string& user, std::string& password)>
            serverAccount;
    };

    explicit CPlaybackChannel(Environment environment);
    ~CPlaybackChannel() override;
    CPlaybackChannel(const CPlaybackChannel&) = delete;
    CPlaybackChannel& operator=(const CPlaybackChannel&) = delete;

    // Takes the four controls (the Trunix one is not used) and sets them up.
    void Create(LiveControls controls);

    // IPlaybackChannel.
    void SetAccount(const std::string& user, const std::string& password) override;
    void SetSource(const std::string& address) override;
    std::vector<common::RecordFileEntry>& RecordFiles() override { return records_; }
    void CtrlDevice(const std::string& command, const std::string& value) override;
    std::string GetDeviceRecordTypeList(int type, int from, int count) override;

    void ShowActive(bool show, bool force);
    bool IsAnyControlVisible() const;
    void OpenFirstFile();
    void Play();
    void Stop();
    void Pause();
    void Continue();
    void SetPlaySpeed(int code);
    void UpdateCurrentTime();
    std::string FindFileForTime(std::int32_t time);
    void JumpToTime(std::int32_t time);
    void JumpToPosition(int position);
    void PlayNextFile();
    void Restart();
    void ShowOSD();
    void EnableAudio(bool on);
    int SnapShot();

    // What the source list and the panel set and read.
    void SetCamera(const ClientCameraRecord& camera);
    void SetDeviceType(int type) { deviceType_ = type; }
    void SetChannelNumber(int number) { channelNumber_ = number; }
    void SetRecordedByServer(int flag) { recordedByServer_ = flag; }
    void SetSearchDay(const CalendarDate& day) { searchDay_ = day; }
    void SetCardListDay(const CalendarDate& day) { cardListDay_ = day; }
    void ClearDeviceAddress() { deviceAddress_.clear(); }
    void SetDvrPlayback(int length, int position) {
        dvrLength_ = length;
        dvrPosition_ = position;
    }
    void SetDvrFileTimes(std::int32_t start, std::int32_t end) {
        dvrFileStart_ = start;
        dvrFileEnd_ = end;
    }

    // The controls, for the tile window that places them and routes their
    // notifications.
    LiveControls& Controls() { return controls_; }
    // A capture card's record list text of the card list day.
    std::string& CardRecordText() { return cardRecordText_; }
    int DvrLength() const { return dvrLength_; }
    int DvrPosition() const { return dvrPosition_; }
    int DeviceType() const { return deviceType_; }
    int State() const { return state_; }
    int SpeedCode() const { return speed_; }
    int FileIndex() const { return fileIndex_; }
    std::int32_t FileStart() const { return fileStart_; }
    std::int32_t FileEnd() const { return fileEnd_; }
    std::int32_t CurrentTime() const { return currentTime_; }
    const std::string& SourceText() const { return source_; }
    const std::string& DeviceSource() const { return deviceSource_; }
    const std::string& DeviceHost() const { return deviceHost_; }
    int DevicePort() const { return devicePort_; }
    const CalendarDate& SearchDay() const { return searchDay_; }
    const CalendarDate& CardListDay() const { return cardListDay_; }
    std::int32_t DvrFileStart() const { return dvrFileStart_; }
    std::int32_t DvrFileEnd() const { return dvrFileEnd_; }
    bool Shown() const { return shown_; }
    const ClientCameraRecord& Camera() const { return camera_; }
    std::string Caption() const;

    // The source list's refresh and calendar: the source text a record
    // plays from, the file that plays now, and the DVR's month of records.
    std::string RecordSource(const common::RecordFileEntry& record) const;
    void SetFileIndex(int index) { fileIndex_ = index; }
    int RecordedByServer() const { return recordedByServer_; }
    int DvrCalendar(int year, int month, int day, std::array<std::uint32_t, 3>& masks);

  private:
    bool OnServer() const;  // records are server files (paths)
    std::string DaySource(std::int32_t from, std::int32_t to) const;
    std::int32_t DayStart() const;
    std::int32_t DayEnd() const;
    void ShowOnly();
    void ApplySpeedAfterStart(bool pelvane);
    void Wait() {
        if (env_.wait) env_.wait(kStartWaitMs);
    }

    Environment env_;
    LiveControls controls_;
    bool playerShown_ = false, pelvaneShown_ = false, cardShown_ = false, dvrShown_ = false;

    std::int32_t fileStart_ = 0, fileEnd_ = 0, currentTime_ = 0;
    int fileIndex_ = 0;
    int speed_ = 1;
    std::vector<common::RecordFileEntry> records_;
    std::string source_;
    ClientCameraRecord camera_;
    CalendarDate searchDay_{1990, 1, 1};
    CalendarDate cardListDay_{1990, 1, 1};
    std::string deviceAddress_, deviceSource_, deviceHost_;
    int devicePort_ = 80;
    std::string user_ = "admin", password_;
    int state_ = kStopped;
    bool shown_ = false;
    int deviceType_ = 4;
    int channelNumber_ = 0;
    int recordedByServer_ = 0;
    int dvrLength_ = 0, dvrPosition_ = 0;
    std::string cardRecordText_;
    std::int32_t dvrFileStart_ = 0, dvrFileEnd_ = 0;
};

}  // namespace client
