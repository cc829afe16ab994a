// The client against the real recording server: `kelvasto --headless` with a
// prepared database (16 cameras from one sim_camera in a group, a group of
// one more stream, a camera of kind 7, a level-2 map under a level-1 map,
// cameras and groups on both) and the real player control offscreen. The
// client runs its own start-up twice from one data folder; the login dialog
// is answered each time. In the first run the group plays as a live 4 x 4
// grid, and the grid is paged, zoomed, swapped and shown full screen; a GPIO
// and a motion alarm come from a simulated camera's event channel; the
// e-map's group window is driven through the window system (drag, tile menu,
// single view across groups); the panel's timers run on a manual clock
// (automatic and economy flip); the same server, reached at 127.0.0.2, is
// added and deleted through the server dialog with cameras dropped from the
// tree onto the grid; a view across pages is saved. The second run reopens
// that view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "client/emap/EMapPanel.h"
#include "client/ui/LiveControlFactory.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/PelvaneWindow.h"
#include "common/EMapView.h"
#include "client/ui/LoginDialogs.h"
#include "client/ui/MainFrameDlg.h"
#include "client/ui/ServerDialogs.h"
#include "client/ui/ServerListDlg.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/ServerSettings.h"
#include "common/PasswordProtector.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCameras = 16;
// The server's camera rows: the 16 simulated cameras in "Yard", then cam-16
// in "Dock" and cam-17 (kind 7) in "Roof".
constexpr int kListed = kCameras + 2;
constexpr const char* kAdminPassword = "first-admin";

struct Capture : player::CAudioOutput {
    bool Open() override { return open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    bool Write(const std::int16_t*, std::size_t n) override {
        std::lock_guard lock(mutex);
        samples += n;
        return true;
    }
    void Reset() override {}
    void Abort() override {}
    static std::size_t Samples() {
        std::lock_guard lock(mutex);
        return samples;
    }
    bool open = false;
    static inline std::mutex mutex;
    static inline std::size_t samples = 0;
};

void WriteWave(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t samples = 2000;
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) put16(static_cast<std::uint16_t>((i / 8) % 2 ? 6000 : -6000));
}

// The live panel's and the video area's timers on one manual clock:
// Advance fires every tick that falls due, in time order, as QTimers would.
class ClockTimers {
  public:
    class Set final : public client::ITimerSet {
      public:
        explicit Set(ClockTimers& board) : board_(board) {}
        void Start(int id, int ms) override { timers_[id] = {std::max(ms, 1), board_.now_ + std::max(ms, 1)}; }
        void Stop(int id) override { timers_.erase(id); }
        bool Running(int id) const override { return timers_.count(id) != 0; }
        int Interval(int id) const override {
            auto found = timers_.find(id);
            return found == timers_.end() ? 0 : found->second.interval;
        }
        std::function<void(int)> tick;
        // The frame that owned the timers ended.
        void Forget() {
            timers_.clear();
            tick = nullptr;
        }

      private:
        friend class ClockTimers;
        struct Timer {
            int interval;
            std::int64_t due;
        };
        ClockTimers& board_;
        std::map<int, Timer> timers_;
    };

    explicit ClockTimers(platform::ManualClock& clock) : clock_(clock) {}
    void Advance(std::int64_t ms) {
        const std::int64_t end = now_ + ms;
        while (true) {
            Set* set = nullptr;
            int id = 0;
            std::int64_t due = end + 1;
            for (Set* s : {&panel, &area})
                for (const auto& [timerId, timer] : s->timers_)
                    if (timer.due < due) {
                        due = timer.due;
                        set = s;
                        id = timerId;
                    }
            if (!set) break;
            MoveTo(due);
            Set::Timer& timer = set->timers_[id];
            timer.due += timer.interval;
            if (set->tick) set->tick(id);
        }
        MoveTo(end);
    }

    Set panel{*this}, area{*this};

  private:
    void MoveTo(std::int64_t at) {
        clock_.Advance(std::chrono::milliseconds(at - now_));
        now_ = at;
    }
    platform::ManualClock& clock_;
    std::int64_t now_ = 0;
};

// Opens a modal dialog and answers it from inside its loop; a dialog the
// answer leaves open is closed. False when no such dialog came up.
template <typename Dialog>
bool AnswerDialog(const std::function<void()>& open, const std::function<void(Dialog&)>& answer) {
    bool found = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<Dialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            found = true;
            answer(*dialog);
            if (dialog->isVisible()) dialog->reject();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    open();
    return found;
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
}

// What each of the first 16 windows shows: "server#camera id", or "" when
// the window holds no camera.
std::vector<std::string> ShownCameras(const client::CTessariumApp& app) {
    std::vector<std::string> shown;
    for (int i = 0; i < 16; ++i) {
        const client::CLiveChannel& channel = *app.liveChannels[static_cast<std::size_t>(i)];
        shown.push_back(channel.GivenUrl().empty()
                            ? std::string()
                            : channel.camera.serverAddress + "#" + std::to_string(channel.camera.id));
    }
    return shown;
}

// '1' for each of the first 16 windows that plays, '0' for the others.
std::string PlayingWindows(const client::CTessariumApp& app) {
    std::string playing;
    for (int i = 0; i < 16; ++i) playing += app.liveChannels[static_cast<std::size_t>(i)]->playState != 0 ? '1' : '0';
    return playing;
}

// Where a person double-clicks the icon of the map point (x, y) in the view
// as shown (a paint clamps its centre first); none when it is not in view.
std::optional<QPoint> IconCentre(client::CEMapMainDlg& view, std::int32_t x, std::int32_t y) {
    view.repaint();
    common::EMapViewState shown = view.View();
    const int pw = view.Picture().width(), ph = view.Picture().height();
    const auto drawn = common::EMapPrepareDrawing(shown, pw, ph, view.width(), view.height());
    if (!drawn) return std::nullopt;
    const auto at = common::EMapIconPoint(*drawn, shown.zoom, pw, ph, x, y);
    if (!at) return std::nullopt;
    return QPoint(at->x + 10, at->y + 9);
}

const client::ClientCameraRecord& CameraNamed(const client::CServerData& data, const std::string& name) {
    return *std::find_if(data.liveCameras.begin(), data.liveCameras.end(),
                         [&name](const client::ClientCameraRecord& camera) { return camera.name == name; });
}

client::ClientEMapRecord MapOf(const client::CServerData& data, std::int64_t id) {
    return *std::find_if(data.emaps.begin(), data.emaps.end(),
                         [id](const client::ClientEMapRecord& map) { return map.row.ID == id; });
}

// The player control's host window of a set of controls.
QWidget* PlayerHost(client::LiveControls& controls) {
    return controls.player ? &static_cast<client::CLivePlayerAdapter*>(controls.player.get())->Control() : nullptr;
}

// The IP-camera window of a set of controls.
outside::CPelvaneCtrl* Pelvane(client::LiveControls& controls) {
    return controls.pelvane ? &static_cast<client::CPelvaneWindow*>(controls.pelvane.get())->Control() : nullptr;
}

// The child windows of a window that a person sees.
std::vector<QWidget*> ShownChildren(QWidget& window) {
    std::vector<QWidget*> shown;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown.push_back(child);
    return shown;
}

