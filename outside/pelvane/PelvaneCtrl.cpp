#include "outside/pelvane/PelvaneCtrl.h"

namespace outside {

CPelvaneCtrl::CPelvaneCtrl(QWidget* parent)
    : control_(std::make_unique<player::CVidrelcontrolctrl1>(parent)) {}

bool CPelvaneCtrl::Create(const std::string& playerLibrary) {
    return control_->Create(playerLibrary) == player::CVidrelcontrolctrl1::CreateStatus::Ok;
}

std::string CPelvaneCtrl::ControlSource(const std::string& source) {
    static const std::string kHttp = "http://";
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
