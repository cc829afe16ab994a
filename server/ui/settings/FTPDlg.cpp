/*
 * Moves the FTP upload settings between the form and the channel's settings cache. Show fills the
 * form from a valid cache entry, or blanks it and queues a read. OnApply checks the texts, then
 * stores one finished struct in each chosen channel and queues the command that applies it.
 */
#include "server/ui/settings/FTPDlg.h"

#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QSpinBox>

namespace server {

CFTPDlg::CFTPDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "ftp", parent) {
    PageLayout layout(this, *this, 1104, 246);
    layout.Row(1110, 247, Bind(kIdServer, new QLineEdit(this)));
    layout.Row(1111, 227, Bind(kIdUser, new QLineEdit(this)));
    layout.Row(1112, 228, Bind(kIdPassword, PasswordEdit(this)));
    auto* port = Bind(kIdPort, new QSpinBox(this));
    port->setRange(1, 65535);
    port->setValue(21);
    layout.Row(1113, 111, port);
    layout.Row(1114, 136, Bind(kIdPath, new QLineEdit(this)));
    for (int id : {kIdServer, kIdUser, kIdPassword, kIdPort, kIdPath}) NotifyOnChange(Control(id));
}

void CFTPDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.ftp.valid) {
        // This page does not override OnSelectCamera, so the clearing happens here; otherwise
        // another camera's values would stay visible until the read is done.
        for (int id : {kIdServer, kIdUser, kIdPassword, kIdPath}) ControlAs<QLineEdit>(id)->clear();
        ControlAs<QSpinBox>(kIdPort)->setValue(21);
        Queue(Channel(), ChannelCommand::ReadFTP);
        return;
    }
    const ConsoleFTPSettings& f = cache.ftp;
    SetText(ControlAs<QLineEdit>(kIdServer), f.server);
    SetText(ControlAs<QLineEdit>(kIdUser), f.user);
    SetText(ControlAs<QLineEdit>(kIdPassword), f.password);
    ControlAs<QSpinBox>(kIdPort)->setValue(f.port);
    SetText(ControlAs<QLineEdit>(kIdPath), f.path);
}

void CFTPDlg::OnRefresh(int cameraIndex) {
    // With the mark cleared, Show queues a read instead of drawing the old values again.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.ftp.valid = false; });
    OnShowPage(cameraIndex);
}

void CFTPDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    ConsoleFTPSettings f;
    f.server = Text(ControlAs<QLineEdit>(kIdServer));
    f.user = Text(ControlAs<QLineEdit>(kIdUser));
    f.password = Text(ControlAs<QLineEdit>(kIdPassword));
    f.port = ControlAs<QSpinBox>(kIdPort)->value();
    f.path = Text(ControlAs<QLineEdit>(kIdPath));
    // Unlike the DDNS and PPPoE pages, the entry stays valid after Apply, so the next Show draws
    // these values without a new read.
    f.valid = true;
    // The checks come before the loop, so a rejected text leaves the cache of each chosen channel
    // as it was.
    if (!CheckText(LoadLangString(247), f.server, 259, true) || !CheckText(LoadLangString(227), f.user, 31, true) ||
        !CheckText(LoadLangString(228), f.password, 31, true) || !CheckText(LoadLangString(136), f.path, 259, true)) {
        return;
    }
    for (CCameraChannel* channel : ChosenChannels()) {
        Edit(channel, [&](ChannelSettingsCache& s) { s.ftp = f; });
        Queue(channel, ChannelCommand::ApplyFTP);
    }
}

}  // namespace server
