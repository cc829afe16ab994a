// The record path and user dialogs over a real store and database,
// offscreen, worked through their controls; sqlite3 reads what they stored.

#include "common/PasswordProtector.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ui/RecordPathDlg.h"
#include "server/ui/RemoteUserSetDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace server;
using servertest::TempDir;

namespace {

// Works two dialogs through their real buttons, fields and lists, and compares three views of the
// outcome: what the dialog shows, what the store holds in memory and what sqlite3 reads from the
// database file. The base fixture creates a fresh database in a temporary folder, loads the store
// from it and replaces message boxes and folder choosers with hooks, so nothing waits for a
// person. The user dialog's fixture adds a group and an odd user before it opens the dialog. Rows
// written by direct SQL bypass the store, so LoadUsers has to follow them.
class ServerDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QApplication keeps a reference to argc and uses argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "server_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    // Runs once per suite, and the derived fixture's suite shares app_. Clearing the pointer lets
    // the next suite build a new application; if this suite made none, deleting null does nothing.
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        // The tables must exist and the key must be loaded before the store reads anything; a
        // failed ASSERT leaves SetUp at once, before the loads.
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "admin-pw"));
        ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key")));
        store.LoadGroups();
        store.LoadRecordPaths();
        store.LoadUsers();
        store.LoadPermissions();
        store.SetLogUser("admin");
        store.SetNotice([this](int id, const std::string&) { notices.push_back(id); });
        // The hook stands in for the user: it records the text and answers with boxAnswer as it is
        // at that moment, so a test can change the answer between two clicks.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return boxAnswer;
        });
    }
    void TearDown() override {
        // The hooks are global and capture this fixture or a test's locals, so they must not stay
        // installed after the test.
        platform::SetMessageBoxHook({});
        platform::SetChooserHook({});
    }
    // Reads the database file through sqlite3 and not through the store, so a change that stayed
    // in memory would show up.
    std::string Sql(const std::string& query) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query);
    }
    // Copies the first columns of the top-level rows as text, hidden columns included, so a whole
    // list can be compared in one expectation.
    static std::vector<std::vector<std::string>> Rows(QTreeWidget* list, int columns) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c) row.push_back(list->topLevelItem(i)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    template <class Dialog>
    static void Click(Dialog& dialog, int id) {
        // A click on a disabled QPushButton does nothing. The word template is needed because the
        // type of dialog depends on the template parameter.
        dialog.template ControlAs<QPushButton>(id)->click();
    }

    // Order matters from here to the store: the store is given the database, clock, hasher and
    // protector, so they are declared before it and destroyed after it. The folder goes last, once
    // the database object is gone.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, &protector};
    std::vector<std::string> boxes;
    std::vector<int> notices;
    int boxAnswer = platform::kIdYes;
    static inline QApplication* app_ = nullptr;
};

