#pragma once
// The five display controls a live window can show a camera with, as the
// live channel uses them. The real ones are the player control's host
// wrapper (kinds 0 and 2), the IP-camera library window (1), the capture-card
// window (3), the DVR window (4-6) and the Trunix control (7); tests give
// fakes. Every control is a child window that can be shown or hidden.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

class IShownWindow {
  public:
    virtual ~IShownWindow() = default;
    virtual void Show(bool show) = 0;
    // The window handle the control's notifications carry (0: none).
    virtual std::int64_t Handle() const = 0;
    // Moves the window within its parent (the grid's cell).
    virtual void SetGeometry(int x, int y, int width, int height) {
        (void)x;
        (void)y;
        (void)width;
        (void)height;
    }
};

class ILivePlayer : public IShownWindow {
  public:
    virtual void SetSource(const std::string& source) = 0;
    virtual void SetAccountsPassword(const std::string& user, const std::string& password) = 0;
    virtual int Play() = 0;
    virtual void Stop() = 0;
    virtual void SetStopState(int state) = 0;
    virtual void ShowOcx(int show) = 0;
    virtual void ShowTime2(int on, int x, int y, std::uint32_t colour, int size) = 0;
    virtual void ShowOSD(int on, int x, int y, std::uint32_t colour, int size, const std::string& text) = 0;
    virtual void ShowMDRegion(int mode) = 0;
    virtual void StartEventChannel() = 0;
    virtual void StopEventChannel() = 0;
    virtual int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) = 0;
    virtual void SetEnableRescaleColor(int on) = 0;
    virtual void SetDisconnectionTimeOut(int ms) = 0;
    virtual void SetEnableAudio(int on) = 0;
    virtual int FrameRate() = 0;
    virtual int BitRate() = 0;
    virtual void PtzControl(const std::string& text) = 0;
    // What the video area reads: the play flag and the control's version.
    virtual int IsPlaying() { return 0; }
    virtual std::string OcxVer() { return {}; }
    virtual std::string OcxFileName() { return {}; }
    // Record-file playback (the playback tiles).
    virtual void SetPlaybackLoop(int on) { (void)on; }
    virtual void FileForward(int speed) { (void)speed; }
    virtual void FileRewind(int speed) { (void)speed; }
    virtual void FilePause() {}
    virtual void FileContinue() {}
    virtual void FileJump(int seconds) { (void)seconds; }
    // Seconds of a record file, and its start (seconds since 1970); an empty
    // name is the file playing.
    virtual int GetFileRecTime(const std::string& name) {
        (void)name;
        return 0;
    }
    virtual int GetFileStartTime(const std::string& name) {
        (void)name;
        return 0;
    }
    // Seconds from the playing file's start to the picture shown.
    virtual int GetCurPlaybackTime() { return 0; }
    // A camera's own recordings: a device command, and its record list text.
    virtual void CtrlDevice(const std::string& command, const std::string& value) {
        (void)command;
        (void)value;
    }
    virtual std::string GetDeviceRecordTypeList(int type, int from, int count) {
        (void)type;
        (void)from;
        (void)count;
        return {};
    }
    // Talk-back to the camera the control plays (the peer is used only
    // when the control has no source yet).
    virtual int StartInterPhone(const std::string& peer) {
        (void)peer;
        return 0;
    }
    virtual int StopInterPhone() { return 0; }
    // Recording a camera's own recordings without showing them (the backup
    // dialog's hidden player): the file's naming, AVI or native output, and
    // the seconds recorded so far.
    virtual void SetRecFileTimeExt(int on) { (void)on; }
    virtual void SetSaveAvi(int on) { (void)on; }
    virtual void StartOnlyRecord(const std::string& path) { (void)path; }
    virtual void StopOnlyRecord() {}
    virtual int GetRecTotalTime() { return 0; }
};

class IPelvaneWindow : public IShownWindow {
  public:
    virtual void SetSource(const std::string& source) = 0;
    virtual void SetAccountsPassword(const std::string& user, const std::string& password) = 0;
    virtual int Play(int frameRate) = 0;
    virtual void Stop() = 0;
    virtual int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) = 0;
    virtual void ShowOSD(int on, const std::string& text) = 0;
    virtual int GetDecFps() = 0;
    virtual int GetRcvBps() = 0;
    // The picture operations of the window menu: 10001 zoom, 10002 reduce,
    // 10003 move, 10004 restore, 10005 restore the display window.
    virtual void PictureOperation(int command) { (void)command; }
    // Record-file playback (the playback tiles).
    virtual bool IsRunning() { return false; }
    virtual void FilePause() {}
    virtual void FileContinue() {}
    virtual void FileForward(int speed) { (void)speed; }
    virtual void FileRewind(int speed) { (void)speed; }
    virtual void FileJump(int seconds) { (void)seconds; }
    virtual int GetFileRecTime() { return 0; }
    virtual int GetFileStartTime() { return 0; }
    virtual int GetCurPlaybackTime() { return 0; }
};

