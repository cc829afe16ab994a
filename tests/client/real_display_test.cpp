// The client as a person sees it: the program's own start-up pieces on an X
// display of the test's own (Xvfb on a free display, Qt's xcb platform),
// against the real `kelvasto --headless` and `sim_camera` (4 live cameras and
// one address nobody serves). The whole screen is read back from the X
// server, so a window that covers another shows exactly as it covers it
// (a widget's own grab would paint the tiles as if nothing lay above them).
// Each live window's centre is compared with the simulator's colour bars;
// the unreachable camera's window must show the lost-video state. The grabs
// are kept in the working folder (real_display_*.png).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <memory>

#include "client/AlarmSound.h"
#include "client/ClientTexts.h"
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#include "client/emap/EMapPanel.h"
#include "client/ui/LiveControlFactory.h"
#include "client/ui/LoginDialogs.h"
#include "client/ui/MainFrameDlg.h"
#include "client/ui/ServerListDlg.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "player/PlayerMessages.h"
#include "server/AdoConnection.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/client/KelvastoProcess.h"
#include "tests/support/DisplayTestMain.h"
#include "tests/support/RealDisplay.h"

namespace {

namespace fs = std::filesystem;
constexpr int kLiveCameras = 4;
constexpr const char* kAdminPassword = "first-admin";
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// The X server of the whole run: started before the application, ended after.
testsupport::RealDisplay xserver;

QImage GrabScreen() { return testsupport::RealDisplay::GrabScreen(); }

using clienttest::Psnr;

// The centre of a cell: below the name and time overlays, above the band
// of the moving box, away from the edges a scaler blurs.
QRect CentreOf(const QRect& cell) {
    return QRect(cell.left() + cell.width() / 10, cell.top() + cell.height() * 3 / 10, cell.width() * 8 / 10,
                 cell.height() * 3 / 10);
}

// What the simulator's picture looks like stretched over a cell, cut to its centre.
QImage BarsReference(const QSize& cell) {
    const std::vector<std::uint8_t> rgb = player_test::SourceRgb(cell.width() & ~1, cell.height() & ~1, 0);
    QImage picture(rgb.data(), cell.width() & ~1, cell.height() & ~1, (cell.width() & ~1) * 4, QImage::Format_RGB32);
    picture = picture.scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QRect centre = CentreOf(QRect(QPoint(0, 0), cell));
    return picture.copy(centre);
}

QImage LostReference(const QSize& cell) {
    const QImage lost = client::DrawLostVideoPicture().scaled(cell, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return lost.convertToFormat(QImage::Format_RGB32).copy(CentreOf(QRect(QPoint(0, 0), cell)));
}

class RealDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xserver.Running()) << xserver.Error();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        folder_ = fs::temp_directory_path() / ("client_real_display_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "client");
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("KELVASTO_ADMIN_PASSWORD", kAdminPassword);
        env_.insert("KELVASTO_CAMERA_USER", "admin");
        env_.insert("KELVASTO_CAMERA_PASSWORD", "admin");
    }
    void TearDown() override {
        for (QProcess* p : {&server_, &cameras_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(60000)) p->kill();
        }
        fs::remove_all(folder_);
    }
    int Kelvasto(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(KELVASTO, QStringList{"--home", Home()} + args);
        p.waitForFinished(60000);
        return p.exitCode();
    }
    QString Home() const { return QString::fromStdString((folder_ / "server").string()); }
    std::string ClientFolder() const { return (folder_ / "client").string() + "/"; }
    static QString ReadLine(QProcess& p, const QString& prefix) { return clienttest::ReadLine(p, prefix); }

    void PrepareServerAndCameras();
    void RunClient(const std::function<void(client::CMainFrameDlg&, client::CServerData&, client::CTessariumApp&)>& step);

    fs::path folder_;
    // The e-map windows as the program makes them, for the step of RunClient.
    client::CEMapPanel* emap_ = nullptr;
    QProcessEnvironment env_;
    QProcess cameras_, server_;
    int port_ = 0;
};

