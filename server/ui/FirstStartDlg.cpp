/*
 * Collects the first password of a new database and hands it on through password_. OnOk, run by
 * the default OK button, compares the two hidden fields and either names the reason for a refusal
 * and keeps the dialog open, or stores the text and accepts. Until then, and after a cancel,
 * password_ stays empty, so the caller should read it after an accepted dialog.
 */
#include "server/ui/FirstStartDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace server {

namespace {
constexpr int kStringProgram = 266;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
}  // namespace

CFirstStartDlg::CFirstStartDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LangText(kStringProgram));
    auto* password = Bind(kIdPassword, new QLineEdit(this));
    auto* repeat = Bind(kIdRepeat, new QLineEdit(this));
    password->setEchoMode(QLineEdit::Password);
    repeat->setEchoMode(QLineEdit::Password);
    auto* ok = Bind(kIdOk, new QPushButton(LangText(kStringOk), this));
    auto* cancel = Bind(kIdCancel, new QPushButton(LangText(kStringCancel), this));
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("A new database is made. Choose the password of its administrator \"admin\"."), this),
                    0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Password"), this), 1, 0);
    grid->addWidget(password, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Password again"), this), 2, 0);
    grid->addWidget(repeat, 2, 1, 1, 2);
    grid->addWidget(ok, 3, 1);
    grid->addWidget(cancel, 3, 2);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CFirstStartDlg::OnOk() {
    const std::string first = ControlAs<QLineEdit>(kIdPassword)->text().toStdString();
    const std::string second = ControlAs<QLineEdit>(kIdRepeat)->text().toStdString();
    // The empty test comes first, as two empty fields are equal and would pass the comparison. An
    // empty first field gives kTextEmpty whatever the second holds; "abc" and "abd" give
    // kTextDiffer.
    const char* refusal = first.empty() ? kTextEmpty : first != second ? kTextDiffer : nullptr;
    if (refusal) {
        platform::ShowMessageBox(this, refusal, LoadLangString(kStringProgram), platform::kMbOk);
        return false;
    }
    password_ = first;
    accept();
    return true;
}

}  // namespace server