// Capture-card and DVR windows share what the live channel asks of them.
// One record file of a DVR's day search: times of day as the device gives
// them (not checked), its size in bytes and the device's second value.
struct DvrFileEntry {
    int startHour = 0, startMinute = 0, startSecond = 0;
    int endHour = 0, endMinute = 0, endSecond = 0;
    std::uint32_t size = 0;
    std::uint32_t value = 0;
    std::string name;
};

class IDeviceWindow : public IShownWindow {
  public:
    virtual void SetSource(const std::string& source) = 0;
    virtual void SetAccountsPassword(const std::string& user, const std::string& password) = 0;
    virtual int Play() = 0;
    virtual void Stop() = 0;
    virtual int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) = 0;
    virtual void ShowOSD(int on, const std::string& text) = 0;
    virtual void SetEnableAudio(int on) = 0;
    virtual void PtzControl(int code, int parameter) = 0;
    // Capture card only.
    virtual void SetVideoSource(std::int64_t cardWindow) { (void)cardWindow; }
    // DVR only.
    virtual void SetDeviceType(int type) { (void)type; }
    virtual void SetTransfer(const std::string& address, int port) {
        (void)address;
        (void)port;
    }
    virtual void StartAlarm() {}
    // DVR only: the DVR library starts per window.
    virtual void InitNETDVR() {}
    // Capture card: false when the connection to the card server is not
    // (or no longer) running.
    virtual bool Running() { return true; }
    // Record playback by time (the playback tiles).
    virtual bool IsRunning() { return false; }
    virtual void FilePause() {}
    virtual void FileContinue() {}
    virtual void FileForward(int speed) { (void)speed; }
    virtual void FileRewind(int speed) { (void)speed; }
    // Card and DVR: to a time (seconds since 1970); DVR: to a slider position.
    virtual void FileJump(int time) { (void)time; }
    virtual void FileJumpPos(int position) { (void)position; }
    virtual int GetFileStartTime() { return 0; }
    virtual int GetCurPlaybackTime() { return 0; }
    // DVR only.
    virtual void SetSourceIPPortChn(const std::string& host, int port, int channel) {
        (void)host;
        (void)port;
        (void)channel;
    }
    virtual void SetPBFileSavePath(const std::string& folder) { (void)folder; }
    // Capture card: the record list of a day is asked for (its answer is
    // MsgRecordListReady to the parent), then read.
    virtual void PostRecordList(int day) { (void)day; }
    virtual std::string GetRecordList() { return {}; }
    // Capture card: recording without showing (the backup dialog).
    virtual void SetSaveAvi(int on) { (void)on; }
    virtual void StartOnlyRecord(const std::string& path) { (void)path; }
    virtual void StopOnlyRecord() {}
    virtual int GetRecTotalTime() { return 0; }
    // DVR: the device's record files of a day (false: the search failed),
    // and a download of one of them into a local file.
    virtual bool GetSearchAVFileList(int year, int month, int day, std::vector<DvrFileEntry>& files) {
        (void)year;
        (void)month;
        (void)day;
        files.clear();
        return false;
    }
    virtual void SetFileType(int type) { (void)type; }
    // DVR: which days of the month before, the month and the month after
    // hold records (bit i: day i + 1); below 1 when the query failed.
    virtual int GetVideoFileCalendar(int year, int month, int day, std::array<std::uint32_t, 3>& masks) {
        (void)year;
        (void)month;
        (void)day;
        masks = {};
        return 0;
    }
    virtual bool ToDownLoadFile(const std::string& remote, const std::string& local) {
        (void)remote;
        (void)local;
        return false;
    }
};

class ITrunixWindow : public IShownWindow {
  public:
    virtual int Open(const std::string& stream) = 0;
    virtual int Close(int how) = 0;
    virtual int SetAudio(int on) = 0;
};

struct LiveControls {
    std::unique_ptr<ILivePlayer> player;
    std::unique_ptr<IPelvaneWindow> pelvane;
    std::unique_ptr<IDeviceWindow> card;
    std::unique_ptr<IDeviceWindow> dvr;
    std::unique_ptr<ITrunixWindow> trunix;
};

// Makes the five controls of one window; a null member is a control that
// could not be created.
class ILiveControlFactory {
  public:
    virtual ~ILiveControlFactory() = default;
    virtual LiveControls Create(int firstId) = 0;
};

}  // namespace client
