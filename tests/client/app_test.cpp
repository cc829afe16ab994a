// Start-up pieces of the client: automatic login with an injected uptime,
// the login and exit dialogs (messages answered by the test, pictures kept),
// window lookups, and one instance per data folder across two processes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "client/TessariumApp.h"
#include "client/ui/LoginDialogs.h"
#include "platform/SingleInstance.h"
#include "platform/qt/MessageBoxService.h"

namespace {

namespace fs = std::filesystem;
using client::CTessariumApp;
using client::LoginContext;

// Named by process and test, so test processes running side by side do not share a folder. It can
// only be made while a test is running: outside one there is no current test info to take the name
// from.
struct TempFolder {
    TempFolder() {
        path = fs::temp_directory_path() / ("client_app_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

TEST(App, AutoLoginAttemptsByUptime) {
    // The rows pin the limit from both sides: at 300000 ms of uptime a failed login is tried once
    // more after a wait, at 300001 it is not. In the row {100, 1, 2, 1, true} attempt 0 fails, one
    // wait follows and attempt 1 succeeds.
    struct {
        std::int64_t uptime;
        int failuresBeforeSuccess;  // -1: never succeeds
        int calls;
        int waits;
        bool loggedIn;
    } cases[] = {
        {299999, -1, 2, 1, false}, {300000, -1, 2, 1, false}, {300001, -1, 1, 0, false},
        {100, 1, 2, 1, true},      {100, 0, 1, 0, true},      {900000, 0, 1, 0, true},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so no row sees settings another one saved.
        TempFolder folder;
        client::CClientSettings settings(folder.path.string(), "");
        settings.ReadConfig();
        settings.currentServer = {"127.0.0.2", 20001, 20002};
        settings.currentLogin = {"operator", "pw", 1, 1};
        client::LiveEnvironment environment;
        CTessariumApp app(&environment);
        int calls = 0, waits = 0;
        app.uptimeMs = [&] { return c.uptime; };
        // Only counts, so the 20 second pause costs the test no time.
        app.wait = [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), 20000);
            ++waits;
        };
        const bool ok = app.AutoLogin(settings, [&](LoginContext& login) {
            EXPECT_EQ(login.serverAddress, "127.0.0.2");
            EXPECT_EQ(login.commandPort, 20001);
            EXPECT_EQ(login.password, "pw");
            // Counted from 0, so failuresBeforeSuccess 0 succeeds at once, while -1 is ruled out
            // by the first half of the condition below.
            const int attempt = calls++;
            return c.failuresBeforeSuccess >= 0 && attempt >= c.failuresBeforeSuccess;
        });
        EXPECT_EQ(ok, c.loggedIn) << c.uptime;
        EXPECT_EQ(calls, c.calls) << c.uptime;
        EXPECT_EQ(waits, c.waits) << c.uptime;
        // A failure clears both flags; a success keeps them.
        EXPECT_EQ(settings.currentLogin.autoLogin, c.loggedIn ? 1 : 0);
        EXPECT_EQ(settings.currentLogin.rememberPassword, c.loggedIn ? 1 : 0);
    }
}

TEST(App, FailedAutoLoginOpensTheDialogAndCancelSavesNothing) {
    TempFolder folder;
    {
        // Stores a configuration that asks for automatic login. The block ends this settings
        // object, so the runs below can get the flags only from the file.
        client::CClientSettings settings(folder.path.string(), "");
        settings.ReadConfig();
        settings.currentLogin = {"operator", "pw", 1, 1};
        settings.autoLogin = 1;
        ASSERT_TRUE(settings.WriteConfig());
    }
    const auto before = fs::last_write_time(folder.path / "lumivard.ser");
    // Cancel has to come first: the run that goes on saves the cleared flags, and after it the
    // file no longer asks for an automatic login.
    for (const bool dialogOk : {false, true}) {
        client::LiveEnvironment environment;
        CTessariumApp app(&environment);
        // Far below the uptime limit, so the failing login is tried twice; that is the 2 expected
        // of logins.
        app.uptimeMs = [] { return std::int64_t{10}; };
        app.wait = [](std::chrono::milliseconds) {};
        client::CClientSettings settings(folder.path.string(), "");
        int logins = 0, dialogs = 0, frames = 0;
        CTessariumApp::StartupSteps steps;
        steps.login = [&](LoginContext&) { return ++logins, false; };
        steps.loginDialog = [&] {
            ++dialogs;
            // The dialog opens with both flags cleared.
            EXPECT_EQ(settings.currentLogin.autoLogin, 0);
            EXPECT_EQ(settings.currentLogin.rememberPassword, 0);
            return dialogOk;
        };
        steps.runMainFrame = [&] { ++frames; };
        // Run returns 0 whether the dialog was cancelled or accepted; only the main frame count
        // tells the two apart.
        EXPECT_EQ(app.Run(settings, steps), 0);
        EXPECT_EQ(logins, 2);
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(frames, dialogOk ? 1 : 0);
        if (!dialogOk) {
            EXPECT_EQ(fs::last_write_time(folder.path / "lumivard.ser"), before)
                << "Cancel saved the settings";
        }
    }
    // The run that went on saved the cleared flags: the next start shows the dialog.
    client::CClientSettings after(folder.path.string(), "");
    after.ReadConfig();
    EXPECT_EQ(after.currentLogin.autoLogin, 0);
}

TEST(App, LookupsReturnZeroOrMinusOne) {
    client::LiveEnvironment environment;
    CTessariumApp app(&environment);
    app.playbackHandles[2] = {501, 502, 503, 504};
    // 503 is the third handle of row 2, and the answer is the row, not the place within it.
    EXPECT_EQ(app.FindPlaybackIndex(503), 2);
    // 0 is also a valid index, so this form cannot tell "not found" from the first entry; the
    // OrNone form gives -1 instead.
    EXPECT_EQ(app.FindPlaybackIndex(999), 0);
    EXPECT_EQ(app.FindPlaybackIndexOrNone(999), -1);
    EXPECT_EQ(app.FindChannelIndex(12345, 16), 0);
    EXPECT_EQ(app.FindChannelIndexOrNone(12345, 16), -1);
    // A handle of 0 must not match an entry that has no window yet.
    EXPECT_EQ(app.FindEMapChannelIndexOrNone(0, 16), -1);
}

// Gives the dialog tests settings with one extra server and login, and keeps the text of each
// message box instead of showing it.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook holds this fixture's address, so TearDown must remove it before the fixture
        // goes away.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
            messages.push_back(request.text);
            return platform::kIdOk;
        });
        settings.ReadConfig();
        // Added after ReadConfig, so that these entries stand at index 1 of their lists, where the
        // choosing test looks for them.
        settings.servers.push_back({"192.168.7.7", 10101, 10102});
        settings.logins.push_back({"viewer", "seen", 1, 0});
    }
    void TearDown() override { platform::SetMessageBoxHook({}); }

    // Declared before settings, whose initialiser uses the folder's path.
    TempFolder folder;
    client::CClientSettings settings{folder.path.string(), ""};
    LoginContext login;
    std::vector<std::string> messages;
};

