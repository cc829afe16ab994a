// The group, new-camera and system dialogs: their checks in order with the
// messages they show, what they store, the ports, the language list and a
// language change, and the start-with-session entry.

#include "platform/Clock.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LangString.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/ui/AddGroupDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>

using namespace server;

namespace {

// A real database in a temporary folder, a data store over it and a settings object stand behind
// the dialogs, so a test drives the controls, calls OnOK and then reads the result from the store,
// the settings or the file. Messages are caught on two separate paths: numbered notices from the
// store go to messages, and message boxes go to boxes. SystemSetTest builds on this fixture and
// adds the hooks of the system dialog. Both vectors grow until a test clears them, so a check
// after a second message must clear first or expect both.
class CameraDialogsTest : public ::testing::Test {
protected:
    // The two groups are inserted by SQL before LoadGroups, so the store's list holds Lobby and
    // Garage. Rows inserted later stay unknown to the store until it loads again, which the group
    // test relies on.
    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Lobby")}));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Garage")}));
        store.LoadSystemValues();
        store.LoadGroups();
        store.SetNotice([this](int id, const std::string&) { messages.push_back(id); });
        // The hook answers OK at once, so a message box cannot block the test waiting for a click.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return platform::kIdOk;
        });
    }
    // The hook captures this and is held outside the fixture, so it has to be cleared before the
    // fixture goes. The language strings are global too, and a text loaded by one test would
    // otherwise show up in the next.
    void TearDown() override {
        platform::SetMessageBoxHook({});
        SetLanguageStrings({});
    }
    // Inserts count cameras into group 1 behind the store's back and then reloads. Position, port
    // and MAC are all derived from i: camera 0 gets port 40000 and a MAC ending in 10, camera 19
    // gets 40019 and 29. The MAC ending stays two digits up to i = 89.
    void AddCameras(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                                   "CmdPort, CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                                   "VALUES (1, ?, 0, '10.0.0.5', ?, 0, ?, 'c', 'u', 'p', 0)",
                                   {std::int64_t{i}, std::int64_t{40000 + i}, "00:00:00:00:00:" + std::to_string(10 + i)}));
        store.LoadCameras();
    }

    // Declaration order matters here: the store is built on db, clock and hasher, and the database
    // file lies in dir. Members are destroyed in reverse, so the folder outlives its users.
    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    CServerSettings settings{dir.Path(), nullptr, clock};
    std::vector<int> messages;        // through the store's notice
    std::vector<std::string> boxes;   // message boxes
};

TEST_F(CameraDialogsTest, GroupNameChecksInOrder) {
    // A name the database holds but the store's list does not (yet).
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Attic")}));
    // One row is one dialog run. In add mode old is empty; typed goes into the new-name field, and
    // notice and box give the full list of messages expected, not merely one among others.
    struct {
        bool addMode;
        const char* old;
        const char* typed;
        bool ok;
        int notice;             // 0: none
        const char* box;        // nullptr: none
    } cases[] = {
        {true, "", "", false, 0, "Please input the group name!"},
        {true, "", "NEW", false, 0, "Don't input \"NEW\" as the group name,Please input other!!"},
        {true, "", "New", true, 0, nullptr},          // the reserved name counts case
        {true, "", "Lobby", false, 290, nullptr},     // another group of the store
        {true, "", "Attic", false, 290, nullptr},     // the database's own check
        {false, "Lobby", "Lobby", true, 0, nullptr},  // its own name: no duplicate check
        {false, "Lobby", "Garage", false, 290, nullptr},
        {false, "Lobby", "Attic", true, 0, nullptr},  // renaming asks only the store's list
    };
    for (const auto& c : cases) {
        messages.clear();
        boxes.clear();
        // A fresh dialog for each row, so that a result or text left by the previous row cannot
        // influence this one.
        CAddGroupDlg dialog(store, c.addMode, c.old);
        EXPECT_EQ(dialog.windowTitle(), c.addMode ? "Add Group" : "Modify Group");
        EXPECT_EQ(dialog.ControlAs<QLineEdit>(CAddGroupDlg::kIdOldName)->text().toStdString(), c.old);
        dialog.ControlAs<QLineEdit>(CAddGroupDlg::kIdNewName)->setText(QString::fromStdString(c.typed));
        EXPECT_EQ(dialog.OnOK(), c.ok) << c.typed;
        // A refused OnOK must leave the dialog unaccepted as well as return false. A new QDialog
        // already has the result Rejected, so this shows that nothing accepted it.
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected) << c.typed;
        EXPECT_EQ(messages, c.notice ? std::vector<int>{c.notice} : std::vector<int>{}) << c.typed;
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{}) << c.typed;
        if (c.ok) {
            EXPECT_EQ(dialog.NewName(), c.typed);
        }
    }
}

