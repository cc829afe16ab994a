#pragma once
// Audio and video page of a console camera. Its frame-rate list depends on
// the camera's type text (PAL or NTSC/CMOS), so the page shows its values
// only when both the AV settings and the version info are current; it reads
// the version info at most once per page message, and shows the values with
// an unfilled rate list when that read brought nothing.

#include "server/ui/settings/SettingsPage.h"

namespace server {

class CAVSettingDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 403,
        kIdResolution = 1340,
        kIdBitRate = 1803,
        kIdFrameRate = 1805,
        kIdCompression = 1807,
        kIdPIRatio = 1809,
        kIdCameraAudio = 1811,
        kIdPcAudio = 1812,
    };
    CAVSettingDlg(CameraSheetContext& context, QWidget* parent);
    void OnShowPage(int cameraIndex) override;
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;

protected:
    void Show() override;

private:
    bool statusAsked_ = false;  // ReadStatus queued since the last page message
};

}  // namespace server
