#pragma once
// FTP page of a console camera: server, account, port and path of the
// uploads. Like the mail page, Apply keeps the values current.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CFTPDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 177,
        kIdServer = 1105,
        kIdUser = 1106,
        kIdPassword = 1107,
        kIdPort = 1108,
        kIdPath = 1109,
    };
    CFTPDlg(CameraSheetContext& context, QWidget* parent);
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
