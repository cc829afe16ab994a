// The camera settings windows on a real X display (Xvfb, Qt's xcb platform):
// each page of the sheet is shown in its top-level window and the whole
// screen is grabbed into the build folder (settings_<page>.png,
// stardot_<page>.png) for a person to look at. The checks here only make
// sure each grab shows the window: not black, not empty.

#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/ModifyNetWorkDlg.h"
#include "server/ui/SearchGrid.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/RealDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>

using namespace server;

// The xcb platform talks to the session bus through libdbus, which keeps a
// buffer for the life of the process; it is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Shows real Qt windows on a virtual X display and grabs the screen, so a person can look at the
// pictures while the tests check only that they are not black. The suite starts one display and
// one QApplication, which the tests share, while the settings, channel and sheet are built afresh
// for each test. For the camera sheet, a channel is filled with sample settings, then a dialog is
// built, settled and grabbed for each page. The search pane test fills a temporary database
// instead, and reaches the network dialog through a hook that stands in for the modal loop.
class CameraWindowsGrabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new testsupport::RealDisplay();
        display_->Start(1280, 1024);
        if (!display_->Running()) return;
        // Qt picks its platform plugin while QApplication is constructed, so the variable has to
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "xcb");
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static rather than locals that would end with this function.
        static int argc = 1;
        static char name[] = "camera_windows_grab_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // The application goes before the display, because the xcb plugin still needs its X server
        // while it closes. If the display never ran, app_ is null and the delete does nothing.
        delete app_;
        app_ = nullptr;
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test builds a widget
        // without a QApplication.
        if (!app_) FAIL() << "Xvfb did not start (scripts/deps installs it)";
    }

    // Lets the window reach the screen and be painted.
    static void Settle(QWidget& window) {
        // Running out of time only ends the wait and fails nothing here; the checks after the grab
        // have to notice a window that did not appear.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The window handle is null until the native window exists, so it is tested before
        // isExposed is asked.
        while (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed()) {
            if (std::chrono::steady_clock::now() > end) break;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Exposed does not yet mean fully painted. Twenty rounds with a 10 ms sleep give late
        // paint and layout events at least 200 ms to arrive and be handled.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The whole screen, saved; its share of pixels that differ from black.
    static double GrabScreen(const std::string& file) {
        // Window id 0 stands for the whole screen, so the picture also holds whatever lies around
        // or over the window.
        const QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
        const QImage image = shot.toImage();
        image.save(QString::fromStdString(std::string(GRAB_DIR) + "/" + file));
        long lit = 0;
        // Samples every fourth pixel both ways. A 1280 by 1024 screen gives 320 * 256 = 81920
        // samples, so the 0.05 limit used by the tests needs more than 4096 lit ones.
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                if (qGray(image.pixel(x, y)) > 16) ++lit;
            }
        }
        // The division is done in double. An empty image gives 0.0 / 0, which is not a number, and
        // a greater-than check on that fails as wanted.
        return static_cast<double>(lit) / ((image.width() / 4) * (image.height() / 4));
    }

    // Replaces channel_ and points the sheet at the new one. The sheet holds plain pointers, so a
    // dialog built from it must be gone before this is called again.
    CCameraChannel& MakeChannel(std::int32_t type) {
        channel_ = std::make_unique<CCameraChannel>(context_, 0);
        channel_->SetCameraType(type);
        CameraEntry entry;
        entry.group = 0;
        entry.position = 0;
        entry.name = type == 1 ? "Gate" : "Lobby";
        entry.address = "192.168.1.20";
        channel_->SetCamera(entry);
        channel_->Create(platform::kNoWindow);
        ChannelSettingsCache s;
        // The closing true in these groups is the valid flag, marking the values as already read,
        // so the pages have something to show without a camera.
        s.status = {"IPCAM PAL", "V1.2.3 2026-11-02", true};
        s.audioVideo = {0, 4, 25, 7, 20, 1, 0, true};
        s.network = {0, "192.168.1.20", "255.255.255.0", "192.168.1.1", 0, "192.168.1.1", "8.8.8.8", 80, true};
        s.pppoe = {1, "dsl-user", "secret", 1, "81.2.3.4", "81.2.3.1", "9.9.9.9", "1.1.1.1", "Connected", true};
        s.ddns = {1, "lobby.example.org", "dyn-user", "secret", "updated", true};
        s.smtp = {"mail.example.org", "cam@example.org", "ops@example.org", 1, "cam", "secret", true};
        s.ftp = {"ftp.example.org", "up", "secret", 21, "/incoming", true};
        s.record = {2, "0 0 0 0 0 0 1 1 2 2 3 3 4 4 3 3 2 2 1 1 0 0 0 0", 60, true};
        s.ptz = {0, 9600, 1, 0, 0, true};
        s.starDotInfo = {"StarDot/NetCam/SC", "1.4 (2025-04-01)", true};
        s.starDotImage = {2, 10, true};
        s.starDotNetwork = {0, "192.168.1.21", "255.255.255.0", "192.168.1.1", "8.8.8.8", "", 80, true};
        channel_->SetSettings(s);
        sheet_.channel = channel_.get();
        sheet_.cameras = {channel_.get()};
        sheet_.settings = &settings_;
        return *channel_;
    }

    void GrabPages(std::int32_t type, const char* prefix, std::initializer_list<int> indices) {
        MakeChannel(type);
        int n = 0;
        for (const int index : indices) {
            // The page index is static and is set before the dialog is built, since nothing
            // selects a page afterwards. The dialog ends with each round, so the next grab does
            // not include it.
            CCameraSetDlg::SetLastPageIndex(index);
            CCameraSetDlg dlg(sheet_);
            dlg.move(40, 40);
            dlg.show();
            Settle(dlg);
            EXPECT_TRUE(dlg.CurrentPageShown()) << prefix << index;
            const double lit = GrabScreen(std::string(prefix) + std::to_string(type == 1 ? n : index) + ".png");
            EXPECT_GT(lit, 0.05) << prefix << index << ": the grab is black";
            ++n;
        }
    }

    static inline testsupport::RealDisplay* display_ = nullptr;
    static inline QApplication* app_ = nullptr;
    // Order matters here: settings_ takes its path from dir_, and channel_ comes last so that it
    // is destroyed before the context_ it was built with.
    servertest::TempDir dir_;
    CServerSettings settings_{dir_.Path(), nullptr};
    ChannelContext context_;
    CameraSheetContext sheet_;
    std::unique_ptr<CCameraChannel> channel_;
};