// The e-map channel whose player a person sees at a point of the group window.
const client::CLiveChannel* ChannelSeenAt(client::CVidrelEMapCtrlDlg& tiles, QPoint point) {
    QWidget* under = tiles.childAt(point);
    for (int i = 0; under && i < client::CVidrelEMapCtrlDlg::kChannels; ++i) {
        client::LiveControls& controls = tiles.Channel(i).Controls();
        outside::CPelvaneCtrl* pelvane = Pelvane(controls);
        QWidget* pelvaneWidget = pelvane ? &pelvane->Control() : nullptr;
        for (QWidget* shown : {PlayerHost(controls), pelvaneWidget})
            if (shown && (under == shown || shown->isAncestorOf(under))) return &tiles.Channel(i);
    }
    return nullptr;
}

// Opens a pop-up menu and answers it from inside its loop: `choose` sees the
// menu and names the entry to take, with Enter as a person would (none: the
// menu is closed). False when no menu came up.
bool AnswerMenu(const std::function<void()>& open, const std::function<QAction*(QMenu&)>& choose) {
    bool found = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        found = true;
        if (QAction* chosen = choose(*menu)) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        if (menu->isVisible()) menu->close();
    });
    poll.start(5);
    open();
    player_test::WaitFor([&] { return found && !QApplication::activePopupWidget(); }, 30000);
    poll.stop();
    return found;
}

// A menu's entries as "text" or "text (greyed)", separators left out.
std::vector<std::string> MenuEntries(const QMenu& menu) {
    std::vector<std::string> entries;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            entries.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (greyed)"));
    return entries;
}

QAction* MenuEntry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// One run of the client as the program makes it from its data folder:
// what a test step reaches of it.
struct ClientRun {
    client::CClientSettings& settings;
    client::CServerData& data;
    client::CTessariumApp& app;
    client::CAlarmSound& sound;
    client::MainFrameContext& context;
    client::CMainFrameDlg& frame;
    client::CEMapPanel& emap;
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("client_end_to_end_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "client");
        // The player control reads the event channel's account from the
        // user's settings: the simulated cameras' one.
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        platform::SettingsStore store(platform::SettingsStore::UserFolder());
        store.SetString(player::kPlayerSettingsKey, player::kEventUserName, "motion");
        store.SetString(player::kPlayerSettingsKey, player::kEventPasswordName, "motion");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("KELVASTO_ADMIN_PASSWORD", kAdminPassword);
        env_.insert("KELVASTO_CAMERA_USER", "admin");
        env_.insert("KELVASTO_CAMERA_PASSWORD", "admin");
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
            messages_.push_back(request.text);
            return platform::kIdOk;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHook({});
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
    static QString ReadLine(QProcess& p, const QString& prefix) {
        while (true) {
            while (!p.canReadLine())
                if (!p.waitForReadyRead(60000)) return {};
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (line.startsWith(prefix)) return line;
        }
    }

    // The client's start-up as the program runs it: settings and saved
    // views from the data folder, the login dialog answered, the main frame
    // (its timers on the test's clock) given to the step, then the exit,
    // which saves settings and views.
    void RunClient(const std::function<void(ClientRun&)>& step) {
        client::CClientSettings settings(ClientFolder());
        settings.ReadConfig();
        client::CServerData data(ClientFolder());
        data.maxCameraCount = settings.maxChannels;
        client::LiveEnvironment environment;
        client::CTessariumApp app(&environment);
        client::CAlarmSound sound([] { return std::make_unique<Capture>(); });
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
            EXPECT_EQ(app.login.commandPort, port_);
            client::MainFrameContext context;
            context.app = &app;
            context.settings = &settings;
            context.data = &data;
            context.sound = &sound;
            context.playerLibrary = VIDREL_LIBRARY;
            // 4 x 4 cells of 352 x 288, the cameras' size.
            context.screenWidth = 4 * 352 + 10 + 10 + 227;
            context.screenHeight = 4 * 288 + 10 + 10 + 105;
            context.exitDialog = [](QWidget*) { return true; };
            context.live.clock = &clock_;
            context.live.panelTimers = &timers_.panel;
            context.live.areaTimers = &timers_.area;
            // The e-map view and toolbar as the program makes them.
            client::CMainFrameDlg* shown = nullptr;
            client::CEMapPanel emap(data, context.screenWidth, [&shown]() -> QWidget* {
                return shown && shown->Initialised() ? &shown->LivePanel().VideoArea() : nullptr;
            });
            client::GroupWindowContext windows;
            windows.app = &app;
            windows.data = &data;
            windows.settings = &settings;
            windows.controls.makeFactory = [](QWidget* parent, platform::WindowId notify) {
                return std::make_unique<client::CLiveControlFactory>(parent, notify, VIDREL_LIBRARY);
            };
            // The group window reaches the live panel as the program wires it.
            auto live = [&shown]() -> client::CLiveViewDlg* {
                return shown && shown->Initialised() ? &shown->LivePanel() : nullptr;
            };
            windows.liveTimers = [live]() -> client::ITimerSet* { return live() ? &live()->PanelTimers() : nullptr; };
            windows.updateSelectedChannel = [live] {
                if (live()) live()->UpdateSelectedChannel();
            };
            windows.selectCamera = [live](const client::ClientCameraRecord* camera) {
                if (live()) live()->CameraTree().SelectCameraItem(camera);
            };
            windows.toggleFullScreen = [&shown] {
                if (shown) shown->ToggleFullScreen();
            };
            windows.liveWheel = [live](int delta) {
                if (live()) live()->VideoArea().OnWheel(delta);
            };
            emap.SetWindows(windows);
            context.services.emapView = &emap;
            context.services.emapToolbar = &emap;
            client::CMainFrameDlg frame(context);
            shown = &frame;
            struct Untick {
                ClockTimers& timers;
                ~Untick() {
                    timers.panel.Forget();
                    timers.area.Forget();
                }
            } untick{timers_};
            timers_.panel.tick = [&frame](int id) { frame.LivePanel().OnTimer(id); };
            timers_.area.tick = [&frame](int id) { frame.LivePanel().VideoArea().OnTimer(id); };
            ASSERT_TRUE(frame.OnInitDialog());
            frame.show();
            ClientRun run{settings, data, app, sound, context, frame, emap};
            step(run);
            frame.OnCommand(1216);
            ran = true;
        };
        EXPECT_EQ(app.Run(settings, steps), 0);
        EXPECT_TRUE(ran);
    }

    void PrepareServerAndCameras();
    void LiveGridPagingAndAlarm(ClientRun& run);
    void AlarmOnTheEMap(ClientRun& run);
    void GroupTiles(ClientRun& run);
    void TimedFlips(ClientRun& run);
    void SecondServerAndDrops(ClientRun& run);

    fs::path folder_;
    QProcessEnvironment env_;
    QProcess cameras_, server_;
    int port_ = 0;
    std::int64_t floorMap_ = 0;
    std::int64_t siteMap_ = 0;
    fs::path wave_, motionWave_;
    std::vector<std::string> messages_;
    platform::ManualClock clock_{std::time_t{1700000000}};
    ClockTimers timers_{clock_};
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    void Phase(const char* name) const {
        std::printf("%s at %lld ms\n", name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - began_)
                                               .count()));
        std::fflush(stdout);  // a run cut off by its time limit still shows how far it came
    }
};

