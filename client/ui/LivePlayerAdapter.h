/*
 * Lets the live channels drive the player control through the ILivePlayer interface, without
 * knowing the control's class. The adapter keeps no state beyond the control it owns: each call
 * goes straight through, with a cast where the types differ, and results come back unchanged or
 * cast. CreatePlayerControl makes the control first, and the adapter then takes it over, so a
 * failed creation has to be caught before an adapter is built.
 */
#pragma once
// The player control's host wrapper as a live channel's player (kinds 0 and
// 2): every call is the wrapper's typed member of the same name.

#include <memory>

#include "client/LiveControls.h"
#include "player/host/Vidrelcontrolctrl1.h"

namespace client {

// When adding a call, keep it a plain forward: play state, timing and retries belong to the
// control or the channel, not here.
class CLivePlayerAdapter final : public ILivePlayer {
  public:
    // The control must not be null, because no method checks it; callers test the result of
    // CreatePlayerControl first.
    explicit CLivePlayerAdapter(std::unique_ptr<player::CVidrelcontrolctrl1> control)
        : control_(std::move(control)) {}
    // Lends the control without giving up ownership, so the reference is good only as long as the
    // adapter lives.
    player::CVidrelcontrolctrl1& Control() { return *control_; }

    void Show(bool show) override { control_->setVisible(show); }
    // The window id widened to the interface's 64-bit handle, the form in which a channel is
    // looked up by its sender.
    std::int64_t Handle() const override { return static_cast<std::int64_t>(control_->WindowId()); }
    void SetSource(const std::string& source) override { control_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        control_->SetAccountsPassword(user, password);
    }
    int Play() override { return control_->Play(); }
    void Stop() override { control_->Stop(); }
    void SetStopState(int state) override { control_->SetStopState(state); }
    void ShowOcx(int show) override { control_->ShowOcx(show); }
    void ShowTime2(int on, int x, int y, std::uint32_t colour, int size) override {
        control_->ShowTime2(on, x, y, colour, size);
    }
    void ShowOSD(int on, int x, int y, std::uint32_t colour, int size, const std::string& text) override {
        control_->ShowOSD(on, x, y, colour, size, text);
    }
    // The interface passes the mode as a signed int while the control takes 32 unsigned bits, so a
    // negative mode would arrive as a large number.
    void ShowMDRegion(int mode) override { control_->ShowMDRegion(static_cast<std::uint32_t>(mode)); }
    void StartEventChannel() override { control_->StartEventChannel(); }
    void StopEventChannel() override { control_->StopEventChannel(); }
    int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) override {
        return control_->SnapShot(jpeg, timeLabel, colour, name);
    }
    void SetEnableRescaleColor(int on) override { control_->SetEnableRescaleColor(on); }
    void SetDisconnectionTimeOut(int ms) override { control_->SetDisconnectionTimeOut(ms); }
    void SetEnableAudio(int on) override { control_->SetEnableAudio(on); }
    int FrameRate() override { return control_->GetFrameRate(); }
    int BitRate() override { return control_->GetBitRate(); }
    void PtzControl(const std::string& text) override { control_->PtzControl(text); }
    // Coordinates are relative to the control's parent widget, as for any Qt child.
    void SetGeometry(int x, int y, int width, int height) override { control_->setGeometry(x, y, width, height); }
    int IsPlaying() override { return control_->GetIsPlaying(); }
    std::string OcxVer() override { return control_->GetOcxVer(); }
    std::string OcxFileName() override { return control_->GetOcxFileName(); }
    // Record-file playback.
    void SetPlaybackLoop(int on) override { control_->SetPlaybackLoop(on); }
    void FileForward(int speed) override { control_->FileForward(speed); }
    void FileRewind(int speed) override { control_->FileRewind(speed); }
    void FilePause() override { control_->FilePause(); }
    void FileContinue() override { control_->FileContinue(); }
    void FileJump(int seconds) override { control_->FileJump(seconds); }
    int GetFileRecTime(const std::string& name) override { return control_->GetFileRecTime(name); }
    // The interface returns the start time as an int, hence the cast from the control's own type.
    int GetFileStartTime(const std::string& name) override {
        return static_cast<int>(control_->GetFileStartTime(name));
    }
    int GetCurPlaybackTime() override { return control_->GetCurPlaybackTime(); }
    void SetRecFileTimeExt(int on) override { control_->SetRecFileTimeExt(on); }
    void SetSaveAvi(int on) override { control_->SetSaveAvi(on); }
    void StartOnlyRecord(const std::string& path) override { control_->StartOnlyRecord(path); }
    void StopOnlyRecord() override { control_->StopOnlyRecord(); }
    int GetRecTotalTime() override { return control_->GetRecTotalTime(); }
    void CtrlDevice(const std::string& command, const std::string& value) override {
        control_->CtrlDevice(command, value);
    }
    std::string GetDeviceRecordTypeList(int type, int from, int count) override {
        return control_->GetDeviceRecordTypeList(type, from, count);
    }
    int StartInterPhone(const std::string& peer) override { return control_->StartInterPhone(peer); }
    int StopInterPhone() override { return control_->StopInterPhone(); }

  private:
    // The control also has a Qt parent, which deletes its children. The adapter therefore has to
    // go first; deleting the control then removes it from the parent.
    std::unique_ptr<player::CVidrelcontrolctrl1> control_;
};

// Makes the player control as a child of parent; null when it cannot be
// created (no control library, no class).
std::unique_ptr<player::CVidrelcontrolctrl1> CreatePlayerControl(QWidget* parent,
                                                                 const std::string& libraryPath = {});

}  // namespace client
