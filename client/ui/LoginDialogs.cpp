/*
 * Runs two password dialogs around one LoginContext. The login dialog fills its fields from the
 * settings, writes the typed values into the LoginContext and hands that to the login callback.
 * The typed values reach the settings only when the callback returns true, though picking a list
 * row already replaces the current server or login there. The exit dialog asks no server: it
 * compares its fields with the LoginContext in memory. Both dialogs keep references to the
 * caller's objects, which must outlive them.
 */
#include "client/ui/LoginDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/ClientTexts.h"
#include "platform/FixedText.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

namespace {

QString Text(int id) {
    return QString::fromStdString(LoadLangString(id));
}

std::string Trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// A 50-byte field of the settings files holds 49 bytes and a zero.
std::string FieldText(const std::string& text) {
    return text.substr(0, platform::FixedText::CutLength(text, 49));
}

}  // namespace

CLoginDlg::CLoginDlg(CClientSettings& settings, LoginContext& login, LoginFunction loginCall, QWidget* parent)
    : QDialog(parent), settings_(settings), login_(login), loginCall_(std::move(loginCall)) {
    setWindowTitle(Text(1005));
    addressList = new QComboBox(this);
    addressList->setEditable(true);
    portEdit = new QLineEdit(this);
    userList = new QComboBox(this);
    userList->setEditable(true);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    rememberBox = new QCheckBox(Text(1082), this);
    autoLoginBox = new QCheckBox(Text(1081), this);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(Text(1079), this), addressList);
    form->addRow(new QLabel(Text(1080), this), portEdit);
    form->addRow(new QLabel(Text(1006), this), userList);
    form->addRow(new QLabel(Text(1007), this), passwordEdit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Text(1072), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Text(1073), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(rememberBox);
    layout->addWidget(autoLoginBox);
    layout->addWidget(buttons);

    // Rows are added in vector order, so a row number doubles as an index into settings_.servers,
    // and likewise into settings_.logins below. The chosen-handlers rely on this.
    for (const auto& server : settings_.servers) addressList->addItem(QString::fromStdString(server.address));
    addressList->setCurrentIndex(0);
    portEdit->setText(
        QString::number(settings_.servers.empty() ? 10001 : settings_.servers.front().commandPort));
    for (const auto& record : settings_.logins) userList->addItem(QString::fromStdString(record.user));
    userList->setCurrentIndex(0);
    const auto& current = settings_.currentLogin;
    // A stored password is shown only when the remember flag is exactly 1; any other value leaves
    // the field empty.
    passwordEdit->setText(current.rememberPassword == 1 ? QString::fromStdString(current.password)
                                                        : QString());
    rememberBox->setChecked(current.rememberPassword == 1);
    autoLoginBox->setChecked(current.autoLogin == 1);

    // The activated signal comes only from a choice by the user, so the setCurrentIndex calls
    // above do not overwrite the current server or login.
    connect(addressList, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { OnServerChosen(i); });
    connect(userList, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { OnUserChosen(i); });
    // OK runs OnOk instead of accept, so a bad port or a refused login leaves the dialog open for
    // another try.
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CLoginDlg::OnServerChosen(int index) {
    // The box is editable, and Qt appends typed text as a new row on Enter, so a row can lie past
    // the end of the vector. Such a row changes nothing.
    if (index < 0 || index >= static_cast<int>(settings_.servers.size())) return;
    // The whole record is copied; OnOk later overwrites only its address and port, so its other
    // fields stay those of the chosen server.
    settings_.currentServer = settings_.servers[static_cast<std::size_t>(index)];
    portEdit->setText(QString::number(settings_.currentServer.commandPort));
}

void CLoginDlg::OnUserChosen(int index) {
    if (index < 0 || index >= static_cast<int>(settings_.logins.size())) return;
    settings_.currentLogin = settings_.logins[static_cast<std::size_t>(index)];
    const auto& chosen = settings_.currentLogin;
    passwordEdit->setText(chosen.rememberPassword == 1 ? QString::fromStdString(chosen.password) : QString());
}

bool CLoginDlg::OnOk() {
    bool numeric = false;
    // toInt fails on empty text, on text such as "80a" and on numbers too big for an int. The port
    // is checked first, so login_ is still unchanged when the message appears.
    const int port = portEdit->text().trimmed().toInt(&numeric);
    if (!numeric) {
        platform::ShowMessageBox(this, "Please enter an integer.", "Tessarium",
                                 platform::kMbOk | platform::kMbIconWarning);
        return false;
    }
    const std::string address = Trimmed(addressList->currentText());
    const std::string user = Trimmed(userList->currentText());
    const std::string password = Trimmed(passwordEdit->text());
    login_.serverAddress = address;
    login_.commandPort = port;
    login_.dvrTransferPort = 10003;
    login_.user = user;
    login_.password = password;
    // Calling an empty std::function would throw, so an unset callback counts as a failed login.
    // After a failure login_ keeps the tried values, and the next OK overwrites the same five
    // fields.
    if (!loginCall_ || !loginCall_(login_)) {
        platform::ShowMessageBox(this, LoadLangString(1144), "Tessarium", platform::kMbOk);
        return false;
    }
    // The login used the full strings; only the settings copies are cut. A plain 60-character
    // address is tried whole but stored with at most 49 bytes.
    settings_.currentServer.address = FieldText(address);
    settings_.currentServer.commandPort = port;
    settings_.currentLogin.user = FieldText(user);
    settings_.currentLogin.password = FieldText(password);
    settings_.currentLogin.rememberPassword = rememberBox->isChecked() ? 1 : 0;
    settings_.currentLogin.autoLogin = autoLoginBox->isChecked() ? 1 : 0;
    accept();
    return true;
}

CExitDlg::CExitDlg(const LoginContext& login, QWidget* parent) : QDialog(parent), login_(login) {
    setWindowTitle(Text(1009));
    userEdit = new QLineEdit(QString::fromStdString(login.user), this);
    userEdit->setReadOnly(true);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(Text(1006), this), userEdit);
    form->addRow(new QLabel(Text(1007), this), passwordEdit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Text(1072), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Text(1073), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CExitDlg::OnOk() {
    const std::string user = userEdit->text().toStdString();
    const std::string password = Trimmed(passwordEdit->text());
    // The user name is compared as filled in, since the field is read-only. The password is
    // trimmed just as CLoginDlg::OnOk trimmed it, so one typed with spaces around it matches in
    // both dialogs.
    if (user == login_.user && password == login_.password) {
        accept();
        return true;
    }
    platform::ShowMessageBox(this, LoadLangString(1147), "Tessarium", platform::kMbOk);
    return false;
}

}  // namespace client
