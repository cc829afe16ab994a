/*
 * Shows and applies a StarDot camera's network settings. The DHCP choice decides whether address,
 * netmask and gateway can be edited, and both the user's clicks and the loaded values set that
 * state. Apply collects the controls, shows a warning, checks the addresses and then hands the
 * whole set to the selected channel's cache and command queue. A failed check ends it before
 * either is touched.
 */
#include "server/ui/settings/StarDotNetworkDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QButtonGroup>
#include <QSpinBox>

namespace server {

CStarDotNetworkDlg::CStarDotNetworkDlg(CameraSheetContext& context, QWidget* parent)
    : CSettingsPage(context, "stardot network", parent) {
    PageLayout layout(this, *this, 2001, 191);
    auto* dhcp = Bind(kIdDhcp, new QRadioButton(LangText(192), this));
    auto* fixed = Bind(kIdFixed, new QRadioButton(LangText(193), this));
    auto* group = new QButtonGroup(this);
    group->addButton(dhcp);
    group->addButton(fixed);
    layout.Wide(dhcp);
    layout.Wide(fixed);
    layout.Row(2004, 194, Bind(kIdAddress, new QLineEdit(this)));
    layout.Row(2006, 195, Bind(kIdNetmask, new QLineEdit(this)));
    layout.Row(2008, 196, Bind(kIdGateway, new QLineEdit(this)));
    layout.Row(2011, 199, Bind(kIdDns1, new QLineEdit(this)));
    layout.Row(2013, 200, Bind(kIdDns2, new QLineEdit(this)));
    auto* port = Bind(kIdPort, new QSpinBox(this));
    // A spin box clamps what it is given, so a cached port of 0 would show as 1.
    port->setRange(1, 32767);
    layout.Row(2015, 201, port);
    for (int id : {kIdDhcp, kIdFixed, kIdAddress, kIdNetmask, kIdGateway, kIdDns1, kIdDns2, kIdPort}) {
        NotifyOnChange(Control(id));
    }
    // clicked fires for the user and not for setChecked(), which is why Show() sets the enabled
    // state itself.
    connect(fixed, &QRadioButton::clicked, this, [this] { EnableAddresses(true); });
    connect(dhcp, &QRadioButton::clicked, this, [this] { EnableAddresses(false); });
}

void CStarDotNetworkDlg::EnableAddresses(bool on) {
    // The name servers and the port are not in this list and stay editable with DHCP on.
    for (int id : {kIdAddress, kIdNetmask, kIdGateway}) Control(id)->setEnabled(on);
}

void CStarDotNetworkDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.starDotNetwork.valid) {
        Queue(Channel(), ChannelCommand::ReadNetwork);
        return;
    }
    const StarDotNetworkSettings& n = cache.starDotNetwork;
    ControlAs<QRadioButton>(n.dhcpOn ? kIdDhcp : kIdFixed)->setChecked(true);
    EnableAddresses(!n.dhcpOn);
    SetText(ControlAs<QLineEdit>(kIdAddress), n.address);
    SetText(ControlAs<QLineEdit>(kIdNetmask), n.netmask);
    SetText(ControlAs<QLineEdit>(kIdGateway), n.gateway);
    SetText(ControlAs<QLineEdit>(kIdDns1), n.nameServer1);
    SetText(ControlAs<QLineEdit>(kIdDns2), n.nameServer2);
    ControlAs<QSpinBox>(kIdPort)->setValue(n.httpPort);
}

// Neutral values replace the previous camera's while a read is pending, with neither mode checked
// and all address boxes enabled. OnShowPage() has to come last: setting the port can fire
// valueChanged and list it as edited, and OnShowPage() clears that list, so the reply can fill the
// port.
void CStarDotNetworkDlg::OnSelectCamera(int cameraIndex) {
    Uncheck(ControlAs<QRadioButton>(kIdDhcp));
    Uncheck(ControlAs<QRadioButton>(kIdFixed));
    for (int id : {kIdAddress, kIdNetmask, kIdGateway, kIdDns1, kIdDns2}) {
        SetText(ControlAs<QLineEdit>(id), "0.0.0.0");
        Control(id)->setEnabled(true);
    }
    ControlAs<QSpinBox>(kIdPort)->setValue(1);
    OnShowPage(cameraIndex);
}

void CStarDotNetworkDlg::OnRefresh(int cameraIndex) {
    // Makes Show() queue a read; the old values stay in the controls until the reply.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.starDotNetwork.valid = false; });
    OnShowPage(cameraIndex);
}

void CStarDotNetworkDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    StarDotNetworkSettings n;
    n.dhcpOn = ControlAs<QRadioButton>(kIdDhcp)->isChecked() ? 1 : 0;
    n.address = Text(ControlAs<QLineEdit>(kIdAddress));
    n.netmask = Text(ControlAs<QLineEdit>(kIdNetmask));
    n.gateway = Text(ControlAs<QLineEdit>(kIdGateway));
    n.nameServer1 = Text(ControlAs<QLineEdit>(kIdDns1));
    n.nameServer2 = Text(ControlAs<QLineEdit>(kIdDns2));
    n.httpPort = ControlAs<QSpinBox>(kIdPort)->value();
    // The box has an OK button only, so it informs and does not offer a way to cancel.
    platform::ShowMessageBox(this, LoadLangString(303), LoadLangString(175), platform::kMbOk | platform::kMbIconWarning);
    // The camera takes the whole request at once: every address must be one
    // (the fixed ones may be left empty with DHCP on, an unused name server
    // always).
    const std::pair<int, const std::string*> fields[] = {
        {194, &n.address}, {195, &n.netmask}, {196, &n.gateway}, {199, &n.nameServer1}, {200, &n.nameServer2}};
    for (const auto& [text, value] : fields) {
        // Compares pointers, so it picks out the second name server's field and not an equal text.
        // With DHCP on any empty field is skipped; with it off an empty gateway goes to the check.
        // A field that is filled in gets checked in both modes.
        if (value->empty() && (n.dhcpOn || value == &n.nameServer2)) continue;
        if (!CheckAddress(LoadLangString(text), *value)) return;
    }
    Edit(Channel(), [&](ChannelSettingsCache& s) { s.starDotNetwork = n; });
    Queue(Channel(), ChannelCommand::ApplyNetwork);
}

}  // namespace server
