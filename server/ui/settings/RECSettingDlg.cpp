/*
 * Shows and saves a channel's record type, hourly schedule and record duration. Values come from
 * the channel's settings cache; when the cached record is not current, a read command is queued
 * and the reply runs the fill again. Apply builds one record from the controls and puts it in the
 * cache of every chosen channel, then either queues a save command or writes to the database,
 * depending on the camera type. The schedule bar can be edited with type item 2 and is locked for
 * items 0 and 1, so whatever moves the type must also set the lock.
 */
#include "server/ui/settings/RECSettingDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/DataManager.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/ScheduleBar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace server {

namespace {

// Channels whose command thread runs no loop never save a queued value.
bool SavesThroughCommands(std::int32_t type) { return type == 0 || type == 1 || type == 2 || type == 4 || type == 6; }

}  // namespace

CRECSettingDlg::CRECSettingDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "record", parent) {
    Bind(kIdTypeLabel, new QLabel(LangText(231), this));
    auto* type = Bind(kIdType, new QComboBox(this));
    for (int text : {234, 235, 236}) type->addItem(LangText(text));
    type->setCurrentIndex(0);
    Bind(kIdScheduleGroup, new QGroupBox(LangText(229), this));
    auto* durationGroup = Bind(kIdDurationGroup, new QGroupBox(LangText(230), this));
    // The bar posts its change messages to the same window as the channel replies; the base class
    // passes anything that is not a channel reply on to OnWindowMessage().
    schedule_ = Bind(kIdSchedule, new CScheduleBar(ReplyWindow(), this));
    schedule_->Lock();
    Bind(kIdDurationLabel, new QLabel(LangText(232), durationGroup))->setGeometry(10, 25, 220, 20);
    auto* duration = Bind(kIdDuration, new QSpinBox(durationGroup));
    duration->setRange(0, std::numeric_limits<int>::max());
    duration->setValue(60);
    duration->setGeometry(235, 23, 90, 24);
    Bind(kIdSecond, new QLabel(LangText(233), durationGroup))->setGeometry(330, 25, 60, 20);
    LayOut();
    connect(type, QOverload<int>::of(&QComboBox::activated), this, [this](int item) { OnTypeChosen(item); });
    // Connected after setValue(60): valueChanged also fires for values set by code, and with
    // showing_ still false here that start value would count as a user edit.
    NotifyOnChange(duration);
}

void CRECSettingDlg::LayOut() {
    // The given sizes, widened where this system's font needs more room.
    const int labelWidth = std::max(70, Control(kIdTypeLabel)->sizeHint().width());
    Control(kIdTypeLabel)->setGeometry(5, 5, labelWidth, 20);
    Control(kIdType)->setGeometry(10 + labelWidth, 5, std::max(135, Control(kIdType)->sizeHint().width()), 22);
    Control(kIdScheduleGroup)->setGeometry(5, 30, 400, 100);
    Control(kIdDurationGroup)->setGeometry(5, 135, 400, 180);
    schedule_->setGeometry(10, 45, 385, 80);
    schedule_->raise();  // drawn over the group box around it
    setMinimumSize(410, 320);
    update();
}

std::array<std::int32_t, 24> CRECSettingDlg::ScheduleValues() const { return schedule_->GetValues(); }

void CRECSettingDlg::SetScheduleValues(const std::array<std::int32_t, 24>& hours) {
    // Writes straight into the bar's own array, so Refresh() has to follow for the bar to take
    // notice of the new hours.
    schedule_->GetValues() = hours;
    schedule_->Refresh();
}

bool CRECSettingDlg::ScheduleLocked() const { return schedule_->Locked(); }

void CRECSettingDlg::Lock(bool locked) {
    if (locked) {
        schedule_->Lock();
    } else {
        schedule_->Unlock();
    }
}

void CRECSettingDlg::OnTypeChosen(int item) {
    // Item 2 unlocks the schedule; items 0 and 1 lock it but leave its hours as they are.
    Lock(item != 2);
    Edited(Control(kIdType));
}

void CRECSettingDlg::OnWindowMessage(const platform::Message& message) {
    if (message.number == CScheduleBar::kMsgScheduleChanged) Edited(schedule_);
}

// The type is put back by index because its three items never change. setCurrentIndex() does not
// fire activated, so the restore has to set the lock itself, or the bar would keep the lock Show()
// gave it from the cache.
std::function<void()> CRECSettingDlg::Keeper(QWidget* control) {
    if (control == Control(kIdType)) {
        const int item = ControlAs<QComboBox>(kIdType)->currentIndex();
        return [this, item] {
            ControlAs<QComboBox>(kIdType)->setCurrentIndex(item);
            Lock(item != 2);
        };
    }
    if (control == schedule_) {
        const std::array<std::int32_t, 24> hours = schedule_->GetValues();
        return [this, hours] { SetScheduleValues(hours); };
    }
    return CSettingsPage::Keeper(control);
}

void CRECSettingDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.record.valid) {
        Queue(Channel(), ChannelCommand::RefreshRecordSettings);
        return;
    }
    const ChannelRecordSettings& r = cache.record;
    auto* type = ControlAs<QComboBox>(kIdType);
    // With three items, a cached type of 3 or -1 gives index -1, a blank box.
    type->setCurrentIndex(r.recordType >= 0 && r.recordType < type->count() ? r.recordType : -1);
    Lock(r.recordType == 0 || r.recordType == 1);
    std::array<std::int32_t, 24> hours = schedule_->GetValues();
    ParseScheduleText(r.schedule, hours);
    SetScheduleValues(hours);
    ControlAs<QSpinBox>(kIdDuration)->setValue(r.durationSeconds);
}

void CRECSettingDlg::OnSelectCamera(int cameraIndex) {
    // Item 0 and a locked bar stand in until the new camera's values arrive; the hours and
    // duration of the previous camera stay visible until then.
    ControlAs<QComboBox>(kIdType)->setCurrentIndex(0);
    Lock(true);
    OnShowPage(cameraIndex);
}

void CRECSettingDlg::OnRefresh(int cameraIndex) {
    // Must come before OnShowPage(): Show() queues the read only when it finds the record not
    // valid.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.record.valid = false; });
    OnShowPage(cameraIndex);
}

void CRECSettingDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    ChannelRecordSettings r;
    r.recordType = ControlAs<QComboBox>(kIdType)->currentIndex();
    r.schedule = FormatScheduleText(schedule_->GetValues());
    r.durationSeconds = ControlAs<QSpinBox>(kIdDuration)->value();
    r.valid = true;
    for (CCameraChannel* channel : ChosenChannels()) {
        Edit(channel, [&](ChannelSettingsCache& s) { s.record = r; });
        // Types 0, 1, 2, 4 and 6 save through their command thread; type 3, for example, goes to
        // the store instead. The cache is updated first in both cases.
        if (SavesThroughCommands(channel->CameraType())) {
            Queue(channel, ChannelCommand::SaveRecordSettings);
        } else if (context_.store) {
            // Saving reconnects the channel with the stored values.
            context_.store->SetCameraRecordSettings(channel->Index(), r.recordType, r.schedule, r.durationSeconds);
        }
    }
}

}  // namespace server
