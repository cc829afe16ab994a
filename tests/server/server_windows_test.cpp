// The recording server's windows, offscreen: the login, exit and first-start
// dialogs by control id, the main window over a small store with its
// toolbar and status bar, the exit flow, and the windowed start-up of the
// program. Each window is also written as a PNG beside the test.

#include "common/PasswordProtector.h"
#include "common/RemoteProtocol.h"
#include "platform/Message.h"
#include "platform/Socket.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "player/PlayerMessages.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LangString.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/LoginGate.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "server/RemoteSessionList.h"
#include "server/ServerSwitch.h"
#include "server/app/ServerApp.h"
#include "server/channel/DeviceAccess.h"
#ifdef KELVASTO_RELAYS
#include "server/app/RelayLibraries.h"
#endif
#include "server/EMapPlacement.h"
#include "server/ui/AboutDlg.h"
#include "server/ui/AddGroupDlg.h"
#include "server/ui/AddChildMapDlg.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/EMapTreeDrag.h"
#include "server/ui/EmapToolbarDlg.h"
#include "server/ui/BottomStautbarDlg.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "server/ui/ConsoleLogin.h"
#include "server/ui/ExitOutDlg.h"
#include "server/ui/FirstStartDlg.h"
#include "server/ui/LogDlg.h"
#include "server/ui/LoginDlg.h"
#include "server/ui/RecordPathDlg.h"
#include "server/ui/RemoteUserSetDlg.h"
#include "server/ui/MotionSetDlg.h"
#include "server/ui/ServerDlg.h"
#include "server/ui/ServerListDlg.h"
#include "server/ui/TopToolBarDlg.h"
#include "tests/server/ServerTestSupport.h"
#include "server/ui/AddCameraDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/SearchGrid.h"
#include "server/ui/settings/CameraSetDlg.h"
#ifdef KELVASTO_SIM_DISCOVERY
#include "sim/SimDiscovery.h"
#endif
#include "sim/SimCameraConsole.h"
#include "sim/SimCardServer.h"
#include "sim/SimUnreachableCamera.h"
#include "tests/support/FreePort.h"
#include "tests/support/RealDisplay.h"
#ifdef KELVASTO_DECODER
#include "outside/pelvane/IPCameraDecoder.h"
#endif

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTreeWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace server;
using servertest::TempDir;

namespace {

// Where the PNGs go: the build folder's tests/server.
const std::string kShotFolder = SERVER_SHOT_FOLDER;

// Grabs the widget, saves the picture and loads it back, so a true result means the file decodes
// at the size that was grabbed. A picture that comes out null and a failed save both give false.
bool Shoot(QWidget& widget, const std::string& name) {
    const QImage image = widget.grab().toImage();
    const std::string path = kShotFolder + "/" + name;
    if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) return false;
    const QImage back(QString::fromStdString(path));
    return !back.isNull() && back.size() == image.size();
}

// Connects to 127.0.0.1:port; true when something listens there.
bool Listens(std::uint16_t port) {
    // Port 0 is answered without opening a socket: it asks for any free port when binding, so
    // nothing can be reached on it. A server that is not listening and reports port 0 therefore
    // reads as closed.
    if (port == 0) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback the kernel refuses at once when nobody listens, so no time-out is needed. The
    // connect succeeds as soon as the kernel queues it, even before the server accepts it: a true
    // result proves a listener, not a served request.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A player control that plays nothing and opens no connection, so a channel can be connected
// without a camera. The numbers it returns are fixed so that tests can check what the windows make
// of them: the status bar test expects its 25 frames and turns its bit rate into "7kbps".
class RateControl : public IStreamControl {
public:
    explicit RateControl(platform::WindowId window) : window_(window) {}
    platform::WindowId Window() const override { return window_; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    std::int32_t Play() override { return 1; }
    void Stop() override {}
    std::uint32_t StartEventChannel() override { return 1; }
    void StopEventChannel() override {}
    std::uint32_t GetMDRegionShow() override { return 0; }
    void ShowMDRegion(std::int32_t) override {}
    void ShowOSD(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&) override {}
    void ShowTime(std::int32_t, std::int32_t) override {}
    void ShowOcx(std::int32_t) override {}
    void SetStopState(std::int32_t) override {}
    void EnableAudio(std::int32_t) override {}
    void EnableRescaleColor(std::int32_t) override {}
    std::int32_t Record2(std::int32_t, const std::string&) override { return 1; }
    std::int64_t GetRecTotalTime() override { return 0; }
    std::int64_t GetRecTotalSize() override { return 0; }
    std::int32_t FrameRate() override { return 25; }
    // Chosen just below a whole step of the status bar's division by 128: 1023 / 128 is 7.99,
    // shown as 7, while 1024 would show as 8. It tells rounding down from rounding to nearest.
    std::int32_t BitRate() override { return 1023; }
    std::string GetOcxVer() override { return "test"; }
    std::string GetOcxFileName() override { return "test"; }

private:
    platform::WindowId window_;
};

// A player whose stream is a connection to the camera's event channel on
// its port: when the camera goes away, it reports the video lost to its
// parent window, as the player does.
class StreamWatchControl final : public RateControl {
public:
    // The parent is kept apart from the control's own window id: the lost-video message is posted
    // to the parent and carries the own id, so the receiver can tell which player it came from.
    StreamWatchControl(platform::WindowId parent, platform::WindowId window) : RateControl(window), parent_(parent) {}
    // Destroying a std::thread that is still joinable ends the program, so the watcher has to be
    // stopped and joined before the members go. Stop is harmless when Play was not called, because
    // it checks joinable first.
    ~StreamWatchControl() override { Stop(); }
    void SetSource(const std::string& source) override { source_ = source; }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        account_ = user + ":" + password;
    }
    // Opens the event channel and starts the watcher; 1 means the stream is held, 0 that it could
    // not be opened. SetSource and SetAccountsPassword must come first, since the port and the
    // account are read here. Stop runs first so that a second Play does not assign over a running
    // thread.
    std::int32_t Play() override {
        Stop();
        // http://127.0.0.1:PORT/vdata.v
        const auto colon = source_.rfind(':');
        if (colon == std::string::npos || colon < 5) return 0;
        const int port = std::atoi(source_.c_str() + colon + 1);
        socket_ = platform::Socket::Tcp();
        // The range is checked before the cast, since 65537 would otherwise narrow to port 1. The
        // host in the source is not used: the connection goes to loopback whatever address the
        // camera row holds. The request line that follows names the account, and any failing step
        // closes the socket and returns 0.
        if (port <= 0 || port > 65535 ||
            !socket_.Connect(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port), std::chrono::seconds(10)) ||
            socket_.SendAll("EVENT CHANNEL " + account_ + "\r\n") != platform::IoStatus::Ok) {
            socket_.Close();
            return 0;
        }
        // The received bytes are thrown away; the thread waits just for the moment the receive
        // stops being Ok. That happens both when the camera closes the connection and when Stop
        // aborts the socket, and the stopping_ flag tells the two apart so that an ordered stop
        // posts no message.
        watcher_ = std::thread([this] {
            char bytes[256];
            std::size_t received = 0;
            while (socket_.ReceiveSome(bytes, sizeof bytes, &received) == platform::IoStatus::Ok) {
            }
            if (!stopping_) platform::PostMessage(parent_, platform::Message(player::kMsgPlayerVideoLost, Window(), 0));
        });
        return 1;
    }
    // The order matters. The flag is set before Abort, so the watcher that Abort wakes already
    // sees an ordered stop; the join comes before Close, so the socket is not closed under a
    // thread still reading it; the flag is cleared last, so that the next Play reports a lost
    // stream again.
    void Stop() override {
        stopping_ = true;
        socket_.Abort();
        if (watcher_.joinable()) watcher_.join();
        socket_.Close();
        stopping_ = false;
    }

private:
    platform::WindowId parent_;
    std::string source_, account_;
    platform::Socket socket_;
    std::thread watcher_;
    // Written by the thread that calls Stop and read by the watcher thread, hence atomic.
    std::atomic<bool> stopping_{false};
};

std::uint16_t FreeUdpPort() { return testsupport::FreeUdpPortBelowEphemeral(); }

// The ground the other fixtures build on: a new temporary folder for each test with a database, a
// key and three users, plus hooks that answer message boxes so that no test blocks on one. The
// QApplication is shared by the tests of a suite. Members refer to the ones above them (the store
// to the database, clock, hasher and protector), so their order of declaration is also a rule for
// construction and destruction.
class ServerWindowsTest : public ::testing::Test {
protected:
    // Runs once for each suite, the derived fixtures included, and makes the QApplication their
    // widgets need. The environment must be complete before the constructor call, because Qt picks
    // its platform plugin there.
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and the argv pointers for as long as it lives,
        // which is longer than this function, so they are static.
        static int argc = 1;
        static char name[] = "server_windows_test";
        static char* argv[] = {name, nullptr};
        // SERVER_TEST_XVFB: the windows go to a real X display of our own.
        if (!qgetenv("SERVER_TEST_XVFB").isEmpty() && QApplication::instance() == nullptr) {
            // The display is started before the platform is set to xcb, and both before the
            // application exists. This overrides a platform already named in the environment;
            // without SERVER_TEST_XVFB a named platform is kept and offscreen is just the default.
            xvfb_ = new testsupport::RealDisplay;
            ASSERT_TRUE(xvfb_->Start()) << xvfb_->Error();
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // The application goes before the display, since its windows still talk to the X server
        // while they are torn down. Both pointers are cleared so that the next suite in the same
        // process can start again.
        delete app_;
        app_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
    }
    // Asks the platform that is really in use rather than SERVER_TEST_XVFB, so a run started by
    // hand with the xcb platform also takes the screen pictures.
    static bool OnRealDisplay() { return QGuiApplication::platformName() == "xcb"; }
    // The whole screen as a person sees it, written beside the test once the
    // screen shows `shown` as the widget paints itself (under 1 % of its
    // pixels differing): nothing covers it, nothing of it is left unpainted.
    static bool GrabScreen(const std::string& name, QWidget& shown) {
        // Compares what the screen shows at the widget's place with what the widget paints when
        // asked, and repeats that while handling events, for up to 20 seconds. Mapping and
        // painting happen some time after show(), so a single look would often come too early.
        // False means that the two did not agree in that time.
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            // A child widget usually has no window handle of its own, so its top-level window is
            // asked too. Until a handle exists nothing can be on the screen.
            if (!shown.windowHandle() && !shown.window()->windowHandle()) continue;
            // Both pictures are brought to the same format, so that pixel() compares colours and
            // not a different alpha byte.
            const QImage own = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage whole = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const QRect place(shown.mapToGlobal(QPoint(0, 0)), shown.size());
            // Skips the round when the grab is not in plain screen pixels or the widget reaches
            // past the screen edge; the pixel loop below relies on both pictures having the same
            // size.
            if (own.size() != place.size() || !whole.rect().contains(place)) continue;
            const QImage seen = whole.copy(place);
            long differing = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x) differing += own.pixel(x, y) != seen.pixel(x, y);
            // Less than one pixel in a hundred may differ. For a tree of 200 x 738 that is 147600
            // pixels, so 1475 differing ones still pass and 1476 do not. The small margin leaves
            // room for details such as a blinking cursor.
            if (differing * 100 < static_cast<long>(own.width()) * own.height())
                return whole.save(QString::fromStdString(kShotFolder + "/" + name), "PNG");
        }
        return false;
    }

    // The users must be loaded before the log user is named and before more are added. In a user
    // row the second field is the group: 0 is an administrator, 1 an ordinary user, so "oper" has
    // a valid password and still may not log in to the server.
    void SetUp() override {
        // The clock texts are compared as strings, so local time is fixed here rather than taken
        // from the machine running the test.
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "admin-pw"));
        ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key")));
        store.LoadUsers();
        store.SetLogUser("admin");
        common::UserRow viewer{0, 1, "oper", "oper-pw"};
        ASSERT_TRUE(store.AddUser(viewer));
        common::UserRow longOne{0, 0, kLongName, kLongPassword};
        ASSERT_TRUE(store.AddUser(longOne));
        // Collects the texts in the order shown and answers OK. Tests compare the whole vector, so
        // an unexpected extra box fails them too; those that check several steps clear it in
        // between.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return platform::kIdOk;
        });
    }
    // The hooks and the language strings are global and outlive the fixture. The hooks capture
    // this or locals of a test, so leaving one set would let the next test call into objects that
    // are gone.
    void TearDown() override {
        platform::SetMessageBoxHook({});
        SetModalDialogHook({});
        SetLanguageStrings({});
    }

    // Reads the shown text whatever kind of control it is. qobject_cast accepts a null pointer, so
    // a missing control gives an empty text and fails the comparison instead of crashing.
    static QString Text(QWidget* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
        return {};
    }

    // The longest name a user row holds, and a password whose byte 49 falls inside "é".
    const std::string kLongName = std::string(49, 'n');
    // The bytes are 48 times "p", the two bytes of "é" and "zz", 52 in all. A plain cut at 49
    // bytes would keep the first half of "é"; a correct one has to step back to 48.
    const std::string kLongPassword = std::string(48, 'p') + "\xC3\xA9" "zz";
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    // The time stands still until a test calls Advance, which lets the status bar's clock be
    // compared to the second.
    platform::ManualClock clock{std::time_t{1712394307}};  // 2024-04-06 11:05:07 CEST
    // Holds references or pointers to the database, clock, hasher and protector, so it has to stay
    // below them in the class.
    CDataManager store{db, clock, hasher, &protector};
    CServerSettings settings{dir.Path(), &protector, clock};
    std::vector<std::string> boxes;
    static inline QApplication* app_ = nullptr;
    static inline testsupport::RealDisplay* xvfb_ = nullptr;
};

// Drives the dialog through its controls and calls OnOk directly, so no modal loop runs. The cases
// fix the order of the checks: an empty name is reported first, then a bad name or password with
// one common text, and the level last, so "oper" with a wrong password does not learn that the
// level would have been refused too.
TEST_F(ServerWindowsTest, LoginDialogAdmitsOnlyAdministratorsTheDatabaseConfirms) {
    struct Case {
        std::string user, password;
        bool remember, autoLogin;
        std::string message;  // empty: accepted
    };
    // Names are compared exactly: "Admin" and " admin" are unknown users although "admin" exists.
    // The two accepted cases differ in the check boxes, to show that remember and automatic login
    // are stored independently of each other.
    const std::vector<Case> cases = {
        {"admin", "admin-pw", true, false, ""},
        {"admin", "admin-pw", false, true, ""},
        {"admin", "wrong", true, false, "The username or the password is error!"},
        {"Admin", "admin-pw", true, false, "The username or the password is error!"},
        {" admin", "admin-pw", true, false, "The username or the password is error!"},
        {"nobody", "admin-pw", true, false, "The username or the password is error!"},
        {"", "admin-pw", true, false, "Please input Username!"},
        {"oper", "oper-pw", true, false, "The username level does not allow login!"},
        {"oper", "wrong", true, false, "The username or the password is error!"},
        {"admin", "", true, false, "The username or the password is error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        boxes.clear();
        // Recognisable values are put in before each case, so a refusal that touched the settings
        // would show. With an empty start, a wrongly cleared login could not be told from an
        // untouched one.
        settings.currentLogin = {"before", "kept", 0, 0};
        CLoginDlg dialog(settings, db, store);
        dialog.ControlAs<QComboBox>(CLoginDlg::kIdUser)->setEditText(QString::fromStdString(c.user));
        dialog.ControlAs<QLineEdit>(CLoginDlg::kIdPassword)->setText(QString::fromStdString(c.password));
        dialog.ControlAs<QCheckBox>(CLoginDlg::kIdRemember)->setChecked(c.remember);
        dialog.ControlAs<QCheckBox>(CLoginDlg::kIdAutoLogin)->setChecked(c.autoLogin);
        const bool accepted = dialog.OnOk();
        EXPECT_EQ(accepted, c.message.empty());
        if (c.message.empty()) {
            // An accepted login shows no box, and its four values land in the settings as typed,
            // the check boxes as 1 or 0.
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(settings.currentLogin.user, c.user);
            EXPECT_EQ(settings.currentLogin.password, c.password);
            EXPECT_EQ(settings.currentLogin.rememberPassword, c.remember ? 1 : 0);
            EXPECT_EQ(settings.currentLogin.autoLogin, c.autoLogin ? 1 : 0);
        } else {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(settings.currentLogin.user, "before") << "a refused login changes nothing";
            EXPECT_EQ(settings.currentLogin.password, "kept");
        }
    }
}

// The login stored in the settings has room for 49 bytes of text. The name of 49 bytes fits
// exactly, the password of 52 does not.
TEST_F(ServerWindowsTest, LoginDialogCutsTheStoredLoginTo49BytesAtACharacterBoundary) {
    CLoginDlg dialog(settings, db, store);
    dialog.ControlAs<QComboBox>(CLoginDlg::kIdUser)->setEditText(QString::fromStdString(kLongName));
    dialog.ControlAs<QLineEdit>(CLoginDlg::kIdPassword)->setText(QString::fromStdString(kLongPassword));
    // Passes just when the check uses all 52 bytes: the hash in the database was made from the
    // full password, so checking the cut copy of 48 would refuse the login.
    ASSERT_TRUE(dialog.OnOk()) << "the whole typed password is checked";
    EXPECT_EQ(settings.currentLogin.user, kLongName);
    EXPECT_EQ(settings.currentLogin.password, std::string(48, 'p')) << "never half a character";
    // With single-byte characters the cut falls at exactly 49, so the step back to 48 above comes
    // from the split character and not from a smaller limit.
    EXPECT_EQ(LoginFieldText(std::string(60, 'x')), std::string(49, 'x'));
}

TEST_F(ServerWindowsTest, LoginDialogShowsSavedUsersAndFillsOnlyRememberedPasswords) {
    // The last two numbers of a login are remember and automatic login. Bob has a stored password
    // but remember 0, which is the case that must not be filled in.
    settings.savedLogins = {{"alice", "a-pw", 1, 0}, {"bob", "b-pw", 0, 1}};
    settings.currentLogin = settings.savedLogins[0];
    CLoginDlg dialog(settings, db, store);
    EXPECT_EQ(dialog.windowTitle(), "Login-CMSKelvasto");
    // The texts are compared letter by letter with what the dialog shows, the unusual spelling
    // "Remeber PassWord" included.
    for (const auto& [id, text] : std::vector<std::pair<int, QString>>{{CLoginDlg::kIdUserLabel, "Username"},
                                                                        {CLoginDlg::kIdPasswordLabel, "Password"},
                                                                        {CLoginDlg::kIdRemember, "Remeber PassWord"},
                                                                        {CLoginDlg::kIdAutoLogin, "Auto Login"},
                                                                        {CLoginDlg::kIdOk, "OK"},
                                                                        {CLoginDlg::kIdCancel, "Cancel"}}) {
        EXPECT_EQ(Text(dialog.Control(id)), text) << id;
    }
    auto* users = dialog.ControlAs<QComboBox>(CLoginDlg::kIdUser);
    auto* password = dialog.ControlAs<QLineEdit>(CLoginDlg::kIdPassword);
    auto* remember = dialog.ControlAs<QCheckBox>(CLoginDlg::kIdRemember);
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->currentText(), "alice");
    EXPECT_EQ(password->text(), "a-pw");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(remember->isChecked());
    EXPECT_FALSE(dialog.ControlAs<QCheckBox>(CLoginDlg::kIdAutoLogin)->isChecked());

    // Choosing a user swaps the password and the current login, but not the check boxes: remember
    // stays ticked although Bob's record says 0.
    dialog.OnUserChosen(1);
    EXPECT_EQ(password->text(), "") << "bob's password is not remembered";
    EXPECT_EQ(settings.currentLogin.user, "bob");
    EXPECT_TRUE(remember->isChecked()) << "the check boxes stay";
    dialog.OnUserChosen(0);
    EXPECT_EQ(password->text(), "a-pw");
    // The list has two entries, so 7 is past its end. Alice was chosen just before, and the choice
    // has to survive.
    dialog.OnUserChosen(7);
    EXPECT_EQ(settings.currentLogin.user, "alice") << "a position past the list changes nothing";

    Shoot(dialog, "login_dialog.png");
    EXPECT_TRUE(std::filesystem::file_size(kShotFolder + "/login_dialog.png") > 0);
}

