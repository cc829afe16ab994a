/*
 * Asks for a group name and checks it against the store before it lets the dialog close. The
 * constructor builds the controls with both names set to the given one, and OK runs the checks
 * from the cheapest to the store's own. The dialog itself never adds or renames a group.
 */
#include "server/ui/AddGroupDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace server {

namespace {
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
constexpr int kStringOldName = 142;
constexpr int kStringNewName = 143;
constexpr int kStringProgram = 266;
}  // namespace

CAddGroupDlg::CAddGroupDlg(CDataManager& store, bool addMode, const std::string& name, QWidget* parent)
    : QDialog(parent), store_(store), addMode_(addMode), oldName_(name), newName_(name) {
    auto* oldName = Bind(kIdOldName, new QLineEdit(QString::fromStdString(oldName_), this));
    oldName->setReadOnly(true);
    auto* newName = Bind(kIdNewName, new QLineEdit(QString::fromStdString(newName_), this));
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Bind(kIdOldLabel, new QLabel(this)), 0, 0);
    grid->addWidget(oldName, 0, 1, 1, 2);
    grid->addWidget(Bind(kIdNewLabel, new QLabel(this)), 1, 0);
    grid->addWidget(newName, 1, 1, 1, 2);
    grid->addWidget(ok, 2, 1);
    grid->addWidget(cancel, 2, 2);
    setMinimumWidth(340);
    // Finds the labels and buttons by id, so it has to follow every Bind above.
    SetLanguageTexts();
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAddGroupDlg::SetLanguageTexts() {
    setWindowTitle(LangText(addMode_ ? kStringAddTitle : kStringModifyTitle));
    ControlAs<QLabel>(kIdOldLabel)->setText(LangText(kStringOldName));
    ControlAs<QLabel>(kIdNewLabel)->setText(LangText(kStringNewName));
    ControlAs<QPushButton>(kIdOk)->setText(LangText(kStringOk));
    ControlAs<QPushButton>(kIdCancel)->setText(LangText(kStringCancel));
}

bool CAddGroupDlg::OnOK() {
    // Overwritten before the checks, so after a refusal NewName() returns the refused text. It
    // counts only once the dialog has closed with OK.
    newName_ = ControlAs<QLineEdit>(kIdNewName)->text().toStdString();
    // Returns false itself, so that each check can show its message and leave in one statement.
    auto refuse = [this](int id) {
        platform::ShowMessageBox(this, LoadLangString(id), LoadLangString(kStringProgram), platform::kMbOk);
        return false;
    };
    if (newName_.empty()) return refuse(kStringEmpty);
    if (newName_ == "NEW") return refuse(kStringReserved);
    // An unchanged name skips the search. When renaming, the group would otherwise find itself in
    // the list and be refused.
    if (newName_ != oldName_) {
        const auto groups = store_.Groups();
        if (std::any_of(groups.begin(), groups.end(),
                        [&](const common::GroupRow& g) { return g.GroupName == newName_; })) {
            store_.Notify(kStringTaken, BuiltInString(kStringTaken));
            return false;
        }
    }
    // A rename stops at the list above; only a new group is also put to the store, in a row with
    // just its name filled in.
    if (addMode_) {
        common::GroupRow group;
        group.GroupName = newName_;
        if (!store_.IsGroupNameFree(group)) return false;  // the store has told why
    }
    accept();
    return true;
}

}  // namespace server
