/*
 * Asks for a console user name and password and lets the user in only as an administrator. The
 * constructor fills the controls from the saved logins and the current login; choosing a saved
 * user copies that record to the current login and refills the password. OnOk checks the typed
 * pair against the users table, and only after its last check writes the current login and closes
 * the dialog. A refusal shows a message and leaves the dialog open.
 */
#include "server/ui/LoginDlg.h"

#include "platform/FixedText.h"
#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/ui/ConsoleLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace server {

namespace {
constexpr int kStringProgram = 266;
constexpr int kStringUser = 108;
constexpr int kStringPassword = 109;
constexpr int kStringRemember = 128;
constexpr int kStringAutoLogin = 129;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
}  // namespace

// Cuts by bytes, not characters: a 60-byte text comes back with at most 49 bytes.
std::string LoginFieldText(const std::string& text) {
    return text.substr(0, platform::FixedText::CutLength(text, 49));
}

CLoginDlg::CLoginDlg(CServerSettings& settings, CAdoConnection& db, const CDataManager& store, QWidget* parent)
    : QDialog(parent), settings_(settings), db_(db), store_(store) {
    setWindowTitle(LangText(kStringTitle) + LangText(kStringProgram));
    auto* user = Bind(kIdUser, new QComboBox(this));
    user->setEditable(true);
    auto* password = Bind(kIdPassword, new QLineEdit(this));
    password->setEchoMode(QLineEdit::Password);
    auto* remember = Bind(kIdRemember, new QCheckBox(LangText(kStringRemember), this));
    auto* autoLogin = Bind(kIdAutoLogin, new QCheckBox(LangText(kStringAutoLogin), this));
    auto* ok = Bind(kIdOk, new QPushButton(LangText(kStringOk), this));
    auto* cancel = Bind(kIdCancel, new QPushButton(LangText(kStringCancel), this));
    ok->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Bind(kIdUserLabel, new QLabel(LangText(kStringUser), this)), 0, 0);
    grid->addWidget(user, 0, 1, 1, 2);
    grid->addWidget(Bind(kIdPasswordLabel, new QLabel(LangText(kStringPassword), this)), 1, 0);
    grid->addWidget(password, 1, 1, 1, 2);
    grid->addWidget(remember, 2, 1);
    grid->addWidget(autoLogin, 2, 2);
    grid->addWidget(ok, 3, 1);
    grid->addWidget(cancel, 3, 2);
    setMinimumWidth(320);

    // Items go in in the order of savedLogins, so a combo index is also an index into that vector;
    // OnUserChosen relies on it.
    for (const auto& saved : settings_.savedLogins) user->addItem(QString::fromStdString(saved.user));
    user->setCurrentIndex(0);
    const common::LoginRecord& current = settings_.currentLogin;
    password->setText(current.rememberPassword == 1 ? QString::fromStdString(current.password) : QString());
    remember->setChecked(current.rememberPassword == 1);
    autoLogin->setChecked(current.autoLogin == 1);

    // activated fires only for a choice made by the user, so filling the combo above does not
    // overwrite the current login.
    connect(user, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { OnUserChosen(i); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CLoginDlg::OnUserChosen(int index) {
    // The combo is editable, and a typed name confirmed with Enter can be added after the saved
    // ones. Such an index has no record: with 3 saved logins, index 3 is left alone.
    if (index < 0 || static_cast<std::size_t>(index) >= settings_.savedLogins.size()) return;
    settings_.currentLogin = settings_.savedLogins[static_cast<std::size_t>(index)];
    const common::LoginRecord& chosen = settings_.currentLogin;
    ControlAs<QLineEdit>(kIdPassword)
        ->setText(chosen.rememberPassword == 1 ? QString::fromStdString(chosen.password) : QString());
}

bool CLoginDlg::OnOk() {
    const std::string user = ControlAs<QComboBox>(kIdUser)->currentText().toStdString();
    const std::string password = ControlAs<QLineEdit>(kIdPassword)->text().toStdString();
    const std::string caption = LoadLangString(kStringProgram);
    if (user.empty()) {
        platform::ShowMessageBox(this, LoadLangString(kStringNoUser), caption, platform::kMbOk);
        return false;
    }
    // The lookup gets the full typed texts; only the stored copies are cut to the field length.
    const auto row = FindConsoleUser(db_, store_, user, password);
    if (!row) {
        platform::ShowMessageBox(this, LoadLangString(kStringWrongLogin), caption, platform::kMbOk);
        return false;
    }
    // Group 0 passes; a user of group 1 or above has given a matching password but is refused,
    // with a message of its own.
    if (row->USER_Group > 0) {
        platform::ShowMessageBox(this, LoadLangString(kStringNotAdministrator), caption, platform::kMbOk);
        return false;
    }
    common::LoginRecord& current = settings_.currentLogin;
    current.user = LoginFieldText(user);
    current.password = LoginFieldText(password);
    current.rememberPassword = ControlAs<QCheckBox>(kIdRemember)->isChecked() ? 1 : 0;
    current.autoLogin = ControlAs<QCheckBox>(kIdAutoLogin)->isChecked() ? 1 : 0;
    accept();
    return true;
}

}  // namespace server