TEST_F(ServerDialogsTest, RecordPathDialogAddsAndDeletesStoredFolders) {
    const std::string a = dir.File("rec-a");
    const std::string b = dir.File("rec-b");
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::string chosen;
    std::vector<platform::ChooserKind> asked;
    // The hook holds chosen by reference, so assigning to it decides what the next click on Add
    // Path picks.
    platform::SetChooserHook([&](const platform::ChooserRequest& request) {
        asked.push_back(request.kind);
        return chosen;
    });
    CRecordPathDlg dialog(store);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Record Path");
    QTreeWidget* list = dialog.List();
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "ID");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Path");
    EXPECT_EQ(list->columnWidth(0), 30);
    EXPECT_EQ(list->columnWidth(1), 500);
    EXPECT_EQ(dialog.ControlAs<QPushButton>(CRecordPathDlg::kIdAdd)->text().toStdString(), "Add Path");
    EXPECT_EQ(dialog.ControlAs<QPushButton>(CRecordPathDlg::kIdDelete)->text().toStdString(), "Delete Path");

    // Nothing chosen: nothing asked, nothing added.
    Click(dialog, CRecordPathDlg::kIdAdd);
    EXPECT_TRUE(boxes.empty());
    // The system disk asks first; No adds nothing.
    ASSERT_TRUE(CRecordPathDlg::IsOnSystemDisk("/"));
    // The root folder is picked because it is on the system disk wherever the test runs, which
    // brings up the question.
    chosen = "/";
    boxAnswer = platform::kIdNo;
    Click(dialog, CRecordPathDlg::kIdAdd);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "System disk,Please choose other disk!\nThis folder is on the system disk. Record into it anyway?");
    EXPECT_EQ(list->topLevelItemCount(), 0);

    // With Yes as the answer the next folders are added whether or not the temporary folder lies
    // on the system disk.
    boxAnswer = platform::kIdYes;
    for (const std::string& folder : {a, b, a}) {
        chosen = folder;
        Click(dialog, CRecordPathDlg::kIdAdd);
    }
    // Three picks make two rows, because the last repeats the first folder. The accepted ones
    // raise no notice.
    EXPECT_EQ(Rows(list, 2), (std::vector<std::vector<std::string>>{{"001", a}, {"002", b}}));
    EXPECT_EQ(notices, std::vector<int>{302}) << "the duplicate is the store's to refuse";
    EXPECT_EQ(Sql("SELECT RecordPath FROM VIEW_RecordPath ORDER BY ID;"), a + "\n" + b + "\n");
    // Five clicks on Add Path, five folder choosers: one with nothing chosen, one for the root and
    // three in the loop.
    EXPECT_EQ(asked, std::vector<platform::ChooserKind>(5, platform::ChooserKind::Folder));

    // Delete: without a selected row nothing; with one, that path.
    list->clearSelection();
    Click(dialog, CRecordPathDlg::kIdDelete);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    Click(dialog, CRecordPathDlg::kIdDelete);
    // The first column is the row's position, not a stored ID: b moves up from 002 to 001 when a
    // goes.
    EXPECT_EQ(Rows(list, 2), (std::vector<std::vector<std::string>>{{"001", b}}));
    EXPECT_EQ(store.Records().RecordPaths(), std::vector<std::string>{b});
    EXPECT_EQ(Sql("SELECT RecordPath FROM VIEW_RecordPath;"), b + "\n");

    // OK and Cancel only close.
    dialog.show();
    Click(dialog, CRecordPathDlg::kIdCancel);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(store.Records().RecordPaths(), std::vector<std::string>{b});
}