// The typed password is checked against the database for the user in the settings, whose own
// password copy is ignored. This is why "stale" is refused even though the settings hold the same
// text, and why a login without a stored password can still exit.
TEST_F(ServerWindowsTest, ExitDialogChecksTheTypedPasswordAgainstTheDatabase) {
    struct Case {
        // Order of the login's fields: user, stored password, remember, automatic login.
        common::LoginRecord login;
        std::string typed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{"admin", "admin-pw", 1, 0}, "admin-pw", true},
        // Not remembered (an automatic login, or remember off): the settings hold no password.
        {{"admin", "", 0, 1}, "admin-pw", true},
        {{"admin", "", 0, 1}, "", false},
        {{"admin", "admin-pw", 1, 0}, "wrong", false},
        {{"admin", "admin-pw", 1, 0}, "Admin-pw", false},
        // The settings' copy is not what counts.
        {{"admin", "stale", 1, 0}, "stale", false},
        {{"oper", "", 0, 0}, "oper-pw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.user + "/" + c.typed);
        boxes.clear();
        settings.currentLogin = c.login;
        CExitOutDlg dialog(settings, db, store);
        EXPECT_EQ(dialog.windowTitle(), "ExitCMSKelvasto");
        // The name is filled from the current login and read-only, so just the logged-in user can
        // confirm the exit. The level is not asked for here: the last case lets "oper" through
        // with its own password.
        auto* user = dialog.ControlAs<QLineEdit>(CExitOutDlg::kIdUser);
        EXPECT_EQ(user->text().toStdString(), c.login.user);
        EXPECT_TRUE(user->isReadOnly());
        dialog.ControlAs<QLineEdit>(CExitOutDlg::kIdPassword)->setText(QString::fromStdString(c.typed));
        EXPECT_EQ(dialog.OnOk(), c.accepted);
        EXPECT_EQ(boxes, c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"The password is error!"});
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    }
    settings.currentLogin = {"admin", "", 0, 0};
    CExitOutDlg dialog(settings, db, store);
    EXPECT_TRUE(Shoot(dialog, "exit_dialog.png"));
}

// Two refusals with an order between them: an empty first field is reported as empty even when the
// second is filled, and the comparison comes after that and respects case, so "secret" and
// "Secret" differ.
TEST_F(ServerWindowsTest, FirstStartDialogWantsTheSamePasswordTwice) {
    struct Case {
        std::string first, second;
        const char* refusal;
    };
    for (const Case& c : std::vector<Case>{{"", "", CFirstStartDlg::kTextEmpty},
                                           {"", "x", CFirstStartDlg::kTextEmpty},
                                           {"secret", "Secret", CFirstStartDlg::kTextDiffer},
                                           {"secret", "", CFirstStartDlg::kTextDiffer},
                                           {"secret", "secret", nullptr}}) {
        SCOPED_TRACE(c.first + "/" + c.second);
        boxes.clear();
        CFirstStartDlg dialog;
        dialog.ControlAs<QLineEdit>(CFirstStartDlg::kIdPassword)->setText(QString::fromStdString(c.first));
        dialog.ControlAs<QLineEdit>(CFirstStartDlg::kIdRepeat)->setText(QString::fromStdString(c.second));
        EXPECT_EQ(dialog.OnOk(), c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.refusal});
            // The password becomes available through Password() just after an accepted OnOk; after
            // a refusal it is empty, so a caller cannot pick up half-checked input.
            EXPECT_EQ(dialog.Password(), "");
        } else {
            EXPECT_EQ(dialog.Password(), "secret");
        }
    }
}

// The group and camera dialogs, cancelled; what they were asked with is kept.
struct CancelledDeviceDialogs : IDeviceDialogs {
    std::vector<std::string> asked;
    // Returning false stands for Cancel, so the command that asked changes nothing. The text noted
    // afterwards, such as "modify group Lobby", tells both which command ran and on what.
    bool AskGroup(QWidget*, bool modify, std::string& name) override {
        asked.push_back((modify ? "modify group " : "add group ") + name);
        return false;
    }
    bool AskNewCamera(QWidget*, const std::string&, common::CameraRow&, std::int32_t&) override { return false; }
    bool AskCameraChanges(QWidget*, CameraDialogValues& values) override {
        asked.push_back("camera " + values.group + " " + values.name);
        return false;
    }
};

// The main window over a store of three unconnected cameras.
class MainWindowTest : public ServerWindowsTest {
protected:
    // Adds to the base fixture the loaded tables, three cameras in the group the store picks for
    // new ones, and 144 channels. The tables are loaded before the first camera is added, and
    // settings and context are filled before Open, which reads them while it builds the window.
    void SetUp() override {
        ServerWindowsTest::SetUp();
        store.LoadCameraTypes();
        store.LoadSystemValues();
        store.LoadGroups();
        store.LoadCameras();
        // The probe says yes without opening a connection, as nothing answers at the 10.0.0.x
        // addresses. The end-to-end test replaces it with the real device access.
        CameraAccess access;
        access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
            return true;
        };
        store.SetCameraAccess(access);
        const char* names[] = {"Gate", "Yard", "Hall"};
        for (int i = 0; i < 3; ++i) {
            common::CameraRow row;
            // The store chooses the group; later tests find it under the name "Added". In a new
            // database these three rows get the IDs 1 to 3, which the e-map test relies on when it
            // looks up camera 1 as Gate.
            row.GroupID = store.GetGroupForNewCamera();
            row.CameraIP = "10.0.0." + std::to_string(i + 1);
            row.CameraPort = 81;
            row.CmdPort = 8000;
            row.CameraName = names[i];
            row.CameraMac = "00:0F:7C:00:00:0" + std::to_string(i + 1);
            row.CameraUserName = "viewer";
            row.CameraPassword = "cam-pw";
            ASSERT_TRUE(store.AddCamera(row));
        }
        settings.port = 0;  // any free port
        settings.transferPort = 0;
        settings.currentLogin = {"admin", "", 0, 0};
        context.store = &store;
        context.clock = &clock;
        context.recordFileBytes = 64 * 1024;
        // Reads the fixture's flag at the time of the call, and setRecordingSwitch in Open writes
        // the same flag. Together they close the loop from the toolbar's record-all button to the
        // channels.
        context.recordingSwitch = [this] { return recording; };
        context.userName = [] { return std::string("admin"); };
        // The channels are made before the window and handed to it by Open. Most of them stay
        // free: the window binds one per stored camera, from channel 0 on.
        for (int i = 0; i < 144; ++i) channels.push_back(std::make_unique<CCameraChannel>(context, i));
    }
    // Taken apart from the outside in: the window first, because it refers to the servers and
    // channels, then the servers, which serve from the store, then the channels with their
    // threads. The base comes last, as it clears the hooks that these might still call.
    void TearDown() override {
        window.reset();
#ifdef KELVASTO_SIM_DISCOVERY
        responder.Stop();
#endif
        servers.SwitchOff();
        // Empties the pointers and leaves the vector at its size. It is done by hand because the
        // channels should end while the context and the store are still whole.
        for (auto& channel : channels) channel.reset();
        ServerWindowsTest::TearDown();
    }

    static RelayCalls Relays() {
#ifdef KELVASTO_RELAYS
        // With the relay libraries linked in, the servers start a real relay, and the layout test
        // then checks its port as well. Without them the calls are empty.
        return LinkedRelayCalls();
#else
        return {};
#endif
    }
    // Returns a copy made under the lock, so the caller can go through it while server threads
    // keep adding lines.
    std::vector<std::string> RemoteLines() {
        std::lock_guard lock(remoteMutex);
        return remoteLines;
    }

    // Builds the main window from the fixture's parts and initialises it. Whatever the start
    // should see, such as ports, extra rows, watchStreams or discoveryReplies, has to be set
    // before this call. Without deviceDialogs the commands open the real group and camera dialogs,
    // which the modal dialog hook then answers.
    void Open(IDeviceDialogs* deviceDialogs = nullptr, int cardTimeoutSeconds = 10) {
        ServerWindowParts parts{db, store, settings, context, channels, servers, dir.Path(), clock, {}, {}, {}, {}};
        parts.deviceDialogs = deviceDialogs;
        parts.cardTimeoutSeconds = cardTimeoutSeconds;
        // Besides setting the flag, every change is noted, so that a test can prove that nothing
        // was switched at all, not just that the flag is off in the end.
        parts.setRecordingSwitch = [this](bool on) {
            recording = on;
            switches.push_back(on);
        };
        // The factory is set when the window asks for it, not when the channels are made. It
        // yields a control for the Player kind and null for other kinds.
        parts.prepareControls = [this](platform::WindowId) {
            context.controlFactory = [this](StreamControlKind kind, platform::WindowId parent,
                                            int number) -> std::unique_ptr<IStreamControl> {
                if (kind != StreamControlKind::Player) return nullptr;
                // Made-up window ids, 7000 plus the number, so number 3 gives 7003. No such window
                // exists; the ids just have to differ, so that a message can be matched to its
                // player.
                const auto window = 7000 + static_cast<platform::WindowId>(number);
                if (watchStreams) return std::make_unique<StreamWatchControl>(parent, window);
                return std::make_unique<RateControl>(window);
            };
        };
        // Counts the calls, which lets the exit test show that leaving the program and then
        // destroying the window stops the channels once. Channels that were not connected are
        // passed over.
        parts.stopChannels = [this] {
            ++stops;
            for (auto& channel : channels) {
                if (channel->GetState() != CCameraChannel::kNotConnected) channel->Stop(false);
            }
        };
        // The pointer lives in the fixture, so a test can see which channel a dialog chose for the
        // settings panes.
        parts.setSettingsChannel = [this](CCameraChannel* channel) { settingsChannel = channel; };
        parts.settingsChannel = [this] { return settingsChannel; };
        // The camera pane's discovery stays on loopback.
        parts.discovery.queryAddress = htonl(INADDR_LOOPBACK);
        parts.discovery.replyBindAddress = htonl(INADDR_LOOPBACK);
        parts.discovery.replyPort = 0;
        parts.discovery.queryPort = FreeUdpPort();  // nobody answers there
#ifdef KELVASTO_SIM_DISCOVERY
        // The order is forced by the two ports. The responder must know where to send its replies
        // before it starts, and its own port is known after it has started; the pane gets both
        // before the window is built.
        if (discoveryReplies) {
            parts.discovery.replyPort = FreeUdpPort();
            responder.SetReplyPort(parts.discovery.replyPort);
            ASSERT_TRUE(responder.Start());
            parts.discovery.queryPort = responder.Port();
        }
#endif
        window = std::make_unique<CServerDlg>(parts);
        // Called by hand because the window is not run modally. The round of events after it
        // delivers what was posted or queued during the start, so tests begin with a settled
        // window.
        window->OnInitDialog();
        QApplication::processEvents();
    }

    CCameraChannel* settingsChannel = nullptr;
#ifdef KELVASTO_SIM_DISCOVERY
    sim::CSimDiscovery responder;
#endif
    bool discoveryReplies = false;  // Open starts the responder

    ChannelContext context;
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    // Guards remoteLines, which the log function fills from whatever thread reports a line while
    // the test reads it.
    std::mutex remoteMutex;
    std::vector<std::string> remoteLines;
    CRemoteAccess::LogLine remoteLog = [this](const std::string& line) {
        std::lock_guard lock(remoteMutex);
        remoteLines.push_back(line);
    };
    // From here down each part takes references to the ones above: the access to the store and the
    // gate, the server to the access and the sessions, the switch to the server and the sessions.
    // Changing the order would hand out references to members not built yet.
    CLoginGate gate{clock};
    CRemoteAccess access{store, gate, RemoteAccessSettings{}, remoteLog};
    CRemoteSessionList sessions;
    CRemoteServer server{access, sessions};
    CServerSwitch servers{server, sessions, Relays(), remoteLog};
    // Dialogs that answer Cancel and note what was asked, for tests that only
    // check which dialog a command opens.
    CancelledDeviceDialogs cancelledDialogs;
    // Declared after the parts it refers to, and reset first in TearDown. Tests reset it earlier
    // to check what closing the window does.
    std::unique_ptr<CServerDlg> window;
    bool recording = false;
    // Players that follow the simulated cameras' connections (StreamWatchControl).
    bool watchStreams = false;
    std::vector<bool> switches;
    // How often the window asked for the channels to be stopped.
    int stops = 0;
};

