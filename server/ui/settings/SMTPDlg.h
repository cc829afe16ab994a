#pragma once
// Mail page of a console camera. Apply keeps the values current, so the
// reply shows what was stored without reading the camera again; a write
// that failed clears the flag in the command thread instead.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CSMTPDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 411,
        kIdServer = 2403,
        kIdSender = 2405,
        kIdReceiver = 2407,
        kIdAuthorization = 2409,
        kIdNoAuthorization = 2410,
        kIdUser = 2412,
        kIdPassword = 2414,
    };
    CSMTPDlg(CameraSheetContext& context, QWidget* parent);
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
