#pragma once
// The five controls of a live window as the program makes them: the player
// control and the IP-camera library window (both report to the video area),
// the Trunix control, and stand-ins for the capture-card and DVR windows
// until their libraries have adapters. A Trunix library that is missing
// leaves an inert window in its place; a missing player control is the
// caller's to report.

#include <QWidget>
#include <string>

#include "client/LiveControls.h"
#include "platform/Message.h"

namespace client {

// A device window that shows and plays nothing.
class CNoDeviceWindow final : public IDeviceWindow {
  public:
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 0; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
    bool Running() override { return false; }
};

class CLiveControlFactory final : public ILiveControlFactory {
  public:
    // Libraries by absolute path; empty: beside the program.
    CLiveControlFactory(QWidget* parent, platform::WindowId notifyWindow, std::string playerLibrary = {},
                        std::string trunixLibrary = {});
    LiveControls Create(int firstId) override;

  private:
    QWidget* parent_;
    platform::WindowId notify_;
    std::string playerLibrary_;
    std::string trunixLibrary_;
};

// The library file beside the running program.
std::string LibraryBesideProgram(const std::string& fileName);

}  // namespace client
