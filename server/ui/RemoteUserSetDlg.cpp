/*
 * Edits the users and the camera group rights held in the data store. The user list is the hub:
 * selecting a row fills the edit boxes and the two group lists, and the handlers read the user's
 * ID back from that row's hidden cells. Adding, modifying and deleting first check the input, then
 * change the store, then rebuild the user list, clear the boxes and refill the group lists, in
 * that order. Granting and revoking refill only the group lists, so the user stays selected.
 */
#include "server/ui/RemoteUserSetDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace server {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Spaces at both ends are dropped from names and passwords alike, so " anna " is taken as "anna".
// The result is UTF-8, which is why its size counts bytes and not characters.
std::string Trimmed(const QLineEdit* box) { return box->text().trimmed().toStdString(); }

// Shared by the three lists. The handlers rely on the single selection set here: they act on one
// row at most.
QTreeWidget* MakeList(QWidget* parent, int rowHeight) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    list->setStyleSheet(QString("QTreeView::item { height: %1px; }").arg(rowHeight));
    return list;
}

}  // namespace

CRemoteUserSetDlg::CRemoteUserSetDlg(CDataManager& store, std::string loginUser, QWidget* parent)
    : QDialog(parent), store_(store), loginUser_(std::move(loginUser)) {
    setFixedSize(640, 420);
    users_ = Bind(kIdUsers, MakeList(this, 18));
    users_->setGeometry(10, 10, 330, 250);
    users_->setColumnCount(6);
    users_->setHeaderLabels({Q(LoadLangString(104)), Q(LoadLangString(105)), Q(LoadLangString(108)),
                             Q(LoadLangString(109)), "UserID", "GroupID"});
    const int widths[] = {30, 80, 70, 55, 0, 0};
    for (int column = 0; column < 6; ++column) users_->setColumnWidth(column, widths[column]);
    // The handlers turn the text of these two cells back into numbers, so the order of the cells
    // in FillUserList must match the column enum.
    users_->setColumnHidden(kColumnUserId, true);
    users_->setColumnHidden(kColumnGroup, true);

    auto* nameLabel = Bind(kIdNameLabel, new QLabel(this));
    auto* passwordLabel = Bind(kIdPasswordLabel, new QLabel(this));
    auto* groupLabel = Bind(kIdGroupLabel, new QLabel(this));
    name_ = Bind(kIdName, new QLineEdit(this));
    password_ = Bind(kIdPassword, new QLineEdit(this));
    password_->setEchoMode(QLineEdit::Password);
    group_ = Bind(kIdGroup, new QComboBox(this));
    // The order matters: the index in this box is stored as the user's group number, 0 for
    // administrator and 1 for guest.
    group_->addItems({"Administrator", "Guest"});
    group_->setCurrentIndex(0);
    nameLabel->setGeometry(355, 14, 90, 22);
    name_->setGeometry(450, 14, 180, 22);
    passwordLabel->setGeometry(355, 46, 90, 22);
    password_->setGeometry(450, 46, 180, 22);
    groupLabel->setGeometry(355, 78, 90, 22);
    group_->setGeometry(450, 78, 180, 24);
    auto* add = Bind(kIdAdd, new QPushButton(this));
    auto* modify = Bind(kIdModify, new QPushButton(this));
    auto* remove = Bind(kIdDelete, new QPushButton(this));
    add->setGeometry(355, 120, 85, 28);
    modify->setGeometry(450, 120, 85, 28);
    remove->setGeometry(545, 120, 85, 28);

    auto* frame = Bind(kIdFrame, new QGroupBox(this));
    frame->setGeometry(10, 270, 620, 140);
    permitted_ = Bind(kIdPermitted, MakeList(frame, 18));
    others_ = Bind(kIdOthers, MakeList(frame, 18));
    permitted_->setGeometry(10, 22, 250, 108);
    others_->setGeometry(360, 22, 250, 108);
    for (auto [list, header] : {std::pair{permitted_, 152}, {others_, 153}}) {
        list->setColumnCount(1);
        list->setHeaderLabels({Q(LoadLangString(header))});
        list->header()->setStretchLastSection(true);
    }
    grant_ = Bind(kIdGrant, new QPushButton("<<", frame));
    revoke_ = Bind(kIdRevoke, new QPushButton(">>", frame));
    grant_->setGeometry(275, 40, 70, 28);
    revoke_->setGeometry(275, 84, 70, 28);

    connect(users_, &QTreeWidget::itemSelectionChanged, this, [this] { OnClickUserList(); });
    // activated comes only from a choice by the operator, not from setCurrentIndex, so
    // OnClickUserList has to refill the group lists itself.
    connect(group_, &QComboBox::activated, this, [this] { FillGroupLists(); });
    connect(grant_, &QPushButton::clicked, this, [this] { OnGrant(); });
    connect(revoke_, &QPushButton::clicked, this, [this] { OnRevoke(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });

    FillUserList();
    setWindowTitle(Q(LoadLangString(147)));
    nameLabel->setText(Q(LoadLangString(108)));
    passwordLabel->setText(Q(LoadLangString(109)));
    groupLabel->setText(Q(LoadLangString(105)));
    add->setText(Q(LoadLangString(148)));
    modify->setText(Q(LoadLangString(149)));
    remove->setText(Q(LoadLangString(150)));
    frame->setTitle(Q(LoadLangString(151)));
}

void CRemoteUserSetDlg::FillUserList() {
    // Keeps the rebuild from calling OnClickUserList. No row is selected afterwards, so callers
    // clear the boxes and the group lists themselves.
    const QSignalBlocker quiet(users_);
    users_->clear();
    int index = 0;
    for (const common::UserRow& user : store_.Users()) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++index);
        // Group 0 is shown as administrator and any other number as guest; the true number goes
        // into the hidden cell. The password cell is a fixed text, so the stored password never
        // reaches the list.
        users_->addTopLevelItem(new QTreeWidgetItem(
            {QString(number), user.USER_Group == 0 ? "Administrator" : "Guest", Q(user.USER_UserName), "*****",
             QString::number(user.ID), QString::number(user.USER_Group)}));
    }
}

