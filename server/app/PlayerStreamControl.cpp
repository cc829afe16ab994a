#include "server/app/PlayerStreamControl.h"

namespace server {

CPlayerStreamControl::CPlayerStreamControl(std::unique_ptr<player::CVidrelcontrolctrl1> player)
    : player_(std::move(player)) {}

std::unique_ptr<IStreamControl> CPlayerStreamControl::Make(platform::WindowId notify) {
    auto player = std::make_unique<player::CVidrelcontrolctrl1>();
    if (player->Create() != player::CVidrelcontrolctrl1::CreateStatus::Ok) return nullptr;
    player->SetNotifyWindow(notify);
    player->hide();
    return std::unique_ptr<IStreamControl>(new CPlayerStreamControl(std::move(player)));
}

std::int32_t CPlayerStreamControl::Record2(std::int32_t start, const std::string& path) {
    if (start && recording_) {
        // This control takes no new file while it records: the old file is
        // closed first (the hand-over at a key frame needs the control's
        // support).
        player_->Record2(0, {}, 0, 0);
    }
    const std::int32_t result = player_->Record2(start, start ? path : std::string(), 0, 0);
    recording_ = start && result == 1;
    return result;
}

}  // namespace server
