/*
 * Shows a camera's type and firmware from the channel's cached status, next to the player
 * control's version and path, which the constructor fills once from the server settings. Show
 * reads the cache and queues a ReadStatus command when the status isn't valid; OnRefresh marks it
 * invalid first.
 */
#include "server/ui/settings/StatusInfoDlg.h"

#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QLineEdit>

namespace server {

CStatusInfoDlg::CStatusInfoDlg(CameraSheetContext& context, QWidget* parent)
    : CSettingsPage(context, "status", parent) {
    PageLayout layout(this, *this, 1701, 177);
    for (const auto& [label, text, id] : {std::tuple{1702, 178, kIdCameraType}, std::tuple{1704, 179, kIdFirmware},
                                          std::tuple{1706, 180, kIdControlVersion}, std::tuple{1708, 181, kIdControlPath}}) {
        layout.Row(label, text, Bind(id, ReadOnlyEdit(this)));
    }
    if (context_.settings) {
        SetText(ControlAs<QLineEdit>(kIdControlVersion), context_.settings->playerControlVersion);
        SetText(ControlAs<QLineEdit>(kIdControlPath), context_.settings->playerControlFileName);
    }
}

void CStatusInfoDlg::Show() {
    auto* type = ControlAs<QLineEdit>(kIdCameraType);
    auto* firmware = ControlAs<QLineEdit>(kIdFirmware);
    // Clearing first keeps texts from an earlier showing from standing in the fields while the
    // status is still being read.
    type->clear();
    firmware->clear();
    const ChannelSettingsCache cache = Cache();
    if (cache.status.valid) {
        SetText(type, cache.status.cameraType);
        SetText(firmware, cache.status.version);
    } else {
        Queue(Channel(), ChannelCommand::ReadStatus);
    }
}

void CStatusInfoDlg::OnRefresh(int cameraIndex) {
    // Must precede the base call, so that a Show that follows finds no valid status and queues a
    // new read.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.status.valid = false; });
    CSettingsPage::OnRefresh(cameraIndex);
}

}  // namespace server
