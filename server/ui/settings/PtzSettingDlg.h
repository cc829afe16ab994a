#pragma once
// PTZ page: protocol and dome type from the PTZ driver's lists, baud rate,
// bus address and direction. The values live in the server's database; the
// clients drive the camera with them.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CPtzSettingDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2505,
        kIdProtocol = 2703,
        kIdBaudRate = 2705,
        kIdAddress = 2707,
        kIdDomeType = 1396,
        kIdUp = 2718,
        kIdDown = 2719,
    };
    CPtzSettingDlg(CameraSheetContext& context, QWidget* parent);
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
