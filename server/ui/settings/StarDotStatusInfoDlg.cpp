/*
 * Shows a StarDot camera's type and firmware version in read-only boxes. Both come from the
 * channel's cache, or from a read command whose reply runs Show() again. Nothing here can be
 * edited, so no change signals are connected and Apply keeps the base behaviour, which writes
 * nothing.
 */
#include "server/ui/settings/StarDotStatusInfoDlg.h"

#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace server {

CStarDotStatusInfoDlg::CStarDotStatusInfoDlg(CameraSheetContext& context, QWidget* parent)
    : CSettingsPage(context, "stardot status", parent) {
    // The template's own captions: this page takes none from the string table.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = Bind(1701, new QGroupBox("Status Information", this));
    outer->addWidget(group);
    outer->addStretch(1);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    grid->addWidget(Bind(1702, new QLabel("Camera Type:", group)), 0, 0);
    grid->addWidget(Bind(kIdCameraType, ReadOnlyEdit(group)), 0, 1);
    grid->addWidget(Bind(1704, new QLabel("Firmware Version:", group)), 1, 0);
    grid->addWidget(Bind(kIdFirmware, ReadOnlyEdit(group)), 1, 1);
}

void CStarDotStatusInfoDlg::Show() {
    auto* type = ControlAs<QLineEdit>(kIdCameraType);
    auto* firmware = ControlAs<QLineEdit>(kIdFirmware);
    // Emptied before the cache is looked at, so another camera's values do not remain while a read
    // is pending.
    type->clear();
    firmware->clear();
    const ChannelSettingsCache cache = Cache();
    if (cache.starDotInfo.valid) {
        SetText(type, cache.starDotInfo.cameraType);
        SetText(firmware, cache.starDotInfo.version);
    } else {
        Queue(Channel(), ChannelCommand::ReadStatus);
    }
}

void CStarDotStatusInfoDlg::OnRefresh(int cameraIndex) {
    // Clearing the flag first is what turns the following OnShowPage() into a new read.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.starDotInfo.valid = false; });
    OnShowPage(cameraIndex);
}

}  // namespace server
