#pragma once
// The IP-camera library window the live view uses for source kind 1, built
// on our player control: the camera's "http://host:port/nph-mjpeg.cgi?0"
// stream is played as the control's Motion JPEG source.

#include <memory>
#include <string>

#include "player/host/Vidrelcontrolctrl1.h"

namespace outside {

class CPelvaneCtrl {
  public:
    explicit CPelvaneCtrl(QWidget* parent);
    // False when the player control cannot be created.
    bool Create(const std::string& playerLibrary = {});

    // "http://..." becomes the control's Motion JPEG form; other texts pass.
    void SetSource(const std::string& source);
    void SetAccountsPassword(const std::string& user, const std::string& password);
    // The frame rate the caller gives is kept (the stream sets the pace).
    int Play(int frameRate);
    void Stop();
    int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name);
    void ShowOSD(int on, const std::string& text);
    int GetDecFps();
    int GetRcvBps();
    int RequestedFrameRate() const { return frameRate_; }
    player::CVidrelcontrolctrl1& Control() { return *control_; }

    static std::string ControlSource(const std::string& source);

  private:
    std::unique_ptr<player::CVidrelcontrolctrl1> control_;
    int frameRate_ = 0;
};

}  // namespace outside