// Goes through the window from layout to shutdown behaviour: sizes, the change between the two
// views, the channels bound to the cameras, the servers switched off and on, and the ways to hide
// and show it.
TEST_F(MainWindowTest, LaysOutItsPanesBindsTheCamerasAndRunsTheServers) {
    Open();
    EXPECT_EQ(window->windowTitle(), "CMSKelvasto");
    EXPECT_EQ(window->minimumSize(), QSize(950, 700));
    window->showNormal();
    // Asks for less than the minimum on purpose; the window must stay at 950 x 700 or more.
    window->resize(400, 300);
    EXPECT_GE(window->width(), 950) << "never smaller than 950 x 700";
    EXPECT_GE(window->height(), 700);
    window->resize(1200, 800);
    QApplication::processEvents();
    // The layout is checked against the size the window really got. With 1200 x 800 the tree is
    // 200 x 738, since 42 for the toolbar and 20 for the status bar are taken off (cy - 62), and
    // the search pane begins 5 pixels right of the tree and is 995 wide.
    const int cx = window->width(), cy = window->height();
    EXPECT_EQ(window->Control(CServerDlg::kIdToolBar)->geometry(), QRect(0, 0, cx, 42));
    EXPECT_EQ(window->Control(CServerDlg::kIdDeviceTree)->geometry(), QRect(0, 42, 200, cy - 62));
    EXPECT_EQ(window->Control(CServerDlg::kIdSearchPane)->geometry(), QRect(205, 42, cx - 205, cy - 62));
    EXPECT_EQ(window->Control(CServerDlg::kIdStatusBar)->geometry(), QRect(0, cy - 20, cx, 20));

    // The views switch the right-hand panes; the e-map panes come with the first switch.
    EXPECT_EQ(window->Control(CServerDlg::kIdEMapPane), nullptr);
    // The first switch creates the e-map panes, so their controls can be asked for from here on
    // and not before. They stay in existence, hidden, when the camera list comes back.
    window->ShowEMapView();
    EXPECT_TRUE(window->EMapViewShown());
    EXPECT_FALSE(window->Control(CServerDlg::kIdSearchPane)->isVisible());
    EXPECT_TRUE(window->Control(CServerDlg::kIdEMapPane)->isVisible());
    EXPECT_EQ(window->Control(CServerDlg::kIdEMapToolBar)->geometry(), QRect(205, 42, cx - 205, 32));
    // The height is the window less 72 above and 20 for the status bar: cy - 92, which is 708 in a
    // window 800 high.
    EXPECT_EQ(window->Control(CServerDlg::kIdEMapPane)->geometry(), QRect(205, 72, cx - 205, cy - 92));
    window->ToolBar().Button(CTopToolBarDlg::kIdCameraList)->click();
    EXPECT_FALSE(window->EMapViewShown());
    EXPECT_TRUE(window->Control(CServerDlg::kIdSearchPane)->isVisible());
    EXPECT_FALSE(window->Control(CServerDlg::kIdEMapPane)->isVisible());

    // Cameras in store order on channels 0-2, the rest free.
    for (int i = 0; i < 3; ++i) {
        // Channel i holds the i-th camera of the store. Channel 3, the first one past the three
        // cameras, must still be free.
        EXPECT_FALSE(channels[static_cast<std::size_t>(i)]->IsFree()) << i;
        EXPECT_EQ(channels[static_cast<std::size_t>(i)]->Camera().name, std::vector<std::string>({"Gate", "Yard", "Hall"})[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(channels[3]->IsFree());

    // The servers: remote access listening, the relay started, both allowed only the camera table.
    EXPECT_TRUE(window->ServersRunning());
    // The settings ask for port 0, so the number actually in use has to be read from the running
    // server.
    const std::uint16_t port = window->Servers().RemotePort();
    EXPECT_TRUE(Listens(port));
    // The list is made from the stored rows as address:port pairs joined by commas, in store
    // order.
    EXPECT_EQ(CameraAllowListText(store.Cameras()), "10.0.0.1:81,10.0.0.2:81,10.0.0.3:81");
#ifdef KELVASTO_RELAYS
    EXPECT_TRUE(Listens(window->Servers().RelayPort()));
#endif
    // After the first toggle the old port must refuse connections, which shows that the listener
    // is really closed and not just marked as stopped. After the second the port is read again,
    // because with port 0 the system may hand out another one.
    window->ToggleServers();
    EXPECT_FALSE(window->ServersRunning());
    EXPECT_FALSE(Listens(port));
    window->ToggleServers();
    EXPECT_TRUE(window->ServersRunning());
    EXPECT_TRUE(Listens(window->Servers().RemotePort()));
    EXPECT_EQ(window->StatusBar().Text(CBottomStautbarDlg::kIdNotice), "");

    // The close box and Enter or Escape never end it; the tray's double click toggles it.
    window->close();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(window->isVisible());
    } else {
        EXPECT_TRUE(window->isMinimized()) << "no tray (offscreen): minimised";
    }
    window->OnTrayDoubleClick();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // Each key is sent straight to the window. A QDialog would by default close on Escape and
    // press its default button on Enter, so staying visible is something the window has to see to
    // itself.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
        EXPECT_TRUE(window->isVisible()) << key;
    }
    // The window is visible at this point, so the same double click that showed it now hides it.
    window->OnTrayDoubleClick();
    EXPECT_FALSE(window->isVisible());
}

// Whether a TCP connect to 127.0.0.1:port is taken.
bool Answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST_F(MainWindowTest, TheMotionPaneWorksOnTheChannelTheAddCameraDialogChooses) {
    Open();
    if (!channels[3]->Created()) channels[3]->Create(platform::kNoWindow);  // its command thread keeps the values
    ChannelSettingsCache values = channels[3]->Settings();
    // The third value is the one the pane shows as its sensitivity, 42. The values go into the
    // channel's cache, so no camera is needed for the pane to show them.
    values.motion = {1, 16, 42, true};
    channels[3]->SetSettings(values);
    AddCameraLinks links = window->AddCameraDialogLinks();
    ASSERT_TRUE(links.setSettingsChannel);
    EXPECT_EQ(links.motionPane, window->MotionPane());
    // Choosing a channel through the dialog's link has to reach the pointer that the panes read.
    // The motion pane gets no channel of its own here; the Refresh below finds the right one just
    // because both use the same setting.
    links.setSettingsChannel(channels[3].get());
    EXPECT_EQ(settingsChannel, channels[3].get()) << "the server's settings channel";
    window->MotionPane()->Refresh(true);
    EXPECT_EQ(window->MotionPane()->ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text(), "42");
}

// One visit to the system dialog changes three things at once: the ports, the language and
// record-all at start. The test then checks that the running servers moved and that windows
// already open took the new texts.
TEST_F(MainWindowTest, SystemSetMovesTheServersAndRenamesOpenWindows) {
    // Points the configuration folder into the temporary one, so that the user's own files are
    // neither read nor changed.
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    std::filesystem::create_directories(dir.File("lang"));
    // A small language file with just the texts that are looked at later: 154 for the dialog's
    // title, 159 for a tooltip, 265 for the tree's root and 266 for the main window's title.
    servertest::WriteFile(dir.File("lang/zh_TW.lang"), "159=Luzhi\n154=Xitong\n266=Kelvasto TW\n265=Quanbu\n");
    settings.systemLanguage = [] { return CServerSettings::kEnglish; };
    settings.Load();  // no file: defaults, and the language folder is scanned
    // Load has just put the defaults in place, so the values set by the fixture have to be written
    // again.
    settings.port = 0;
    settings.transferPort = 0;
    settings.currentLogin = {"admin", "", 0, 0};
    Open();
    ASSERT_TRUE(window->ServersRunning());
    const std::uint16_t oldPort = window->Servers().RemotePort();
    ASSERT_TRUE(Answers(oldPort));
    // Free ports for the move (the dialog takes no port 0).
    auto freePort = [] {
        // Binding to port 0 lets the system pick an unused port, getsockname reads it back, and
        // the probe is closed so that the server can take it over.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        return ntohs(address.sin_port);
    };
    const std::uint16_t newPort = freePort();
    const std::uint16_t transferPort = freePort();

    QString titleAfter;
    bool recordPaths = false;
    // This hook is entered a second time while it still runs: the click on record-all opens the
    // record path dialog, which comes here, sets recordPaths and is cancelled. The flag is
    // therefore combined with || so that a later call with another dialog does not clear it.
    SetModalDialogHook([&](QDialog* dialog) {
        recordPaths = recordPaths || dynamic_cast<CRecordPathDlg*>(dialog);
        auto* set = dynamic_cast<CCameraStyleSetDlg*>(dialog);
        if (!set) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(set->windowTitle(), "System Set");
        // Record-all at start without a record path opens the record path dialog.
        set->ControlAs<QCheckBox>(CCameraStyleSetDlg::kIdAutoRecordAll)->click();
        set->ControlAs<QLineEdit>(CCameraStyleSetDlg::kIdPort)->setText(QString::number(newPort));
        set->ControlAs<QLineEdit>(CCameraStyleSetDlg::kIdTransferPort)->setText(QString::number(transferPort));
        auto* languages = set->ControlAs<QComboBox>(CCameraStyleSetDlg::kIdLanguage);
        languages->setCurrentIndex(languages->findText("Chinese(TaiWan)"));
        // OnOK applies the settings while the dialog is still alive, so the title read right after
        // it shows whether an open dialog is renamed too.
        EXPECT_TRUE(set->OnOK());
        titleAfter = set->windowTitle();
        return set->result();
    });
    window->ToolBar().Button(CTopToolBarDlg::kIdSystemSettings)->click();
    EXPECT_EQ(titleAfter, "Xitong") << "the open dialog took the new texts";
    EXPECT_TRUE(recordPaths);
    EXPECT_EQ(window->DeviceTree().CameraRoot()->text(0), "Quanbu");
    EXPECT_EQ(window->ToolBar().Button(CTopToolBarDlg::kIdRecordAll)->toolTip(), "Luzhi");
    EXPECT_EQ(window->windowTitle(), "Kelvasto TW");
    EXPECT_TRUE(window->ServersRunning());
    // The move is proved from both sides: the new port answers and the old one refuses.
    EXPECT_EQ(window->Servers().RemotePort(), newPort);
    EXPECT_TRUE(Answers(newPort));
    EXPECT_FALSE(Answers(oldPort)) << "the old port is let go";
    EXPECT_EQ(settings.port, newPort);
    // The variable belongs to the whole process and would otherwise point later tests at a folder
    // that is gone.
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(MainWindowTest, DeviceTreeShowsChannelStatesSplitsAndOpensItsDialogs) {
    // AddGroup fills in the row's ID, which the camera below needs as its group.
    common::GroupRow lobby;
    lobby.GroupName = "Lobby";
    ASSERT_TRUE(store.AddGroup(lobby));
    common::CameraRow door;
    door.GroupID = lobby.ID;
    door.CameraIP = "10.0.0.9";
    door.CameraPort = 81;
    door.CameraType = 4;
    // Channels are stored from 0 and shown from 1, so this 2 appears as CH-03 in the tree. The
    // number in front counts within the group: Door is NO-01 in Lobby although three cameras were
    // added before it.
    door.CameraDVRCH = 2;
    door.CameraName = "Door";
    door.CameraMac = "00:0F:7C:00:00:09";
    ASSERT_TRUE(store.AddCamera(door));
    common::EMapRow site{0, 0, "Site", 1, 0, 0};
    ASSERT_TRUE(store.AddEMap(site));
    common::EMapRow floor{0, site.ID, "Ground floor", 2, 0, 0};
    ASSERT_TRUE(store.AddEMap(floor));
    Open();
    window->showMaximized();
    QApplication::processEvents();
    CServerListDlg& tree = window->DeviceTree();
    ASSERT_EQ(window->Control(CServerDlg::kIdDeviceTree), &tree);
    QTreeWidgetItem* added = tree.GroupItem(store.FindGroupId("Added"));
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->childCount(), 3);
    EXPECT_EQ(added->child(0)->text(0).toStdString(), "NO-01-Gate");
    EXPECT_EQ(tree.GroupItem(lobby.ID)->child(0)->text(0).toStdString(), "NO-01-CH-03-Door");

    // The channels' own threads and ticks set the icons; they reach the tree queued.
    auto waitForIcons = [&](std::vector<int> icons) {
        QElapsedTimer clock;
        clock.start();
        auto current = [&] {
            std::vector<int> now;
            for (int i = 0; i < 3; ++i) now.push_back(CServerListDlg::ItemImage(added->child(i)));
            return now;
        };
        while (current() != icons && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        return current();
    };
    const std::string records = dir.File("records");
    std::filesystem::create_directories(records);
    // Record-all needs a record path, and the recording side has its own list: the path is added
    // to the store first and then handed over.
    ASSERT_TRUE(store.Records().AddRecordPath(records));
    store.HandRecordPathsToStorage();
    window->ToolBar().ToggleRecordAll();
    EXPECT_EQ(waitForIcons({4, 4, 4}), (std::vector<int>{4, 4, 4}));
    // Switching record-all off comes before the next two lines because a tick with it still on
    // would start the file of channel 1 again. The three icons then tell the states apart: 4 still
    // recording, 3 connected with its file ended, 2 stopped.
    window->ToolBar().ToggleRecordAll();  // record-all off: the ticks leave the files alone
    channels[1]->RecordFile(false, {}, {});
    channels[2]->Stop(true);
    EXPECT_EQ(waitForIcons({4, 3, 2}), (std::vector<int>{4, 3, 2}));
    // Selecting a camera in the tree also selects its channel for the status bar.
    tree.CameraTree()->setCurrentItem(added->child(0));
    EXPECT_EQ(window->StatusBar().SelectedChannel(), channels[0].get());
    if (OnRealDisplay()) {
        EXPECT_TRUE(GrabScreen("device_tree.png", tree));
    }

    // E-map mode: both trees, half and half.
    window->ShowEMapView();
    QApplication::processEvents();
    // Opening the e-map view splits the pane: the camera tree keeps the upper half and the map
    // tree gets the lower one. Going back to the device list hides the map tree again.
    EXPECT_TRUE(tree.Split());
    EXPECT_TRUE(tree.EMapTree()->isVisible());
    EXPECT_EQ(tree.CameraTree()->geometry(), QRect(0, 0, tree.width(), tree.height() / 2));
    EXPECT_EQ(tree.EMapTree()->geometry(), QRect(0, tree.height() / 2, tree.width(), tree.height() / 2));
    // The nesting follows ParentID: the floor was stored with the site's ID as its parent.
    EXPECT_EQ(tree.MapItem(floor.ID)->parent(), tree.MapItem(site.ID));
    tree.EMapTree()->setCurrentItem(tree.MapItem(floor.ID));
    if (OnRealDisplay()) {
        EXPECT_TRUE(GrabScreen("device_tree_split.png", tree));
    }
    window->ShowDeviceListView();
    EXPECT_FALSE(tree.EMapTree()->isVisible());

    // The dialogs of the toolbar, over the main window.
    std::filesystem::create_directories(dir.File("rec-b"));
    ASSERT_TRUE(store.Records().AddRecordPath(dir.File("rec-b")));
    CRecordPathDlg paths(store, window.get());
    paths.show();
    // Row 1 is the second path, rec-b; the first one was added for the recording above.
    paths.List()->setCurrentItem(paths.List()->topLevelItem(1));
    if (OnRealDisplay()) {
        EXPECT_TRUE(GrabScreen("record_path_dialog.png", paths));
    }
    paths.hide();
    common::UserRow ops{0, 1, "ops", "Ops-Pass-61"};
    ASSERT_TRUE(store.AddUser(ops));
    // A permission is a pair of user ID and group ID. Both rows must have been stored before,
    // because their IDs come from the store.
    ASSERT_TRUE(store.AddPermission({ops.ID, lobby.ID}));
    CRemoteUserSetDlg users(store, "admin", window.get());
    users.show();
    // The list is searched for the name because the position depends on the users the fixture
    // added. Selecting the row fills the list of permitted groups, which must hold the one just
    // granted.
    for (int i = 0; i < users.Users()->topLevelItemCount(); ++i)
        if (users.Users()->topLevelItem(i)->text(2) == "ops") users.Users()->setCurrentItem(users.Users()->topLevelItem(i));
    EXPECT_EQ(users.ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdPermitted)->topLevelItemCount(), 1);
    if (OnRealDisplay()) {
        EXPECT_TRUE(GrabScreen("user_dialog.png", users));
    }
}

// A remote client on one connection: Login, then table requests.
class RemoteClient {
public:
    explicit RemoteClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // The result is kept rather than asserted, since a constructor cannot report a fatal
        // failure; tests ask Connected().
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
        // A server that accepts but does not answer makes a receive fail after 20 seconds instead
        // of blocking the test for good.
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RemoteClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // Returns the server's status, 1 for an accepted login, or INT32_MIN when no whole answer
    // came. On success the rest of the reply is read and dropped, because the status is just its
    // first 4 bytes and what remains would be taken for the next command's answer.
    std::int32_t Login(const std::string& name, const std::string& password) {
        Request(common::RemoteCommand::Login);
        common::UserRow row;
        row.USER_UserName = name;
        row.USER_PassWord = password;
        const auto bytes = row.Encode();
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        const std::int32_t status = ReceiveInt();
        if (status == 1) Receive(common::LoginReply::kSize - 4);
        return status;
    }
    // The answer is a count followed by that many rows of fixed size. A failed count is INT32_MIN,
    // so the loop does not run and the list is empty; a row cut short ends it with the names read
    // so far.
    std::vector<std::string> CameraNames() {
        Request(common::RemoteCommand::GetCameras);
        const std::int32_t n = ReceiveInt();
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto bytes = Receive(common::CameraRow::kSize);
            if (bytes.size() != common::CameraRow::kSize) break;
            names.push_back(common::CameraRow::Decode(
                                std::span<const std::uint8_t, common::CameraRow::kSize>(bytes.data(), bytes.size()))
                                .CameraName);
        }
        return names;
    }

private:
    void Request(common::RemoteCommand command) {
        // MSG_NOSIGNAL on the send makes a connection closed by the server a failed call instead
        // of a SIGPIPE, which would end the whole test program.
        const auto bytes = common::RemoteRequest::Make(command, 0).Encode();
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // TCP may deliver one answer in several pieces, so it is collected until n bytes are there. On
    // a closed connection or a time-out the result is shorter than n, and callers must compare the
    // size.
    std::vector<std::uint8_t> Receive(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::recv(fd_, bytes.data() + done, n - done, 0);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }
    std::int32_t ReceiveInt() {
        const auto bytes = Receive(4);
        // INT32_MIN stands for a missing or short answer, so no real status or count is confused
        // with it.
        return bytes.size() == 4 ? common::DecodeInt32(std::span<const std::uint8_t, 4>(bytes.data(), 4)) : INT32_MIN;
    }
    int fd_ = -1;
    bool connected_ = false;
};

#ifdef KELVASTO_SIM_DISCOVERY
// The camera pane in the main window: what discovery finds reaches the
// store, the device tree and the channels; the tree's selection filters the
// pane; the pane's commands open the sheet, the camera dialog and the
// new-camera defaults.
TEST_F(MainWindowTest, DeviceTreeAndCameraPaneShareWhatDiscoveryFinds) {
    common::GroupRow lobby;
    lobby.GroupName = "Lobby";
    ASSERT_TRUE(store.AddGroup(lobby));
    common::CameraRow door;
    door.GroupID = lobby.ID;
    door.CameraIP = "10.0.0.9";
    door.CameraPort = 81;
    door.CameraName = "Door";
    door.CameraMac = "00:0F:7C:00:00:09";
    ASSERT_TRUE(store.AddCamera(door));
    settings.addCameraOnConnect = 1;
    responder.AddReply("QUORELQUERY,0",
                       "QUORELREPLY,0,00-0E-53-00-00-21,127.0.0.1:80,255.0.0.0,127.0.0.1,lobby_qr27v,x");
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-22,192.0.2.9:80,255.0.0.0,192.0.2.1,planted,x");
    // Read by Open, so it has to be set before; the replies must be in place by then too, since
    // the pane starts searching on its own.
    discoveryReplies = true;
    Open();
    window->showMaximized();
    CIPCameraSearchDlg* pane = window->SearchPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->parentWidget(), window->Control(CServerDlg::kIdSearchPane));
    EXPECT_EQ(pane->geometry(), window->Control(CServerDlg::kIdSearchPane)->contentsRect());
    // Discovery and storing run beside the window's thread and report through events, so the
    // condition is asked again after each round, for up to 20 seconds.
    auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    ASSERT_TRUE(waitFor([&] {
        // Eight rows are expected: the fixture's 3, Door, and the 4 channels of the found camera.
        // Idle is part of the condition so that nothing is still on its way when the checks begin.
        return pane->CameraList().rowCount() == 3 + 1 + 4 && pane->SearchList().rowCount() == 1 && pane->Idle();
    })) << pane->CameraList().rowCount() << " " << pane->SearchList().rowCount();

    // Four channels of one MAC in the first group, each on a channel of its
    // own (bound on the window's thread), each an item of the tree.
    const std::int32_t added = store.FindGroupId("Added");
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName),
                                  "SELECT GroupID, CameraDVRCH FROM VIEW_Camera WHERE CameraType = 2 ORDER BY CameraDVRCH"),
              std::to_string(added) + "|0\n" + std::to_string(added) + "|1\n" + std::to_string(added) + "|2\n" +
                  std::to_string(added) + "|3\n");
    std::vector<std::string> labels;
    // A found camera is complete just when it also has a channel. Index 0 is a valid channel, so
    // "none" has to be a negative number, which is what the assertion checks before it is used as
    // an index.
    for (const common::CameraRow& row : store.Cameras()) {
        if (row.CameraMac != "00-0E-53-00-00-21") continue;
        const std::int32_t index = store.CameraChannel(row.ID);
        ASSERT_GE(index, 0) << row.CameraDVRCH;
        EXPECT_FALSE(channels[static_cast<std::size_t>(index)]->IsFree());
    }
    CServerListDlg& tree = window->DeviceTree();
    QTreeWidgetItem* addedItem = tree.GroupItem(added);
    ASSERT_NE(addedItem, nullptr);
    for (int i = 0; i < addedItem->childCount(); ++i) labels.push_back(addedItem->child(i)->text(0).toStdString());
    // The new cameras continue the numbering of their group, 04 to 07, and the four entries of one
    // device differ by their CH number, 01 to 04.
    EXPECT_EQ(labels, (std::vector<std::string>{"NO-01-Gate", "NO-02-Yard", "NO-03-Hall", "NO-04-CH-01-QR-27V",
                                                "NO-05-CH-02-QR-27V", "NO-06-CH-03-QR-27V", "NO-07-CH-04-QR-27V"}));
    // The planted device is only listed.
    EXPECT_EQ(pane->SearchList().Text(0, CIPCameraSearchDlg::kColMac), "00-0E-53-00-00-22");
    if (OnRealDisplay()) {
        EXPECT_TRUE(GrabScreen("main_window_camera_pane.png", *pane));
    }

    // The tree's group selection filters the camera list.
    tree.CameraTree()->setCurrentItem(tree.GroupItem(lobby.ID));
    EXPECT_EQ(pane->CameraList().rowCount(), 1);
    EXPECT_EQ(pane->CameraList().Text(0, CIPCameraSearchDlg::kColName), "Door");
    tree.CameraTree()->setCurrentItem(tree.CameraRoot());
    EXPECT_EQ(pane->CameraList().rowCount(), 8);

    // Camera Set opens the sheet on the chosen camera's channel.
    int gateRow = -1;
    // The row is searched by name, so the test does not depend on how the list is sorted.
    for (int row = 0; row < pane->CameraList().rowCount(); ++row) {
        if (pane->CameraList().Text(row, CIPCameraSearchDlg::kColName) == "Gate") gateRow = row;
    }
    ASSERT_GE(gateRow, 0);
    pane->CameraList().selectRow(gateRow);
    std::vector<std::string> opened;
    CCameraChannel* sheetChannel = nullptr;
    SetModalDialogHook([&](QDialog* dialog) {
        if (dynamic_cast<CCameraSetDlg*>(dialog)) {
            opened.push_back("sheet");
            // The channel must be read while the sheet is open, as this is when the choice counts.
            sheetChannel = settingsChannel;
        } else if (auto* edit = dynamic_cast<CAddCameraDlg*>(dialog)) {
            // The name is noted before it is changed, so the record reads "modify Gate" and proves
            // that the dialog opened on the selected camera.
            opened.push_back(edit->addMode ? "add" : "modify " + edit->name);
            edit->ControlAs<QLineEdit>(CAddCameraDlg::kIdName)->setText("Gate 2");
            edit->OnOK();
            return edit->result();
        } else if (dynamic_cast<CAutoAddCameraSetDlg*>(dialog)) {
            opened.push_back("new camera set");
        }
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_TRUE(pane->OnCommand(CIPCameraSearchDlg::kMenuCameraSet));
    EXPECT_EQ(sheetChannel, channels[0].get());
    // Modify Camera: the camera dialog in modify mode; its name is saved.
    EXPECT_TRUE(pane->OnCommand(CIPCameraSearchDlg::kMenuModifyCamera));
    // Saving goes on after the command returns. Reading the database before the pane is idle could
    // still find the old name.
    ASSERT_TRUE(waitFor([&] { return pane->Idle(); }));
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName),
                                  "SELECT CameraName FROM VIEW_Camera WHERE ID = ?1", {store.Cameras().front().ID}),
              "Gate 2\n");
    EXPECT_TRUE(waitFor([&] { return addedItem->child(0)->text(0) == "NO-01-Gate 2"; }))
        << addedItem->child(0)->text(0).toStdString();
    pane->OnNewCameraSet();
    EXPECT_EQ(opened, (std::vector<std::string>{"sheet", "modify Gate", "new camera set"}));
    // The hook captures locals of this test, while the window lives on until TearDown, so it is
    // removed before they go out of scope.
    SetModalDialogHook({});
}
#endif

