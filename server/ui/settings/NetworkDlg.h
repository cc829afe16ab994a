#pragma once
// Network page of a console camera: DHCP or fixed address, DNS from DHCP or
// fixed servers, HTTP port. Apply always warns first (the camera restarts or
// moves) and reaches this camera only.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CNetworkDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2000,
        kIdDhcp = 2002,
        kIdFixed = 2003,
        kIdAddress = 2005,
        kIdNetmask = 2007,
        kIdGateway = 2009,
        kIdDns0 = 2012,
        kIdDns1 = 2014,
        kIdPort = 2016,
        kIdDnsFromDhcp = 2017,
        kIdFixedDns = 2018,
    };
    static constexpr int kStringAddressChanged = 303;

    CNetworkDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;

private:
    void EnableAddresses(bool on);
    void EnableDns(bool on);
};

}  // namespace server