void EndToEndTest::PrepareServerAndCameras() {
    // 16 simulated CIF cameras, their events taken from our input.
    cameras_.start(SIM_CAMERA, {"--count", "16", "--user", "admin", "--password", "admin", "--fps", "10",
                                "--resolution", "0", "--events", "--motion-region", "0 0 180 144"});
    std::vector<QStringList> cameraLines;
    for (int i = 0; i < kCameras; ++i) {
        const QString line = ReadLine(cameras_, "camera ");
        ASSERT_FALSE(line.isEmpty()) << "sim_camera started";
        cameraLines.push_back(line.split(' '));
    }
    Phase("cameras started");
    // The server's database: every camera in the group "Yard". The first
    // camera is added by the server's own option; the others copy its row
    // (a run of the program per camera would take most of the test's time).
    ASSERT_EQ(Kelvasto({"--add-group", "Yard"}), 0);
    ASSERT_EQ(Kelvasto({"--add-camera", "0", cameraLines[0][2], "cam-0", "--group", "Yard", "--mac", cameraLines[0][3]}), 0);
    server::CAdoConnection db;
    ASSERT_TRUE(db.Open((folder_ / "server" / "Tessarium.db").string()));
    server::DbResult firstRow;
    ASSERT_TRUE(db.Query("SELECT ID FROM VIEW_Camera WHERE CameraName = ?", {std::string("cam-0")}, firstRow));
    ASSERT_EQ(firstRow.rows.size(), 1u);
    const std::int64_t firstId = std::get<std::int64_t>(firstRow.rows[0][0]);
    for (int i = 1; i < kCameras; ++i) {
        const QStringList address = cameraLines[static_cast<std::size_t>(i)][2].split(':');
        const std::int64_t port = address[1].toInt();
        ASSERT_TRUE(db.Execute(
            "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, CameraMac, "
            "CameraName, CameraUserName, CameraPassword, CameraType, CameraFrameRate, CameraRecordType, "
            "CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, "
            "CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, CameraEMapY) "
            "SELECT GroupID, CameraPos + ?, CameraDVRCH, ?, ?, CASE WHEN CmdPort = CameraPort THEN ? ELSE CmdPort END, "
            "?, ?, CameraUserName, CameraPassword, CameraType, CameraFrameRate, CameraRecordType, "
            "CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, "
            "CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera WHERE ID = ?",
            {std::int64_t{i}, address[0].toStdString(), port, port,
             cameraLines[static_cast<std::size_t>(i)][3].toStdString(), "cam-" + std::to_string(i), firstId}));
    }
    // Two more rows: cam-16, camera 15 again as a Motion JPEG camera (kind
    // 1), alone in the group "Dock", and cam-17, of kind 7, in "Roof".
    // (Rows as the server's own group option writes them: one more run of
    // the program each would cost seconds on a loaded machine.)
    for (const char* group : {"Dock", "Roof"})
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY) "
                               "VALUES (?, ?, ?, ?)",
                               {std::string(group), std::int64_t{-1}, std::int64_t{-1}, std::int64_t{-1}}));
    const struct {
        const char* name;
        const char* group;
        std::int64_t kind;
        const char* mac;
    } extras[] = {{"cam-16", "Dock", 1, "00-0E-53-00-FF-10"}, {"cam-17", "Roof", 7, "00-0E-53-00-FF-11"}};
    for (std::size_t i = 0; i < std::size(extras); ++i) {
        ASSERT_TRUE(db.Execute(
            "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, CameraMac, "
            "CameraName, CameraUserName, CameraPassword, CameraType, CameraFrameRate, CameraRecordType, "
            "CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, "
            "CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, CameraEMapY) "
            "SELECT (SELECT ID FROM VIEW_Group WHERE GroupName = ?), ?, CameraDVRCH, CameraIP, CameraPort, CmdPort, ?, ?, "
            "CameraUserName, CameraPassword, ?, CameraFrameRate, CameraRecordType, CameraScheduleClock, "
            "CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, CameraPTZType, "
            "CameraPTZDirect, 0, 0, 0 FROM VIEW_Camera WHERE CameraName = ?",
            {std::string(extras[i].group), static_cast<std::int64_t>(kCameras + i), std::string(extras[i].mac),
             std::string(extras[i].name), extras[i].kind, std::string("cam-15")}));
    }
    // A level-2 map under a level-1 map; cam-5 stands on the level-2 one.
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, 0, 0)",
                           {std::int64_t{0}, std::string("Site"), std::int64_t{1}}));
    server::DbResult site;
    ASSERT_TRUE(db.Query("SELECT ID FROM VIEW_EMap WHERE EMapName = ?", {std::string("Site")}, site));
    ASSERT_EQ(site.rows.size(), 1u);
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, 0, 0)",
                           {site.rows[0][0], std::string("Floor"), std::int64_t{2}}));
    server::DbResult floorRow;
    ASSERT_TRUE(db.Query("SELECT ID FROM VIEW_EMap WHERE EMapName = ?", {std::string("Floor")}, floorRow));
    ASSERT_EQ(floorRow.rows.size(), 1u);
    floorMap_ = std::get<std::int64_t>(floorRow.rows[0][0]);
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Camera SET CameraEMapLevel = ?, CameraEMapX = ?, CameraEMapY = ? WHERE CameraName = ?",
                           {floorMap_, std::int64_t{40}, std::int64_t{40}, std::string("cam-5")}));
    // The kind-7 camera and the group "Dock" stand on the floor too.
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Camera SET CameraEMapLevel = ?, CameraEMapX = ?, CameraEMapY = ? WHERE CameraName = ?",
                           {floorMap_, std::int64_t{200}, std::int64_t{150}, std::string("cam-17")}));
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Group SET GroupEMapLevel = ?, GroupEMapX = ?, GroupEMapY = ? WHERE GroupName = ?",
                           {floorMap_, std::int64_t{600}, std::int64_t{400}, std::string("Dock")}));
    // The floor's pin and the group "Yard" stand on the site plan.
    siteMap_ = std::get<std::int64_t>(site.rows[0][0]);
    ASSERT_TRUE(db.Execute("UPDATE VIEW_EMap SET EMapX = ?, EMapY = ? WHERE ID = ?",
                           {std::int64_t{300}, std::int64_t{200}, floorMap_}));
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Group SET GroupEMapLevel = ?, GroupEMapX = ?, GroupEMapY = ? WHERE GroupName = ?",
                           {siteMap_, std::int64_t{600}, std::int64_t{400}, std::string("Yard")}));
    db.Close();
    // Their pictures where the server serves them from: a 1600 x 1200 site
    // plan and an 800 x 600 floor, each a plain colour with a grid.
    fs::create_directories(folder_ / "server" / "EMap");
    const struct {
        std::int64_t id;
        int width, height;
        QColor colour;
    } pictures[] = {{std::get<std::int64_t>(site.rows[0][0]), 1600, 1200, QColor(200, 230, 200)},
                    {floorMap_, 800, 600, QColor(230, 230, 200)}};
    for (const auto& picture : pictures) {
        QImage image(picture.width, picture.height, QImage::Format_RGB32);
        image.fill(picture.colour);
        QPainter painter(&image);
        painter.setPen(Qt::darkGray);
        for (int x = 0; x < picture.width; x += 100) painter.drawLine(x, 0, x, picture.height);
        for (int y = 0; y < picture.height; y += 100) painter.drawLine(0, y, picture.width, y);
        painter.end();
        const fs::path file = folder_ / "server" / "EMap" / (std::to_string(picture.id) + ".jpg");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 90));
    }

    // The relay on a port it picks: 10002 may be held by another server on
    // this machine, and a server without its relay announces none.
    {
        common::CPasswordProtector key;
        ASSERT_TRUE(key.LoadOrCreateKey((Home() + "/kelvasto.key").toStdString()));
        server::CServerSettings settings(Home().toStdString(), &key);
        settings.Load();
        settings.transferPort = 0;
        ASSERT_TRUE(settings.WriteFile());
    }
    server_.setProcessEnvironment(env_);
    server_.start(KELVASTO, {"--headless", "--home", Home(), "--port", "0"});
    const QString listening = ReadLine(server_, "remote access listening on port ");
    ASSERT_FALSE(listening.isEmpty());
    port_ = listening.section(' ', -1).toInt();
    Phase("server listening");
    ASSERT_GT(port_, 0);

    // The client's data folder as the operator left it: 16 windows, a
    // 10 s single view on alarms with the GPIO sound, a 5 s flip.
    wave_ = folder_ / "gpio.wav";
    WriteWave(wave_);
    client::CClientSettings settings(ClientFolder());
    settings.ReadConfig();
    settings.maxChannels = kCameras;
    settings.motionTime = 10;
    settings.gpioSoundFile = wave_.string();
    settings.gpioSoundEnabled = 1;
    motionWave_ = folder_ / "motion.wav";
    WriteWave(motionWave_);
    settings.motionSoundFile = motionWave_.string();
    settings.motionSoundEnabled = 1;
    settings.emapAlarmTime = 10;
    settings.emapDisplayAlarm = 1;
    settings.flipTime = 5;
    ASSERT_TRUE(settings.WriteConfig());
}