// Shows that changes in the user dialog reach the running server without a restart: rights are
// looked up for each request, even on a connection that logged in before the change.
TEST_F(MainWindowTest, UserDialogActsOnTheRunningServer) {
    common::GroupRow lobby;
    lobby.GroupName = "Lobby";
    ASSERT_TRUE(store.AddGroup(lobby));
    common::CameraRow door;
    door.GroupID = lobby.ID;
    door.CameraIP = "10.0.0.9";
    door.CameraPort = 81;
    door.CameraName = "Door";
    door.CameraMac = "00:0F:7C:00:00:09";
    ASSERT_TRUE(store.AddCamera(door));
    Open();
    ASSERT_TRUE(window->ServersRunning());
    const std::uint16_t port = window->Servers().RemotePort();

    CRemoteUserSetDlg users(store, "admin", window.get());
    // Selects by the text in a column. Without a match the selection stays as it was.
    auto select = [](QTreeWidget* list, const QString& text, int column) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(column) == text) list->setCurrentItem(list->topLevelItem(i));
    };
    users.ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdName)->setText("ops");
    users.ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdPassword)->setText("Ops-Pass-61");
    // Entry 1 is the ordinary user group, so what the user sees depends on the groups granted
    // below.
    users.ControlAs<QComboBox>(CRemoteUserSetDlg::kIdGroup)->setCurrentIndex(1);
    users.ControlAs<QPushButton>(CRemoteUserSetDlg::kIdAdd)->click();
    select(users.Users(), "ops", CRemoteUserSetDlg::kColumnName);
    auto* others = users.ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdOthers);
    auto* permitted = users.ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdPermitted);
    for (const char* group : {"Added", "Lobby"}) {
        select(others, group, 0);
        users.ControlAs<QPushButton>(CRemoteUserSetDlg::kIdGrant)->click();
    }
    // This connection stays open over the whole test. A new login would not show whether rights
    // are kept from the time of logging in.
    RemoteClient before(port);
    ASSERT_TRUE(before.Connected());
    ASSERT_EQ(before.Login("ops", "Ops-Pass-61"), 1);
    EXPECT_EQ(before.CameraNames(), (std::vector<std::string>{"Gate", "Yard", "Hall", "Door"}));

    // ">>" of Lobby and a new password: the same connection's next request
    // lacks Lobby's camera, and the old password no longer logs in.
    select(permitted, "Lobby", 0);
    users.ControlAs<QPushButton>(CRemoteUserSetDlg::kIdRevoke)->click();
    // The user is selected again so that the dialog's fields are filled from that row before the
    // new password is typed over the old one and Modify is pressed.
    select(users.Users(), "ops", CRemoteUserSetDlg::kColumnName);
    users.ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdPassword)->setText("Ops-Pass-62");
    users.ControlAs<QPushButton>(CRemoteUserSetDlg::kIdModify)->click();
    EXPECT_EQ(before.CameraNames(), (std::vector<std::string>{"Gate", "Yard", "Hall"}));
    RemoteClient old(port);
    EXPECT_NE(old.Login("ops", "Ops-Pass-61"), 1);
    RemoteClient fresh(port);
    ASSERT_EQ(fresh.Login("ops", "Ops-Pass-62"), 1);
    EXPECT_EQ(fresh.CameraNames(), (std::vector<std::string>{"Gate", "Yard", "Hall"}));
    // Of the two grants one is left, the one for "Added".
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), "SELECT COUNT(*) FROM USER_Permission;"),
              "1\n");
}

