/*
 * Edits the address, DNS and port settings of one console camera. Show copies a valid cache entry
 * into the form and sets which fields are enabled; without one it queues a read and changes
 * nothing. The click handlers keep the two radio choices consistent while the user edits, since a
 * fixed address rules out DNS from DHCP. OnApply warns, checks the addresses that will be used,
 * stores the form in the cache as not valid and queues the command.
 */
#include "server/ui/settings/NetworkDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QSpinBox>

namespace server {

CNetworkDlg::CNetworkDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "network", parent) {
    PageLayout layout(this, *this, 2001, 191);
    auto* dhcp = Bind(kIdDhcp, new QRadioButton(LangText(192), this));
    auto* fixed = Bind(kIdFixed, new QRadioButton(LangText(193), this));
    // The four radio buttons share a parent, and Qt would treat them as one exclusive set. Two
    // button groups let the address choice and the DNS choice each keep its own checked button.
    auto* addressGroup = new QButtonGroup(this);
    addressGroup->addButton(dhcp);
    addressGroup->addButton(fixed);
    layout.Wide(dhcp);
    layout.Wide(fixed);
    layout.Row(2004, 194, Bind(kIdAddress, new QLineEdit(this)));
    layout.Row(2006, 195, Bind(kIdNetmask, new QLineEdit(this)));
    layout.Row(2008, 196, Bind(kIdGateway, new QLineEdit(this)));
    auto* dnsDhcp = Bind(kIdDnsFromDhcp, new QRadioButton(LangText(197), this));
    auto* dnsFixed = Bind(kIdFixedDns, new QRadioButton(LangText(198), this));
    auto* dnsGroup = new QButtonGroup(this);
    dnsGroup->addButton(dnsDhcp);
    dnsGroup->addButton(dnsFixed);
    layout.Wide(dnsDhcp);
    layout.Wide(dnsFixed);
    layout.Row(2011, 199, Bind(kIdDns0, new QLineEdit(this)));
    layout.Row(2013, 200, Bind(kIdDns1, new QLineEdit(this)));
    auto* port = Bind(kIdPort, new QSpinBox(this));
    port->setRange(1, 32767);
    layout.Row(2015, 201, port);
    for (int id : {kIdAddress, kIdNetmask, kIdGateway, kIdDns0, kIdDns1, kIdPort, kIdDhcp, kIdFixed, kIdDnsFromDhcp,
                   kIdFixedDns}) {
        NotifyOnChange(Control(id));
    }
    // Without DHCP there is no server to supply the DNS addresses, so the DNS choice is forced to
    // fixed and its alternative disabled. setChecked does not emit clicked, which is why EnableDns
    // is called here as well.
    connect(fixed, &QRadioButton::clicked, this, [this] {
        EnableAddresses(true);
        EnableDns(true);
        ControlAs<QRadioButton>(kIdFixedDns)->setChecked(true);
        Control(kIdDnsFromDhcp)->setEnabled(false);
    });
    // Makes DNS from DHCP available again but leaves the DNS choice as it stands, so fixed name
    // servers can be combined with a DHCP address.
    connect(dhcp, &QRadioButton::clicked, this, [this] {
        EnableAddresses(false);
        Control(kIdDnsFromDhcp)->setEnabled(true);
    });
    connect(dnsDhcp, &QRadioButton::clicked, this, [this] { EnableDns(false); });
    connect(dnsFixed, &QRadioButton::clicked, this, [this] { EnableDns(true); });
}

void CNetworkDlg::EnableAddresses(bool on) {
    for (int id : {kIdAddress, kIdNetmask, kIdGateway}) Control(id)->setEnabled(on);
}

void CNetworkDlg::EnableDns(bool on) {
    for (int id : {kIdDns0, kIdDns1}) Control(id)->setEnabled(on);
}

void CNetworkDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.network.valid) {
        Queue(Channel(), ChannelCommand::ReadNetwork);
        return;
    }
    const ConsoleNetworkSettings& n = cache.network;
    ControlAs<QRadioButton>(n.dhcpOn ? kIdDhcp : kIdFixed)->setChecked(true);
    ControlAs<QRadioButton>(n.dnsFromDhcp ? kIdDnsFromDhcp : kIdFixedDns)->setChecked(true);
    // Checking the buttons from code does not run the click handlers, so the enabled states are
    // derived again here. With dhcpOn 1 and dnsFromDhcp 0, the address fields are disabled and the
    // DNS fields enabled.
    EnableAddresses(!n.dhcpOn);
    Control(kIdDnsFromDhcp)->setEnabled(n.dhcpOn != 0);
    EnableDns(!n.dnsFromDhcp);
    SetText(ControlAs<QLineEdit>(kIdAddress), n.address);
    SetText(ControlAs<QLineEdit>(kIdNetmask), n.netmask);
    SetText(ControlAs<QLineEdit>(kIdGateway), n.gateway);
    SetText(ControlAs<QLineEdit>(kIdDns0), n.dnsServer0);
    SetText(ControlAs<QLineEdit>(kIdDns1), n.dnsServer1);
    ControlAs<QSpinBox>(kIdPort)->setValue(n.httpPort);
}

void CNetworkDlg::OnSelectCamera(int cameraIndex) {
    // Resets the form to neutral values before OnShowPage, because Show would leave the previous
    // camera's settings in place while its read is pending. Uncheck is needed since an exclusive
    // group does not let its checked button be cleared directly.
    for (int id : {kIdDhcp, kIdFixed, kIdDnsFromDhcp, kIdFixedDns}) {
        Uncheck(ControlAs<QRadioButton>(id));
    }
    for (int id : {kIdAddress, kIdNetmask, kIdGateway, kIdDns0, kIdDns1}) {
        SetText(ControlAs<QLineEdit>(id), "0.0.0.0");
        Control(id)->setEnabled(true);
    }
    Control(kIdDnsFromDhcp)->setEnabled(true);
    ControlAs<QSpinBox>(kIdPort)->setValue(1);
    OnShowPage(cameraIndex);
}

void CNetworkDlg::OnRefresh(int cameraIndex) {
    Edit(Channel(), [](ChannelSettingsCache& s) { s.network.valid = false; });
    OnShowPage(cameraIndex);
}

void CNetworkDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    const bool dhcp = ControlAs<QRadioButton>(kIdDhcp)->isChecked();
    const bool dnsFromDhcp = ControlAs<QRadioButton>(kIdDnsFromDhcp)->isChecked();
    const std::string address = Text(ControlAs<QLineEdit>(kIdAddress));
    const std::string netmask = Text(ControlAs<QLineEdit>(kIdNetmask));
    const std::string gateway = Text(ControlAs<QLineEdit>(kIdGateway));
    const std::string dns0 = Text(ControlAs<QLineEdit>(kIdDns0));
    const std::string dns1 = Text(ControlAs<QLineEdit>(kIdDns1));
    // The box offers just OK and its result is not used, so it informs the user but cannot cancel.
    // It appears before the checks, so a rejected address is reported after it.
    platform::ShowMessageBox(this, LoadLangString(kStringAddressChanged), LoadLangString(175),
                             platform::kMbOk | platform::kMbIconWarning);
    // The values the camera will use must be addresses: a stray word would
    // become another argument of its command line. The secondary name
    // server may stay empty.
    if (!dhcp && (!CheckAddress(LoadLangString(194), address) || !CheckAddress(LoadLangString(195), netmask) ||
                  !CheckAddress(LoadLangString(196), gateway))) {
        return;
    }
    // The name servers go unchecked only when both choices are DHCP. With a DHCP address and fixed
    // DNS, dns0 must pass, while an empty dns1 is accepted.
    if (!(dhcp && dnsFromDhcp) &&
        (!CheckAddress(LoadLangString(199), dns0) || (!dns1.empty() && !CheckAddress(LoadLangString(200), dns1)))) {
        return;
    }
    const int port = ControlAs<QSpinBox>(kIdPort)->value();
    // Writes to Channel() and not to ChosenChannels(), unlike the DDNS, FTP and PPPoE pages: one
    // fixed address cannot serve several cameras.
    Edit(Channel(), [&](ChannelSettingsCache& s) {
        s.network.dhcpOn = dhcp ? 1 : 0;
        s.network.dnsFromDhcp = dnsFromDhcp ? 1 : 0;
        s.network.address = address;
        s.network.netmask = netmask;
        s.network.gateway = gateway;
        s.network.dnsServer0 = dns0;
        s.network.dnsServer1 = dns1;
        s.network.httpPort = port;
        // Clearing the mark makes the next Show read the settings back instead of trusting what
        // was typed.
        s.network.valid = false;
    });
    Queue(Channel(), ChannelCommand::ApplyNetwork);
}

}  // namespace server
