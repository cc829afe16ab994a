#pragma once
// Status page of a console camera: its type and firmware texts as the camera
// reports them, and the player control's version and path.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CStatusInfoDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int { kTemplate = 1700, kIdCameraType = 1703, kIdFirmware = 1705, kIdControlVersion = 1707, kIdControlPath = 1709 };
    CStatusInfoDlg(CameraSheetContext& context, QWidget* parent);
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