void RealDisplayTest::PrepareServerAndCameras() {
    cameras_.start(SIM_CAMERA, {"--count", QString::number(kLiveCameras), "--user", "admin", "--password", "admin",
                                "--fps", "10", "--resolution", "0"});
    QStringList addresses, macs;
    for (int i = 0; i < kLiveCameras; ++i) {
        const QString line = ReadLine(cameras_, "camera ");
        ASSERT_FALSE(line.isEmpty()) << "sim_camera started";
        addresses << line.split(' ')[2];
        macs << line.split(' ')[3];
    }
    // The fifth camera's port: one that was free a moment ago and that
    // nobody listens on now.
    {
        platform::Socket probe = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
        ASSERT_TRUE(probe.Valid());
        addresses << QString("127.0.0.1:%1").arg(probe.LocalPort());
        macs << "00:11:22:33:44:55";
    }
    ASSERT_EQ(Kelvasto({"--add-group", "Yard"}), 0);
    for (int i = 0; i < kLiveCameras; ++i)
        ASSERT_EQ(Kelvasto({"--add-camera", "0", addresses[i], QString("cam-%1").arg(i), "--group", "Yard", "--mac",
                            macs[i]}),
                  0);
    // The server's own option asks the camera first: the unreachable one
    // copies the first camera's row with its own port.
    server::CAdoConnection db;
    ASSERT_TRUE(db.Open((folder_ / "server" / "Tessarium.db").string()));
    const std::int64_t deadPort = addresses[kLiveCameras].section(':', 1).toInt();
    ASSERT_TRUE(db.Execute(
        "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, CameraMac, "
        "CameraName, CameraUserName, CameraPassword, CameraType, CameraFrameRate, CameraRecordType, "
        "CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, "
        "CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, CameraEMapY) "
        "SELECT GroupID, ?, CameraDVRCH, CameraIP, ?, ?, ?, ?, CameraUserName, CameraPassword, CameraType, "
        "CameraFrameRate, CameraRecordType, CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, "
        "CameraPTZBaudRate, CameraPTZAddress, CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, "
        "CameraEMapY FROM VIEW_Camera WHERE CameraName = ?",
        {std::int64_t{kLiveCameras}, deadPort, deadPort, macs[kLiveCameras].toStdString(),
         "cam-" + std::to_string(kLiveCameras), std::string("cam-0")}));
    db.Close();
    server_.setProcessEnvironment(env_);
    server_.start(KELVASTO, {"--headless", "--home", Home(), "--port", "0"});
    const QString listening = ReadLine(server_, "remote access listening on port ");
    ASSERT_FALSE(listening.isEmpty());
    port_ = listening.section(' ', -1).toInt();
    ASSERT_GT(port_, 0);
}