// The alarmed camera's map is brought into the e-map view, centred on it;
// its icon blinks: the two phases differ in its icon box and nowhere else.
void EndToEndTest::AlarmOnTheEMap(ClientRun& run) {
    client::CEMapMainDlg& view = run.emap.View();
    const client::ClientCameraRecord& camera = run.data.liveCameras[5];
    EXPECT_EQ(view.CurrentMap().row.ID, floorMap_);
    run.frame.LivePanel().OnCommand(1320);  // the e-map button
    ASSERT_TRUE(view.isVisible());
    ASSERT_FALSE(view.Picture().isNull());
    if (!view.BlinkPhase()) view.OnBlinkTimer();
    const QImage on = view.grab().toImage();
    view.OnBlinkTimer();
    const QImage off = view.grab().toImage();
    EXPECT_FALSE(view.BlinkPhase());
    on.save("emap_alarm_on.png");
    off.save("emap_alarm_off.png");

    common::EMapViewState state = view.View();
    const int w = view.Picture().width(), h = view.Picture().height();
    const auto source = common::EMapPrepareDrawing(state, w, h, view.width(), view.height());
    ASSERT_TRUE(source);
    const auto icon = common::EMapIconPoint(*source, state.zoom, w, h, camera.emapX, camera.emapY);
    ASSERT_TRUE(icon) << "the alarmed camera is not in the view";
    const QRect box(icon->x, icon->y, 20, 18);
    int inside = 0, outside = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x)
            if (on.pixel(x, y) != off.pixel(x, y)) ++(box.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0) << "the icon does not blink";
    EXPECT_EQ(outside, 0) << "the blink changed pixels outside the icon box";

    // Double clicks, at the icons' points as the view draws them.
    auto pointOf = [&view](std::int32_t x, std::int32_t y) { return IconCentre(view, x, y); };
    auto mapOf = [&run](std::int64_t id) { return MapOf(run.data, id); };
    view.ShowMap(mapOf(siteMap_));
    view.FitToWindow();
    // The floor's pin opens the floor; the toolbar shows the path; Go Back returns.
    const auto floorPin = pointOf(300, 200);
    ASSERT_TRUE(floorPin);
    view.OnDoubleClick(floorPin->x(), floorPin->y());
    EXPECT_EQ(view.CurrentMap().row.ID, floorMap_);
    EXPECT_EQ(run.emap.Toolbar().PathText(), "(127.0.0.1)(1)Site->(2)Floor");
    run.emap.Toolbar().OnGoBack();
    EXPECT_EQ(view.CurrentMap().row.ID, siteMap_);
    // The group "Yard" opens its first 16 cameras in the 4 x 4 group window.
    view.FitToWindow();
    const auto groupPin = pointOf(600, 400);
    ASSERT_TRUE(groupPin);
    view.OnDoubleClick(groupPin->x(), groupPin->y());
    client::CVidrelEMapCtrlDlg* tiles = run.emap.GroupWindow();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(run.data.emapGridSide, 4);
    EXPECT_EQ(tiles->Channel(15).playState, 1);
    EXPECT_EQ(tiles->Channel(15).camera.serverAddress, "127.0.0.1");
    tiles->resize(4 * 176, 4 * 144);
    tiles->ArrangeTiles(false, false);
    EXPECT_TRUE(player_test::WaitFor([&] { return tiles->Channel(0).GetFrameRate() > 0; }, 20000));
    tiles->grab().save("emap_group_4x4.png");
    tiles->close();
    // cam-5 on the floor opens the camera view.
    view.ShowMap(mapOf(floorMap_));
    const auto cameraPin = pointOf(camera.emapX, camera.emapY);
    ASSERT_TRUE(cameraPin);
    view.OnDoubleClick(cameraPin->x(), cameraPin->y());
    client::CEMapShowViewDlg* cameraView = run.emap.CameraView();
    ASSERT_NE(cameraView, nullptr);
    EXPECT_EQ(cameraView->Camera().id, camera.id);
    EXPECT_TRUE(cameraView->isVisible());
    EXPECT_TRUE(player_test::WaitFor(
        [&] { return cameraView->Controls().player && cameraView->Controls().player->FrameRate() > 0; }, 20000));
    cameraView->grab().save("emap_camera_view.png");
    const std::vector<QWidget*> shownForCam5 = ShownChildren(*cameraView);
    EXPECT_EQ(shownForCam5, std::vector<QWidget*>{PlayerHost(cameraView->Controls())});
    // cam-17, of kind 7, on the same floor: the view stops cam-5's stream and
    // starts nothing; the player stays shown, stopped, and no other control shows.
    const client::ClientCameraRecord& kindSeven = CameraNamed(run.data, "cam-17");
    ASSERT_EQ(kindSeven.sourceKind, 7);
    const auto kindSevenPin = pointOf(kindSeven.emapX, kindSeven.emapY);
    ASSERT_TRUE(kindSevenPin);
    view.OnDoubleClick(kindSevenPin->x(), kindSevenPin->y());
    ASSERT_EQ(run.emap.CameraView(), cameraView);
    EXPECT_EQ(cameraView->Camera().id, kindSeven.id);
    client::ILivePlayer& cameraPlayer = *cameraView->Controls().player;
    EXPECT_EQ(cameraPlayer.IsPlaying(), 0);
    EXPECT_TRUE(player_test::WaitFor([&] { return cameraPlayer.FrameRate() == 0; }, 30000))
        << "cam-5's pictures still come";
    EXPECT_EQ(ShownChildren(*cameraView), shownForCam5);
    cameraView->close();
    run.frame.LivePanel().OnCommand(1320);
}


