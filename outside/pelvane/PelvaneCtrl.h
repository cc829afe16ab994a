#pragma once
// The IP-camera library window the live view uses for source kind 1, built
// on our player control: the camera's "http://host:port/nph-mjpeg.cgi?0"
// stream is played as the control's Motion JPEG source.
//
// Its five picture operations give the mouse a tool over the picture: zoom
// (a click halves the shown part around the point, a drag shows the dragged
// rectangle), reduce (a click doubles it, up to the whole picture) and move
// (a drag moves the zoomed part); "original" shows the whole picture and
// keeps the tool, "restore" shows the whole picture and puts the tool away.
// The shown part goes to the control as its zoom rectangle.

#include <memory>
#include <string>

#include "outside/pelvane/PictureZoom.h"
#include "player/host/Vidrelcontrolctrl1.h"

namespace outside {

class CPelvaneCtrl {
  public:
    enum class Tool { None, Zoom, Reduce, Move };

    explicit CPelvaneCtrl(QWidget* parent);
    ~CPelvaneCtrl();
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
    // Record-file playback over the player control: running is its play
    // flag; times in seconds (the start since 1970, the rest from the start)
    // of the file playing.
    bool IsRunning() { return control_ && control_->GetIsPlaying() == 1; }
    void FilePause() { if (control_) control_->FilePause(); }
    void FileContinue() { if (control_) control_->FileContinue(); }
    int FileForward(int speed) { return control_ ? control_->FileForward(speed) : 0; }
    int FileRewind(int speed) { return control_ ? control_->FileRewind(speed) : 0; }
    void FileJump(int seconds) { if (control_) control_->FileJump(seconds); }
    int GetFileRecTime() { return control_ ? control_->GetFileRecTime("") : 0; }
    int GetFileStartTime() { return control_ ? static_cast<int>(control_->GetFileStartTime("")) : 0; }
    int GetCurPlaybackTime() { return control_ ? control_->GetCurPlaybackTime() : 0; }
    int RequestedFrameRate() const { return frameRate_; }
    player::CVidrelcontrolctrl1& Control() { return *control_; }

    void SetZoomOperate();
    void SetReduceOperate();
    void SetMoveOperate();
    void SetRestoreOperate();
    void RestoreDispWindow();
    Tool CurrentTool() const { return tool_; }
    // The shown part in picture pixels (the whole picture when not zoomed).
    CPictureZoom::Rect ShownPart() const { return zoom_.Shown(); }

    static std::string ControlSource(const std::string& source);

  private:
    class MouseTool;
    friend class MouseTool;
    void SetTool(Tool tool);
    // Takes the picture and window sizes as they are now.
    void Measure();
    void ApplyZoom();

    std::unique_ptr<player::CVidrelcontrolctrl1> control_;
    std::unique_ptr<MouseTool> mouse_;
    int frameRate_ = 0;
    Tool tool_ = Tool::None;
    CPictureZoom zoom_;
};

}  // namespace outside