// Null when no row is selected. The pointer is good only until the next FillUserList, which
// destroys the rows.
QTreeWidgetItem* CRemoteUserSetDlg::SelectedUser() const {
    const auto selected = users_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void CRemoteUserSetDlg::OnClickUserList() {
    QTreeWidgetItem* row = SelectedUser();
    // The stored password is not shown. A box left empty tells OnModify that no new password was
    // typed.
    password_->clear();
    if (!row) {
        name_->clear();
    } else {
        name_->setText(row->text(kColumnName));
        // An index the box does not have (a group number above 1) selects nothing.
        const int group = row->text(kColumnGroup).toInt();
        // With two entries in the box, group 1 selects Guest, while group 3 gives -1.
        group_->setCurrentIndex(group >= 0 && group < group_->count() ? group : -1);
        // Rights matter only for guests, so the buttons are off for an administrator. With no row
        // they keep their last state, and OnGrant and OnRevoke test the row themselves.
        const bool guest = group != 0;
        grant_->setEnabled(guest);
        revoke_->setEnabled(guest);
    }
    FillGroupLists();
}

// Puts each camera group into exactly one of the two lists, by whether the selected user has a
// permission row for it. It goes by the group chosen in the box, not the stored one, so picking
// Administrator empties both lists before anything is saved.
void CRemoteUserSetDlg::FillGroupLists() {
    permitted_->clear();
    others_->clear();
    QTreeWidgetItem* row = SelectedUser();
    if (!row || group_->currentIndex() == 0) return;  // administrators see every group
    const std::int32_t userId = row->text(kColumnUserId).toInt();
    // Fetched once, ahead of the loop, and searched for each group.
    const std::vector<common::PermissionRow> permissions = store_.Permissions();
    for (const common::GroupRow& group : store_.Groups()) {
        const bool permitted = std::any_of(permissions.begin(), permissions.end(), [&](const auto& p) {
            return p.UserID == userId && p.GroupID == group.ID;
        });
        (permitted ? permitted_ : others_)->addTopLevelItem(new QTreeWidgetItem({Q(group.GroupName)}));
    }
}

// Gives the selected user the group selected on the right. That row holds only the group's name,
// so its ID is looked up in the store. The refill then moves the group to the left list.
void CRemoteUserSetDlg::OnGrant() {
    QTreeWidgetItem* row = SelectedUser();
    QTreeWidgetItem* group = others_->currentItem();
    if (!row || !group || !group->isSelected()) return;
    store_.AddPermission({row->text(kColumnUserId).toInt(), store_.FindGroupId(group->text(0).toStdString())});
    FillGroupLists();
}

// The reverse of OnGrant: the user and group IDs together name the permission to delete, and the
// refill moves the group back to the right.
void CRemoteUserSetDlg::OnRevoke() {
    QTreeWidgetItem* row = SelectedUser();
    QTreeWidgetItem* group = permitted_->currentItem();
    if (!row || !group || !group->isSelected()) return;
    store_.DeletePermission({row->text(kColumnUserId).toInt(), store_.FindGroupId(group->text(0).toStdString())});
    FillGroupLists();
}

void CRemoteUserSetDlg::Message(int stringId) { platform::ShowMessageBox(this, LoadLangString(stringId), "", platform::kMbOk); }

// Shows the message itself, so a caller only has to return on false. The limit is in bytes: 49
// plain letters pass, but 25 letters of two bytes each make 50 and are refused.
bool CRemoteUserSetDlg::TextsFit(const std::string& name, const std::string& password) {
    if (name.size() <= kMaxTextBytes && password.size() <= kMaxTextBytes) return true;
    Message(kStringTooLong);
    return false;
}

// True only if this user is an administrator and the count of administrators is 1. With two
// administrators it is false for both; once one is gone it is true for the other. A guest or an
// unknown ID gives false. It asks the store, not the list on screen.
bool CRemoteUserSetDlg::LastAdministrator(std::int32_t userId) const {
    const std::vector<common::UserRow> users = store_.Users();
    const auto administrator = [](const common::UserRow& u) { return u.USER_Group <= 0; };
    const auto user = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.ID == userId; });
    return user != users.end() && administrator(*user) &&
           std::count_if(users.begin(), users.end(), administrator) == 1;
}