// The program's start-up (client/app/main.cpp) with the login dialog answered.
void RealDisplayTest::RunClient(
    const std::function<void(client::CMainFrameDlg&, client::CServerData&, client::CTessariumApp&)>& step) {
    client::CClientSettings settings(ClientFolder());
    settings.ReadConfig();
    // Lost video is marked after 2 s without pictures (0, the default, marks nothing).
    settings.disconnectionTimeout = 2;
    client::LiveEnvironment environment;
    client::CTessariumApp app(&environment);
    client::CServerData data(ClientFolder());
    data.maxCameraCount = settings.maxChannels;
    client::CAlarmSound sound;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    app.screenWidth = screen.width();
    app.screenHeight = screen.height();
    client::CTessariumApp::StartupSteps steps;
    steps.savedViews = &data.savedViews;
    steps.login = [&data](client::LoginContext& login) {
        common::UserRow user;
        return data.Login(login, user);
    };
    steps.loginDialog = [&] {
        client::CLoginDlg dialog(settings, app.login, steps.login);
        dialog.addressList->setEditText("127.0.0.1");
        dialog.portEdit->setText(QString::number(port_));
        dialog.userList->setEditText("admin");
        dialog.passwordEdit->setText(kAdminPassword);
        return dialog.OnOk();
    };
    bool ran = false;
    steps.runMainFrame = [&] {
        client::MainFrameContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.sound = &sound;
        context.playerLibrary = VIDREL_LIBRARY;
        context.screenWidth = app.screenWidth;
        context.screenHeight = app.screenHeight;
        context.exitDialog = [](QWidget*) { return true; };
        context.live.makeCardWindow = [](int id) -> std::unique_ptr<client::IDeviceWindow> {
            if (auto card = client::CCardWindow::Create(nullptr, platform::kNoWindow, static_cast<unsigned>(id)))
                return card;
            return std::make_unique<client::CNoDeviceWindow>();
        };
        client::CMainFrameDlg* shown = nullptr;
        client::CEMapPanel emap(data, app.screenWidth, [&shown]() -> QWidget* {
            return shown && shown->Initialised() ? &shown->LivePanel().VideoArea() : nullptr;
        });
        client::GroupWindowContext windows;
        windows.app = &app;
        windows.data = &data;
        windows.settings = &settings;
        windows.controls.makeFactory = [](QWidget* parent, platform::WindowId notify) {
            return std::make_unique<client::CLiveControlFactory>(parent, notify, VIDREL_LIBRARY);
        };
        emap.SetWindows(windows);
        context.services.emapView = &emap;
        context.services.emapToolbar = &emap;
        emap_ = &emap;
        client::CMainFrameDlg frame(context);
        shown = &frame;
        ASSERT_TRUE(frame.OnInitDialog());
        frame.show();
        ASSERT_TRUE(player_test::WaitFor([&] { return frame.windowHandle() && frame.windowHandle()->isExposed(); },
                                         20000));
        step(frame, data, app);
        frame.OnCommand(1216);
        emap_ = nullptr;
        ran = true;
    };
    EXPECT_EQ(app.Run(settings, steps), 0);
    EXPECT_TRUE(ran);
}

// The on-screen rectangle of live window `index` of the current page.
QRect CellOnScreen(client::CVIDRELCtrlDlg& area, int index) {
    const client::CellRectangle cell = area.CellRect(index);
    const QPoint topLeft = area.mapToGlobal(QPoint(cell.left, cell.top));
    return QRect(topLeft, QSize(cell.Width(), cell.Height()));
}

struct CellVerdict {
    double bars = 0;  // PSNR against the colour bars
    double lost = 0;  // PSNR against the lost-video picture
};

CellVerdict Judge(const QImage& screen, const QRect& cell) {
    const QImage shown = screen.copy(CentreOf(cell));
    return {Psnr(shown, BarsReference(cell.size())), Psnr(shown, LostReference(cell.size()))};
}

// Bars against bars measure 23-27 dB here (coding and two scalers), black or
// the lost-video picture against the bars about 5 dB.
constexpr double kMatchPsnr = 18.0;