// One dialog goes through three tries: a port that is no number, a login that fails and a login
// that succeeds. The fields stay as typed between the last two.
TEST_F(DialogTest, LoginDialogFailsThenStoresTrimmedFields) {
    int attempts = 0;
    bool succeed = false;
    client::CLoginDlg dialog(settings, login, [&](LoginContext& context) {
        ++attempts;
        EXPECT_EQ(context.dvrTransferPort, 10003);
        return succeed;
    });
    dialog.resize(360, 240);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save("login_dialog.png");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Login Tessarium");
    EXPECT_EQ(dialog.portEdit->text().toStdString(), "10001");

    dialog.portEdit->setText("port");
    EXPECT_FALSE(dialog.OnOk());
    // The bad port is refused before any login is tried.
    EXPECT_EQ(attempts, 0);
    // Drops what the refused port may have shown, so the comparison below sees the failed login's
    // message alone.
    messages.clear();

    dialog.portEdit->setText("20001");
    // Trimming has to come before the cut to 49 characters. Cut first, the two leading spaces
    // would take up places and only 47 letters would be left.
    dialog.addressList->setEditText("  " + QString(60, 'a') + " ");
    dialog.userList->setEditText(" operator ");
    dialog.passwordEdit->setText(" secret ");
    dialog.rememberBox->setChecked(true);
    dialog.autoLoginBox->setChecked(false);
    EXPECT_FALSE(dialog.OnOk());
    EXPECT_EQ(messages, std::vector<std::string>{"Connect server fail!"});
    // A failed login leaves the dialog open for another try.
    EXPECT_TRUE(dialog.isVisible());

    succeed = true;
    EXPECT_TRUE(dialog.OnOk());
    // The login context was passed in by the test, and the dialog writes the trimmed fields back
    // to it.
    EXPECT_EQ(login.password, "secret");
    EXPECT_EQ(login.user, "operator");
    EXPECT_EQ(settings.currentServer.address, std::string(49, 'a'));
    EXPECT_EQ(settings.currentServer.commandPort, 20001);
    EXPECT_EQ(settings.currentLogin.user, "operator");
    EXPECT_EQ(settings.currentLogin.rememberPassword, 1);
    EXPECT_EQ(settings.currentLogin.autoLogin, 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DialogTest, ChoosingAUserShowsItsRememberedPassword) {
    client::CLoginDlg dialog(settings, login, [](LoginContext&) { return false; });
    dialog.userList->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    emit dialog.userList->activated(1);
    EXPECT_EQ(dialog.passwordEdit->text().toStdString(), "seen");
    EXPECT_EQ(settings.currentLogin.user, "viewer");
    // The list's current index is not changed here; the port must follow the index the signal
    // carries.
    emit dialog.addressList->activated(1);
    EXPECT_EQ(dialog.portEdit->text().toStdString(), "10101");
}

TEST_F(DialogTest, ExitDialogComparesExactTrimmedTexts) {
    login.user = "admin";
    login.password = "Secret";
    client::CExitDlg dialog(login);
    dialog.resize(320, 160);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save("exit_dialog.png");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Exit");
    EXPECT_EQ(dialog.userEdit->text().toStdString(), "admin");
    // Differs from the stored password only in the case of its first letter, which is enough to be
    // refused.
    dialog.passwordEdit->setText("secret");
    EXPECT_FALSE(dialog.OnOk());
    EXPECT_EQ(messages, std::vector<std::string>{"UserName or Password you input is wrong~!"});
    dialog.passwordEdit->setText("  Secret ");
    EXPECT_TRUE(dialog.OnOk());
}

// A forked child plays the second start on the same folder: it must be told that another instance
// runs, then ask that one to show itself.
TEST(App, SecondProcessEndsAndTheFirstRaises) {
    TempFolder folder;
    // Atomic because this thread only sleeps and runs no event loop, so the callback has to arrive
    // from elsewhere.
    std::atomic<int> raised{0};
    platform::SingleInstance first;
    ASSERT_EQ(first.Acquire(folder.path.string(), "tessarium", [&] { ++raised; }),
              platform::SingleInstance::Result::First);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit alone. A normal return would run the destructors of the
    // copied objects, and TempFolder's would delete the folder the parent still uses. The exit
    // code names the failed step: 3 for winning the instance, 4 for a request that did not get
    // through.
    if (child == 0) {
        platform::SingleInstance second;
        if (second.Acquire(folder.path.string(), "tessarium") != platform::SingleInstance::Result::Another)
            ::_exit(3);  // must not win
        ::_exit(platform::SingleInstance::AskToShow(folder.path.string(), "tessarium") ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child may be gone before the callback has run, so the parent waits for it, but no longer
    // than 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (raised == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(raised, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument, 0, keeps a platform that is already set, so the dialogs can be watched on
    // a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