// The group window as a person drives it, through the window system: a drag
// swaps two tiles, the tile menu stops and restarts a tile's stream, and the
// single view outlasts another group shown in between.
void EndToEndTest::GroupTiles(ClientRun& run) {
    client::CEMapMainDlg& view = run.emap.View();
    run.frame.LivePanel().OnCommand(1320);
    ASSERT_TRUE(view.isVisible());
    view.ShowMap(MapOf(run.data, siteMap_));
    view.FitToWindow();
    const auto yard = IconCentre(view, 600, 400);
    ASSERT_TRUE(yard);
    view.OnDoubleClick(yard->x(), yard->y());
    client::CVidrelEMapCtrlDlg* tiles = run.emap.GroupWindow();
    ASSERT_NE(tiles, nullptr);
    ASSERT_TRUE(tiles->isVisible());
    ASSERT_EQ(tiles->Side(), 4);
    QWindow* window = tiles->windowHandle();
    ASSERT_NE(window, nullptr);
    auto centre = [tiles](int n) { return tiles->TileRect(n).center(); };
    auto streams = [](client::CLiveChannel* channel) { return channel->GetFrameRate() > 0; };
    client::CLiveChannel* first = &tiles->Channel(0);
    client::CLiveChannel* sixth = &tiles->Channel(5);
    ASSERT_TRUE(player_test::WaitFor([&] { return streams(first) && streams(sixth); }, 30000));

    // A drag from tile 0 onto tile 5: the two trade places and play on.
    const std::int64_t firstCamera = first->camera.id, sixthCamera = sixth->camera.id;
    ASSERT_NE(firstCamera, sixthCamera);
    QTest::mousePress(window, Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(window, centre(5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre(5));
    EXPECT_TRUE(player_test::WaitFor([&] { return tiles->Channel(5).camera.id == firstCamera; }, 30000))
        << "no swap";
    EXPECT_EQ(tiles->Channel(0).camera.id, sixthCamera);
    EXPECT_EQ(tiles->Selected(), 5);
    EXPECT_EQ(ChannelSeenAt(*tiles, centre(5)), first);
    EXPECT_EQ(ChannelSeenAt(*tiles, centre(0)), sixth);
    for (client::CLiveChannel* channel : {first, sixth}) {
        EXPECT_EQ(channel->playState, 1);
        EXPECT_NE(channel->Controls().player->IsPlaying(), 0);
    }

    // The tile menu on the first camera, now tile 5: stop its stream, then start it again.
    auto tileMenu = [&](int n, const char* take, std::vector<std::string>& entries) {
        return AnswerMenu(
            [&] {
                QTest::mousePress(window, Qt::RightButton, {}, centre(n));
                QTest::mouseRelease(window, Qt::RightButton, {}, centre(n));
            },
            [&](QMenu& menu) {
                entries = MenuEntries(menu);
                return MenuEntry(menu, take);
            });
    };
    std::vector<std::string> entries;
    ASSERT_TRUE(tileMenu(5, "Stop to Live View", entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"Stop to Live View", "Snapshot"}));
    EXPECT_EQ(first->playState, 0);
    EXPECT_EQ(first->Controls().player->IsPlaying(), 0);
    EXPECT_TRUE(player_test::WaitFor([&] { return first->Controls().player->FrameRate() == 0; }, 30000))
        << "pictures still come";
    EXPECT_NE(sixth->Controls().player->IsPlaying(), 0);
    ASSERT_TRUE(tileMenu(5, "Start to Live View", entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"Start to Live View", "Snapshot (greyed)"}));
    EXPECT_EQ(first->playState, 1);
    EXPECT_TRUE(player_test::WaitFor([&] { return streams(first); }, 30000)) << "the stream did not come back";

    // A double click on tile 5 shows it alone and stops the live flip.
    ASSERT_TRUE(timers_.panel.Running(client::CLiveViewDlg::kFlipTimer));
    QTest::mouseDClick(window, Qt::LeftButton, {}, centre(5));
    EXPECT_TRUE(player_test::WaitFor([&] { return tiles->SingleView(); }, 30000)) << "no single view";
    EXPECT_EQ(tiles->Side(), 1);
    EXPECT_EQ(tiles->PageStart(), 5);
    const QPoint middle(tiles->width() / 2, tiles->height() / 2);
    EXPECT_EQ(ChannelSeenAt(*tiles, middle), first);
    EXPECT_FALSE(timers_.panel.Running(client::CLiveViewDlg::kFlipTimer));
    // The group "Dock" meanwhile, from the floor: its one camera alone, on
    // the IP-camera window.
    view.ShowMap(MapOf(run.data, floorMap_));
    view.FitToWindow();
    const auto dock = IconCentre(view, 600, 400);
    ASSERT_TRUE(dock);
    view.OnDoubleClick(dock->x(), dock->y());
    ASSERT_EQ(run.emap.GroupWindow(), tiles);
    EXPECT_EQ(tiles->windowTitle(), "Dock");
    client::CLiveChannel* dockChannel = &tiles->Channel(0);
    EXPECT_EQ(dockChannel->camera.id, CameraNamed(run.data, "cam-16").id);
    EXPECT_EQ(dockChannel->sourceKind, 1);
    EXPECT_EQ(tiles->Channel(1).GivenUrl(), "");
    EXPECT_EQ(tiles->Side(), 1);
    EXPECT_EQ(tiles->PageStart(), 0);
    EXPECT_TRUE(tiles->SingleView());
    EXPECT_TRUE(player_test::WaitFor([&] { return streams(dockChannel); }, 30000));
    // A double click on it leaves the single view for the layout saved
    // before: 4 x 4 from tile 0, Dock's camera first; the live flip runs again.
    QTest::mouseDClick(window, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(player_test::WaitFor([&] { return !tiles->SingleView(); }, 30000)) << "still single";
    EXPECT_EQ(tiles->Side(), 4);
    EXPECT_EQ(tiles->PageStart(), 0);
    EXPECT_EQ(ChannelSeenAt(*tiles, centre(0)), dockChannel);
    EXPECT_EQ(timers_.panel.Interval(client::CLiveViewDlg::kFlipTimer), 5000);
    // The menu of a kind-1 tile adds the IP-camera window's picture
    // operations; "Zoom In" gives that window its zoom-in tool.
    ASSERT_TRUE(tileMenu(0, "Zoom In", entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"Stop to Live View", "Snapshot", "Zoom In", "Zoom Out", "Move",
                                                 "Original", "Restore"}));
    ASSERT_NE(Pelvane(dockChannel->Controls()), nullptr);
    EXPECT_EQ(Pelvane(dockChannel->Controls())->CurrentTool(), outside::CPelvaneCtrl::Tool::Zoom);
    tiles->close();
    run.frame.LivePanel().OnCommand(1320);
    Phase("group tiles done");
}

