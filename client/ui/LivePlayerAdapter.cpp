/*
 * Creates the player control and hands it over only when its status is Ok; otherwise the control
 * is destroyed and null returned.
 */
#include "client/ui/LivePlayerAdapter.h"

namespace client {

std::unique_ptr<player::CVidrelcontrolctrl1> CreatePlayerControl(QWidget* parent,
                                                                 const std::string& libraryPath) {
    auto control = std::make_unique<player::CVidrelcontrolctrl1>(parent);
    if (control->Create(libraryPath) != player::CVidrelcontrolctrl1::CreateStatus::Ok) return nullptr;
    return control;
}

}  // namespace client