// Checks both directions: the dialog first shows what the settings hold, then OK writes the edited
// controls back, with user and password cut to 49 bytes.
TEST_F(CameraDialogsTest, NewCameraSetStoresFlagAndCutAccount) {
    settings.addCameraOnConnect = 1;
    settings.newCameraUser = "admin";
    settings.newCameraPassword = "secret";
    CAutoAddCameraSetDlg dialog(settings);
    EXPECT_TRUE(dialog.ControlAs<QCheckBox>(CAutoAddCameraSetDlg::kIdAddOnConnect)->isChecked());
    EXPECT_EQ(dialog.ControlAs<QLineEdit>(CAutoAddCameraSetDlg::kIdUser)->text(), "admin");
    EXPECT_EQ(dialog.ControlAs<QLineEdit>(CAutoAddCameraSetDlg::kIdPassword)->echoMode(), QLineEdit::Password);
    dialog.ControlAs<QCheckBox>(CAutoAddCameraSetDlg::kIdAddOnConnect)->setChecked(false);
    dialog.ControlAs<QCheckBox>(CAutoAddCameraSetDlg::kIdRecordOnAdd)->setChecked(true);
    // 48 bytes, then a two-byte character that would end past byte 49.
    const std::string user = std::string(48, 'u') + "\xC3\xA9";
    // The text is 48 + 2 = 50 bytes in UTF-8. A plain cut at 49 would keep half of the last
    // character, so the whole character is dropped and 48 bytes remain.
    dialog.ControlAs<QLineEdit>(CAutoAddCameraSetDlg::kIdUser)->setText(QString::fromStdString(user));
    // One-byte characters can fill the limit exactly: 60 are typed and 49 are stored.
    dialog.ControlAs<QLineEdit>(CAutoAddCameraSetDlg::kIdPassword)->setText(QString(60, 'p'));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.addCameraOnConnect, 0);
    EXPECT_EQ(settings.newCameraUser, std::string(48, 'u'));
    EXPECT_EQ(settings.newCameraPassword, std::string(49, 'p'));
}

class SystemSetTest : public CameraDialogsTest {
protected:
    // The base set-up runs first because the store and settings must be ready for the dialog. The
    // hooks read and count through this, so a test can flip hasRecordPath while a dialog is open.
    // The program file is created because the start-with-session entry is refused when it is
    // missing.
    void SetUp() override {
        CameraDialogsTest::SetUp();
        hooks.hasRecordPath = [this] { return hasRecordPath; };
        hooks.recordPathDialog = [this](QWidget*) { ++recordPathDialogs; };
        hooks.toggleServers = [this] { ++toggles; };
        hooks.languageChanged = [this] { ++languageChanges; };
        hooks.autostartFolder = dir.File("autostart");
        settings.programPath = dir.File("kelvasto");
        servertest::WriteFile(settings.programPath, "#!/bin/sh\n");
    }
    // Builds a dialog from the settings, store and hooks as they are now. Tests that change one of
    // these open a new dialog afterwards, so its controls start from the new values.
    std::unique_ptr<CCameraStyleSetDlg> Open() {
        return std::make_unique<CCameraStyleSetDlg>(settings, store, hooks);
    }
    void SetPort(CCameraStyleSetDlg& d, int id, const char* text) {
        d.ControlAs<QLineEdit>(id)->setText(QString::fromLatin1(text));
    }

    SystemSetHooks hooks;
    bool hasRecordPath = false;
    int recordPathDialogs = 0;
    int toggles = 0;
    int languageChanges = 0;
};

