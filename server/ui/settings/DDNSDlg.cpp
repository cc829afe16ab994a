/*
 * Fills a form from the channel's cached DDNS settings and sends the form back through queued
 * commands. Show draws from the cache while it is marked valid; otherwise it queues a read and
 * leaves the controls as they are. OnRefresh and OnApply both clear that mark, so a later Show
 * asks for the settings again. The provider's list position doubles as the stored slot, and slot 0
 * stands for no account.
 */
#include "server/ui/settings/DDNSDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QComboBox>
#include <QPushButton>

namespace server {

CDDNSDlg::CDDNSDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "ddns", parent) {
    PageLayout layout(this, *this, 220, 215);
    auto* provider = Bind(kIdProvider, new QComboBox(this));
    // Item order matters: Show and OnApply use the list position as the slot number, so the entry
    // without an account must stay first.
    for (const char* item : kDdnsProviderItems) provider->addItem(item);
    layout.Row(2202, 216, provider);
    layout.Row(2204, 217, Bind(kIdHost, new QLineEdit(this)));
    layout.Row(2206, 218, Bind(kIdUser, new QLineEdit(this)));
    layout.Row(2208, 219, Bind(kIdPassword, PasswordEdit(this)));
    layout.Row(2210, 220, Bind(kIdStatus, ReadOnlyEdit(this)));
    auto* update = Bind(kIdUpdate, new QPushButton(LangText(221), this));
    layout.Wide(update);
    for (int id : {kIdProvider, kIdHost, kIdUser, kIdPassword}) NotifyOnChange(Control(id));
    // A user's choice emits activated but setCurrentIndex does not, so Show and OnSelectCamera
    // switch the account fields themselves.
    connect(provider, QOverload<int>::of(&QComboBox::activated), this, [this](int item) { EnableAccount(item != 0); });
    connect(update, &QPushButton::clicked, this, [this] { OnManualUpdate(); });
}

void CDDNSDlg::EnableAccount(bool on) {
    for (int id : {kIdHost, kIdUser, kIdPassword}) Control(id)->setEnabled(on);
}

void CDDNSDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.ddns.valid) {
        Queue(Channel(), ChannelCommand::ReadDDNS);
        return;
    }
    const ConsoleDDNSSettings& d = cache.ddns;
    ControlAs<QComboBox>(kIdProvider)->setCurrentIndex(d.slot);
    const bool account = d.slot != 0;
    EnableAccount(account);
    SetText(ControlAs<QLineEdit>(kIdHost), account ? d.host : std::string());
    SetText(ControlAs<QLineEdit>(kIdUser), account ? d.user : std::string());
    SetText(ControlAs<QLineEdit>(kIdPassword), account ? d.password : std::string());
    SetText(ControlAs<QLineEdit>(kIdStatus), d.status);
}

void CDDNSDlg::OnSelectCamera(int cameraIndex) {
    // The previous camera's values are wiped here because Show leaves the controls untouched while
    // a read is pending.
    ControlAs<QComboBox>(kIdProvider)->setCurrentIndex(-1);
    EnableAccount(true);
    for (int id : {kIdHost, kIdUser, kIdPassword, kIdStatus}) ControlAs<QLineEdit>(id)->clear();
    OnShowPage(cameraIndex);
}

void CDDNSDlg::OnRefresh(int cameraIndex) {
    Edit(Channel(), [](ChannelSettingsCache& s) { s.ddns.valid = false; });
    OnShowPage(cameraIndex);
}

// Queues the bare command: edits in the form that were not applied do not go with it.
void CDDNSDlg::OnManualUpdate() { Queue(Channel(), ChannelCommand::UpdateDDNS); }

void CDDNSDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    // No selection is sent as disabled by the console client.
    const int slot = ControlAs<QComboBox>(kIdProvider)->currentIndex();
    const std::string host = Text(ControlAs<QLineEdit>(kIdHost));
    const std::string user = Text(ControlAs<QLineEdit>(kIdUser));
    const std::string password = Text(ControlAs<QLineEdit>(kIdPassword));
    // Slot 0 or -1 skips the text checks. A failed check returns before the loop, so no chosen
    // channel has been changed by then.
    if (slot > 0 && (!CheckText(LoadLangString(217), host, 259, true) || !CheckText(LoadLangString(218), user, 31, true) ||
                     !CheckText(LoadLangString(219), password, 31, true))) {
        return;
    }
    for (CCameraChannel* channel : ChosenChannels()) {
        Edit(channel, [&](ChannelSettingsCache& s) {
            s.ddns.slot = slot;
            s.ddns.host = host;
            s.ddns.user = user;
            s.ddns.password = password;
            s.ddns.valid = false;
        });
        Queue(channel, ChannelCommand::ApplyDDNS);
    }
}

}  // namespace server
