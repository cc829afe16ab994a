/*
 * Guards the end of the program with the logged-in user's password. The constructor builds the
 * form with the user name from settings_ and wires the buttons: Cancel rejects, while OK, which is
 * also the default button, runs OnOk. OnOk looks the user up with the typed password and accepts
 * the dialog on a match. The settings, database and store are held by reference and must outlive
 * the dialog.
 */
#include "server/ui/ExitOutDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/ui/ConsoleLogin.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace server {

namespace {
constexpr int kStringExit = 132;
constexpr int kStringProgram = 266;
constexpr int kStringUser = 108;
constexpr int kStringPassword = 109;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
}  // namespace

CExitOutDlg::CExitOutDlg(const CServerSettings& settings, CAdoConnection& db, const CDataManager& store,
                         QWidget* parent)
    : QDialog(parent), settings_(settings), db_(db), store_(store) {
    setWindowTitle(LangText(kStringExit) + LangText(kStringProgram));
    auto* user = Bind(kIdUser, new QLineEdit(QString::fromStdString(settings_.currentLogin.user), this));
    user->setReadOnly(true);
    auto* password = Bind(kIdPassword, new QLineEdit(this));
    password->setEchoMode(QLineEdit::Password);
    auto* ok = Bind(kIdOk, new QPushButton(LangText(kStringOk), this));
    auto* cancel = Bind(kIdCancel, new QPushButton(LangText(kStringCancel), this));
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Bind(kIdUserLabel, new QLabel(LangText(kStringUser), this)), 0, 0);
    grid->addWidget(user, 0, 1, 1, 2);
    grid->addWidget(Bind(kIdPasswordLabel, new QLabel(LangText(kStringPassword), this)), 1, 0);
    grid->addWidget(password, 1, 1, 1, 2);
    grid->addWidget(ok, 2, 1);
    grid->addWidget(cancel, 2, 2);
    setMinimumWidth(320);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CExitOutDlg::OnOk() {
    const std::string typed = ControlAs<QLineEdit>(kIdPassword)->text().toStdString();
    // The name comes from the settings, not from the read-only field, so the check stays tied to
    // the current login.
    if (FindConsoleUser(db_, store_, settings_.currentLogin.user, typed)) {
        accept();
        return true;
    }
    platform::ShowMessageBox(this, LoadLangString(kStringWrongPassword), LoadLangString(kStringProgram),
                             platform::kMbOk);
    // The dialog stays open with the typed text still in the field, so the user can try again or
    // cancel.
    return false;
}

}  // namespace server
