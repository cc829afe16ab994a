#pragma once
// The capture-card library's window as a live channel's kind-3 control. The
// handle the channel gives SetVideoSource is another card window's Handle():
// the window whose card this one shows.

#include <QRect>
#include <memory>

#include "client/LiveControls.h"
#include "devices/zorcard/CardSource.h"
#include "devices/zorcard/ZORCardControlCtrl.h"

namespace client {

class CCardWindow final : public IDeviceWindow {
  public:
    explicit CCardWindow(std::unique_ptr<zorcard::CZORCardControlCtrl> window);
    ~CCardWindow() override;
    CCardWindow(const CCardWindow&) = delete;
    CCardWindow& operator=(const CCardWindow&) = delete;

    // Makes and creates the window in parent (null when it cannot be created).
    static std::unique_ptr<CCardWindow> Create(QWidget* parent, platform::WindowId parentId,
                                               unsigned controlId, const QRect& rect = QRect(0, 0, 352, 288));
    // The card window of a handle (null when no card window has it).
    static zorcard::CZORCardControlCtrl* FromHandle(std::int64_t handle);
    zorcard::CZORCardControlCtrl& Window() { return *window_; }

    void Show(bool show) override { window_->setVisible(show); }
    void SetGeometry(int x, int y, int width, int height) override { window_->setGeometry(x, y, width, height); }
    std::int64_t Handle() const override { return static_cast<std::int64_t>(window_->Id()); }
    void SetSource(const std::string& source) override { window_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        window_->SetAccountsPassword(user, password);
    }
    // A channel of a shared connection ("ddata", "pldata", "ssdata") starts
    // through the connection's window; the connection itself ("cdata",
    // "pdata", ...) logs in with the account.
    int Play() override {
        return zorcard::CardModeOf(window_->GetSource(), true) != zorcard::kModeNone ? window_->PlayZORCard()
                                                                                   : window_->Play();
    }
    void Stop() override { window_->StopZORCard(); }
    int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) override {
        return static_cast<int>(window_->SnapShot(jpeg, timeLabel, colour, name));
    }
    void ShowOSD(int on, const std::string& text) override { window_->ShowOSD(on, text); }
    void SetEnableAudio(int on) override { window_->SetEnableAudio(on); }
    void PtzControl(int code, int parameter) override { window_->PtzControl(code, parameter); }
    void SetVideoSource(std::int64_t cardWindow) override { window_->SetVideoSource(FromHandle(cardWindow)); }
    // Record playback by time (the playback tiles).
    bool IsRunning() override { return window_->IsRunning(); }
    void FilePause() override { window_->FilePause(); }
    void FileContinue() override { window_->FileContinue(); }
    void FileForward(int speed) override { window_->FileForward(speed); }
    void FileRewind(int speed) override { window_->FileRewind(speed); }
    void FileJump(int time) override { window_->FileJump(time); }
    int GetFileStartTime() override { return static_cast<int>(window_->GetFileStartTime()); }
    int GetCurPlaybackTime() override { return static_cast<int>(window_->GetCurPlaybackTime()); }
    void PostRecordList(int day) override { window_->PostRecordList(day); }
    std::string GetRecordList() override {
        std::string list;
        window_->GetRecordList(&list);
        return list;
    }
    void SetSaveAvi(int on) override { window_->SetSaveAvi(on); }
    void StartOnlyRecord(const std::string& path) override { window_->StartOnlyRecord(path); }
    void StopOnlyRecord() override { window_->StopOnlyRecord(); }
    int GetRecTotalTime() override { return static_cast<int>(window_->GetRecTotalTime()); }

  private:
    std::unique_ptr<zorcard::CZORCardControlCtrl> window_;
};

}  // namespace client