void CRemoteUserSetDlg::ClearBoxes() {
    name_->clear();
    password_->clear();
}

void CRemoteUserSetDlg::DropPermissions(std::int32_t userId) {
    // A local copy, so deleting from the store does not disturb the loop.
    const std::vector<common::PermissionRow> permissions = store_.Permissions();
    for (auto it = permissions.rbegin(); it != permissions.rend(); ++it) {
        if (it->UserID == userId) store_.DeletePermission(*it);
    }
}

// Checks the name, then the lengths, then for an empty password, and stops at the first failure
// with one message. The boxes are cleared only after the store took the user, so what was typed
// survives a refusal.
void CRemoteUserSetDlg::OnAdd() {
    const std::string name = Trimmed(name_);
    const std::string password = Trimmed(password_);
    for (const common::UserRow& user : store_.Users()) {
        if (user.USER_UserName == name) {
            Message(kStringNameTaken);
            return;
        }
    }
    if (!TextsFit(name, password)) return;
    if (password.empty()) {
        Message(kStringEmptyPassword);
        return;
    }
    common::UserRow user;
    user.USER_Group = std::max(group_->currentIndex(), 0);
    user.USER_UserName = name;
    user.USER_PassWord = password;
    if (!store_.AddUser(user)) return;  // the store logged why
    FillUserList();
    ClearBoxes();
    // No row is selected after the rebuild, so this empties both lists.
    FillGroupLists();
}

void CRemoteUserSetDlg::OnModify() {
    QTreeWidgetItem* row = SelectedUser();
    if (!row) return;
    const std::string name = Trimmed(name_);
    const std::string password = Trimmed(password_);
    const std::int32_t userId = row->text(kColumnUserId).toInt();
    for (const common::UserRow& user : store_.Users()) {
        // The user's own row is left out, or saving without a new name would be refused as taken.
        if (user.ID != userId && user.USER_UserName == name) {
            Message(kStringNameTaken);
            return;
        }
    }
    if (!TextsFit(name, password)) return;
    common::UserRow user;
    user.ID = userId;
    // A group the box cannot show (none selected) stays as stored.
    user.USER_Group = group_->currentIndex() >= 0 ? group_->currentIndex() : row->text(kColumnGroup).toInt();
    user.USER_UserName = name;
    user.USER_PassWord = password;
    // Only a move out of the administrators is stopped; the last administrator can still get a new
    // name or password.
    if (user.USER_Group > 0 && LastAdministrator(userId)) {
        Message(kStringLastAdministrator);
        return;
    }
    if (!store_.UpdateUser(user, password.empty() ? CDataManager::PasswordField::Stored
                                                  : CDataManager::PasswordField::NewlyTyped))
        return;
    // From here on row points to a destroyed item; the ID needed below was copied earlier.
    FillUserList();
    ClearBoxes();
    FillGroupLists();
    // Administrators need no permission rows. Dropping them means that a later change back to
    // guest starts with no groups. It comes after the update, so a refused update costs no rights.
    if (user.USER_Group == 0) DropPermissions(userId);
}

void CRemoteUserSetDlg::OnDelete() {
    QTreeWidgetItem* row = SelectedUser();
    if (!row) return;
    if (row->text(kColumnName).toStdString() == loginUser_) {
        Message(kStringDeleteLoginUser);
        return;
    }
    const std::int32_t userId = row->text(kColumnUserId).toInt();
    // Keeps at least one administrator in the store, as the matching test in OnModify does.
    if (LastAdministrator(userId)) {
        Message(kStringLastAdministrator);
        return;
    }
    common::UserRow user;
    user.ID = userId;
    // The ID and name are copied out of the row here, before FillUserList destroys it.
    user.USER_UserName = row->text(kColumnName).toStdString();
    if (!store_.DeleteUser(user)) return;  // it also dropped the rights
    FillUserList();
    ClearBoxes();
    FillGroupLists();
}

}  // namespace server