void EndToEndTest::LiveGridPagingAndAlarm(ClientRun& run) {
    client::CServerData& data = run.data;
    client::CTessariumApp& app = run.app;
    client::CMainFrameDlg& frame = run.frame;
    ASSERT_EQ(data.liveCameras.size(), static_cast<std::size_t>(kListed));

    // The camera tree: the server, the group, its cameras as the server
    // numbered them; the e-map tree holds both maps.
    client::CServerListDlg& list = *frame.LivePanel().ServerList();
    QTreeWidget* tree = list.CameraTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* group = ChildNamed(tree->topLevelItem(0), "Yard");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), kCameras);
    for (int i = 0; i < kCameras; ++i)
        EXPECT_EQ(group->child(i)->text(0), QString("NO-%1-cam-%2").arg(i + 1, 2, 10, QChar('0')).arg(i));
    QTreeWidgetItem* emapRoot = list.EMapTree()->topLevelItem(0);
    ASSERT_NE(emapRoot, nullptr);
    ASSERT_EQ(emapRoot->childCount(), 1);
    EXPECT_EQ(emapRoot->child(0)->text(0), "Site");
    ASSERT_EQ(emapRoot->child(0)->childCount(), 1);
    EXPECT_EQ(emapRoot->child(0)->child(0)->text(0), "Floor");

    client::CVIDRELCtrlDlg& area = frame.LivePanel().VideoArea();
    auto playerOf = [&](int i) { return app.liveChannels[static_cast<std::size_t>(i)]->Controls().player->Handle(); };
    auto send = [&](unsigned message, std::int64_t sender, std::int64_t lParam = 0) {
        platform::SendMessage(area.WindowId(), platform::Message(message, sender, lParam), std::chrono::milliseconds(2000));
    };
    // A double click in the camera tree opens that camera in the selected window.
    // (Before any camera is shown: choosing a shown camera's node selects
    // its window instead.)
    send(player::kMsgPlayerLButtonDown, playerOf(3));
    area.OnButtonRelease();
    EXPECT_EQ(data.live.selectedWindow, 3);
    tree->setCurrentItem(group->child(12));
    EXPECT_EQ(data.live.selectedWindow, 3);
    emit tree->itemDoubleClicked(group->child(12), 0);
    EXPECT_EQ(app.liveChannels[3]->camera.id, data.liveCameras[12].id);
    EXPECT_EQ(app.liveChannels[3]->playState, 1);

    // Play Group: the 16 cameras live in a 4 x 4 grid.
    tree->setCurrentItem(group);
    list.OnCommand(1234);
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_EQ(data.live.pageStart, 0);
    auto tileOf = [&](int i) {
        return static_cast<client::CLivePlayerAdapter*>(app.liveChannels[static_cast<std::size_t>(i)]->Controls().player.get())
            ->Control()
            .ControlWidget();
    };
    QWidget* tile = tileOf(9);
    double psnr = 0;
    ASSERT_TRUE(player_test::WaitFor(
        [&] {
            const QImage shown = player_test::GrabPainted(*tile);
            return !shown.isNull() && player_test::BestMatch(shown, 352, 288, 40, &psnr) >= 0 && psnr > 25;
        },
        30000))
        << "best PSNR " << psnr;
    Phase("grid live");
    std::printf("live tile 10 of the 4 x 4 grid (%dx%d): PSNR against the source %.2f dB\n", tile->width(),
                tile->height(), psnr);
    EXPECT_EQ(PlayingWindows(app), "1111111111111111");
    EXPECT_TRUE(frame.grab().save("end_to_end_live.png"));

    // Single view by a double click and back.
    send(player::kMsgPlayerLButtonDown, playerOf(6));
    send(player::kMsgPlayerLButtonDblClk, playerOf(6));
    area.OnButtonRelease();
    EXPECT_TRUE(area.SingleView());
    EXPECT_EQ(data.live.gridSide, 1);
    EXPECT_EQ(data.live.pageStart, 6);
    send(player::kMsgPlayerLButtonDblClk, playerOf(6));
    area.OnButtonRelease();
    EXPECT_FALSE(area.SingleView());
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_EQ(data.live.pageStart, 0);

    // A drag from window 0 onto window 5 swaps them.
    client::CLiveChannel* first = app.liveChannels[0].get();
    client::CLiveChannel* sixth = app.liveChannels[5].get();
    send(player::kMsgPlayerLButtonDown, playerOf(0));
    const client::CellRectangle cell = area.CellRect(5);
    area.OnMouseMove((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2, true);
    area.OnButtonRelease();
    EXPECT_EQ(app.liveChannels[5].get(), first);
    EXPECT_EQ(app.liveChannels[0].get(), sixth);
    send(player::kMsgPlayerLButtonDown, playerOf(5));
    area.OnMouseMove((area.CellRect(0).left + area.CellRect(0).right) / 2, area.CellRect(0).top + 5, true);
    area.OnButtonRelease();
    EXPECT_EQ(app.liveChannels[0].get(), first);

    // Paging by the wheel at side 2: the pages of 4 windows, and back.
    frame.OnCommand(1351);
    EXPECT_EQ(data.live.gridSide, 2);
    const int start = data.live.pageStart;
    area.OnWheel(-120);
    EXPECT_EQ(data.live.pageStart, start + 4);
    area.OnWheel(120);
    EXPECT_EQ(data.live.pageStart, start);
    frame.OnCommand(1353);
    EXPECT_EQ(data.live.gridSide, 4);

    // Full screen and back.
    frame.OnCommand(1215);
    EXPECT_TRUE(frame.FullScreen());
    EXPECT_EQ(area.geometry(), QRect(0, 0, run.context.screenWidth, run.context.screenHeight));
    frame.ToggleFullScreen();
    EXPECT_EQ(area.geometry(), QRect(24, 23, run.context.screenWidth - 227, run.context.screenHeight - 105));

    // cam-5's GPIO input raised on its own event channel: its window goes
    // single, the sound plays, and the camera, its group, its map and the
    // map's parent blink.
    int window5 = -1;
    for (int i = 0; i < kCameras; ++i)
        if (app.liveChannels[static_cast<std::size_t>(i)]->camera.id == data.liveCameras[5].id) window5 = i;
    ASSERT_GE(window5, 0);
    ASSERT_EQ(data.liveCameras[5].emapLevel, floorMap_);
    // Every stream's first picture came with the player's first-frame
    // notice, which shares the motion message: none of them is an alarm.
    for (int i = 0; i < kCameras; ++i) EXPECT_EQ(app.alarm[static_cast<std::size_t>(i)], 0) << "window " << i;
    for (const auto& map : data.emaps) EXPECT_EQ(map.emapBlinkCount, 0) << map.row.EMapName;
    cameras_.write("event 5 GPIO ASSERT 1000 LEVEL 1000 GEND\n");
    ASSERT_TRUE(player_test::WaitFor([&] { return area.SingleView(); }, 20000)) << "alarm arrived";
    EXPECT_EQ(data.live.pageStart, window5);
    EXPECT_EQ(data.live.gridSide, 1);
    EXPECT_EQ(app.alarm[static_cast<std::size_t>(window5)], 1);
    // EMap_AlarmTime x 5 blinks, run down together by the view's 200 ms
    // blink timer, which may have ticked once or twice since the alarm.
    const int blinks = data.liveCameras[5].emapBlinkCount;
    EXPECT_GE(blinks, 45);
    EXPECT_LE(blinks, 50);
    for (const auto& g : data.groups)
        EXPECT_EQ(g.emapBlinkCount, g.row.ID == data.liveCameras[5].groupId ? blinks : 0) << g.row.GroupName;
    for (const auto& map : data.emaps) EXPECT_EQ(map.emapBlinkCount, blinks) << map.row.EMapName;
    ASSERT_TRUE(player_test::WaitFor([&] { return Capture::Samples() >= 2000; }, 15000));
    EXPECT_EQ(run.sound.Played(), std::vector<std::string>{wave_.string()});
    EXPECT_TRUE(frame.grab().save("end_to_end_alarm.png"));
    AlarmOnTheEMap(run);
    // The end of the alarm changes nothing.
    cameras_.write("event 5 GPIO ALARM END\n");
    ASSERT_FALSE(ReadLine(cameras_, "event 5 sent to").isEmpty());
    player_test::WaitFor([] { return false; }, 1000);
    EXPECT_TRUE(area.SingleView());
    EXPECT_EQ(data.live.pageStart, window5);
    EXPECT_EQ(run.sound.Played().size(), 1u);
    // The single view lasts the motion time on the panel's clock, then the
    // grid comes back with the flip timer running again.
    EXPECT_FALSE(timers_.panel.Running(client::CLiveViewDlg::kFlipTimer));
    timers_.Advance(9999);
    EXPECT_TRUE(area.SingleView());
    timers_.Advance(1);
    EXPECT_FALSE(area.SingleView());
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_EQ(data.live.pageStart, 0);
    EXPECT_EQ(app.alarm[static_cast<std::size_t>(window5)], 0);
    EXPECT_EQ(timers_.panel.Interval(client::CLiveViewDlg::kFlipTimer), 5000);

    // A motion alarm from the same camera, once the GPIO alarm's blinking is
    // over: every block flagged, so blocks inside the camera's motion region 0
    // (the top-left quarter, as its command channel told the player) are hit;
    // the same reaction follows, with the motion sound.
    ASSERT_TRUE(player_test::WaitFor([&] { return data.liveCameras[5].emapBlinkCount == 0; }, 20000));
    cameras_.write(("event 5 MOTION PCF 80 " + std::string(80, '1') + "\n").c_str());
    ASSERT_TRUE(player_test::WaitFor([&] { return area.SingleView(); }, 20000)) << "motion alarm arrived";
    EXPECT_EQ(data.live.pageStart, window5);
    {
        const int motionBlinks = data.liveCameras[5].emapBlinkCount;
        EXPECT_GE(motionBlinks, 45);
        EXPECT_LE(motionBlinks, 50);
        for (const auto& map : data.emaps) EXPECT_EQ(map.emapBlinkCount, motionBlinks) << map.row.EMapName;
    }
    ASSERT_TRUE(player_test::WaitFor([&] { return run.sound.Played().size() == 2; }, 15000));
    EXPECT_EQ(run.sound.Played().back(), motionWave_.string());
    timers_.Advance(10000);
    EXPECT_FALSE(area.SingleView());
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_EQ(app.alarm[static_cast<std::size_t>(window5)], 0);
    // The status line's clock is the injected one (TZ is UTC).
    EXPECT_EQ(frame.LivePanel().Text(1273), "CT:2023-11-14 22:13:40");
    Phase("alarm done");
}