TEST_F(CameraWindowsGrabTest, ConsoleSheetPages) { GrabPages(0, "settings_", {0, 1, 2, 3, 4, 5, 6, 7, 8}); }

TEST_F(CameraWindowsGrabTest, StarDotSheetPages) { GrabPages(1, "stardot_", {0, 1, 2}); }

// The tree's part for the pane: entries in the store.
class StoreTree : public IDeviceTree {
public:
    explicit StoreTree(CDataManager& store) : store_(store) {}
    void InsertCameraItem(CameraEntry& entry) override { store_.AddCameraEntry(entry); }
    void RemoveCamera(const CameraEntry& entry) override { store_.RemoveCameraEntry(entry.mac, entry.dvrChannel); }
    void OnAddCamera() override {}
    std::int32_t SelectedGroupId() const override { return -2; }

private:
    CDataManager& store_;
};

TEST_F(CameraWindowsGrabTest, SearchPaneAndNetworkDialog) {
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir_.File(CDatabaseSchema::kFileName), hasher, "pw"));
    CDataManager store(db, platform::SystemClock::Instance(), hasher, nullptr);
    store.LoadCameraTypes();
    common::GroupRow lobby{0, "Lobby", 0, 0, 0};
    ASSERT_TRUE(store.AddGroup(lobby));
    store.LoadGroups();
    auto entry = [](const std::string& mac, std::int32_t group, std::int32_t position, std::int32_t channel,
                    const std::string& name, const std::string& address, std::int32_t type) {
        CameraEntry e;
        e.mac = mac;
        e.group = group;
        e.position = position;
        e.dvrChannel = channel;
        e.name = name;
        e.user = "admin";
        e.password = e.pendingPassword = "secret";
        e.address = address;
        e.port = 80;
        e.commandPort = 8000;
        e.type = type;
        e.dialogTexts[0] = "255.255.255.0";
        e.dialogTexts[1] = "192.168.1.1";
        return e;
    };
    // One device with four channels makes four entries with the same MAC. With Gate they give the
    // five camera rows expected below.
    for (int ch = 0; ch < 4; ++ch) store.AddCameraEntry(entry("00-0E-53-00-00-01", lobby.ID, ch, ch, "QR-27V", "192.168.1.20", 2));
    store.AddCameraEntry(entry("00-0E-53-00-00-02", lobby.ID, 4, 0, "Gate", "192.168.1.21", 0));
    // These two belong to no group (-1), and are the two rows expected in the search list.
    store.AddCameraEntry(entry("00-0E-53-00-00-05", -1, -1, 0, "Parking", "192.168.1.30", 0));
    store.AddCameraEntry(entry("00-0E-53-00-00-06", -1, -1, 0, "Stairs", "192.168.1.31", 0));
    StoreTree tree(store);
    DiscoveryEndpoints endpoints;
    endpoints.queryAddress = htonl(INADDR_LOOPBACK);
    endpoints.queryPort = 9;  // nobody answers
    endpoints.replyBindAddress = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so the test does not collide with another
    // program.
    endpoints.replyPort = 0;
    CDeviceSearch discovery(platform::kNoWindow, endpoints);
    CIPCameraSearchDlg pane(SearchPaneParts{store, settings_, tree, discovery, common::kDefaultDeviceScrambleKey, {}, {}, {}, {}, {}});
    pane.setWindowTitle("Camera search pane");
    pane.resize(1000, 700);
    pane.OnInitDialog();
    pane.RefreshLists();
    pane.move(20, 20);
    pane.show();
    Settle(pane);
    EXPECT_EQ(pane.CameraList().rowCount(), 5);
    EXPECT_EQ(pane.SearchList().rowCount(), 2);
    EXPECT_GT(GrabScreen("search_pane.png"), 0.05);
    // Hidden so that the next whole-screen grab shows the dialog and not the pane as well.
    pane.hide();

    // The hook shows, grabs and hides the dialog, then returns, so OnModifyNetwork does not wait
    // for a user. It must be installed before that call.
    SetModalDialogHook([&](QDialog* dialog) {
        dialog->move(40, 40);
        dialog->show();
        Settle(*dialog);
        EXPECT_GT(GrabScreen("network_dialog.png"), 0.05);
        dialog->hide();
        return 0;
    });
    pane.OnModifyNetwork();
    // The hook is not tied to the pane, so it is cleared before the test ends and later dialogs do
    // not run this lambda.
    SetModalDialogHook({});
    ASSERT_NE(pane.NetworkDialog(), nullptr);
    EXPECT_EQ(pane.NetworkDialog()->List().rowCount(), 2);
}

}  // namespace
