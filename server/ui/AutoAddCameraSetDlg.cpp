/*
 * Edits the part of the server settings that concerns newly found cameras. The constructor fills
 * the controls from the settings object it was given, and OK writes them back into that same
 * object, which must outlive the dialog. Cancel leaves the settings untouched. The text-cutting
 * helper here also serves other dialogs that write the same fields.
 */
#include "server/ui/AutoAddCameraSetDlg.h"

#include "platform/FixedText.h"
#include "server/LangString.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace server {

namespace {
constexpr int kStringTitle = 117;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
constexpr int kStringAddOnConnect = 164;
constexpr int kStringRecordOnAdd = 165;
constexpr int kStringUser = 166;
constexpr int kStringPassword = 167;
}  // namespace

// The limit is in bytes of UTF-8, not characters. With a limit of 49, a text of 48 plain letters
// and a two-byte letter is cut to 48 bytes, since half a letter would be unreadable.
std::string CutToField(const std::string& text, std::size_t bytes) {
    return text.substr(0, platform::FixedText::CutLength(text, bytes));
}

CAutoAddCameraSetDlg::CAutoAddCameraSetDlg(CServerSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    auto* add = Bind(kIdAddOnConnect, new QCheckBox(this));
    // Only 1 ticks the box; any other stored number shows as off, and OK then writes it back as 0.
    add->setChecked(settings_.addCameraOnConnect == 1);
    auto* record = Bind(kIdRecordOnAdd, new QCheckBox(this));
    auto* user = Bind(kIdUser, new QLineEdit(QString::fromStdString(settings_.newCameraUser), this));
    auto* password = Bind(kIdPassword, new QLineEdit(QString::fromStdString(settings_.newCameraPassword), this));
    password->setEchoMode(QLineEdit::Password);
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(add, 0, 0, 1, 3);
    grid->addWidget(record, 1, 0, 1, 3);
    grid->addWidget(Bind(kIdUserLabel, new QLabel(this)), 2, 0);
    grid->addWidget(user, 2, 1, 1, 2);
    grid->addWidget(Bind(kIdPasswordLabel, new QLabel(this)), 3, 0);
    grid->addWidget(password, 3, 1, 1, 2);
    grid->addWidget(ok, 4, 1);
    grid->addWidget(cancel, 4, 2);
    setMinimumWidth(360);
    // Looks the controls up by id, so all of them must be bound by now.
    SetLanguageTexts();
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAutoAddCameraSetDlg::SetLanguageTexts() {
    setWindowTitle(LangText(kStringTitle));
    ControlAs<QCheckBox>(kIdAddOnConnect)->setText(LangText(kStringAddOnConnect));
    ControlAs<QCheckBox>(kIdRecordOnAdd)->setText(LangText(kStringRecordOnAdd));
    ControlAs<QLabel>(kIdUserLabel)->setText(LangText(kStringUser));
    ControlAs<QLabel>(kIdPasswordLabel)->setText(LangText(kStringPassword));
    ControlAs<QPushButton>(kIdOk)->setText(LangText(kStringOk));
    ControlAs<QPushButton>(kIdCancel)->setText(LangText(kStringCancel));
}

void CAutoAddCameraSetDlg::OnOK() {
    settings_.addCameraOnConnect = ControlAs<QCheckBox>(kIdAddOnConnect)->isChecked() ? 1 : 0;
    // Both texts are cut here rather than limited while typing, so a longer entry is shortened
    // without a message.
    settings_.newCameraUser = CutToField(ControlAs<QLineEdit>(kIdUser)->text().toStdString(), kFieldBytes);
    settings_.newCameraPassword = CutToField(ControlAs<QLineEdit>(kIdPassword)->text().toStdString(), kFieldBytes);
    accept();
}

}  // namespace server