// A press and release (or a double click) of the left button at a screen
// point, given to the widget under it as the X server's click would be.
void Click(const QPoint& at, bool twice = false) {
    QWidget* target = QApplication::widgetAt(at);
    ASSERT_NE(target, nullptr) << "nothing at " << at.x() << "," << at.y();
    const QPointF local = target->mapFromGlobal(QPointF(at));
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, local, QPointF(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (twice) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    QCoreApplication::processEvents();
}

// What a window of the page should show.
enum class Expect { Bars, Lost, Black };

// Waits until every window of the page shows what it should, as grabbed
// from the screen; prints each window's PSNR and keeps the grab.
bool PageShows(client::CVIDRELCtrlDlg& area, const char* name, const std::vector<std::pair<int, Expect>>& windows) {
    QImage screen;
    std::vector<CellVerdict> verdicts;
    auto settled = [&] {
        screen = GrabScreen();
        verdicts.clear();
        bool ok = true;
        for (const auto& [index, expect] : windows) {
            const QRect cell = CellOnScreen(area, index);
            verdicts.push_back(Judge(screen, cell));
            const CellVerdict& v = verdicts.back();
            if (expect == Expect::Bars) ok = ok && v.bars >= kMatchPsnr;
            if (expect == Expect::Lost) ok = ok && v.lost >= kMatchPsnr && v.bars < kMatchPsnr;
            if (expect == Expect::Black) {
                const QImage centre = screen.copy(CentreOf(cell));
                ok = ok && centre.pixel(centre.width() / 2, centre.height() / 2) == qRgb(0, 0, 0) &&
                     v.bars < kMatchPsnr && v.lost < kMatchPsnr;
            }
        }
        return ok;
    };
    const bool ok = player_test::WaitFor(settled, 30000);
    screen.save(QString("real_display_%1.png").arg(name));
    for (std::size_t i = 0; i < windows.size(); ++i)
        std::printf("%s: window %2d: %.2f dB against the bars, %.2f dB against the lost-video picture\n", name,
                    windows[i].first + 1, verdicts[i].bars, verdicts[i].lost);
    return ok;
}

// The windows first..first+count-1 with the test's cameras: 0-3 live, 4 unreachable, the rest empty.
std::vector<std::pair<int, Expect>> Page(int first, int count) {
    std::vector<std::pair<int, Expect>> page;
    for (int i = first; i < first + count; ++i)
        page.emplace_back(i, i < kLiveCameras ? Expect::Bars : i == kLiveCameras ? Expect::Lost : Expect::Black);
    return page;
}

QPoint CentreOnScreen(client::CVIDRELCtrlDlg& area, int index) { return CellOnScreen(area, index).center(); }

TEST_F(RealDisplayTest, EveryLiveWindowShowsItsCameraOnScreen) {
    PrepareServerAndCameras();
    if (HasFatalFailure()) return;
    RunClient([&](client::CMainFrameDlg& frame, client::CServerData& data, client::CTessariumApp& app) {
        client::CLiveViewDlg& panel = frame.LivePanel();
        client::CVIDRELCtrlDlg& area = panel.VideoArea();
        client::CServerListDlg& list = *panel.ServerList();
        QTreeWidget* tree = list.CameraTree();
        ASSERT_EQ(data.liveCameras.size(), static_cast<std::size_t>(kLiveCameras + 1));
        QTreeWidgetItem* group = nullptr;
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
            if (tree->topLevelItem(0)->child(i)->text(0) == "Yard") group = tree->topLevelItem(0)->child(i);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->childCount(), kLiveCameras + 1);
        auto channel = [&](int i) -> client::CLiveChannel& { return *app.liveChannels[static_cast<std::size_t>(i)]; };

        // The 2 x 2 grid: a click on window 3 selects it, a double click on
        // a camera in the tree opens it there.
        frame.OnCommand(1351);
        ASSERT_EQ(data.live.gridSide, 2);
        Click(CentreOnScreen(area, 2));
        EXPECT_EQ(data.live.selectedWindow, 2);
        Click(CentreOnScreen(area, 1));
        EXPECT_EQ(data.live.selectedWindow, 1);
        Click(CentreOnScreen(area, 2));
        EXPECT_EQ(data.live.selectedWindow, 2);
        QTreeWidgetItem* third = group->child(2);
        tree->scrollToItem(third);
        const QRect item = tree->visualItemRect(third);
        Click(tree->viewport()->mapToGlobal(item.center()), true);
        EXPECT_EQ(channel(2).camera.id, data.liveCameras[2].id);
        EXPECT_EQ(channel(2).playState, 1);
        EXPECT_TRUE(PageShows(area, "click", {{0, Expect::Black}, {1, Expect::Black}, {2, Expect::Bars}}));

        // Play Group: the five cameras in windows 1-5 of a 3 x 3 grid.
        tree->setCurrentItem(group);
        list.OnCommand(1234);
        for (int i = 0; i < kLiveCameras + 1; ++i)
            ASSERT_EQ(channel(i).camera.id, data.liveCameras[static_cast<std::size_t>(i)].id);
        ASSERT_EQ(data.live.gridSide, 3);
        EXPECT_TRUE(PageShows(area, "9", Page(0, 9)));
        frame.OnCommand(1350);
        EXPECT_TRUE(PageShows(area, "1", Page(0, 1)));
        frame.OnCommand(1351);
        EXPECT_TRUE(PageShows(area, "4", Page(0, 4)));
        // A click selects in every layout.
        for (const int side : {1, 2, 3, 4}) {
            frame.OnCommand(1349 + side);
            const int last = side * side - 1;
            Click(CentreOnScreen(area, last));
            EXPECT_EQ(data.live.selectedWindow, last) << "grid side " << side;
        }
        frame.OnCommand(1353);
        EXPECT_TRUE(PageShows(area, "16", Page(0, 16)));
        // The camera's name (red, top left) stays readable in a small window:
        // its text rows on screen, counted where red pixels are. The player
        // draws it larger from the first picture after the resize, which a
        // loaded machine shows a little later: wait for it.
        {
            int rows = 0;
            QElapsedTimer waited;
            waited.start();
            while (true) {
                const QImage screen = GrabScreen();
                const QRect cell = CellOnScreen(area, 0);
                rows = 0;
                for (int y = cell.top(); y < cell.top() + cell.height() / 4; ++y) {
                    bool red = false;
                    for (int x = cell.left(); x < cell.left() + cell.width() / 3 && !red; ++x) {
                        const QRgb p = screen.pixel(x, y);
                        red = qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
                    }
                    rows += red ? 1 : 0;
                }
                if (rows >= 8 || waited.elapsed() > 20000) break;
                QApplication::processEvents(QEventLoop::AllEvents, 100);
            }
            std::printf("16: the name's text is %d pixels high\n", rows);
            EXPECT_GE(rows, 8) << "the camera's name is too small to read";
        }
        // The panel's right column (logo, tree, PTZ pad, status lines) kept on its own for a look.
        const QRect column(panel.mapToGlobal(QPoint(panel.width() - 200, 0)), QSize(200, panel.height()));
        EXPECT_TRUE(GrabScreen().copy(column).save("real_display_ptz.png"));

        // The single view by a double click on window 2, and back.
        Click(CentreOnScreen(area, 1), true);
        ASSERT_TRUE(area.SingleView());
        EXPECT_TRUE(PageShows(area, "single", {{1, Expect::Bars}}));
        Click(CentreOnScreen(area, 1), true);
        ASSERT_FALSE(area.SingleView());

        // Window 3 switched from its live camera to the unreachable one: it
        // never shows the old camera's picture, then shows lost video; the
        // camera leaves window 5, which goes black.
        list.OpenCameraInWindow(group->child(kLiveCameras), 2);
        EXPECT_EQ(channel(2).camera.id, data.liveCameras[kLiveCameras].id);
        EXPECT_TRUE(channel(kLiveCameras).GivenUrl().empty()) << "the camera plays in one window only";
        // The screen changes only as the window repaints: the old camera's
        // picture must give way to black before the lost-video mark comes
        // (with the picture kept, it would stay until the mark covers it).
        bool black = false;
        ASSERT_TRUE(player_test::WaitFor(
            [&] {
                const CellVerdict v = Judge(GrabScreen(), CellOnScreen(area, 2));
                black = black || (v.bars < kMatchPsnr && v.lost < kMatchPsnr);
                return v.lost >= kMatchPsnr;
            },
            30000));
        EXPECT_TRUE(black) << "window 3 kept its previous camera's picture until the lost-video mark";
        EXPECT_TRUE(PageShows(area, "switched", {{2, Expect::Lost}, {kLiveCameras, Expect::Black}}));
    });
}