void EndToEndTest::TimedFlips(ClientRun& run) {
    client::CServerData& data = run.data;
    client::CMainFrameDlg& frame = run.frame;
    client::CVIDRELCtrlDlg& area = frame.LivePanel().VideoArea();
    // Four windows a page from window 0; the flip timer was restarted with
    // the grid, 5 s ago.
    area.SelectWindow(0);
    frame.OnCommand(1351);
    ASSERT_EQ(data.live.pageStart, 0);
    ASSERT_EQ(data.live.gridSide, 2);
    timers_.Advance(4999);
    EXPECT_EQ(data.live.pageStart, 0);
    // The automatic flip pages through the flip range and wraps; every
    // window keeps playing.
    std::vector<int> pages;
    for (int flip = 0; flip < 4; ++flip) {
        timers_.Advance(flip == 0 ? 1 : 5000);
        pages.push_back(data.live.pageStart);
        EXPECT_EQ(data.live.selectedWindow, data.live.pageStart);
    }
    EXPECT_EQ(pages, (std::vector<int>{4, 8, 12, 0}));
    EXPECT_EQ(PlayingWindows(run.app), "1111111111111111");
    // The economy flip plays only the shown page and the next: the old page
    // stops, the page after the new one starts, also across the wrap.
    run.settings.stopFlip = 1;
    struct Flip {
        int page;
        const char* playing;
    } flips[] = {
        {4, "0000111111111111"},
        {8, "0000000011111111"},
        {12, "1111000000001111"},
        {0, "1111111100000000"},
    };
    for (const Flip& flip : flips) {
        timers_.Advance(5000);
        EXPECT_EQ(data.live.pageStart, flip.page);
        EXPECT_EQ(PlayingWindows(run.app), flip.playing) << "after the flip to " << flip.page;
    }
    // The old last page really stopped streaming after the wrap.
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(run.app.liveChannels[static_cast<std::size_t>(i)]->Controls().player->IsPlaying(), 0) << i;
    run.settings.stopFlip = 0;
    frame.OnCommand(1353);
    Phase("flips done");
}

