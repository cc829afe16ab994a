/*
 * Wraps the player control and lets the mouse choose which part of the picture it shows. An event
 * filter on the control's window reads clicks and drags according to tool_ and changes zoom_, then
 * ApplyZoom hands the resulting rectangle to the control. Measure runs before each change made by
 * the mouse, so that zoom_ works with the current picture and window sizes. The filter is
 * installed only when Create succeeds.
 */
#include "outside/pelvane/PelvaneCtrl.h"

#include <QEvent>
#include <QMouseEvent>

namespace outside {

// Watches the control's mouse for the current tool. The events go on to the
// control, so a click still selects the window.
class CPelvaneCtrl::MouseTool final : public QObject {
  public:
    explicit MouseTool(CPelvaneCtrl& owner) : owner_(owner) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // With no tool, or for other events, nothing is touched; this test also makes the cast to
        // QMouseEvent below valid.
        if (owner_.tool_ == Tool::None || (type != QEvent::MouseButtonPress &&
                                           type != QEvent::MouseButtonRelease && type != QEvent::MouseMove))
            return QObject::eventFilter(watched, event);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // A move event reports no button in button(), so the press is remembered here.
            pressed_ = true;
            pressAt_ = lastAt_ = at;
        } else if (type == QEvent::MouseMove && pressed_ && owner_.tool_ == Tool::Move) {
            owner_.Measure();
            // Moves by the step since the last event, not since the press: x going 100, 110, 115
            // gives 10, then 5.
            owner_.zoom_.MoveBy(at.x() - lastAt_.x(), at.y() - lastAt_.y());
            lastAt_ = at;
            owner_.ApplyZoom();
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && pressed_) {
            pressed_ = false;
            owner_.Measure();
            // Press and release points both go in, so a click arrives as two equal or near points
            // and a drag as two corners.
            if (owner_.tool_ == Tool::Zoom) owner_.zoom_.ZoomInTo(pressAt_.x(), pressAt_.y(), at.x(), at.y());
            if (owner_.tool_ == Tool::Reduce) owner_.zoom_.ZoomOutAt(at.x(), at.y());
            owner_.ApplyZoom();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    CPelvaneCtrl& owner_;
    bool pressed_ = false;
    QPoint pressAt_, lastAt_;
};

CPelvaneCtrl::CPelvaneCtrl(QWidget* parent)
    : control_(std::make_unique<player::CVidrelcontrolctrl1>(parent)),
      mouse_(std::make_unique<MouseTool>(*this)) {}

// Members are destroyed in reverse order of declaration, which would delete mouse_ before
// control_; the explicit reset turns that round.
CPelvaneCtrl::~CPelvaneCtrl() {
    // The control goes first: its window must not call the filter afterwards.
    control_.reset();
}

bool CPelvaneCtrl::Create(const std::string& playerLibrary) {
    if (control_->Create(playerLibrary) != player::CVidrelcontrolctrl1::CreateStatus::Ok) return false;
    if (QWidget* window = control_->ControlWidget()) window->installEventFilter(mouse_.get());
    return true;
}

void CPelvaneCtrl::SetTool(Tool tool) {
    tool_ = tool;
    if (QWidget* window = control_->ControlWidget()) {
        if (tool == Tool::None)
            window->unsetCursor();
        else
            window->setCursor(tool == Tool::Move ? Qt::OpenHandCursor : Qt::CrossCursor);
    }
}

void CPelvaneCtrl::Measure() {
    zoom_.SetPictureSize(control_->GetWidthBS(), control_->GetHeightBS());
    if (const QWidget* window = control_->ControlWidget())
        zoom_.SetWindowSize(window->width(), window->height());
}

void CPelvaneCtrl::ApplyZoom() {
    const auto rect = zoom_.ControlRect();
    control_->MoveRectFrontPlay(rect.left, rect.top, rect.right, rect.bottom);
    // Schedules a repaint through Qt rather than painting at once.
    if (QWidget* window = control_->ControlWidget()) window->update();
}

void CPelvaneCtrl::SetZoomOperate() {
    SetTool(Tool::Zoom);
}
void CPelvaneCtrl::SetReduceOperate() {
    SetTool(Tool::Reduce);
}
void CPelvaneCtrl::SetMoveOperate() {
    SetTool(Tool::Move);
}

void CPelvaneCtrl::SetRestoreOperate() {
    zoom_.Reset();
    ApplyZoom();
}

void CPelvaneCtrl::RestoreDispWindow() {
    SetTool(Tool::None);
    zoom_.Reset();
    ApplyZoom();
}

std::string CPelvaneCtrl::ControlSource(const std::string& source) {
    static const std::string kHttp = "http://";
    // Only the prefix is exchanged; host, port and path stay. The test is case-sensitive and
    // includes the colon, so https and HTTP sources pass unchanged.
    if (source.compare(0, kHttp.size(), kHttp) == 0) return "mjpg://" + source.substr(kHttp.size());
    return source;
}

void CPelvaneCtrl::SetSource(const std::string& source) {
    control_->SetSource(ControlSource(source));
}

void CPelvaneCtrl::SetAccountsPassword(const std::string& user, const std::string& password) {
    control_->SetAccountsPassword(user, password);
}

int CPelvaneCtrl::Play(int frameRate) {
    // Kept for RequestedFrameRate; the control's Play is given no rate.
    frameRate_ = frameRate;
    return control_->Play();
}

void CPelvaneCtrl::Stop() {
    control_->Stop();
}

int CPelvaneCtrl::SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) {
    return control_->SnapShot(jpeg, timeLabel, colour, name);
}

void CPelvaneCtrl::ShowOSD(int on, const std::string& text) {
    control_->ShowOSD(on, 10, 10, 255, 7, text);
}

int CPelvaneCtrl::GetDecFps() {
    return control_->GetFrameRate();
}

int CPelvaneCtrl::GetRcvBps() {
    return control_->GetBitRate();
}

}  // namespace outside
