/*
 * Builds a channel's hidden player control: Make loads the library before it sets the notify
 * window and hides the control, and returns null when loading fails, so callers must check the
 * result.
 */
#include "server/app/PlayerStreamControl.h"

namespace server {

CPlayerStreamControl::CPlayerStreamControl(std::unique_ptr<player::CVidrelcontrolctrl1> player)
    : player_(std::move(player)) {}

std::unique_ptr<IStreamControl> CPlayerStreamControl::Make(platform::WindowId notify, const std::string& library) {
    auto player = std::make_unique<player::CVidrelcontrolctrl1>();
    if (player->Create(library) != player::CVidrelcontrolctrl1::CreateStatus::Ok) return nullptr;
    player->SetNotifyWindow(notify);
    player->hide();
    return std::unique_ptr<IStreamControl>(new CPlayerStreamControl(std::move(player)));
}

}  // namespace server
