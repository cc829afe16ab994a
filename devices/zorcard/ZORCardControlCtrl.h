#pragma once
// The capture-card window the hosts drive: a thin facade that forwards each
// exported call to the session of its player, only in the modes the call
// belongs to, and reports to its parent by posted messages.

#include "devices/common/DeviceControlWnd.h"
#include "platform/WindowSurface.h"

#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

namespace zorcard {

class CCardPlayer;
class CCardSession;
class CCardAviExporter;

inline constexpr std::uint32_t kMsgRecordFileDone = 1176;   // WM_USER+152
inline constexpr std::uint32_t kMsgRecordListReady = 1324;  // WM_USER+300

class __attribute__((visibility("default"))) CZORCardControlCtrl : public devices::CDeviceControlWnd {
public:
    CZORCardControlCtrl();
    ~CZORCardControlCtrl() override;

    // Source, account and starting.
    void SetAccountsPassword(const std::string& user, const std::string& password);
    void SetVideoSource(CZORCardControlCtrl* window) { videoSource_ = window; }
    int Play();
    int PlayZORCard();
    void Stop();
    void StopZORCard();
    bool IsRunning() const;
    int IsLogin() const;

    // Picture, sound and PTZ.
    long SnapShot(long a, long b, long c, const std::string& path);
    void ShowOSD(int show, const std::string& text);
    void SetEnableAudio(long enable);
    void PtzControl(int type, int value);

    // Playback of one channel and record lists.
    void FileJump(long time);
    long FileForward(long step);
    long FileRewind(long step);
    void FilePause();
    void FileContinue();
    void PostRecordList(int day);
    // Fills buffer with the day's map (2880 characters).
    void GetRecordList(std::string* buffer);
    long GetFileStartTime();
    long GetCurPlaybackTime();

    // Recording without display and AVI export.
    void StartOnlyRecord(const std::string& path);
    void StopOnlyRecord();
    long GetRecTotalTime();
    void SetSaveAvi(long save) { saveAvi_ = static_cast<int>(save); }
    long GetSaveAvi() const { return saveAvi_; }
    int ToAvi(const std::string& source, const std::string& target);

    // Per-channel operations of the multi-channel modes.
    void OnOpenVideo(int ch, CZORCardControlCtrl* window, int n);
    void OnCloseVideo(int ch, CZORCardControlCtrl* window);
    void OnOpenAudio(int ch);
    void OnCloseAudio(int ch);
    void OnPtzControl(int ch, int type, int value);
    void OnFileJump(int ch, long time);
    long OnFileForward(int ch, long step);
    long OnFileRewind(int ch, long step);
    void OnFilePause(int ch);
    void OnFileContinue(int ch);
    void OnGetRecordList(int ch, std::string* buffer);
    void OnPostRecordList(int ch, int day);
    long OnGetFileStartTime(int ch);
    long OnGetCurPlaybackTime(int ch);
    void OnStartOnlyRecord(int ch, CZORCardControlCtrl* window, const std::string& path, std::int64_t start,
                           std::int64_t stop);
    void OnStopOnlyRecord(int ch);
    long OnGetRecTotalTime(int ch);

    // For the library: the session of this window's player, or null.
    CCardSession* SessionForBinding() const;
    CCardPlayer* Player() const { return player_.get(); }
    // Records dropped by the library, all windows together.
    static std::uint64_t DroppedRecords();

protected:
    std::int64_t OnWindowMessage(const platform::Message& message) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int Start(bool zorCardStart);
    CCardSession* SessionIn(std::initializer_list<int> modes) const;

    std::unique_ptr<CCardPlayer> player_;
    std::unique_ptr<CCardAviExporter> exporter_;
    int saveAvi_ = 0;
    CZORCardControlCtrl* videoSource_ = nullptr;
    std::unique_ptr<platform::WindowSurface> surface_;
};

}  // namespace zorcard
