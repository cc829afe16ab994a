/*
 * Turns plain member calls into numbered dispatch calls on a hosted control. The site exists from
 * construction, while Create loads the library and its class, so it has to succeed before Open,
 * Close or SetAudio can reach a control.
 */
#include "outside/trunix/Trunix1.h"

#include "outside/trunix/Trunix.h"

#include <filesystem>
#include <system_error>

namespace outside {

CTrunix1::CTrunix1(QWidget* parent) : site_(std::make_unique<player::CVidrelcontrolctrl1>(parent)) {}

bool CTrunix1::Create(const std::string& libraryPath) {
    std::string path = libraryPath;
    if (path.empty()) {
        std::error_code error;
        // The link names the running executable, so the library is looked for beside it whatever
        // the working directory is.
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return false;
        path = (program.parent_path() / "libTrunix.so").string();
    }
    return site_->Create(path, kTrunixClsid) == player::CVidrelcontrolctrl1::CreateStatus::Ok;
}

int CTrunix1::Open(const std::string& stream) {
    std::vector<player::Variant> args{player::Variant::Text(stream)};
    return site_->Invoke(1, player::InvokeKind::Get, args).value.AsI4();
}

int CTrunix1::Close(int how) {
    std::vector<player::Variant> args{player::Variant::I4(how)};
    return site_->Invoke(2, player::InvokeKind::Get, args).value.AsI4();
}

int CTrunix1::SetAudio(int on) {
    std::vector<player::Variant> args{player::Variant::I4(on)};
    // The outcome of the write is not passed on; the 0 returned is fixed.
    site_->Invoke(3, player::InvokeKind::Put, args);
    return 0;
}

void CTrunix1::Show(bool show) {
    site_->setVisible(show);
}

void CTrunix1::SetGeometry(int x, int y, int width, int height) {
    site_->setGeometry(x, y, width, height);
}

bool CTrunix1::IsShown() const {
    // isVisible would stay false until the parent window is on screen; isHidden reflects this
    // widget's own setting.
    return !site_->isHidden();
}

std::int64_t CTrunix1::Handle() const {
    return static_cast<std::int64_t>(site_->WindowId());
}

}  // namespace outside
