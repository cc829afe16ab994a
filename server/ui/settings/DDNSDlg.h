#pragma once
// DDNS page of a console camera: provider, account and status, and a
// button that asks the camera to update its name now.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CDDNSDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2200,
        kIdProvider = 2203,
        kIdHost = 2205,
        kIdUser = 2207,
        kIdPassword = 2209,
        kIdStatus = 2211,
        kIdUpdate = 2212,
    };
    CDDNSDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;
    void OnManualUpdate();

protected:
    void Show() override;

private:
    void EnableAccount(bool on);
};

}  // namespace server