// Adds the group Lobby and a user with group number 5, then opens the dialog as admin. The helpers
// type into its fields and read its lists; users points into the current dialog and must be
// fetched again when the dialog is replaced.
class UserDialogTest : public ServerDialogsTest {
protected:
    void SetUp() override {
        ServerDialogsTest::SetUp();
        common::GroupRow lobby;
        lobby.GroupName = "Lobby";
        ASSERT_TRUE(store.AddGroup(lobby));
        // AddGroup fills in the ID of the row it is given, which the permission tests need later.
        lobbyId = lobby.ID;
        // A user whose group number the box does not know.
        ASSERT_TRUE(db.Execute("INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (5, 'odd', ?)",
                               {hasher.Hash("odd-pw")}));
        store.LoadUsers();
        dialog = std::make_unique<CRemoteUserSetDlg>(store, "admin");
        users = dialog->Users();
    }
    void TearDown() override {
        // The dialog works on the store and may raise boxes, so it goes while both the store and
        // the hooks are still in place.
        dialog.reset();
        ServerDialogsTest::TearDown();
    }
    // The group is the index in the combo box: 0 is administrator, 1 is guest.
    void Type(const std::string& name, const std::string& password, int group) {
        dialog->ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdName)->setText(QString::fromStdString(name));
        dialog->ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdPassword)->setText(QString::fromStdString(password));
        dialog->ControlAs<QComboBox>(CRemoteUserSetDlg::kIdGroup)->setCurrentIndex(group);
    }
    // Finds the row by the user name in column 2; an unknown name leaves the selection as it was.
    // Selecting the row that is already current changes nothing, so a refresh needs a detour over
    // another user.
    void SelectUser(const std::string& name) {
        for (int i = 0; i < users->topLevelItemCount(); ++i)
            if (users->topLevelItem(i)->text(2).toStdString() == name) users->setCurrentItem(users->topLevelItem(i));
    }
    std::vector<std::string> Names(int id) {
        std::vector<std::string> names;
        auto* list = dialog->ControlAs<QTreeWidget>(id);
        for (int i = 0; i < list->topLevelItemCount(); ++i) names.push_back(list->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    // Returns a copy of the store's row, which stays usable after the store reloads or deletes the
    // user.
    std::optional<common::UserRow> User(const std::string& name) {
        for (const auto& user : store.Users())
            if (user.USER_UserName == name) return user;
        return std::nullopt;
    }
    bool Enabled(int id) { return dialog->ControlAs<QPushButton>(id)->isEnabled(); }
    // A snapshot without the password column, taken before and after an action to see whether the
    // rows changed.
    std::string Table() { return Sql("SELECT USER_Group, USER_UserName FROM USER_Infor ORDER BY ID;"); }

    std::int32_t lobbyId = 0;
    std::unique_ptr<CRemoteUserSetDlg> dialog;
    QTreeWidget* users = nullptr;
};

TEST_F(UserDialogTest, ListsUsersAndTheirGroups) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "User Set");
    // Both passwords show as the same five stars, although admin-pw has 8 characters and odd-pw
    // has 6. The last two columns carry the user ID and the raw group number for the dialog and
    // are hidden below.
    EXPECT_EQ(Rows(users, 6), (std::vector<std::vector<std::string>>{
                                  {"01", "Administrator", "admin", "*****", "1", "0"},
                                  {"02", "Guest", "odd", "*****", std::to_string(User("odd")->ID), "5"}}));
    EXPECT_TRUE(users->isColumnHidden(CRemoteUserSetDlg::kColumnUserId));
    EXPECT_TRUE(users->isColumnHidden(CRemoteUserSetDlg::kColumnGroup));

    // An administrator: no group lists, no moving.
    SelectUser("admin");
    EXPECT_EQ(dialog->ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdName)->text().toStdString(), "admin");
    EXPECT_TRUE(Names(CRemoteUserSetDlg::kIdPermitted).empty());
    EXPECT_TRUE(Names(CRemoteUserSetDlg::kIdOthers).empty());
    EXPECT_FALSE(Enabled(CRemoteUserSetDlg::kIdGrant));
    EXPECT_FALSE(Enabled(CRemoteUserSetDlg::kIdRevoke));
    // Group 5 shows as Guest, selects no group, and may be given groups.
    SelectUser("odd");
    EXPECT_EQ(dialog->ControlAs<QComboBox>(CRemoteUserSetDlg::kIdGroup)->currentIndex(), -1);
    EXPECT_TRUE(Enabled(CRemoteUserSetDlg::kIdGrant));
    // The test adds only Lobby; Added comes with the new database and has ID 1, as the rights test
    // further down relies on.
    EXPECT_EQ(Names(CRemoteUserSetDlg::kIdOthers), (std::vector<std::string>{"Added", "Lobby"}));
    dialog->ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdOthers)->setCurrentItem(
        dialog->ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdOthers)->topLevelItem(1));
    Click(*dialog, CRemoteUserSetDlg::kIdGrant);
    EXPECT_EQ(Names(CRemoteUserSetDlg::kIdPermitted), std::vector<std::string>{"Lobby"});
    // Modify with the group box empty keeps group 5 (not an administrator) and the password.
    Click(*dialog, CRemoteUserSetDlg::kIdModify);
    EXPECT_EQ(User("odd")->USER_Group, 5);
    EXPECT_TRUE(store.VerifyUserPassword(*User("odd"), "odd-pw"));
    // The one right granted above survives the Modify, since the user did not become an
    // administrator.
    EXPECT_EQ(store.Permissions().size(), 1u);
}

