#pragma once
// Image page of a StarDot camera: the resolution the camera is asked for
// and the frame rate the server records it at. Only a new frame rate counts
// as a change (it reconnects the stream).

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CStarDotAvSettingDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int { kTemplate = 2501, kIdResolution = 1340, kIdFrameRate = 1805 };
    CStarDotAvSettingDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;
};

}  // namespace server
