/*
 * Lets the user name a map and pick its picture, leaving the results in public members for the
 * caller to read. The caller sets the mode and the texts first, and the first show copies them
 * into the controls. Browse and OK both start by taking the typed name back into its member, so
 * the members are current from then on. A refused OK shows a message and leaves the dialog open.
 */
#include "server/ui/AddChildMapDlg.h"

#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace server {
namespace {

constexpr int kStringParentLabel = 332;
constexpr int kStringNameLabel = 333;
constexpr int kStringPathLabel = 334;
constexpr int kStringBrowse = 335;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;

}  // namespace

CAddChildMapDlg::CAddChildMapDlg(QWidget* parent) : QDialog(parent) {
    // Dialog units: a quarter of the font's average character width across,
    // an eighth of its height down.
    const QFontMetrics metrics(font());
    // Multiplies before dividing to keep the precision of whole numbers: with an average width of
    // 7, 62 units give 434 / 4 = 108 pixels, while 7 / 4 first would give only 62.
    const auto x = [&](int units) { return units * metrics.averageCharWidth() / 4; };
    const auto y = [&](int units) { return units * metrics.height() / 8; };
    setFixedSize(x(kWidthUnits), y(kHeightUnits));

    const struct {
        int id;
        int top;
    } rows[] = {{kIdParentLabel, 8}, {kIdNameLabel, 28}, {kIdPathLabel, 48}};
    for (const auto& row : rows) {
        auto* label = Bind(row.id, new QLabel(this));
        // The 10-unit label starts 2 units below its 14-unit field, so both share a middle line:
        // for the first row 10 + 5 and 8 + 7 are both 15.
        label->setGeometry(x(7), y(row.top + 2), x(62), y(10));
    }
    auto* parentEdit = Bind(kIdParent, new QLineEdit(this));
    auto* nameEdit = Bind(kIdName, new QLineEdit(this));
    auto* pathEdit = Bind(kIdPath, new QLineEdit(this));
    parentEdit->setReadOnly(true);
    pathEdit->setReadOnly(true);
    parentEdit->setGeometry(x(72), y(8), x(248), y(14));
    nameEdit->setGeometry(x(72), y(28), x(248), y(14));
    // Counts QString characters, not bytes: the UTF-8 text in mapName can be longer than 50 bytes.
    nameEdit->setMaxLength(50);
    pathEdit->setGeometry(x(72), y(48), x(194), y(14));
    auto* browse = Bind(kIdBrowse, new QPushButton(this));
    browse->setGeometry(x(270), y(48), x(50), y(14));
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    ok->setGeometry(x(198), y(74), x(58), y(16));
    cancel->setGeometry(x(262), y(74), x(58), y(16));
    ok->setDefault(true);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAddChildMapDlg::showEvent(QShowEvent* event) {
    // Only the first show fills the fields. Filling them again on a later show would replace a
    // typed name with the member's older text.
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(event);
}

void CAddChildMapDlg::OnInitDialog() {
    initialised_ = true;
    setWindowTitle(LangText(mode == kModify ? kStringModifyTitle : kStringAddTitle));
    ControlAs<QLabel>(kIdParentLabel)->setText(LangText(kStringParentLabel));
    ControlAs<QLabel>(kIdNameLabel)->setText(LangText(kStringNameLabel));
    ControlAs<QLabel>(kIdPathLabel)->setText(LangText(kStringPathLabel));
    ControlAs<QPushButton>(kIdBrowse)->setText(LangText(kStringBrowse));
    ControlAs<QPushButton>(kIdOk)->setText(LangText(kStringOk));
    ControlAs<QPushButton>(kIdCancel)->setText(LangText(kStringCancel));
    ShowFields();
}

void CAddChildMapDlg::ReadFields() {
    mapName = ControlAs<QLineEdit>(kIdName)->text().toStdString();
    // The parent and the path are never typed.
}

void CAddChildMapDlg::ShowFields() {
    ControlAs<QLineEdit>(kIdParent)->setText(QString::fromStdString(parentText));
    ControlAs<QLineEdit>(kIdName)->setText(QString::fromStdString(mapName));
    ControlAs<QLineEdit>(kIdPath)->setText(QString::fromStdString(filePath));
}

void CAddChildMapDlg::OnBrowse() {
    // Saves the typed name first, because ShowFields rewrites all three fields from the members.
    ReadFields();
    const std::string chosen = platform::ShowChooser(this, {platform::ChooserKind::OpenFile, "", "", "jpg file(*.jpg)"});
    // An empty result keeps the path chosen before.
    if (!chosen.empty()) filePath = chosen;
    ShowFields();
}

bool CAddChildMapDlg::OnOK() {
    ReadFields();
    int refusal = 0;
    // Only one message is shown, and a missing name comes before a missing file.
    if (mapName.empty()) {
        refusal = kStringNoName;
    } else if (mode == kAdd && filePath.empty()) {
        refusal = kStringNoPath;
    }
    if (refusal != 0) {
        platform::ShowMessageBox(this, LoadLangString(refusal), LoadLangString(266), platform::kMbOk);
        return false;
    }
    accept();
    return true;
}

}  // namespace server