// The e-map's windows as a person sees them: the group of five (four live
// cameras and the unreachable one) opens in a 3 x 3 group window whose first
// four tiles show their cameras, and a camera opened from the map shows its
// picture in the camera view.
TEST_F(RealDisplayTest, EMapGroupAndCameraWindowsShowTheirCamerasOnScreen) {
    PrepareServerAndCameras();
    if (HasFatalFailure()) return;
    RunClient([&](client::CMainFrameDlg&, client::CServerData& data, client::CTessariumApp&) {
        ASSERT_NE(emap_, nullptr);
        const auto yard = std::find_if(data.groups.begin(), data.groups.end(),
                                       [](const client::ClientGroupRecord& g) { return g.row.GroupName == "Yard"; });
        ASSERT_NE(yard, data.groups.end());
        emap_->OpenGroup(*yard);
        client::CVidrelEMapCtrlDlg* tiles = emap_->GroupWindow();
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(data.emapVideoCount, kLiveCameras + 1);
        EXPECT_EQ(data.emapGridSide, 3);
        ASSERT_TRUE(player_test::WaitFor([&] { return tiles->windowHandle() && tiles->windowHandle()->isExposed(); },
                                         20000));
        auto tileOnScreen = [&](int i) {
            const QRect tile = tiles->TileRect(i);
            return QRect(tiles->mapToGlobal(tile.topLeft()), tile.size());
        };
        std::vector<CellVerdict> verdicts(9);
        QImage screen;
        const bool shown = player_test::WaitFor(
            [&] {
                screen = GrabScreen();
                bool ok = true;
                for (int i = 0; i < 9; ++i) {
                    verdicts[static_cast<std::size_t>(i)] = Judge(screen, tileOnScreen(i));
                    const double bars = verdicts[static_cast<std::size_t>(i)].bars;
                    ok = ok && (i < kLiveCameras ? bars >= kMatchPsnr : bars < kMatchPsnr);
                }
                return ok;
            },
            30000);
        screen.copy(tiles->frameGeometry()).save("real_display_emap_group_3x3.png");
        for (int i = 0; i < 9; ++i)
            std::printf("e-map group: tile %d: %.2f dB against the bars\n", i + 1,
                        verdicts[static_cast<std::size_t>(i)].bars);
        EXPECT_TRUE(shown) << "a tile of the group window does not show its camera (or shows one it should not)";
        tiles->close();

        // The camera view: its player fills the window's picture area.
        emap_->OpenCamera(data.liveCameras[1]);
        client::CEMapShowViewDlg* view = emap_->CameraView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(player_test::WaitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); },
                                         20000));
        QWidget* picture = nullptr;
        for (QWidget* child : view->findChildren<QWidget*>())
            if (child->isVisible() && (!picture || child->width() * child->height() > picture->width() * picture->height()))
                picture = child;
        ASSERT_NE(picture, nullptr);
        const QRect area(picture->mapToGlobal(QPoint(0, 0)), picture->size());
        CellVerdict verdict;
        const bool plays = player_test::WaitFor(
            [&] {
                screen = GrabScreen();
                verdict = Judge(screen, area);
                return verdict.bars >= kMatchPsnr;
            },
            30000);
        screen.copy(view->frameGeometry()).save("real_display_emap_camera_view.png");
        std::printf("e-map camera view (%dx%d): %.2f dB against the bars\n", area.width(), area.height(), verdict.bars);
        EXPECT_TRUE(plays) << "the camera view does not show the camera";
        view->close();
    });
}

}  // namespace

// The xcb platform's session-bus connection keeps a buffer for the life of
// the process, in the system's D-Bus library: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    return testsupport::RunTestsOnDisplay(xserver, argc, argv, kScreenWidth, kScreenHeight);
}