// The device tree end to end over the main window: groups and cameras of
// simulated devices through the tree's menus and the real dialogs, users and
// record paths through the toolbar's dialogs, and the database checked with
// sqlite3 after each step. The data folder is kept as tests/server/
// device_tree_home in the build folder, for the headless server's check.
TEST_F(MainWindowTest, EditsDevicesUsersAndRecordPathsEndToEnd) {
    const std::string keptHome = kShotFolder + "/device_tree_home";
    // The copy of an earlier run is removed first, so that a failing run does not leave an old
    // folder that looks like its result.
    std::filesystem::remove_all(keptHome);
    // From an empty store: no groups or cameras, the administrator alone.
    for (const common::GroupRow& group : store.Groups()) ASSERT_TRUE(store.DeleteGroup(group));
    // The fixture's extra users would show up in the exact lists of users compared later, so just
    // the administrator is kept.
    for (const common::UserRow& user : store.Users()) {
        if (user.USER_UserName != "admin") {
            ASSERT_TRUE(store.DeleteUser(user));
        }
    }
    store.LoadCameras();
    // From here on cameras are really asked over the network, in place of the probe that says yes
    // to everything. The simulated devices below must therefore be running before a camera is
    // added.
    store.SetCameraAccess(MakeDeviceAccess());
    // The players follow the simulated cameras, and a lost stream's grace
    // ticks pass in seconds.
    watchStreams = true;
    context.tickPeriod = std::chrono::milliseconds(100);

    // The devices: a four-channel camera, two cameras and a card server of three channels.
    auto console = [](const std::string& mac) {
        // Both accounts are the same, so one entry in the camera form serves for the console and
        // for the stream. The scripted MAC address is what the database must show afterwards,
        // which proves it was read from the device. EXPECT is used since ASSERT cannot stand in a
        // function that returns a value.
        auto camera = std::make_unique<sim::CSimCameraConsole>();
        camera->SetConsoleAccount("root", "cam-61");
        camera->SetEventAccount("root", "cam-61");
        camera->Script("net show mac", mac);
        EXPECT_TRUE(camera->Start());
        return camera;
    };
    const auto quad = console("00:0F:7C:61:00:01");
    const auto gate = console("00:0F:7C:61:00:02");
    const auto spare = console("00:0F:7C:61:00:03");
    sim::CSimCardServer card;
    card.SetBindAddress(htonl(INADDR_LOOPBACK));
    card.SetChannels({{1, "Dock A"}, {2, "Dock B"}, {3, "Dock C"}});
    ASSERT_TRUE(card.Start());

    Open();
    window->resize(1200, 800);
    QApplication::processEvents();
    CServerListDlg& tree = window->DeviceTree();
    QTreeWidget* cameras = tree.CameraTree();
    auto sql = [&](const std::string& query, std::initializer_list<std::int64_t> numbers = {}) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query, numbers);
    };

    // What the dialogs are told: a name for the group dialog, the fields of
    // the camera dialog, the work done in the user and record path dialogs.
    struct CameraForm {
        int type;
        std::uint16_t port;
        std::string name, user, password;
    };
    // The script the dialog hook plays from. Names and forms are used up by the dialog they serve,
    // so a dialog opened once too often finds nothing and is cancelled.
    std::deque<std::string> groupNames;
    std::optional<CameraForm> form;
    std::function<int(CAddCameraDlg&)> cameraWork;
    std::function<void(CRemoteUserSetDlg&)> userWork;
    std::function<void(CRecordPathDlg&)> pathWork;
    // Answers each kind of dialog through its own controls, as an operator would. It runs inside
    // the command that opened the dialog, so when that command returns the work on the dialog is
    // done.
    SetModalDialogHook([&](QDialog* dialog) -> int {
        if (auto* group = dynamic_cast<CAddGroupDlg*>(dialog)) {
            if (groupNames.empty()) return QDialog::Rejected;
            group->ControlAs<QLineEdit>(CAddGroupDlg::kIdNewName)->setText(QString::fromStdString(groupNames.front()));
            groupNames.pop_front();
            return group->OnOK() ? QDialog::Accepted : QDialog::Rejected;
        }
        if (auto* camera = dynamic_cast<CAddCameraDlg*>(dialog)) {
            // A test step that wants to look into the camera dialog sets cameraWork, which takes
            // precedence over a waiting form.
            if (cameraWork) return cameraWork(*camera);
            if (!form) return QDialog::Rejected;
            // The type is set first and OnTypeChanged called by hand, so that anything it does to
            // the other fields happens before they are filled in.
            camera->ControlAs<QComboBox>(CAddCameraDlg::kIdType)->setCurrentIndex(form->type);
            camera->OnTypeChanged();
            const std::pair<int, std::string> fields[] = {{CAddCameraDlg::kIdAddress, "127.0.0.1"},
                                                          {CAddCameraDlg::kIdPort, std::to_string(form->port)},
                                                          {CAddCameraDlg::kIdName, form->name},
                                                          {CAddCameraDlg::kIdUser, form->user},
                                                          {CAddCameraDlg::kIdPassword, form->password}};
            for (const auto& [id, text] : fields) camera->ControlAs<QLineEdit>(id)->setText(QString::fromStdString(text));
            // Cleared before OnOK so that the form serves one dialog; its values are already in
            // the controls.
            form.reset();
            // OnOK may have to ask the device first and then returns with the dialog still busy.
            // Events are handled until the answer is in, for at most 30 seconds, and the result is
            // read after that.
            camera->OnOK();
            QElapsedTimer clock;
            clock.start();
            while (camera->Asking() && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
            return camera->result();
        }
        if (auto* users = dynamic_cast<CRemoteUserSetDlg*>(dialog)) {
            if (userWork) userWork(*users);
            return QDialog::Rejected;
        }
        if (auto* paths = dynamic_cast<CRecordPathDlg*>(dialog)) {
            if (pathWork) pathWork(*paths);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    });
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        // The low four bits of the type hold the button set. A yes/no question gets Yes, which the
        // delete commands need to go ahead; other boxes get OK.
        return (box.type & 0xF) == platform::kMbYesNo ? platform::kIdYes : platform::kIdOk;
    });
    // A right click on the item, and the menu entry of the command.
    auto command = [&](QTreeWidgetItem* item, int id) {
        bool offered = false;
        // The hook takes the place of showing the menu. Returning 0 chooses nothing, so a disabled
        // or absent entry is not carried out by accident.
        CServerListDlg::SetMenuHook([&](QMenu* menu) {
            for (QAction* action : menu->actions())
                if (action->data().toInt() == id && action->isEnabled()) offered = true;
            return offered ? id : 0;
        });
        const QPoint at = cameras->visualItemRect(item).center();
        // The press makes the item current, which the commands act on. The menu request is then
        // emitted by hand, because a press that is sent directly to the widget does not raise it.
        QMouseEvent press(QEvent::MouseButtonPress, at, cameras->viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(cameras->viewport(), &press);
        emit cameras->customContextMenuRequested(at);
        CServerListDlg::SetMenuHook({});
        QElapsedTimer clock;
        clock.start();
        while (tree.AddingCameras() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return offered && !tree.AddingCameras();
    };
    // Looks the item up anew on each call, so no pointer is kept across commands that change the
    // tree.
    auto groupItem = [&](const std::string& name) { return tree.GroupItem(store.FindGroupId(name)); };
    // Tree, entries and database alike: one item per group, one per camera
    // of a group, with the camera's text, under its group.
    auto agree = [&] {
        std::string problems;
        const auto groups = store.Groups();
        if (tree.CameraRoot()->childCount() != static_cast<int>(groups.size())) problems += "group count;";
        std::size_t grouped = 0;
        for (const common::GroupRow& group : groups) {
            QTreeWidgetItem* item = tree.GroupItem(group.ID);
            if (!item || item->text(0).toStdString() != group.GroupName) {
                problems += "no item for " + group.GroupName + ";";
                continue;
            }
            int count = 0;
            for (const CameraEntry& entry : store.CameraEntries()) {
                if (entry.group != group.ID) continue;
                ++count;
                QTreeWidgetItem* camera = tree.Item(entry.treeItem);
                if (!camera || camera->parent() != item || camera->text(0).toStdString() != CServerListDlg::CameraText(entry))
                    problems += "camera item of " + entry.name + ";";
            }
            if (item->childCount() != count) problems += "camera count of " + group.GroupName + ";";
            grouped += static_cast<std::size_t>(count);
        }
        // The number of stored cameras must equal the sum over the groups, so a row left behind by
        // a deleted group is found even though no tree item exists for it.
        if (sql("SELECT COUNT(*) FROM VIEW_Camera;") != std::to_string(grouped) + "\n") problems += "stored cameras;";
        return problems;
    };

    // 1. Four groups from the root's menu.
    for (const char* name : {"Lobby", "Yard", "Temp", "Cards"}) {
        groupNames = {name};
        EXPECT_TRUE(command(tree.CameraRoot(), CServerListDlg::kAddGroup)) << name;
    }
    // A second Lobby: the store's refusal reaches the operator in a message box.
    boxes.clear();
    groupNames = {"Lobby"};
    // The command itself still counts as done, since the menu entry was there. The refusal is
    // checked by the box, and the list of groups below must still hold four names.
    EXPECT_TRUE(command(tree.CameraRoot(), CServerListDlg::kAddGroup));
    EXPECT_EQ(boxes, std::vector<std::string>{LoadLangString(CDataManager::kStringGroupNameTaken)});
    EXPECT_EQ(sql("SELECT GroupName FROM VIEW_Group ORDER BY ID;"), "Lobby\nYard\nTemp\nCards\n");
    EXPECT_EQ(agree(), "");

    // 2. The four-channel camera on Lobby, read with the device account.
    ASSERT_TRUE(store.SaveDeviceAccount("root", "cam-61"));
    // Type 2 is the camera with four channels: one form leads to four rows with the same name and
    // MAC, told apart by channel 0 to 3.
    form = CameraForm{2, quad->Port(), "Quad", "root", "cam-61"};
    EXPECT_TRUE(command(groupItem("Lobby"), CServerListDlg::kAddCamera));
    const std::int64_t lobby = store.FindGroupId("Lobby");
    EXPECT_EQ(sql("SELECT CameraName, CameraType, CameraDVRCH, CameraMac FROM VIEW_Camera WHERE GroupID = ?1 ORDER BY ID;",
                  {lobby}),
              "Quad|2|0|00:0F:7C:61:00:01\nQuad|2|1|00:0F:7C:61:00:01\nQuad|2|2|00:0F:7C:61:00:01\n"
              "Quad|2|3|00:0F:7C:61:00:01\n");
    EXPECT_EQ(agree(), "");

    // 3. Gate on Yard.
    form = CameraForm{0, gate->Port(), "Gate", "root", "cam-61"};
    EXPECT_TRUE(command(groupItem("Yard"), CServerListDlg::kAddCamera));
    const std::int64_t yard = store.FindGroupId("Yard");
    EXPECT_EQ(sql("SELECT CameraName, CameraType, CameraDVRCH, CameraMac FROM VIEW_Camera WHERE GroupID = ?1;", {yard}),
              "Gate|0|0|00:0F:7C:61:00:02\n");
    EXPECT_EQ(agree(), "");
    // A double click opens the camera dialog in modify mode on Gate's values; Cancel keeps them.
    std::vector<std::string> shown;
    // Notes the fields and cancels. The row read before and after must be the same, so opening and
    // cancelling the dialog writes nothing.
    cameraWork = [&](CAddCameraDlg& dialog) {
        shown = {dialog.windowTitle().toStdString()};
        for (int id : {CAddCameraDlg::kIdGroup, CAddCameraDlg::kIdType})
            shown.push_back(dialog.ControlAs<QComboBox>(id)->currentText().toStdString());
        for (int id : {CAddCameraDlg::kIdAddress, CAddCameraDlg::kIdPort, CAddCameraDlg::kIdName, CAddCameraDlg::kIdUser,
                       CAddCameraDlg::kIdPassword, CAddCameraDlg::kIdMac, CAddCameraDlg::kIdChannel})
            shown.push_back(dialog.ControlAs<QLineEdit>(id)->text().toStdString());
        return static_cast<int>(QDialog::Rejected);
    };
    const std::string gateBefore = sql("SELECT * FROM VIEW_Camera WHERE GroupID = ?1;", {yard});
    // A real double click begins with a press that makes the item current. The signal alone does
    // not, so it is done here first.
    cameras->setCurrentItem(groupItem("Yard")->child(0));  // the first press of the double click
    emit cameras->itemDoubleClicked(groupItem("Yard")->child(0), 0);
    cameraWork = nullptr;
    // The last value is the channel field, which shows the stored channel 0 as 1.
    EXPECT_EQ(shown, (std::vector<std::string>{LoadLangString(CAddCameraDlg::kStringModifyTitle), "Yard",
                                               store.GetCameraTypeName(0), "127.0.0.1", std::to_string(gate->Port()),
                                               "Gate", "root", "cam-61", "00:0F:7C:61:00:02", "1"}));
    EXPECT_EQ(sql("SELECT * FROM VIEW_Camera WHERE GroupID = ?1;", {yard}), gateBefore);

    // 4. The card server on Cards: one camera per announced channel.
    form = CameraForm{3, card.Port(), "Dock", "admin", "admin"};
    // The server announces three channels, and each becomes a row of its own, counted from 0
    // although the server numbers them from 1.
    EXPECT_TRUE(command(groupItem("Cards"), CServerListDlg::kAddCamera));
    const std::int64_t cards = store.FindGroupId("Cards");
    EXPECT_EQ(sql("SELECT CameraName, CameraType, CameraDVRCH FROM VIEW_Camera WHERE GroupID = ?1 ORDER BY ID;", {cards}),
              "Dock|3|0\nDock|3|1\nDock|3|2\n");
    EXPECT_EQ(agree(), "");

    // 5. Spare on Temp, then Temp deleted (answered Yes): its camera goes too.
    form = CameraForm{0, spare->Port(), "Spare", "root", "cam-61"};
    EXPECT_TRUE(command(groupItem("Temp"), CServerListDlg::kAddCamera));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM VIEW_Camera WHERE CameraType = 0 AND CameraPort = ?1;", {spare->Port()}), "1\n");
    boxes.clear();
    // The question is answered Yes by the box hook. The camera of the group has to go with it,
    // which the count by port below confirms: 1 before, 0 after.
    EXPECT_TRUE(command(groupItem("Temp"), CServerListDlg::kDeleteGroup));
    EXPECT_EQ(boxes, std::vector<std::string>{LoadLangString(CServerListDlg::kStringDeleteGroup)});
    EXPECT_EQ(sql("SELECT GroupName FROM VIEW_Group ORDER BY ID;"), "Lobby\nYard\nCards\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM VIEW_Camera WHERE CameraType = 0 AND CameraPort = ?1;", {spare->Port()}), "0\n");
    EXPECT_EQ(agree(), "");

    // 6. Yard renamed Garden; Lobby's channel 3 deleted.
    groupNames = {"Garden"};
    EXPECT_TRUE(command(groupItem("Yard"), CServerListDlg::kModifyGroup));
    // Read by the ID taken before the renaming, so it also shows that the group kept its identity
    // and was not deleted and made again.
    EXPECT_EQ(sql("SELECT GroupName FROM VIEW_Group WHERE ID = ?1;", {yard}), "Garden\n");
    QTreeWidgetItem* channel3 = nullptr;
    // The four entries share one name, so the channel number is needed to find the right one; 3 is
    // the last, as they count from 0.
    for (const CameraEntry& entry : store.CameraEntries())
        if (entry.name == "Quad" && entry.dvrChannel == 3) channel3 = tree.Item(entry.treeItem);
    ASSERT_NE(channel3, nullptr);
    EXPECT_TRUE(command(channel3, CServerListDlg::kDeleteCamera));
    EXPECT_EQ(sql("SELECT CameraDVRCH FROM VIEW_Camera WHERE GroupID = ?1 ORDER BY ID;", {lobby}), "0\n1\n2\n");
    EXPECT_EQ(agree(), "");

    // 7. Users through the toolbar's dialog.
    auto users = [&](std::function<void(CRemoteUserSetDlg&)> work) {
        // The dialog is modal, so the work is done inside the click and has finished when the
        // click returns. It is cleared afterwards so that a dialog opened by something else does
        // not repeat it.
        userWork = std::move(work);
        window->ToolBar().ControlAs<QAbstractButton>(CTopToolBarDlg::kIdUsers)->click();
        userWork = nullptr;
    };
    auto pick = [](QTreeWidget* list, const std::string& text, int column) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(column).toStdString() == text) list->setCurrentItem(list->topLevelItem(i));
    };
    // The group is the position in the combo box, 0 for administrators and 1 for ordinary users,
    // which matches the number stored in USER_Group.
    auto add = [](CRemoteUserSetDlg& dialog, const std::string& name, const std::string& password, int group) {
        dialog.ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdName)->setText(QString::fromStdString(name));
        dialog.ControlAs<QLineEdit>(CRemoteUserSetDlg::kIdPassword)->setText(QString::fromStdString(password));
        dialog.ControlAs<QComboBox>(CRemoteUserSetDlg::kIdGroup)->setCurrentIndex(group);
        dialog.ControlAs<QPushButton>(CRemoteUserSetDlg::kIdAdd)->click();
    };
    auto press = [](CRemoteUserSetDlg& dialog, int id) { dialog.ControlAs<QPushButton>(id)->click(); };
    const std::string userRows = "SELECT USER_UserName, USER_Group FROM USER_Infor ORDER BY ID;";
    users([&](CRemoteUserSetDlg& dialog) {
        add(dialog, "ops", "Ops-Pass-61", 1);
        pick(dialog.Users(), "ops", CRemoteUserSetDlg::kColumnName);
        pick(dialog.ControlAs<QTreeWidget>(CRemoteUserSetDlg::kIdOthers), "Lobby", 0);
        press(dialog, CRemoteUserSetDlg::kIdGrant);
        add(dialog, "boss", "Boss-Pass-61", 0);
    });
    EXPECT_EQ(sql(userRows), "admin|0\nops|1\nboss|0\n");
    EXPECT_EQ(sql("SELECT GroupID FROM USER_Permission;"), std::to_string(lobby) + "\n");
    users([&](CRemoteUserSetDlg& dialog) {
        pick(dialog.Users(), "boss", CRemoteUserSetDlg::kColumnName);
        press(dialog, CRemoteUserSetDlg::kIdDelete);
    });
    EXPECT_EQ(sql(userRows), "admin|0\nops|1\n");
    // Users and permissions as text, to be compared after the four refused commands.
    const std::string usersBefore = sql("SELECT * FROM USER_Infor ORDER BY ID;") + sql("SELECT * FROM USER_Permission;");
    boxes.clear();
    // Four commands that must be refused, with one box for each in this order: an empty password,
    // a name already taken, deleting the user who is logged in, and taking the last
    // administrator's rights away.
    users([&](CRemoteUserSetDlg& dialog) {
        add(dialog, "nopass", "", 1);
        add(dialog, "ops", "Other-Pass-1", 1);
        pick(dialog.Users(), "admin", CRemoteUserSetDlg::kColumnName);
        press(dialog, CRemoteUserSetDlg::kIdDelete);
        pick(dialog.Users(), "admin", CRemoteUserSetDlg::kColumnName);
        dialog.ControlAs<QComboBox>(CRemoteUserSetDlg::kIdGroup)->setCurrentIndex(1);
        press(dialog, CRemoteUserSetDlg::kIdModify);
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{LoadLangString(CRemoteUserSetDlg::kStringEmptyPassword),
                                               LoadLangString(CRemoteUserSetDlg::kStringNameTaken),
                                               LoadLangString(CRemoteUserSetDlg::kStringDeleteLoginUser),
                                               LoadLangString(CRemoteUserSetDlg::kStringLastAdministrator)}));
    EXPECT_EQ(sql("SELECT * FROM USER_Infor ORDER BY ID;") + sql("SELECT * FROM USER_Permission;"), usersBefore);

    // 8. Record paths rec-a and rec-b, rec-a deleted, record-all on: Gate records into rec-b.
    const std::string recA = dir.File("rec-a"), recB = dir.File("rec-b");
    std::filesystem::create_directories(recA);
    std::filesystem::create_directories(recB);
    std::deque<std::string> chosen;
    // Hands out the prepared folders one after the other and an empty path when there are none
    // left, which stands for a cancelled choice.
    platform::SetChooserHook([&](const platform::ChooserRequest&) {
        std::string path;
        if (!chosen.empty()) {
            path = chosen.front();
            chosen.pop_front();
        }
        return path;
    });
    pathWork = [&](CRecordPathDlg& dialog) {
        chosen = {recA, recB};
        dialog.ControlAs<QPushButton>(CRecordPathDlg::kIdAdd)->click();
        dialog.ControlAs<QPushButton>(CRecordPathDlg::kIdAdd)->click();
        // Row 0 is rec-a, the first one added, so rec-b is the path that remains.
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
        dialog.ControlAs<QPushButton>(CRecordPathDlg::kIdDelete)->click();
    };
    window->ToolBar().ControlAs<QAbstractButton>(CTopToolBarDlg::kIdRecordPaths)->click();
    // The hook captures chosen, a local of this test, and the base fixture's TearDown does not
    // clear it.
    platform::SetChooserHook({});
    EXPECT_EQ(sql("SELECT RecordPath FROM VIEW_RecordPath;"), recB + "\n");
    window->ToolBar().ControlAs<QAbstractButton>(CTopToolBarDlg::kIdRecordAll)->click();
    EXPECT_TRUE(recording);
    QTreeWidgetItem* gateItem = tree.GroupItem(store.FindGroupId("Garden"))->child(0);
    QElapsedTimer clock;
    clock.start();
    // Recording starts after the button returns, so the icon is waited for, up to 30 seconds.
    while (CServerListDlg::ItemImage(gateItem) != CServerListDlg::kImageRecording && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(CServerListDlg::ItemImage(gateItem), CServerListDlg::kImageRecording);
    // Gate's records, and none of them outside rec-b.
    std::string gateFiles = sql("SELECT REC_CameraMac, REC_FilePath FROM REC_RecordInfor;");
    // A row reads as MAC|path. The slash after the folder makes sure the file lies inside rec-b
    // and not in a folder whose name merely begins the same way.
    EXPECT_NE(gateFiles.find("00:0F:7C:61:00:02|" + recB + "/"), std::string::npos) << gateFiles;
    EXPECT_EQ(gateFiles.find(recA), std::string::npos) << gateFiles;
    // Gate's camera goes away: once its channel counts the stream lost, the
    // item no longer shows it connected, and its record is closed.
    const auto gateChannel = std::find_if(channels.begin(), channels.end(), [](const auto& channel) {
        return !channel->IsFree() && channel->Camera().name == "Gate";
    });
    ASSERT_NE(gateChannel, channels.end());
    clock.restart();
    // The camera is stopped only once it counts exactly one event connection. Stopping it earlier
    // would test a stream that was not there yet.
    while (gate->EventConnections() != 1 && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(gate->EventConnections(), 1u) << "Gate's stream is held";
    EXPECT_FALSE((*gateChannel)->IsDisconnected());
    // Ends the connection from the camera's side. The watcher thread of StreamWatchControl sees
    // its receive fail and posts the lost-video message that sets off the rest.
    gate->Stop();
    clock.restart();
    while (CServerListDlg::ItemImage(gateItem) != CServerListDlg::kImageIdle && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(CServerListDlg::ItemImage(gateItem), CServerListDlg::kImageIdle);
    // A lost stream and a disconnected channel are two things: the state stays kConnected while
    // IsDisconnected is true and the file is closed, so the channel is still meant to be in use.
    EXPECT_TRUE((*gateChannel)->IsDisconnected());
    EXPECT_EQ((*gateChannel)->GetState(), CCameraChannel::kConnected);
    EXPECT_EQ((*gateChannel)->CurrentFile(), "");
    EXPECT_EQ(agree(), "");

    // The window is closed before the folder is copied, so that it no longer works on the files
    // being copied.
    window.reset();
    std::filesystem::copy(dir.Path(), keptHome, std::filesystem::copy_options::recursive);
}

// A card server that takes the connection and never answers: the window
// keeps handling events during the add, and closing the main window cuts the
// exchange at once (its time-out here is an hour).
TEST_F(MainWindowTest, AStalledCardServerHoldsNeitherTheWindowNorItsClose) {
    sim::CSimUnreachableCamera stalled(sim::CSimUnreachableCamera::Mode::Silent);
    ASSERT_TRUE(stalled.Start());
    common::GroupRow cards{0, "Cards"};
    ASSERT_TRUE(store.AddGroup(cards));
    // Answers with a ready camera row and no dialog at all, so the add goes straight to the
    // exchange with the card server.
    struct CardDialogs : IDeviceDialogs {
        common::CameraRow row;
        bool AskGroup(QWidget*, bool, std::string&) override { return false; }
        bool AskNewCamera(QWidget*, const std::string&, common::CameraRow& answer, std::int32_t&) override {
            answer = row;
            return true;
        }
        bool AskCameraChanges(QWidget*, CameraDialogValues&) override { return false; }
    } dialogs;
    dialogs.row.GroupID = cards.ID;
    dialogs.row.CameraIP = "127.0.0.1";
    dialogs.row.CameraPort = stalled.Port();
    dialogs.row.CameraType = 3;
    dialogs.row.CameraName = "Dock";
    dialogs.row.CameraUserName = dialogs.row.CameraPassword = "admin";
    // 3600 seconds, so that the time-out cannot be what ends the exchange within the test.
    Open(&dialogs, 3600);
    CServerListDlg& tree = window->DeviceTree();
    tree.CameraTree()->setCurrentItem(tree.GroupItem(cards.ID));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(tree.OnAddCamera());
    QElapsedTimer clock;
    clock.start();
    // Waits for both conditions: the server has accepted the connection, so the exchange is really
    // under way, and the 10 ms timer has fired at least three times, so events are handled.
    while ((stalled.Accepted() < 1 || ticks < 3) && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(tree.AddingCameras());
    window.reset();  // without the cut this would wait out the hour
    // An exchange that was cut leaves no row, not even an incomplete one.
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), "SELECT COUNT(*) FROM VIEW_Camera WHERE CameraType = 3;"),
              "0\n");
}