TEST_F(UserDialogTest, AddModifyDeleteWithTheirRefusals) {
    struct Add {
        std::string name, password;
        int group;
        std::vector<std::string> boxes;  // what the dialog said
        bool added;
    };
    // One byte over the limit of 49; the last row of the table uses exactly 49 and is accepted.
    const std::string tooLong(50, 'x');
    // The rows build on each other: the first is stored as ops without its spaces, which is why
    // the second is a duplicate.
    const Add adds[] = {
        {"  ops ", " Ops-Pass-61 ", 1, {}, true},
        {"ops", "other", 1, {"The username is exist,Please input other!"}, false},
        {"OPS", "other-pw", 1, {}, true},  // another case is another name
        {"nopass", "", 1, {"Please input the password!"}, false},
        {tooLong, "pw", 1, {"The username and the password may have at most 49 bytes!"}, false},
        {"longpw", tooLong, 1, {"The username and the password may have at most 49 bytes!"}, false},
        {std::string(49, 'y'), "pw", 0, {}, true},
    };
    for (const Add& add : adds) {
        SCOPED_TRACE(add.name);
        boxes.clear();
        const std::size_t before = store.Users().size();
        Type(add.name, add.password, add.group);
        Click(*dialog, CRemoteUserSetDlg::kIdAdd);
        // The whole list is compared, so an accepted user must bring up no box and a refused one
        // exactly one.
        EXPECT_EQ(boxes, add.boxes);
        EXPECT_EQ(store.Users().size(), before + (add.added ? 1 : 0));
    }
    ASSERT_TRUE(User("ops"));
    // The password was typed with spaces around it and matches without them, so it is trimmed like
    // the name.
    EXPECT_TRUE(store.VerifyUserPassword(*User("ops"), "Ops-Pass-61"));
    // admin, odd, ops, OPS and the name of 49 letters.
    EXPECT_EQ(users->topLevelItemCount(), 5);
    // That user was added with group 0 and is an administrator; left in place, admin would not be
    // the last one at the end of the test.
    ASSERT_TRUE(db.Execute("DELETE FROM USER_Infor WHERE USER_UserName = ?", {std::string(49, 'y')}));
    store.LoadUsers();

    // Modify: a new password replaces the old; another user's name is refused.
    SelectUser("ops");
    Type("ops", "New-Pass-7", 1);
    Click(*dialog, CRemoteUserSetDlg::kIdModify);
    EXPECT_TRUE(store.VerifyUserPassword(*User("ops"), "New-Pass-7"));
    SelectUser("ops");
    boxes.clear();
    // The empty password means no change here, so the box is about the name alone: OPS is already
    // another row.
    Type("OPS", "", 1);
    Click(*dialog, CRemoteUserSetDlg::kIdModify);
    EXPECT_EQ(boxes, std::vector<std::string>{"The username is exist,Please input other!"});
    // Rights, then promotion to administrator drops them.
    SelectUser("ops");
    ASSERT_TRUE(store.AddPermission({User("ops")->ID, lobbyId}));
    ASSERT_TRUE(store.AddPermission({User("ops")->ID, 1}));
    // The rights went straight into the store, so the dialog learns of them when ops is selected
    // anew.
    SelectUser("admin");
    SelectUser("ops");
    EXPECT_EQ(Names(CRemoteUserSetDlg::kIdPermitted), (std::vector<std::string>{"Added", "Lobby"}));
    Type("ops", "", 0);
    Click(*dialog, CRemoteUserSetDlg::kIdModify);
    EXPECT_EQ(User("ops")->USER_Group, 0);
    // Promoted with an empty password field, the user keeps the password set before.
    EXPECT_TRUE(store.VerifyUserPassword(*User("ops"), "New-Pass-7"));
    EXPECT_TRUE(store.Permissions().empty());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM USER_Permission;"), "0\n");

    // Deleting: the logged-in user is refused, another administrator goes.
    const std::string table = Table();
    boxes.clear();
    SelectUser("admin");
    Click(*dialog, CRemoteUserSetDlg::kIdDelete);
    EXPECT_EQ(boxes, std::vector<std::string>{"Can not delete the login user!"});
    SelectUser("ops");
    Click(*dialog, CRemoteUserSetDlg::kIdDelete);
    EXPECT_FALSE(User("ops"));
    // Two administrators were left, admin and the promoted ops, so ops may go and the stored table
    // changes.
    EXPECT_NE(Table(), table);

    // The last administrator can be neither demoted nor deleted (here not the login user).
    dialog = std::make_unique<CRemoteUserSetDlg>(store, "someone-else");
    users = dialog->Users();
    const std::string kept = Table();
    // The first round tries to make admin a guest, the second to delete it; odd and OPS remain but
    // are no administrators.
    for (int attempt = 0; attempt < 2; ++attempt) {
        boxes.clear();
        SelectUser("admin");
        if (attempt == 0) {
            Type("admin", "", 1);
            Click(*dialog, CRemoteUserSetDlg::kIdModify);
        } else {
            Click(*dialog, CRemoteUserSetDlg::kIdDelete);
        }
        EXPECT_EQ(boxes, std::vector<std::string>{"The last administrator cannot be deleted or changed to a guest!"});
        EXPECT_EQ(Table(), kept);
    }
}

}  // namespace
