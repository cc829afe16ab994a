#pragma once
// Network page of a StarDot camera: DHCP or fixed address, both name
// servers and the HTTP port, sent as one request. Apply warns first and
// reaches this camera only.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CStarDotNetworkDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2503,
        kIdDhcp = 2002,
        kIdFixed = 2003,
        kIdAddress = 2005,
        kIdNetmask = 2007,
        kIdGateway = 2009,
        kIdDns1 = 2012,
        kIdDns2 = 2014,
        kIdPort = 2016,
    };
    CStarDotNetworkDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;

private:
    void EnableAddresses(bool on);
};

}  // namespace server
