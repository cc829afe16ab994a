/*
 * Edits a channel's PTZ settings, with the protocol and dome type held as positions in the PTZ
 * driver's lists. The constructor fills the lists; Show then selects the channel's cached values,
 * or queues a refresh if the cache is not valid. OnApply puts the form into the cache of each
 * chosen channel and saves it by one of two routes, depending on the camera type: a queued command
 * or a direct write to the store.
 */
#include "server/ui/settings/PtzSettingDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/DataManager.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QComboBox>
#include <QSpinBox>

#include <limits>

namespace server {

namespace {

// An item outside the list gives an empty selection: with 5 entries, item 7 or -1 selects nothing.
// This also covers lists left empty because no driver is loaded.
void Select(QComboBox* combo, int item) { combo->setCurrentIndex(item >= 0 && item < combo->count() ? item : -1); }

// Channels whose command thread runs no loop (capture cards, 16-channel
// DVRs, type 7) would never save a queued value: the page stores it.
bool SavesThroughCommands(std::int32_t type) { return type == 0 || type == 1 || type == 2 || type == 4 || type == 6; }

}  // namespace

CPtzSettingDlg::CPtzSettingDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "ptz", parent) {
    PageLayout layout(this, *this, 1118, 256);
    auto* protocol = Bind(kIdProtocol, new QComboBox(this));
    auto* baud = Bind(kIdBaudRate, new QComboBox(this));
    auto* address = Bind(kIdAddress, new QSpinBox(this));
    // A spin box defaults to 0..99 and clamps what it is given; the full int range lets a stored
    // address pass through unchanged.
    address->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    auto* type = Bind(kIdDomeType, new QComboBox(this));
    layout.Row(2702, 257, protocol);
    layout.Row(2704, 258, baud);
    layout.Row(2706, 259, address);
    layout.Row(1395, 260, type);
    layout.Row(2717, 261, RadioPair(this, *this, kIdUp, kIdDown, 262, 263));
    for (const int rate : kBaudRates) baud->addItem(QString::number(rate));
    const PtzDriver* driver = context_.settings ? &context_.settings->ptzDriver : nullptr;
    if (driver && driver->IsLoaded()) {
        for (const std::string& name : driver->Protocols()) protocol->addItem(QString::fromStdString(name));
        for (const std::string& name : driver->DomeTypes()) type->addItem(QString::fromStdString(name));
        // The driver's own selection is a starting value, replaced when Show finds valid settings
        // for the channel.
        if (protocol->count() > 0) Select(protocol, driver->selectedProtocol);
        if (type->count() > 0) Select(type, driver->selectedDomeType);
    }
    for (int id : {kIdProtocol, kIdBaudRate, kIdAddress, kIdDomeType, kIdUp, kIdDown}) NotifyOnChange(Control(id));
}

void CPtzSettingDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.ptz.valid) {
        Queue(Channel(), ChannelCommand::RefreshPTZSettings);
        return;
    }
    const ChannelPtzSettings& p = cache.ptz;
    Select(ControlAs<QComboBox>(kIdProtocol), p.protocol);
    // The cache holds the rate itself, not its list position, so it is converted here and back
    // again in OnApply.
    Select(ControlAs<QComboBox>(kIdBaudRate), BaudRateItem(p.baudRate));
    Select(ControlAs<QComboBox>(kIdDomeType), p.domeType);
    // Direction 0 is up and any other value shows as down; OnApply writes 0 or 1.
    ControlAs<QRadioButton>(p.direction == 0 ? kIdUp : kIdDown)->setChecked(true);
    ControlAs<QSpinBox>(kIdAddress)->setValue(p.address);
}

void CPtzSettingDlg::OnRefresh(int cameraIndex) {
    Edit(Channel(), [](ChannelSettingsCache& s) { s.ptz.valid = false; });
    OnShowPage(cameraIndex);
}

void CPtzSettingDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    ChannelPtzSettings p;
    p.protocol = ControlAs<QComboBox>(kIdProtocol)->currentIndex();
    p.baudRate = ItemBaudRate(ControlAs<QComboBox>(kIdBaudRate)->currentIndex());
    p.address = ControlAs<QSpinBox>(kIdAddress)->value();
    p.direction = ControlAs<QRadioButton>(kIdUp)->isChecked() ? 0 : 1;
    p.domeType = ControlAs<QComboBox>(kIdDomeType)->currentIndex();
    // The form now holds the current values, so the next Show can draw them without a refresh.
    p.valid = true;
    for (CCameraChannel* channel : ChosenChannels()) {
        Edit(channel, [&](ChannelSettingsCache& s) { s.ptz = p; });
        if (SavesThroughCommands(channel->CameraType())) {
            // The cache has to be edited before this command is queued, as the command carries no
            // values itself.
            Queue(channel, ChannelCommand::SavePTZSettings);
        } else if (context_.store &&
                   context_.store->SetCameraPtz(channel->Index(), p.protocol, p.baudRate, p.address, p.domeType,
                                                p.direction)) {
            channel->SetPtzSettings(p);
        }
    }
}

}  // namespace server