TEST_F(MainWindowTest, ABusyPortIsShownAndTheServersDoNotCountAsRunning) {
    // Something else holds the port the settings name.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 in the address lets the system choose. The socket stays open and listening until the
    // end of the test, which is what makes the port busy.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    settings.port = ntohs(address.sin_port);
    Open();
    EXPECT_FALSE(window->ServersRunning());
    // The same sentence, with the port number in it, has to reach the operator in the status bar
    // and also the log.
    const std::string wanted = "cannot listen on port " + std::to_string(settings.port);
    const std::string notice = window->StatusBar().Text(CBottomStautbarDlg::kIdNotice).toStdString();
    EXPECT_NE(notice.find(wanted), std::string::npos) << notice;
    bool logged = false;
    for (const auto& line : RemoteLines()) logged |= line.find(wanted) != std::string::npos;
    EXPECT_TRUE(logged);
    ::close(blocker);
}

// The bar's right-hand buttons are placed from its right edge, the others from the left in steps
// of 50. In a bar 1200 wide Exit is at 850, About at 900 and the logo from 946 to 1200.
TEST_F(MainWindowTest, ToolbarButtonsRecordAllAndTheLogWindow) {
    Open();
    window->resize(1200, 800);
    QApplication::processEvents();
    CTopToolBarDlg& bar = window->ToolBar();
    const int cx = bar.width();
    struct Place {
        int id;
        QRect rect;
        bool enabled;
        QString tip;
    };
    for (const Place& p : std::vector<Place>{
             {CTopToolBarDlg::kIdLogo, {cx - 254, 0, 254, 42}, true, ""},
             {CTopToolBarDlg::kIdRecordAll, {10, 0, 42, 42}, true, "Record/Stop Record All"},
             {CTopToolBarDlg::kIdUsers, {60, 0, 42, 42}, true, "User Set"},
             {CTopToolBarDlg::kIdRecordPaths, {110, 0, 42, 42}, true, "Record Path"},
             {CTopToolBarDlg::kIdSystemSettings, {160, 0, 42, 42}, true, "System Set"},
             {CTopToolBarDlg::kIdCameraList, {210, 0, 42, 42}, true, "Show IPcam List"},
             {CTopToolBarDlg::kIdEMap, {260, 0, 42, 42}, true, "Enter EMap"},
             {CTopToolBarDlg::kIdLog, {310, 0, 42, 42}, true, "Log System....."},
             {CTopToolBarDlg::kIdExit, {cx - 350, 0, 42, 42}, true, "Exit"},
             {CTopToolBarDlg::kIdAbout, {cx - 300, 0, 42, 42}, true, "About Kelvasto"},
             {CTopToolBarDlg::kIdCameraSettings, {360, 0, 42, 42}, false, ""},
         }) {
        SCOPED_TRACE(p.id);
        CToolBarButton* button = bar.Button(p.id);
        ASSERT_NE(button, nullptr);
        // Besides its place, each button is checked for having no caption, since it shows a
        // picture and a tooltip, and for the state that fits: the camera settings button is the
        // one that starts disabled.
        EXPECT_EQ(button->geometry(), p.rect);
        EXPECT_EQ(button->isEnabled(), p.enabled);
        EXPECT_EQ(button->toolTip(), p.tip);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_EQ(button->CurrentState(), p.enabled ? CToolBarButton::State::Normal : CToolBarButton::State::Disabled);
    }
    EXPECT_EQ(CTopToolBarDlg::ButtonIds().size(), 11u);

    // The log window starts with the login line and shows on its button.
    QApplication::processEvents();
    // The login line reaches the log window by an event, hence the round of events before it is
    // read.
    const auto lines = bar.Log().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("User [admin] Login in"), std::string::npos) << lines.front();
    EXPECT_FALSE(bar.Log().isVisible());
    bar.Button(CTopToolBarDlg::kIdLog)->click();
    EXPECT_TRUE(bar.Log().isVisible());
    bar.Log().hide();

    // Record all without a record path: the message and the record path dialog, nothing switched.
    std::vector<std::string> dialogsShown;
    // Notes the class of each dialog and cancels it, so one click can be followed through the
    // dialogs it opens.
    SetModalDialogHook([&](QDialog* dialog) {
        dialogsShown.push_back(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    bar.Button(CTopToolBarDlg::kIdRecordAll)->click();
    EXPECT_EQ(boxes, std::vector<std::string>{"Please add record path first!"});
    EXPECT_EQ(dialogsShown, std::vector<std::string>{"server::CRecordPathDlg"});
    bar.Button(CTopToolBarDlg::kIdUsers)->click();
    EXPECT_EQ(dialogsShown.back(), "server::CRemoteUserSetDlg");
    EXPECT_FALSE(bar.RecordAll());
    // No change was even attempted: the switch was not turned on and back off again.
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(bar.Button(CTopToolBarDlg::kIdRecordAll)->CurrentGlyph(), CToolBarButton::Glyph::RecordOff);

    // With a path: on connects every bound channel; a second press only switches back.
    const std::string records = dir.File("records");
    std::filesystem::create_directories(records);
    ASSERT_TRUE(store.Records().AddRecordPath(records));
    // Now that a path exists the same command goes through. Channels with a camera leave the
    // not-connected state, while the second toggle changes the switch and the glyph.
    bar.ToggleRecordAll();
    EXPECT_TRUE(bar.RecordAll());
    EXPECT_EQ(bar.Button(CTopToolBarDlg::kIdRecordAll)->CurrentGlyph(), CToolBarButton::Glyph::RecordOn);
    for (int i = 0; i < 3; ++i) EXPECT_NE(channels[static_cast<std::size_t>(i)]->GetState(), CCameraChannel::kNotConnected);
    EXPECT_EQ(channels[3]->GetState(), CCameraChannel::kNotConnected) << "free channels are skipped";
    bar.ToggleRecordAll();
    EXPECT_FALSE(bar.RecordAll());
    EXPECT_EQ(bar.Button(CTopToolBarDlg::kIdRecordAll)->CurrentGlyph(), CToolBarButton::Glyph::RecordOff);
    // Exactly two changes, one on and one off; the refused press before them left no trace.
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Shoot(bar, "toolbar.png"));
}

// Three shapes of text: a long second line is cut from 100 characters to 79, just the first line
// is taken off so later breaks stay, and a text without a break is used whole.
TEST(ToolTipText, TakesTheTextAfterTheFirstLineBreakUpTo79Characters) {
    SetLanguageStrings({{159, "Record all\n" + std::string(100, 'a')}, {147, "Users\nfirst\nsecond"}, {139, "x"}});
    EXPECT_EQ(TooltipText(159), QString(79, 'a'));
    EXPECT_EQ(TooltipText(147), "first\nsecond");
    EXPECT_EQ(TooltipText(139), "x");
    EXPECT_EQ(TooltipText(154), "System Set") << "the built-in text where the language has none";
    // This test has no fixture whose TearDown would do it, and the texts are global.
    SetLanguageStrings({});
}

TEST_F(MainWindowTest, ToolbarTakesItsLogoFromTheDataFolder) {
    // A strip of four button widths, 1016 x 42. It is written before Open, as the toolbar looks
    // for it while it is built.
    QImage logo(4 * 254, 42, QImage::Format_RGB32);
    logo.fill(QColor(10, 200, 30));
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("serverlogo.bmp")), "BMP"));
    Open();
    EXPECT_TRUE(window->ToolBar().Button(CTopToolBarDlg::kIdLogo)->StripFromFile());
    const QImage shown = window->ToolBar().Button(CTopToolBarDlg::kIdLogo)->grab().toImage();
    // The middle pixel is compared, well away from any border. BMP keeps colours exactly, so the
    // test can ask for equality.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(10, 200, 30));
}

TEST_F(MainWindowTest, StatusBarShowsTheSelectedChannelEverySecond) {
    EXPECT_EQ(CBottomStautbarDlg::BitRateText(1023), "7kbps");
    // The rate is bytes divided by 128, which is times 8 and by 1024, rounded down: 127 gives 0,
    // 128 gives 1, 1024 gives 8. The largest 32-bit value gives 16777215, which would come out
    // wrong if it were multiplied by 8 first in 32 bits.
    for (const auto& [bytes, text] : std::vector<std::pair<std::int32_t, QString>>{
             {0, "0kbps"}, {127, "0kbps"}, {128, "1kbps"}, {1024, "8kbps"}, {0x7fffffff, "16777215kbps"}}) {
        EXPECT_EQ(CBottomStautbarDlg::BitRateText(bytes), text) << bytes;
    }
    Open();
    CBottomStautbarDlg& bar = window->StatusBar();
    // Called directly instead of waiting for the timer. With no channel selected the labels stay
    // and their values are empty, and just the clock has something to show.
    bar.UpdateTexts();
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdCamera), "Channel: ");
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdAddress), "IP Address: ");
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdRates), "Frame Rate:: ");
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdClock), "CT2024-04-06 11:05:07");

    // Connecting makes the player control, which is where the 25 frames and the 7 kbps below come
    // from.
    channels[1]->Connect();
    bar.SetSelectedChannel(channels[1].get());
    // Moves the test's clock by one second, so the text has to change from 11:05:07 to 11:05:08.
    clock.Advance(std::chrono::seconds(1));
    bar.UpdateTexts();
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdCamera), "Channel: NO-02-Yard");
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdAddress), "IP Address: " + QString::fromStdString(channels[1]->Address()));
    EXPECT_NE(bar.Text(CBottomStautbarDlg::kIdAddress).indexOf("10.0.0.2"), -1);
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdRates), "Frame Rate:25Baud Rate:7kbps");
    EXPECT_EQ(bar.Text(CBottomStautbarDlg::kIdClock), "CT2024-04-06 11:05:08");
    EXPECT_TRUE(Shoot(bar, "status_bar.png"));
    window->showNormal();
    window->resize(1280, 760);
    QApplication::processEvents();
    EXPECT_TRUE(Shoot(*window, "main_window.png"));
}

TEST_F(MainWindowTest, AboutShowsThreeVersionLines) {
    EXPECT_EQ(CServerDlg::GetProgramVersion(), "1.0.0.0");
    Open();
#ifdef KELVASTO_DECODER
    // The window's own decoder fills the decoder version text.
    const std::string decoderVersion = outside::CIPCameraDecoder::kVersion;
#else
    const std::string decoderVersion;
#endif
    EXPECT_EQ(settings.decoderVersion, decoderVersion);
    std::vector<QString> lines;
    // The texts are gathered while the dialog is open and compared after it has closed. Anything
    // but the About dialog is cancelled and leaves lines empty, which the size check below catches
    // before they are indexed.
    SetModalDialogHook([&](QDialog* dialog) {
        auto* about = dynamic_cast<CAboutDlg*>(dialog);
        if (!about) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(about->windowTitle(), "About Kelvasto");
        for (int id : {CAboutDlg::kIdProgramVersion, CAboutDlg::kIdPlayerVersion, CAboutDlg::kIdDecoderVersion, CAboutDlg::kIdOk}) {
            lines.push_back(Text(about->Control(id)));
        }
        EXPECT_TRUE(Shoot(*about, "about_dialog.png"));
        return static_cast<int>(QDialog::Accepted);
    });
    // The logo opens the dialog.
    window->ToolBar().Button(CTopToolBarDlg::kIdLogo)->click();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Program Version:1.0.0.0");
    EXPECT_EQ(lines[1], "Player Control Version:" + QString::fromStdString(window->PlayerControlVersion()));
    EXPECT_FALSE(window->PlayerControlVersion().empty());
    EXPECT_EQ(lines[2], "Decoder Version:" + QString::fromStdString(decoderVersion));
    EXPECT_EQ(lines[3], "OK");
    EXPECT_EQ(settings.programVersion, "1.0.0.0");
}

// Two refused attempts and one that succeeds. After a refusal the servers must still listen; after
// the third the run ends with 0, and both channels and servers are stopped.
TEST_F(MainWindowTest, ExitNeedsThePasswordAndThenStopsChannelsAndServers) {
    Open();
    const std::uint16_t port = window->Servers().RemotePort();
    // One entry for each time the dialog opens. asked moves on with every opening, so its final
    // value of 3 shows that no dialog was opened beyond these.
    std::vector<std::string> typed = {"wrong", "", "admin-pw"};
    std::size_t asked = 0;
    SetModalDialogHook([&](QDialog* dialog) {
        auto* exit = dynamic_cast<CExitOutDlg*>(dialog);
        if (!exit) return static_cast<int>(QDialog::Rejected);
        exit->ControlAs<QLineEdit>(CExitOutDlg::kIdPassword)->setText(QString::fromStdString(typed[asked++]));
        exit->OnOk();
        return exit->result();
    });
    for (int i = 0; i < 2; ++i) {
        window->ToolBar().Button(CTopToolBarDlg::kIdExit)->click();
        EXPECT_EQ(stops, 0) << "a wrong password keeps the server running";
        EXPECT_TRUE(Listens(port));
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"The password is error!", "The password is error!"}));
    // Run does not return until the program is left, so the third click is queued beforehand and
    // happens inside its event loop.
    QTimer::singleShot(0, [&] { window->ToolBar().Button(CTopToolBarDlg::kIdExit)->click(); });
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(window->ServersRunning());
    EXPECT_FALSE(Listens(port));
    window.reset();
    // The window's destruction must notice that the exit has already stopped the channels;
    // otherwise the count would be 2.
    EXPECT_EQ(stops, 1) << "stopped once";
}

// The program itself, windowed and in process: the first start makes the
// database with the administrator password typed twice, then the login
// dialog, the main window and the exit.
class WindowedStartTest : public ServerWindowsTest {
protected:
    // A folder below the fixture's own, so the program's database and settings do not mix with
    // those the fixture has made.
    std::string home() const { return dir.File("home"); }

    // Blocks until the program ends and returns its exit code. The dialogs and the exit must
    // therefore be arranged by hooks and timers before the call.
    int RunProgram() {
        // The camera pane's discovery on loopback, where nobody answers.
        std::string a0 = "kelvasto", a1 = "--home", a2 = home(), a3 = "--discovery",
                    a4 = "127.0.0.1:" + std::to_string(FreeUdpPort()), a5 = "--reply-port", a6 = "0";
        // The pointers lead into the strings above, which have to live until Run returns. The
        // count passed below is 7, without the closing null.
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
        CServerApp app;
        return app.Run(7, argv);
    }

    void WriteSettings(const common::LoginRecord& login) {
        std::filesystem::create_directories(home());
        // The program's own key, so that a remembered password is kept.
        common::CPasswordProtector key;
        // The program loads this same key file later. A password encrypted with another key could
        // not be read back by it.
        ASSERT_TRUE(key.LoadOrCreateKey(home() + "/" + CServerApp::kKeyFile));
        CServerSettings file(home(), &key);
        // Port 0 for both, so that the program does not collide with a server already running on
        // the machine.
        file.port = 0;
        file.transferPort = 0;
        file.currentLogin = login;
        ASSERT_TRUE(file.WriteFile());
    }

    // Null when no main window exists, for example while the login dialog is still open.
    static CServerDlg* MainWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<CServerDlg*>(widget)) return window;
        }
        return nullptr;
    }
};

