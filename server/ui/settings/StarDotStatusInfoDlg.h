#pragma once
// Status page of a StarDot camera: its type and firmware texts.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CStarDotStatusInfoDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int { kTemplate = 2502, kIdCameraType = 1703, kIdFirmware = 1705 };
    CStarDotStatusInfoDlg(CameraSheetContext& context, QWidget* parent);
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
