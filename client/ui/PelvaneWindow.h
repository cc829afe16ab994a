/*
 * Adapts the library's CPelvaneCtrl to the IPelvaneWindow interface, so that a channel can drive
 * it without knowing the library type. Visibility, handle and geometry go to the widget inside the
 * control, while playback, snapshot and file calls are forwarded to the control with their
 * arguments and results unchanged. PictureOperation alone translates, from command numbers to
 * separate library calls.
 */
#pragma once
// The IP-camera library window as a live channel's kind-1 control.

#include <memory>

#include "client/LiveControls.h"
#include "outside/pelvane/PelvaneCtrl.h"

namespace client {

class CPelvaneWindow final : public IPelvaneWindow {
  public:
    // Takes over ownership. The control must not be null, because the methods use it without a
    // check.
    explicit CPelvaneWindow(std::unique_ptr<outside::CPelvaneCtrl> control) : control_(std::move(control)) {}
    // Gives the library object itself; that object's own Control() is the widget used by Show,
    // Handle and SetGeometry.
    outside::CPelvaneCtrl& Control() { return *control_; }

    void Show(bool show) override { control_->Control().setVisible(show); }
    std::int64_t Handle() const override { return static_cast<std::int64_t>(control_->Control().WindowId()); }
    void SetSource(const std::string& source) override { control_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        control_->SetAccountsPassword(user, password);
    }
    int Play(int frameRate) override { return control_->Play(frameRate); }
    void Stop() override { control_->Stop(); }
    int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) override {
        return control_->SnapShot(jpeg, timeLabel, colour, name);
    }
    void ShowOSD(int on, const std::string& text) override { control_->ShowOSD(on, text); }
    int GetDecFps() override { return control_->GetDecFps(); }
    int GetRcvBps() override { return control_->GetRcvBps(); }
    bool IsRunning() override { return control_->IsRunning(); }
    void FilePause() override { control_->FilePause(); }
    void FileContinue() override { control_->FileContinue(); }
    void FileForward(int speed) override { control_->FileForward(speed); }
    void FileRewind(int speed) override { control_->FileRewind(speed); }
    void FileJump(int seconds) override { control_->FileJump(seconds); }
    int GetFileRecTime() override { return control_->GetFileRecTime(); }
    int GetFileStartTime() override { return control_->GetFileStartTime(); }
    int GetCurPlaybackTime() override { return control_->GetCurPlaybackTime(); }
    void SetGeometry(int x, int y, int width, int height) override {
        control_->Control().setGeometry(x, y, width, height);
    }
    // Commands 10001 to 10005 each select one library call, so 10003 ends in SetMoveOperate. Other
    // numbers are ignored without an error.
    void PictureOperation(int command) override {
        switch (command) {
            case 10001:
                control_->SetZoomOperate();
                break;
            case 10002:
                control_->SetReduceOperate();
                break;
            case 10003:
                control_->SetMoveOperate();
                break;
            case 10004:
                control_->SetRestoreOperate();
                break;
            case 10005:
                control_->RestoreDispWindow();
                break;
            default:
                break;
        }
    }

  private:
    std::unique_ptr<outside::CPelvaneCtrl> control_;
};

}  // namespace client