// Follows a first start from an empty home to the exit and then opens what was left behind: the
// database, the settings and the log.
TEST_F(WindowedStartTest, FirstStartMakesTheAdministratorThenLoginMainWindowAndExit) {
    WriteSettings({"admin", "", 0, 0});
    std::vector<std::string> seen;
    bool wasRunning = false;
    SetModalDialogHook([&](QDialog* dialog) {
        if (auto* first = dynamic_cast<CFirstStartDlg*>(dialog)) {
            seen.push_back("first");
            first->ControlAs<QLineEdit>(CFirstStartDlg::kIdPassword)->setText("typed-twice");
            first->ControlAs<QLineEdit>(CFirstStartDlg::kIdRepeat)->setText("typed-twice");
            first->OnOk();
            return first->result();
        }
        if (auto* login = dynamic_cast<CLoginDlg*>(dialog)) {
            seen.push_back("login");
            login->ControlAs<QComboBox>(CLoginDlg::kIdUser)->setEditText("admin");
            login->ControlAs<QLineEdit>(CLoginDlg::kIdPassword)->setText("typed-twice");
            login->ControlAs<QCheckBox>(CLoginDlg::kIdRemember)->setChecked(true);
            login->OnOk();
            // Queued from inside the login dialog, so it runs when events are handled again after
            // the dialog has been answered. By then the main window must exist, as the call goes
            // straight to it.
            QTimer::singleShot(0, [] { MainWindow()->OnExit(); });
            return login->result();
        }
        if (auto* exit = dynamic_cast<CExitOutDlg*>(dialog)) {
            seen.push_back("exit");
            // Read while the exit dialog is open, the last moment at which the servers must still
            // be running.
            wasRunning = MainWindow()->ServersRunning();
            exit->ControlAs<QLineEdit>(CExitOutDlg::kIdPassword)->setText("typed-twice");
            exit->OnOk();
            return exit->result();
        }
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "login", "exit"}));
    EXPECT_TRUE(wasRunning);

    // The administrator's password is the one typed, as a hash.
    CAdoConnection made;
    ASSERT_TRUE(made.Open(home() + "/" + CDatabaseSchema::kFileName));
    CDataManager madeStore{made, clock, hasher, nullptr};
    // The check goes through the same lookup the program uses for a console login, against a
    // second connection to the file. The empty password must fail, so the account was not made
    // without one.
    EXPECT_TRUE(FindConsoleUser(made, madeStore, "admin", "typed-twice"));
    EXPECT_FALSE(FindConsoleUser(made, madeStore, "admin", ""));
    const std::string stored = servertest::Sqlite3(home() + "/" + CDatabaseSchema::kFileName, "SELECT USER_PassWord FROM USER_Infor");
    EXPECT_EQ(stored.find("typed-twice"), std::string::npos) << stored;
    // The stored text has to begin with the argon2id marker and must not contain the typed
    // password anywhere.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    // The settings were saved after the run, the login remembered.
    common::CPasswordProtector key;
    ASSERT_TRUE(key.LoadOrCreateKey(home() + "/" + CServerApp::kKeyFile));
    CServerSettings saved(home(), &key);
    // Reading with the key from the home folder gives the password back, which shows that the file
    // was written with that key.
    saved.ReadFile();
    EXPECT_EQ(saved.currentLogin.user, "admin");
    EXPECT_EQ(saved.currentLogin.password, "typed-twice");
    EXPECT_EQ(saved.currentLogin.rememberPassword, 1);
    EXPECT_NE(servertest::ReadFile(home() + "/Log.txt").find("User [admin] Login in"), std::string::npos);
}

// Two ways to cancel with different results. At the first start the program cannot go on, so it
// returns an error and leaves no database; a cancelled login is a normal end with 0.
TEST_F(WindowedStartTest, CancelledDialogsEndTheProgramWithoutSaving) {
    // Cancel at the first start: no database is left.
    SetModalDialogHook([](QDialog*) { return static_cast<int>(QDialog::Rejected); });
    EXPECT_NE(RunProgram(), 0);
    EXPECT_FALSE(std::filesystem::exists(home() + "/" + CDatabaseSchema::kFileName));

    // A database with an administrator; the login cancelled: the settings stay as they were.
    WriteSettings({"admin", "", 0, 0});
    CAdoConnection made;
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(made, home() + "/" + CDatabaseSchema::kFileName, hasher, "pw"));
    // The connection is closed before the program opens the same file.
    made.Close();
    const std::string before = servertest::ReadFile(home() + "/" + CServerSettings::kFileName);
    std::vector<std::string> seen;
    SetModalDialogHook([&](QDialog* dialog) {
        seen.push_back(dynamic_cast<CLoginDlg*>(dialog) ? "login" : "other");
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"login"});
    // Compared byte by byte, so even rewriting the file with other contents of equal meaning would
    // be noticed.
    EXPECT_EQ(servertest::ReadFile(home() + "/" + CServerSettings::kFileName), before);
}

TEST_F(WindowedStartTest, AutomaticLoginSkipsTheLoginDialog) {
    // Remember and automatic login are both on, and the password is stored. It matches the one the
    // database is made with below.
    WriteSettings({"admin", "pw", 1, 1});
    CAdoConnection made;
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(made, home() + "/" + CDatabaseSchema::kFileName, hasher, "pw"));
    made.Close();
    std::vector<std::string> seen;
    SetModalDialogHook([&](QDialog* dialog) {
        if (auto* exit = dynamic_cast<CExitOutDlg*>(dialog)) {
            seen.push_back("exit");
            exit->ControlAs<QLineEdit>(CExitOutDlg::kIdPassword)->setText("pw");
            exit->OnOk();
            return exit->result();
        }
        // Anything but the exit dialog is noted as "other", so a login dialog that appeared in
        // spite of the automatic login would show in the list.
        seen.push_back("other");
        return static_cast<int>(QDialog::Rejected);
    });
    QTimer::singleShot(0, [] {
        // Queued before the program starts. Events may be handled before the main window is up, so
        // a missing window is passed over rather than used.
        if (CServerDlg* window = MainWindow()) window->OnExit();
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"exit"});
}

}  // namespace

namespace {

// "1.jpg mjpeg 4000x3000" for every file of the EMap folder, by ffprobe.
std::string EMapFolderByFfprobe(const std::string& folder) {
    // A missing folder gives an empty result. The names are sorted because a directory is listed
    // in no particular order, and the text is compared as a whole.
    std::vector<std::string> names;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) {
        // Prints the codec and the size separated by "x", such as mjpegx4000x3000; the first "x"
        // is then replaced by a space. Error output is sent along, so a file that is no picture
        // gives a line that matches nothing expected.
        std::string line = name;
        const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                    "-of csv=p=0:s=x '" + folder + "/" + name + "' 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            std::string probe;
            while (fgets(buffer, sizeof buffer, pipe)) probe += buffer;
            pclose(pipe);
            while (!probe.empty() && (probe.back() == '\n' || probe.back() == '\r')) probe.pop_back();
            // "mjpeg x4000x3000" -> "mjpeg 4000x3000"
            const auto cut = probe.find('x');
            if (cut != std::string::npos) probe = probe.substr(0, cut) + " " + probe.substr(cut + 1);
            line += " " + probe;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

// The e-map editor end to end on the main window: maps made, pictures
// changed, items placed and maps deleted through the windows, the rows read
// back with sqlite3 and the pictures with ffprobe after every step. The data
// folder is kept as tests/server/emap_editor_home in the build folder.
TEST_F(MainWindowTest, EMapEditorEndToEnd) {
    // Groups Lobby (L1, L2) and Yard (Gate, moved from the first group).
    common::GroupRow lobby{0, "Lobby"}, yard{0, "Yard"};
    ASSERT_TRUE(store.AddGroup(lobby));
    ASSERT_TRUE(store.AddGroup(yard));
    // These two get the IDs 4 and 5, after the three cameras of the fixture. The queries and the
    // remote client's lines below use the numbers directly.
    for (int i = 1; i <= 2; ++i) {
        common::CameraRow row;
        row.GroupID = lobby.ID;
        row.CameraIP = "10.0.1." + std::to_string(i);
        row.CameraPort = 81;
        row.CmdPort = 8000;
        row.CameraName = "L" + std::to_string(i);
        row.CameraMac = "00:0F:7C:00:01:0" + std::to_string(i);
        ASSERT_TRUE(store.AddCamera(row));
    }
    auto gate = *store.FindCamera(1);
    ASSERT_EQ(gate.CameraName, "Gate");
    // Moves Gate out of the first group, so that Yard holds a camera which can be placed
    // independently of Lobby.
    gate.GroupID = yard.ID;
    ASSERT_TRUE(store.UpdateCamera(gate));
    const std::string in = dir.File("in");
    std::filesystem::create_directories(in);
    // The darker rectangle in the middle makes the picture recognisable in the kept copies. Each
    // has its own size, so ffprobe can tell which one ended up in which file.
    const auto picture = [&](const std::string& name, int w, int h, const char* format, QColor colour) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        QPainter(&image).fillRect(w / 4, h / 4, w / 2, h / 2, colour.darker(140));
        ASSERT_TRUE(image.save(QString::fromStdString(in + "/" + name), format));
    };
    picture("site.png", 4000, 3000, "PNG", QColor(240, 230, 200));
    picture("floor.jpg", 1600, 1200, "JPEG", QColor(200, 230, 240));
    picture("floor2.png", 800, 600, "PNG", QColor(210, 240, 210));
    picture("room.png", 400, 300, "PNG", QColor(240, 210, 230));

    Open(&cancelledDialogs);
    window->resize(1200, 800);
    QApplication::processEvents();
    // The script for the child-map dialog: pairs of a name and a picture, an empty picture meaning
    // that no file is chosen. answers holds replies to message boxes, and chosen is what the file
    // chooser returns next.
    std::deque<std::pair<std::string, std::string>> dialogs;
    std::deque<int> answers;
    std::string chosen;
    SetModalDialogHook([&](QDialog* dialog) {
        auto* child = dynamic_cast<CAddChildMapDlg*>(dialog);
        if (!child || dialogs.empty()) return static_cast<int>(QDialog::Rejected);
        // The dialog is set up before its fields are filled, so that the set-up does not overwrite
        // the typed name.
        child->OnInitDialog();
        child->ControlAs<QLineEdit>(CAddChildMapDlg::kIdName)->setText(QString::fromStdString(dialogs.front().first));
        // Set before OnBrowse, because that call asks the chooser hook for it at once.
        chosen = dialogs.front().second;
        dialogs.pop_front();
        if (!chosen.empty()) child->OnBrowse();
        return child->OnOK() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
    });
    platform::SetChooserHook([&](const platform::ChooserRequest&) { return chosen; });
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        // Without a prepared answer a box gets OK, so the Yes that deleting or replacing needs
        // must be given on purpose.
        if (answers.empty()) return static_cast<int>(platform::kIdOk);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });

    window->ShowEMapView();
    // The canvas and its toolbar are created by the switch to the e-map view, so the references
    // are taken after it.
    CEMapMainDlg& canvas = *window->EMapCanvas();
    CEmapToolbarDlg& bar = *window->EMapToolBar();
    CServerListDlg& tree = window->DeviceTree();
    // Grabbing makes the canvas draw itself, and drawing is what fits the view. Points can be
    // converted between canvas and picture just after that, so the helpers paint first.
    const auto paint = [&] { return canvas.grab().toImage(); };
    const auto click = [&](int id) { bar.ControlAs<QAbstractButton>(id)->click(); };
    const auto global = [&](QPoint at) { return canvas.mapToGlobal(at); };
    // A new pin released over a canvas point; returns that picture point.
    const auto dropPin = [&](QPoint at, const std::string& name, const std::string& file) {
        paint();
        const common::EMapPoint point = canvas.ClientToMap(at);
        dialogs = {{name, file}};
        click(CEmapToolbarDlg::kIdAddChildMap);
        const QPoint local = bar.mapFromGlobal(global(at));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &release);
        return std::to_string(point.x) + "|" + std::to_string(point.y);
    };
    const auto doubleClick = [&](QPoint at) {
        paint();
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), QPointF(global(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    };
    // The item pressed in its tree and moved past the drag distance; the
    // rest goes to the pane, which holds the mouse while dragging. True when
    // a drag began.
    const auto treeDrop = [&](bool emapTree, CEMapTreeDrag::Item item, std::int32_t id, QPoint release) {
        paint();
        QTreeWidget* view = emapTree ? tree.EMapTree() : tree.CameraTree();
        QTreeWidgetItem* node = item == CEMapTreeDrag::Item::ChildMap ? tree.MapItem(id)
                                : item == CEMapTreeDrag::Item::Group  ? tree.GroupItem(id)
                                                                      : nullptr;
        for (const CameraEntry& entry : store.CameraEntries()) {
            if (item == CEMapTreeDrag::Item::Camera && entry.ID == id) node = tree.Item(entry.treeItem);
        }
        EXPECT_NE(node, nullptr);
        if (!node) return false;
        view->scrollToItem(node);
        const QPoint at = view->visualItemRect(node).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        // One pixel more than the distance Qt asks for before a press counts as a drag.
        QTest::mouseMove(view->viewport(), at + QPoint(0, QApplication::startDragDistance() + 1));
        const CEMapTreeDrag::State state = tree.EMapDrag().DragState();
        // No drag began, so the button is released where it was pressed; leaving it down would
        // disturb the next step.
        if (state == CEMapTreeDrag::kNone) {
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
            return false;
        }
        EXPECT_EQ(state, emapTree ? CEMapTreeDrag::kEMapTree : CEMapTreeDrag::kCameraTree);
        // While dragging, the pane itself receives the mouse, so the rest goes to it in its own
        // coordinates, even when the target lies over the canvas.
        QTest::mouseMove(&tree, tree.mapFromGlobal(release));
        QTest::mouseRelease(&tree, Qt::LeftButton, {}, tree.mapFromGlobal(release));
        EXPECT_EQ(tree.EMapDrag().DragState(), CEMapTreeDrag::kNone);
        return true;
    };
    const auto Sql = [&](const std::string& query) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query);
    };
    const auto maps = [&] { return Sql("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap"); };
    const auto placed = [&] {
        // The first group and cameras 2 and 3 are left out, as they stay unplaced. The two queries
        // print one below the other: groups first, then cameras by ID.
        return Sql("SELECT GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group WHERE ID > 1; "
                   "SELECT CameraName, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera "
                   "WHERE ID = 1 OR ID > 3 ORDER BY ID");
    };
    const std::string emap = dir.File("EMap");
    const QPoint centre(canvas.width() / 2, canvas.height() / 2);
    // The device tree's e-map tree: "name image" lines indented by depth, "+"
    // for an expanded item with children.
    const auto mapTree = [&] {
        std::string out;
        // Goes down the tree with two spaces for each level. Written as one text, it checks names,
        // order, nesting, icons and expansion in a single comparison.
        std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
            out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + item->text(0).toStdString() + " " +
                   std::to_string(CServerListDlg::ItemImage(item)) +
                   (item->childCount() > 0 && item->isExpanded() ? " +" : "") + "\n";
            for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
        };
        walk(tree.EMapRoot(), 0);
        return out;
    };

    // 1. No maps: Site from a 4000x3000 PNG, shown fitted.
    EXPECT_EQ(bar.ControlAs<QLineEdit>(CEmapToolbarDlg::kIdPath)->text(), "");
    dialogs = {{"Site", in + "/site.png"}};
    click(CEmapToolbarDlg::kIdAddChildMap);
    // The columns are ID, parent, name, level and position. A top-level map has no parent and no
    // place on another map, so these are -1, and its level is 1.
    EXPECT_EQ(maps(), "1|-1|Site|1|-1|-1\n");
    EXPECT_EQ(EMapFolderByFfprobe(emap), "1.jpg mjpeg 4000x3000\n");
    paint();
    // The view is fitted by the larger ratio so that the whole picture is visible. On a canvas of
    // 995 x 708 they are 4.02 and 4.24, and 4.24 picture pixels go to one on the screen.
    EXPECT_DOUBLE_EQ(canvas.view.zoom, std::max(4000.0 / canvas.width(), 3000.0 / canvas.height()));

    // 2. Floor 1 at the release's picture point.
    const std::string floorAt = dropPin(centre, "Floor 1", in + "/floor.jpg");
    EXPECT_EQ(maps(), "1|-1|Site|1|-1|-1\n2|1|Floor 1|2|" + floorAt + "\n");
    EXPECT_EQ(EMapFolderByFfprobe(emap), "1.jpg mjpeg 4000x3000\n2.jpg mjpeg 1600x1200\n");
    EXPECT_EQ(mapTree(), "All EMaps 0 +\n  Site 1 +\n    Floor 1 4\n");

    // 3. Floor 1 (entered by its pin) gets an 800x600 PNG.
    doubleClick(centre);
    // The double click hits the pin because it was dropped at the same canvas point and the view
    // has not changed in between.
    ASSERT_EQ(canvas.currentMap.ID, 2);
    // Replacing a picture asks first; the Yes lets it happen. The file keeps its number and gets
    // the new size, and the PNG is stored as JPEG.
    answers = {platform::kIdYes};
    chosen = in + "/floor2.png";
    click(CEmapToolbarDlg::kIdChangeMap);
    EXPECT_EQ(EMapFolderByFfprobe(emap), "1.jpg mjpeg 4000x3000\n2.jpg mjpeg 800x600\n");
    EXPECT_EQ(maps(), "1|-1|Site|1|-1|-1\n2|1|Floor 1|2|" + floorAt + "\n") << "positions unchanged";

    // 4. East wing on Floor 1, Room on East wing; back to Site.
    const std::string wingAt = dropPin({300, 300}, "East wing", in + "/room.png");
    // Each new map is entered through the pin just dropped, so the pins' places are checked by use
    // as well as in the database.
    doubleClick({300, 300});
    ASSERT_EQ(canvas.currentMap.ID, 3);
    const std::string roomAt = dropPin({200, 200}, "Room", in + "/room.png");
    doubleClick({200, 200});
    ASSERT_EQ(canvas.currentMap.ID, 4);
    EXPECT_EQ(bar.ControlAs<QLineEdit>(CEmapToolbarDlg::kIdPath)->text(), "(1)Site->(2)Floor 1->(3)East wing->(4)Room");
    // Room is at level 4, and no child can be added there.
    EXPECT_FALSE(bar.Control(CEmapToolbarDlg::kIdAddChildMap)->isEnabled());
    // Three steps lead from level 4 back to level 1, where there is nothing to go back to and the
    // button is disabled.
    for (int i = 0; i < 3; ++i) click(CEmapToolbarDlg::kIdGoBack);
    EXPECT_EQ(canvas.currentMap.ID, 1);
    EXPECT_FALSE(bar.Control(CEmapToolbarDlg::kIdGoBack)->isEnabled());
    const std::string fourMaps = "1|-1|Site|1|-1|-1\n2|1|Floor 1|2|" + floorAt + "\n3|2|East wing|3|" + wingAt +
                                 "\n4|3|Room|4|" + roomAt + "\n";
    EXPECT_EQ(maps(), fourMaps);
    // The icon number rises by 3 for each level: 1, 4, 7, 10. The plus sign is missing at Room
    // because it has no children.
    const std::string fourItems = "All EMaps 0 +\n  Site 1 +\n    Floor 1 4 +\n      East wing 7 +\n        Room 10\n";
    EXPECT_EQ(mapTree(), fourItems);
    const std::string fourFiles =
        "1.jpg mjpeg 4000x3000\n2.jpg mjpeg 800x600\n3.jpg mjpeg 400x300\n4.jpg mjpeg 400x300\n";
    EXPECT_EQ(EMapFolderByFfprobe(emap), fourFiles);

    // 5. Placement from the camera tree; a remote client (python, its own
    // reading of the rows) sees each drop at once.
    ASSERT_TRUE(window->ServersRunning());
    const auto remote = [&] {
        // The client logs in over the network like any other, with the port the server is using at
        // this moment. Error output is read too, but just the wanted lines are passed on.
        const std::string command = "python3 " EMAP_REMOTE_PEEK " " + std::to_string(window->Servers().RemotePort()) +
                                    " admin admin-pw 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) {
                const std::string line = buffer;
                // Lobby, Yard and the cameras Gate, L1, L2.
                if (line.rfind("group 2 ", 0) == 0 || line.rfind("group 3 ", 0) == 0 ||
                    line.rfind("camera 1 ", 0) == 0 || line.rfind("camera 4 ", 0) == 0 ||
                    line.rfind("camera 5 ", 0) == 0) {
                    out += line;
                }
            }
            pclose(pipe);
        }
        return out;
    };
    // Turns the bars of sqlite3's output into the spaces the client prints, so one expected
    // position serves for both.
    const auto spaced = [](std::string rows) {
        std::replace(rows.begin(), rows.end(), '|', ' ');
        return rows;
    };
    const auto at = [&](QPoint p) {
        const auto point = canvas.ClientToMap(p);
        return std::to_string(point.x) + "|" + std::to_string(point.y);
    };
    paint();
    const std::string lobbyAt = at({500, 400});
    // Placing a group puts its cameras at level -100: they are shown through their group and have
    // no place of their own. Yard and its camera are untouched.
    EXPECT_TRUE(treeDrop(false, CEMapTreeDrag::Item::Group, lobby.ID, global({500, 400})));
    EXPECT_EQ(placed(), "Lobby|1|" + lobbyAt + "\nYard|-1|-1|-1\nGate|-1|-1|-1\nL1|-100|-1|-1\nL2|-100|-1|-1\n");
    EXPECT_EQ(remote(), spaced("group 2 1 " + lobbyAt + "\ngroup 3 -1 -1 -1\ncamera 1 -1 -1 -1\n"
                               "camera 4 -100 -1 -1\ncamera 5 -100 -1 -1\n"));
    // The other map has another size and so another zoom. It must be painted before canvas points
    // are converted again.
    canvas.OnShowEMap(2);
    paint();
    const std::string l2At = at({400, 300}), gateAt = at({600, 300});
    EXPECT_TRUE(treeDrop(false, CEMapTreeDrag::Item::Camera, 5, global({400, 300})));
    EXPECT_TRUE(treeDrop(false, CEMapTreeDrag::Item::Camera, 1, global({600, 300})));
    const std::string afterCameras =
        "Lobby|-1|-1|-1\nYard|-1|-1|-1\nGate|2|" + gateAt + "\nL1|-1|-1|-1\nL2|2|" + l2At + "\n";
    // Placing one camera of Lobby takes the group off its map, since a group and its cameras
    // cannot be placed at the same time. L2 has its own place, L1 falls back from -100 to -1, and
    // Lobby is unplaced.
    EXPECT_EQ(placed(), afterCameras);
    EXPECT_EQ(remote(), spaced("group 2 -1 -1 -1\ngroup 3 -1 -1 -1\ncamera 1 2 " + gateAt +
                               "\ncamera 4 -1 -1 -1\ncamera 5 2 " + l2At + "\n"));
    // Released over the device tree: nothing, although the point maps into the picture.
    EXPECT_TRUE(treeDrop(false, CEMapTreeDrag::Item::Camera, 1, tree.mapToGlobal(QPoint(100, 300))));
    EXPECT_EQ(placed(), afterCameras);
    // A double click on Gate's icon opens the camera dialog (cancelled here).
    doubleClick({600, 300});
    EXPECT_EQ(cancelledDialogs.asked, std::vector<std::string>{"camera Yard Gate"});
    canvas.OnShowEMap(1);
    // The way back: dropping the group again takes away L2's own place and sets both cameras to
    // -100. Gate belongs to Yard and keeps its position.
    EXPECT_TRUE(treeDrop(false, CEMapTreeDrag::Item::Group, lobby.ID, global({500, 400})));
    EXPECT_EQ(placed(), "Lobby|1|" + lobbyAt + "\nYard|-1|-1|-1\nGate|2|" + gateAt + "\nL1|-100|-1|-1\nL2|-100|-1|-1\n");
    doubleClick({500, 400});
    EXPECT_EQ(cancelledDialogs.asked.back(), "modify group Lobby");
    EXPECT_EQ(remote(), spaced("group 2 1 " + lobbyAt + "\ngroup 3 -1 -1 -1\ncamera 1 2 " + gateAt +
                               "\ncamera 4 -100 -1 -1\ncamera 5 -100 -1 -1\n"));

    // 6. Old with Old child under Site, then deleted with a Yes.
    dropPin({150, 600}, "Old", in + "/room.png");
    // The new map has the ID 5, so its child becomes 6; both numbers show up as file names.
    canvas.OnShowEMap(5);
    dropPin({100, 100}, "Old child", in + "/room.png");
    EXPECT_EQ(EMapFolderByFfprobe(emap), fourFiles + "5.jpg mjpeg 400x300\n6.jpg mjpeg 400x300\n");
    EXPECT_EQ(mapTree(), fourItems + "    Old 4 +\n      Old child 7\n");
    answers = {platform::kIdYes};
    // Deleting a map takes its children and their pictures along: 5 and 6 disappear from the
    // table, the folder and the tree. The deleted map was the one on show, so the canvas has to
    // move to another.
    canvas.OnDeleteEMap(5);
    EXPECT_EQ(maps(), fourMaps);
    EXPECT_EQ(EMapFolderByFfprobe(emap), fourFiles);
    EXPECT_EQ(canvas.currentMap.ID, 1) << "the first remaining map";
    EXPECT_EQ(mapTree(), fourItems);

    // 7. East wing renamed without a file: its picture is untouched.
    const std::string wingPicture = servertest::ReadFile(emap + "/3.jpg");
    // The empty file name means that no picture is chosen, so just the name may change; the file
    // is compared byte by byte.
    dialogs = {{"East Wing 2", ""}};
    canvas.OnModifyEMap(3);
    EXPECT_EQ(servertest::ReadFile(emap + "/3.jpg"), wingPicture);
    std::string renamed = fourMaps;
    // The 9 is the length of "East wing". The expected texts are made from the earlier ones so
    // that nothing but the name may differ.
    renamed.replace(renamed.find("East wing"), 9, "East Wing 2");
    EXPECT_EQ(maps(), renamed);
    std::string renamedItems = fourItems;
    renamedItems.replace(renamedItems.find("East wing"), 9, "East Wing 2");
    EXPECT_EQ(mapTree(), renamedItems);

    // 8. Floor 1's pin moved from the e-map tree.
    paint();
    const std::string movedAt = at({800, 150});
    // Moving a pin from the tree changes the stored position of the map and nothing else: rows,
    // files and the other maps stay the same.
    EXPECT_TRUE(treeDrop(true, CEMapTreeDrag::Item::ChildMap, 2, global({800, 150})));
    std::string moved = renamed;
    moved.replace(moved.find(floorAt), floorAt.size(), movedAt);
    EXPECT_EQ(maps(), moved);
    EXPECT_EQ(EMapFolderByFfprobe(emap), fourFiles);
    // Only children of the shown top-level map can be dragged.
    EXPECT_FALSE(treeDrop(true, CEMapTreeDrag::Item::ChildMap, 4, global({1, 1})));
    EXPECT_EQ(maps(), moved);

    // The whole window as it looks now, and the data folder kept for the
    // remote-access and headless checks.
    window->grab().save(QString::fromStdString(kShotFolder + "/emap_window_offscreen.png"));
    const std::string home = kShotFolder + "/emap_editor_home";
    std::filesystem::remove_all(home);
    std::filesystem::copy(dir.Path(), home, std::filesystem::copy_options::recursive);
    EXPECT_TRUE(std::filesystem::exists(home + "/EMap/4.jpg"));
    // The hook captures a local of this test, and TearDown does not remove it.
    platform::SetChooserHook({});
}

