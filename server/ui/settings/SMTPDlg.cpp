/*
 * Shows and applies the mail settings of a console camera. Current values go from the channel's
 * cache into the controls; otherwise the text boxes are emptied and a read is queued, whose reply
 * fills the page. Apply collects all controls into one struct, checks the texts, and only then
 * writes the cache and queues the write for each chosen channel.
 */
#include "server/ui/settings/SMTPDlg.h"

#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

namespace server {

CSMTPDlg::CSMTPDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "smtp", parent) {
    PageLayout layout(this, *this, 2401, 222);
    layout.Row(2402, 223, Bind(kIdServer, new QLineEdit(this)));
    layout.Row(2404, 224, Bind(kIdSender, new QLineEdit(this)));
    layout.Row(2406, 225, Bind(kIdReceiver, new QLineEdit(this)));
    layout.Row(2408, 226, RadioPair(this, *this, kIdAuthorization, kIdNoAuthorization));
    layout.Row(2411, 227, Bind(kIdUser, new QLineEdit(this)));
    layout.Row(2413, 228, Bind(kIdPassword, PasswordEdit(this)));
    for (int id : {kIdServer, kIdSender, kIdReceiver, kIdAuthorization, kIdNoAuthorization, kIdUser, kIdPassword}) {
        NotifyOnChange(Control(id));
    }
}

void CSMTPDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.smtp.valid) {
        // clear() does not fire textEdited, so emptying the boxes is no user edit and the reply
        // may fill them. The radio buttons keep their state until then.
        for (int id : {kIdServer, kIdSender, kIdReceiver, kIdUser, kIdPassword}) ControlAs<QLineEdit>(id)->clear();
        Queue(Channel(), ChannelCommand::ReadSMTP);
        return;
    }
    const ConsoleSMTPSettings& m = cache.smtp;
    SetText(ControlAs<QLineEdit>(kIdServer), m.server);
    SetText(ControlAs<QLineEdit>(kIdSender), m.sender);
    SetText(ControlAs<QLineEdit>(kIdReceiver), m.receiver);
    ControlAs<QRadioButton>(m.authentication ? kIdAuthorization : kIdNoAuthorization)->setChecked(true);
    SetText(ControlAs<QLineEdit>(kIdUser), m.user);
    SetText(ControlAs<QLineEdit>(kIdPassword), m.password);
}

void CSMTPDlg::OnRefresh(int cameraIndex) {
    // Without clearing the flag, OnShowPage() would show the cached values again and read nothing.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.smtp.valid = false; });
    OnShowPage(cameraIndex);
}

void CSMTPDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    ConsoleSMTPSettings m;
    m.server = Text(ControlAs<QLineEdit>(kIdServer));
    m.sender = Text(ControlAs<QLineEdit>(kIdSender));
    m.receiver = Text(ControlAs<QLineEdit>(kIdReceiver));
    m.authentication = ControlAs<QRadioButton>(kIdAuthorization)->isChecked() ? 1 : 0;
    m.user = Text(ControlAs<QLineEdit>(kIdUser));
    m.password = Text(ControlAs<QLineEdit>(kIdPassword));
    m.valid = true;
    // Blank texts pass, longer ones than 31 bytes do not. Text() yields UTF-8, where an accented
    // letter takes two bytes, so the limit can be reached with fewer than 31 letters. The first
    // failing field shows its box and ends the chain, and nothing has been cached or queued by
    // then.
    if (!CheckText(LoadLangString(223), m.server, 31, true) || !CheckText(LoadLangString(224), m.sender, 31, true) ||
        !CheckText(LoadLangString(225), m.receiver, 31, true) || !CheckText(LoadLangString(227), m.user, 31, true) ||
        !CheckText(LoadLangString(228), m.password, 31, true)) {
        return;
    }
    // Asked after the checks, so the apply-to-all question appears for acceptable values only;
    // after a No the list is empty and the edits stay pending.
    for (CCameraChannel* channel : ChosenChannels()) {
        Edit(channel, [&](ChannelSettingsCache& s) { s.smtp = m; });
        Queue(channel, ChannelCommand::ApplySMTP);
    }
}

}  // namespace server
