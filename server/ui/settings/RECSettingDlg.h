#pragma once
// Record page: record type, the 24-hour schedule and how long a motion or
// input record lasts. The values live in the server's database; saving them
// reconnects the channel so its record thread starts again with them.

#include "server/ui/settings/SettingsPage.h"

#include <array>

namespace server {

class CScheduleBar;

class CRECSettingDlg : public CSettingsPage {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2504,
        kIdTypeLabel = 1083,
        kIdType = 1084,
        kIdScheduleGroup = 1085,
        kIdSchedule = 1086,
        kIdDurationGroup = 1087,
        kIdDuration = 1091,
        kIdDurationLabel = 1092,
        kIdSecond = 1093,
    };
    CRECSettingDlg(CameraSheetContext& context, QWidget* parent);
    void OnSelectCamera(int cameraIndex) override;
    void OnApply(int cameraIndex) override;
    void OnRefresh(int cameraIndex) override;
    void OnWindowMessage(const platform::Message& message) override;

    // The schedule's 24 hour values (0..4) and its lock.
    std::array<std::int32_t, 24> ScheduleValues() const;
    void SetScheduleValues(const std::array<std::int32_t, 24>& hours);
    bool ScheduleLocked() const;

protected:
    void Show() override;
    std::function<void()> Keeper(QWidget* control) override;

private:
    void OnTypeChosen(int item);
    void Lock(bool locked);
    void LayOut();

    CScheduleBar* schedule_ = nullptr;
};

}  // namespace server