// The list offers squares from 1 to 144, and index i stands for a grid side of i + 1. The test
// walks through a value too small for the cameras, an unchanged value, a larger one and no
// selection.
TEST_F(SystemSetTest, WindowCountChecksAndRestartMessage) {
    AddCameras(20);
    store.SetMaxCameraCount(25);
    store.SetGridSide(5);
    auto d = Open();
    auto* counts = d->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdWindowCount);
    ASSERT_EQ(counts->count(), 12);
    EXPECT_EQ(counts->itemText(11), "144");
    EXPECT_EQ(counts->currentIndex(), 4) << "sqrt(25) - 1";
    // Index 3 is side 4, thus 4 * 4 = 16 windows, fewer than the 20 cameras loaded, so OK is
    // refused.
    counts->setCurrentIndex(3);  // 16 windows for 20 cameras
    EXPECT_FALSE(d->OnOK());
    EXPECT_EQ(boxes, std::vector<std::string>{"the database's cameras is greater than the set value!"});
    boxes.clear();
    // The refused dialog still has index 3 selected, so a new one is opened, which starts at the
    // stored side of 5.
    EXPECT_TRUE(Open()->OnOK()) << "the current side";
    EXPECT_TRUE(boxes.empty()) << "no restart message";
    EXPECT_TRUE(boxes.empty());
    d = Open();
    // Index 5 gives side 6 and a limit of 6 * 6 = 36. Both values change together, and the changed
    // side brings the restart message.
    d->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdWindowCount)->setCurrentIndex(5);
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(boxes, std::vector<std::string>{"Please restart the kelvasto!"});
    EXPECT_EQ(store.GridSide(), 6);
    EXPECT_EQ(store.MaxCameraCount(), 36);
    // Read with the sqlite3 program instead of the store, which proves the limit reached the file
    // and not just memory.
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName),
                                  "SELECT SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord = \"MaxCameraCount\""),
              "36\n");
    // No count chosen keeps side and limit.
    d = Open();
    // Index -1 is how a QComboBox reports no selection. Run through the index + 1 rule it would
    // give side 0, so the dialog has to treat it as no change.
    d->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdWindowCount)->setCurrentIndex(-1);
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(store.MaxCameraCount(), 36);
}

TEST_F(SystemSetTest, PortsAreCheckedAndComparedTogether) {
    auto d = Open();
    // 70000 is above 65535, the highest port number. The refusal must come before anything is
    // stored, hence the check that the port is still 10001.
    SetPort(*d, CCameraStyleSetDlg::kIdPort, "70000");
    EXPECT_FALSE(d->OnOK());
    EXPECT_EQ(boxes, std::vector<std::string>{CCameraStyleSetDlg::kBadPortText});
    EXPECT_EQ(settings.port, 10001);
    SetPort(*d, CCameraStyleSetDlg::kIdPort, "x");
    EXPECT_FALSE(d->OnOK());
    EXPECT_EQ(toggles, 0);
    d = Open();
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(toggles, 0) << "no change, no restart";
    d = Open();
    // One field is changed and the rest keep their stored values. The ports are compared as a set,
    // so this single difference is enough for a restart, which shows up as two calls of the toggle
    // hook.
    SetPort(*d, CCameraStyleSetDlg::kIdDvrTransferPort, "10013");
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(toggles, 2) << "the DVR transfer port alone also restarts the servers";
    EXPECT_EQ(settings.dvrTransferPort, 10013);
    EXPECT_EQ(settings.port, 10001);
}

TEST_F(SystemSetTest, AutoRecordAllNeedsARecordPath) {
    settings.autoRecordAll = 1;
    auto d = Open();
    auto* box = d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdAutoRecordAll);
    EXPECT_TRUE(box->isChecked());
    // The handler is called directly, as after a click. Without a record path it takes the check
    // mark back, clears the setting, shows the message and opens the record path dialog once.
    d->OnAutoRecordAll();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(settings.autoRecordAll, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Please add record path first!"});
    EXPECT_EQ(recordPathDialogs, 1);
    hasRecordPath = true;
    // The earlier refusal unchecked the box, so it is set again. With a path present the handler
    // leaves it alone, and the dialog count stays at 1.
    box->setChecked(true);
    d->OnAutoRecordAll();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(recordPathDialogs, 1);
}

