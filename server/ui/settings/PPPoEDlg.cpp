/*
 * Shows a camera's PPPoE settings and connection state, and applies the switch, notification and
 * account to the chosen channels. Show fills the form from a valid cache entry or queues a read.
 * The address, route, DNS and state fields are read-only and flow one way, from the cache to the
 * form. OnApply and OnRefresh mark the entry not valid, so that a later Show fetches the settings
 * and the state again.
 */
#include "server/ui/settings/PPPoEDlg.h"

#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QButtonGroup>
#include <QLabel>
#include <QHBoxLayout>
#include <QRadioButton>

namespace server {

CPPPoEDlg::CPPPoEDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "pppoe", parent) {
    PageLayout layout(this, *this, 2101, 202);
    layout.Row(2102, 203, RadioPair(this, *this, kIdEnable, kIdDisable));
    layout.Row(2105, 204, Bind(kIdUser, new QLineEdit(this)));
    layout.Row(2107, 205, Bind(kIdPassword, PasswordEdit(this)));
    layout.Row(2109, 206, RadioPair(this, *this, kIdNotify, kIdNoNotify));
    layout.Wide(Bind(2112, new QLabel(LangText(207), this)));
    layout.Row(2113, 208, Bind(kIdAddress, ReadOnlyEdit(this)));
    layout.Row(2115, 209, Bind(kIdRoute, ReadOnlyEdit(this)));
    layout.Row(2117, 210, Bind(kIdDns0, ReadOnlyEdit(this)));
    layout.Row(2119, 211, Bind(kIdDns1, ReadOnlyEdit(this)));
    layout.Row(2121, 212, Bind(kIdState, ReadOnlyEdit(this)));
    // The read-only fields are left out, as the user cannot edit them.
    for (int id : {kIdEnable, kIdDisable, kIdNotify, kIdNoNotify, kIdUser, kIdPassword}) NotifyOnChange(Control(id));
}

void CPPPoEDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.pppoe.valid) {
        Queue(Channel(), ChannelCommand::ReadPPPoE);
        return;
    }
    const ConsolePPPoESettings& p = cache.pppoe;
    ControlAs<QRadioButton>(p.enabled ? kIdEnable : kIdDisable)->setChecked(true);
    ControlAs<QRadioButton>(p.notifyOnChange ? kIdNotify : kIdNoNotify)->setChecked(true);
    SetText(ControlAs<QLineEdit>(kIdUser), p.user);
    SetText(ControlAs<QLineEdit>(kIdPassword), p.password);
    // The addresses belong to a live connection.
    const bool connected = p.state.find("Connected") != std::string::npos;
    SetText(ControlAs<QLineEdit>(kIdAddress), connected ? p.address : std::string());
    SetText(ControlAs<QLineEdit>(kIdRoute), connected ? p.gateway : std::string());
    SetText(ControlAs<QLineEdit>(kIdDns0), connected ? p.dnsServer0 : std::string());
    SetText(ControlAs<QLineEdit>(kIdDns1), connected ? p.dnsServer1 : std::string());
    SetText(ControlAs<QLineEdit>(kIdState), p.state);
}

void CPPPoEDlg::OnSelectCamera(int cameraIndex) {
    // Both radio pairs are left with nothing checked and the texts emptied, so the previous
    // camera's settings do not show while a read for the new one is pending.
    for (int id : {kIdEnable, kIdDisable, kIdNotify, kIdNoNotify}) Uncheck(ControlAs<QRadioButton>(id));
    for (int id : {kIdUser, kIdPassword, kIdAddress, kIdRoute, kIdDns0, kIdDns1, kIdState}) {
        ControlAs<QLineEdit>(id)->clear();
    }
    OnShowPage(cameraIndex);
}

void CPPPoEDlg::OnRefresh(int cameraIndex) {
    Edit(Channel(), [](ChannelSettingsCache& s) { s.pppoe.valid = false; });
    OnShowPage(cameraIndex);
}

void CPPPoEDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    const std::string user = Text(ControlAs<QLineEdit>(kIdUser));
    const std::string password = Text(ControlAs<QLineEdit>(kIdPassword));
    // The account is checked even when PPPoE is being switched off. Returning here leaves the
    // caches untouched and queues nothing.
    if (!CheckText(LoadLangString(204), user, 31, true) || !CheckText(LoadLangString(205), password, 31, true)) return;
    const int enabled = ControlAs<QRadioButton>(kIdEnable)->isChecked() ? 1 : 0;
    const int notify = ControlAs<QRadioButton>(kIdNotify)->isChecked() ? 1 : 0;
    for (CCameraChannel* channel : ChosenChannels()) {
        // Just the editable members are written; the cached addresses and state keep their old
        // values, and clearing valid stops Show from drawing them before a new read.
        Edit(channel, [&](ChannelSettingsCache& s) {
            s.pppoe.enabled = enabled;
            s.pppoe.notifyOnChange = notify;
            s.pppoe.user = user;
            s.pppoe.password = password;
            s.pppoe.valid = false;
        });
        Queue(channel, ChannelCommand::ApplyPPPoE);
    }
}

}  // namespace server