void EndToEndTest::SecondServerAndDrops(ClientRun& run) {
    client::CServerData& data = run.data;
    client::CTessariumApp& app = run.app;
    client::CLiveViewDlg& panel = run.frame.LivePanel();
    client::CServerListDlg& list = *panel.ServerList();
    client::CVIDRELCtrlDlg& area = panel.VideoArea();
    QTreeWidget* tree = list.CameraTree();
    // The first server's group back on the grid: every window plays.
    tree->setCurrentItem(ChildNamed(tree->topLevelItem(0), "Yard"));
    list.OnCommand(1234);
    ASSERT_EQ(PlayingWindows(app), "1111111111111111");

    // The same server reached at 127.0.0.2 is another server to the client.
    messages_.clear();
    ASSERT_TRUE(AnswerDialog<client::CAddCameraServerDlg>([&] { panel.OnCommand(1264); },
                                                          [&](client::CAddCameraServerDlg& dialog) {
                                                              dialog.addressEdit->setText("127.0.0.2");
                                                              dialog.commandPortEdit->setText(QString::number(port_));
                                                              dialog.addButton->click();
                                                          }));
    ASSERT_EQ(list.Entries().size(), 2u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("127.0.0.2"), std::string::npos) << messages_[0];
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* remoteRoot = tree->topLevelItem(1);
    EXPECT_EQ(remoteRoot->text(0), "127.0.0.2");
    QTreeWidgetItem* remoteYard = ChildNamed(remoteRoot, "Yard");
    ASSERT_NE(remoteYard, nullptr);
    ASSERT_EQ(remoteYard->childCount(), kCameras);
    EXPECT_EQ(remoteYard->child(3)->text(0), "NO-04-cam-3");
    ASSERT_EQ(list.EMapTree()->topLevelItemCount(), 2);
    ASSERT_EQ(list.EMapTree()->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(list.EMapTree()->topLevelItem(1)->child(0)->text(0), "Site");
    EXPECT_EQ(data.liveCameras.size(), 2u * kListed);
    const std::string remoteCam3 = "127.0.0.2#" + std::to_string(data.liveCameras[static_cast<std::size_t>(kListed + 3)].id);
    ASSERT_EQ(data.liveCameras[static_cast<std::size_t>(kListed + 3)].serverAddress, "127.0.0.2");

    // The three drops of a camera node on the grid, at screen points.
    auto drop = [&](QTreeWidgetItem* node, int window) {
        const client::CellRectangle cell = area.CellRect(window);
        const QPoint at = area.mapToGlobal(QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
        std::printf("drop on window %d: cell (%d,%d)-(%d,%d), screen point (%d,%d)\n", window, cell.left, cell.top,
                    cell.right, cell.bottom, at.x(), at.y());
        ASSERT_TRUE(list.BeginDrag(node, list.mapToGlobal(QPoint(10, 10))));
        list.MoveDrag(at);
        list.EndDrag(at);
        EXPECT_FALSE(list.Dragging());
        EXPECT_EQ(data.live.selectedWindow, window) << "the drop window is selected";
    };
    area.SelectWindow(0);
    // Shown nowhere: it opens in the drop window, which plays it.
    std::vector<std::string> before = ShownCameras(app);
    drop(remoteYard->child(3), 2);
    std::vector<std::string> want = before;
    want[2] = remoteCam3;
    EXPECT_EQ(ShownCameras(app), want);
    EXPECT_EQ(app.liveChannels[2]->playState, 1);
    // Onto its own window: nothing changes but the selection.
    client::CLiveChannel* remoteChannel = app.liveChannels[2].get();
    area.SelectWindow(5);
    drop(remoteYard->child(3), 2);
    EXPECT_EQ(ShownCameras(app), want);
    EXPECT_EQ(app.liveChannels[2].get(), remoteChannel);
    // Shown elsewhere: the two windows trade places.
    client::CLiveChannel* eleventh = app.liveChannels[11].get();
    drop(remoteYard->child(3), 11);
    EXPECT_EQ(app.liveChannels[11].get(), remoteChannel);
    EXPECT_EQ(app.liveChannels[2].get(), eleventh);
    std::swap(want[2], want[11]);
    EXPECT_EQ(ShownCameras(app), want);
    // A second window of the second server: a press on window 9, then a
    // double click on a camera shown nowhere.
    platform::SendMessage(area.WindowId(),
                          platform::Message(player::kMsgPlayerLButtonDown, app.liveChannels[9]->Controls().player->Handle(), 0),
                          std::chrono::milliseconds(2000));
    area.OnButtonRelease();
    EXPECT_EQ(data.live.selectedWindow, 9);
    tree->setCurrentItem(remoteYard->child(4));
    EXPECT_EQ(data.live.selectedWindow, 9);
    emit tree->itemDoubleClicked(remoteYard->child(4), 0);
    EXPECT_EQ(app.liveChannels[9]->camera.serverAddress, "127.0.0.2");
    EXPECT_EQ(PlayingWindows(app), "1111111111111111");
    client::CLiveChannel* ninth = app.liveChannels[9].get();
    ASSERT_TRUE(player_test::WaitFor([&] { return ninth->Controls().player->IsPlaying() != 0; }, 20000))
        << "the second server's camera streams";

    // Deleting the server: its nodes leave both trees, its windows stop and
    // are emptied; the first server's windows play on.
    messages_.clear();
    ASSERT_TRUE(AnswerDialog<client::CAddCameraServerDlg>([&] { panel.OnCommand(1264); },
                                                          [&](client::CAddCameraServerDlg& dialog) {
                                                              ASSERT_EQ(dialog.list->topLevelItemCount(), 2);
                                                              dialog.list->setCurrentItem(dialog.list->topLevelItem(1));
                                                              ASSERT_EQ(dialog.list->currentItem()->text(1), "127.0.0.2");
                                                              dialog.deleteButton->click();
                                                          }));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("127.0.0.2"), std::string::npos) << messages_[0];
    EXPECT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(list.EMapTree()->topLevelItemCount(), 1);
    EXPECT_EQ(data.liveCameras.size(), static_cast<std::size_t>(kListed));
    for (const auto& camera : data.liveCameras) EXPECT_EQ(camera.serverAddress, "127.0.0.1");
    for (const auto& g : data.groups) EXPECT_EQ(g.serverAddress, "127.0.0.1");
    EXPECT_EQ(data.emaps.size(), 2u);
    EXPECT_EQ(PlayingWindows(app), "1111111110101111");
    want[9] = want[11] = "";
    EXPECT_EQ(ShownCameras(app), want);
    EXPECT_EQ(ninth->Controls().player->IsPlaying(), 0);
    EXPECT_EQ(remoteChannel->Controls().player->IsPlaying(), 0);
    Phase("second server done");
}

TEST_F(EndToEndTest, TwoRunsOfTheClientAgainstTheServer) {
    PrepareServerAndCameras();
    if (HasFatalFailure()) return;
    std::vector<std::string> savedView;
    client::GridPaging savedPaging;
    RunClient([&](ClientRun& run) {
        Phase("main frame made");
        LiveGridPagingAndAlarm(run);
        if (HasFatalFailure()) return;
        GroupTiles(run);
        if (HasFatalFailure()) return;
        TimedFlips(run);
        if (HasFatalFailure()) return;
        SecondServerAndDrops(run);
        if (HasFatalFailure()) return;
        // A view across pages of 4 windows, saved while the third page shows.
        client::CVIDRELCtrlDlg& area = run.frame.LivePanel().VideoArea();
        area.SelectWindow(4);
        run.frame.OnCommand(1351);
        area.OnWheel(-120);
        EXPECT_EQ(run.data.live.pageStart, 8);
        ASSERT_TRUE(AnswerDialog<client::CSaveViewListDlg>([&] { run.frame.LivePanel().OnCommand(1265); },
                                                           [&](client::CSaveViewListDlg& dialog) {
                                                               dialog.nameEdit->setText("Two pages");
                                                               dialog.addButton->click();
                                                           }));
        EXPECT_EQ(run.settings.currentViewName, "Two pages");
        EXPECT_EQ(run.data.savedViews.size(), 14u);
        savedView = ShownCameras(run.app);
        savedPaging = run.data.live;
        Phase("first run ends");
    });
    Phase("first run ended");
    if (HasFatalFailure()) return;
    ASSERT_EQ(savedView.size(), 16u);

    // A new start from the same folder: the view that was current reopens
    // with the same cameras in the same windows, at the same page.
    RunClient([&](ClientRun& run) {
        Phase("second main frame made");
        EXPECT_EQ(run.settings.currentViewName, "Two pages");
        EXPECT_EQ(ShownCameras(run.app), savedView);
        EXPECT_EQ(run.data.live.pageStart, savedPaging.pageStart);
        EXPECT_EQ(run.data.live.gridSide, savedPaging.gridSide);
        EXPECT_EQ(PlayingWindows(run.app), "1111111110101111");
        for (int i = 0; i < 16; ++i)
            std::printf("window %2d: %s\n", i, savedView[static_cast<std::size_t>(i)].c_str());
        client::CLiveChannel& shown = *run.app.liveChannels[8];
        EXPECT_TRUE(player_test::WaitFor([&] { return shown.Controls().player->IsPlaying() != 0; }, 20000))
            << "the reopened view streams";
    });
    Phase("second run ended");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