namespace {

// Processes events until `done` holds (bounded, for a display that is slow
// to map and paint); true when it held.
bool WaitFor(const std::function<bool()>& done) {
    // At most 2000 rounds with a pause of 5 ms each, so ten seconds and the time spent on events.
    // The condition is asked several times in a round and once more at the end, so it must be safe
    // to repeat.
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) ::usleep(5000);
    }
    return done();
}

// The whole screen as a person sees it (the X root window under Xvfb).
QImage ScreenShot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

}  // namespace

// The e-map windows shown whole on the display (run under Xvfb with Qt's xcb
// platform by emap_grab_check.py; offscreen they are composed the same way):
// the main window in e-map mode with icons, a rubber band, the toolbar and
// the child-map dialog, each grabbed from the screen.
TEST_F(MainWindowTest, EMapWindowsOnTheScreen) {
    store.LoadEMaps();
    // The picture is put in place by hand under the name 1.jpg, because maps are stored by ID and
    // the first one added gets ID 1.
    std::filesystem::create_directories(dir.File("EMap"));
    QImage plan(1600, 1200, QImage::Format_RGB32);
    plan.fill(QColor(245, 240, 225));
    {
        // The painter lives in a block of its own, since it must have finished before the image is
        // saved.
        QPainter p(&plan);
        p.setPen(QPen(QColor(60, 60, 60), 12));
        p.drawRect(100, 100, 1400, 1000);
        p.drawLine(800, 100, 800, 1100);
        p.drawLine(100, 600, 800, 600);
    }
    ASSERT_TRUE(plan.save(QString::fromStdString(dir.File("EMap/1.jpg")), "JPEG"));
    common::EMapRow site{0, -1, "Site", 1, -1, -1}, floor{0, 0, "Floor 1", 2, 0, 0};
    ASSERT_TRUE(store.AddEMap(site));
    // The parent's ID is known after the first map has been stored, so the child is completed
    // here.
    floor.ParentID = site.ID;
    floor.EMapX = 1200;
    floor.EMapY = 400;
    ASSERT_TRUE(store.AddEMap(floor));
    common::GroupRow lobby{0, "Lobby"};
    ASSERT_TRUE(store.AddGroup(lobby));
    // Puts the group and camera 1 on the map through the same functions for every run, with
    // positions in picture pixels, so the icons' places on the screen can be worked out.
    ASSERT_TRUE(DropGroupOnEMap(store, lobby.ID, site.ID, 450, 350));
    ASSERT_TRUE(DropCameraOnEMap(store, 1, site.ID, 450, 850));

    Open();
    window->ShowEMapView();
    CEMapMainDlg& canvas = *window->EMapCanvas();
    CEmapToolbarDlg& bar = *window->EMapToolBar();
    // The window has to be on the display before anything is read from it; a handle alone does not
    // mean that it is visible yet.
    ASSERT_TRUE(WaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    ASSERT_EQ(canvas.currentMap.ID, site.ID);
    // The camera's icon on screen: the view is fitted at the first drawing.
    const auto iconOnScreen = [&](int x, int y) {
        const auto source = common::EMapPrepareDrawing(canvas.view, 1600, 1200, canvas.width(), canvas.height());
        const auto at = source ? common::EMapIconPoint(*source, canvas.view.zoom, 1600, 1200, x, y) : std::nullopt;
        return at ? canvas.mapToGlobal(QPoint(at->x + 10, at->y + 2)) : QPoint(-1, -1);
    };
    // Checks one pixel with the given test; a point outside the shot is false rather than an
    // invalid read.
    const auto shows = [&](const QImage& shot, QPoint at, auto test) {
        const QPoint pixel = at - shot.rect().topLeft();
        return shot.rect().contains(pixel) && test(shot.pixelColor(pixel));
    };
    canvas.update();
    QImage shot;
    // The camera icon's blue body, the toolbar's blue ground and the zoom's
    // green digits are on screen.
    QWidget* zoom = bar.Control(CEmapToolbarDlg::kIdZoom);
    // Looks for at least one clearly green pixel in the zoom field, as the exact colours of text
    // depend on smoothing. A point outside the image gives black, which does not pass.
    const auto greenText = [&](const QImage& image) {
        const QRect area(zoom->mapToGlobal(QPoint(0, 0)), zoom->size());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.valid(x, y) ? image.pixelColor(x, y) : QColor();
                if (c.green() > 180 && c.red() < 120 && c.blue() < 120) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] {
        // A new shot is taken on every try. It is kept outside the lambda, so the one that passed
        // is also the one saved below.
        shot = ScreenShot();
        const QPoint camera = iconOnScreen(450, 850) + QPoint(-3, 5);
        const QPoint ground = bar.mapToGlobal(QPoint(bar.width() - 5, 16));
        return shows(shot, camera, [](QColor c) { return c.blue() > 150 && c.red() < 150; }) &&
               shows(shot, ground, [](QColor c) { return c == CEmapToolbarDlg::kBackground; }) && greenText(shot);
    }));
    // The X display's shots carry the plain names; an offscreen run's are
    // kept apart so that the two runs never write one file.
    const std::string prefix = QGuiApplication::platformName() == "xcb" ? "" : "offscreen_";
    // The top-level window whole, as the screen shows it.
    const QRect windowRect = window->frameGeometry().intersected(shot.rect());
    EXPECT_TRUE(shot.copy(windowRect).save(QString::fromStdString(kShotFolder + "/" + prefix + "emap_window.png")));
    const QRect barRect(bar.mapToGlobal(QPoint(0, 0)), bar.size());
    EXPECT_TRUE(shot.copy(barRect).save(QString::fromStdString(kShotFolder + "/" + prefix + "emap_toolbar.png")));
    EXPECT_EQ(bar.ControlAs<QLineEdit>(CEmapToolbarDlg::kIdPath)->text(), "(1)Site");

    // A rubber band held in zoom-in mode.
    bar.ControlAs<QAbstractButton>(CEmapToolbarDlg::kIdZoomIn)->click();
    // The band goes from (200, 150) to (520, 400). Its upper edge is looked at halfway, at x =
    // (200 + 520) / 2 = 360 and y = 150, where a red pixel must appear.
    const QPoint from(200, 150), to(520, 400);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(canvas.mapToGlobal(from)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    // In a move the changed button is none while the held one is the left; the canvas needs the
    // held button to go on with the band.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(canvas.mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    ASSERT_TRUE(WaitFor([&] {
        shot = ScreenShot();
        return shows(shot, canvas.mapToGlobal(QPoint(360, 150)), [](QColor c) { return c == QColor(Qt::red); });
    }));
    EXPECT_TRUE(shot.copy(windowRect).save(QString::fromStdString(kShotFolder + "/" + prefix + "emap_rubber_band.png")));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(canvas.mapToGlobal(to)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Lets go of the band, so the canvas is no longer dragging when the dialog opens.
    QApplication::sendEvent(&canvas, &release);

    // The child-map dialog over the window.
    CAddChildMapDlg dialog(window.get());
    dialog.parentText = "Site";
    dialog.mapName = "Floor 2";
    dialog.filePath = "/srv/plans/floor2.jpg";
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    // Being exposed is not yet being painted. The name field must be light near its corner and the
    // lower edge must not be black, which a window not drawn yet could be.
    ASSERT_TRUE(WaitFor([&] {
        shot = ScreenShot();
        const QPoint name = dialog.Control(CAddChildMapDlg::kIdName)->mapToGlobal(QPoint(3, 3));
        return shows(shot, name, [](QColor c) { return c.lightness() > 200; }) &&
               shows(shot, dialog.mapToGlobal(QPoint(dialog.width() / 2, dialog.height() - 4)),
                     [&](QColor c) { return c != QColor(Qt::black); });
    }));
    const QRect frame = dialog.frameGeometry().intersected(shot.rect());
    EXPECT_TRUE(shot.copy(windowRect).save(QString::fromStdString(kShotFolder + "/" + prefix + "child_map_dialog_screen.png")));
    EXPECT_TRUE(shot.copy(frame).save(QString::fromStdString(kShotFolder + "/" + prefix + "child_map_dialog.png")));
    dialog.hide();
}
