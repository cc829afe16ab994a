#pragma once
// PPPoE page of a console camera: switch, account, notification, and the
// connection's addresses, which mean something only while it is connected.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CPPPoEDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2100,
        kIdEnable = 2103,
        kIdDisable = 2104,
        kIdUser = 2106,
        kIdPassword = 2108,
        kIdNotify = 2110,
        kIdNoNotify = 2111,
        kIdAddress = 2114,
        kIdRoute = 2116,
        kIdDns0 = 2118,
        kIdDns1 = 2120,
        kIdState = 2122,
    };
    CPPPoEDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