TEST_F(SystemSetTest, LanguageListAndChange) {
    std::filesystem::create_directories(dir.File("lang"));
    servertest::WriteFile(dir.File("lang/zh_TW.lang"), "154=Systeem\n");
    servertest::WriteFile(dir.File("lang/ru_RU.lang"), "154=Sistema\n");
    servertest::WriteFile(dir.File("lang/de_DE.lang"), "154=System\n");  // not offered
    // Fixes the system language, so the default choice does not depend on the machine that runs
    // the test.
    settings.systemLanguage = [] { return CServerSettings::kEnglish; };
    settings.Load();  // no settings file yet: the defaults, and the language folder scanned
    auto d = Open();
    // The items hold language indexes, not list positions. English is offered without a file in
    // the folder, while German has a file and is left out.
    EXPECT_EQ(d->LanguageItems(), (std::vector<int>{2, 3, 1})) << "table order: en_US, ru_RU, zh_TW";
    auto* list = d->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdLanguage);
    EXPECT_EQ(list->currentText(), "English");
    EXPECT_EQ(list->itemText(2), "Chinese(TaiWan)");
    // The lambda captures the variable d, not the dialog it points to now. After the next line it
    // therefore reloads the texts of the newly opened dialog.
    hooks.languageChanged = [&] { d->SetLanguageTexts(); };
    d = Open();
    // Position 2 holds language index 1 in the list checked above, so 1 is what the settings must
    // store, not 2.
    d->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdLanguage)->setCurrentIndex(2);
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(settings.languageIndex, 1);
    EXPECT_EQ(settings.languageChosen, 1);
    EXPECT_EQ(settings.CurrentLanguage(), 1028);
    EXPECT_EQ(d->windowTitle(), "Systeem") << "the open dialog reloaded its texts";
}

TEST_F(SystemSetTest, StartWithSessionEntry) {
    // The space in the folder forces quoting in the entry; unquoted, the program would receive two
    // arguments.
    hooks.homeFolder = "/srv/kel vasto";
    auto d = Open();
    d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdRunAtStart)->setChecked(true);
    d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdAutoLogin)->setChecked(true);
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(settings.runAtStart, 1);
    EXPECT_EQ(settings.currentLogin.autoLogin, 1);
    const std::string path = dir.File("autostart/CMSKelvasto_Start.desktop");
    const std::string entry = servertest::ReadFile(path);
    EXPECT_NE(entry.find("Exec=" + settings.programPath + " --home \"/srv/kel vasto\"\n"), std::string::npos) << entry;
    EXPECT_EQ(std::system(("desktop-file-validate '" + path + "'").c_str()), 0) << entry;
    // Its Exec starts the program with the folder as one argument, also a
    // folder with characters the entry's quoting must escape.
    const std::string started = dir.File("started");
    // The program is replaced by a script that writes one received argument per line, so the file
    // shows how the command line was split. It needs the execute permission set next.
    servertest::WriteFile(settings.programPath, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started + "'\n");
    std::filesystem::permissions(settings.programPath, std::filesystem::perms::owner_all);
    for (const std::string folder : {"/srv/kel vasto", "/srv/a $b \"c\" \\d `e`"}) {
        hooks.homeFolder = folder;
        d = Open();
        d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdRunAtStart)->setChecked(true);
        EXPECT_TRUE(d->OnOK());
        // Removes the output of the previous folder; otherwise the wait below could end on old
        // text.
        std::filesystem::remove(started);
        EXPECT_EQ(std::system(("gio launch '" + path + "'").c_str()), 0) << servertest::ReadFile(path);
        // The launched program may still be running when gio returns, so its output is polled for
        // up to 100 * 50 ms = 5 s.
        for (int i = 0; i < 100 && servertest::ReadFile(started).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(servertest::ReadFile(started), "--home\n" + folder + "\n") << servertest::ReadFile(path);
    }
    d = Open();
    // Unchecking the box must delete the entry file, not just store the setting.
    d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdRunAtStart)->setChecked(false);
    EXPECT_TRUE(d->OnOK());
    EXPECT_FALSE(std::filesystem::exists(path));

    // A missing program file: told, and the settings are kept.
    settings.programPath = dir.File("gone");
    d = Open();
    d->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdRunAtStart)->setChecked(true);
    boxes.clear();
    EXPECT_TRUE(d->OnOK());
    EXPECT_EQ(boxes, std::vector<std::string>{"Error!!"});
    EXPECT_EQ(settings.runAtStart, 1);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Two layers of escaping apply: a special character inside quotes gets a backslash, and that
    // backslash is doubled because the desktop file's string format unescapes once more. So /a$b
    // becomes "/a\\$b" in the file. An empty argument needs a pair of quotes, or it would vanish
    // from the command line.
    struct {
        const char* argument;
        const char* exec;
    } quoting[] = {{"/usr/bin/kelvasto", "/usr/bin/kelvasto"},
                   {"/a b", "\"/a b\""},
                   {"/a$b", "\"/a\\\\$b\""},
                   {"/a\"b", "\"/a\\\\\"b\""},
                   {"", "\"\""}};
    for (const auto& q : quoting) EXPECT_EQ(DesktopExecArgument(q.argument), q.exec) << q.argument;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, since Qt picks its platform plugin there.
    // The tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
