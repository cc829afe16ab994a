// The client against the real recording server: `kelvasto --headless` with a
// prepared database (16 cameras from one sim_camera, a group, a level-2 map
// under a level-1 map holding a camera) and the real player control
// offscreen. The login dialog is answered, the group played as a live 4 x 4
// grid, and the grid paged, zoomed, swapped and shown full screen; a GPIO
// alarm comes from a simulated camera's event channel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/LoginDialogs.h"
#include "client/ui/MainFrameDlg.h"
#include "client/ui/ServerListDlg.h"
#include "platform/SettingsStore.h"
#include "server/AdoConnection.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCameras = 16;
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
    static QString ReadLine(QProcess& p, const QString& prefix) {
        while (true) {
            while (!p.canReadLine())
                if (!p.waitForReadyRead(60000)) return {};
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (line.startsWith(prefix)) return line;
        }
    }

    fs::path folder_;
    QProcessEnvironment env_;
    QProcess cameras_, server_;
};

TEST_F(EndToEndTest, LoginLiveGridPagingAlarmAndTrees) {
    const auto began = std::chrono::steady_clock::now();
    auto phase = [&](const char* name) {
        std::printf("%s at %lld ms\n", name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - began)
                                               .count()));
    };
    // 16 simulated CIF cameras, their events taken from our input.
    cameras_.start(SIM_CAMERA, {"--count", "16", "--user", "admin", "--password", "admin", "--fps", "10",
                                "--resolution", "0", "--events"});
    std::vector<QStringList> cameraLines;
    for (int i = 0; i < kCameras; ++i) {
        const QString line = ReadLine(cameras_, "camera ");
        ASSERT_FALSE(line.isEmpty()) << "sim_camera started";
        cameraLines.push_back(line.split(' '));
    }
    phase("cameras started");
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
    const std::int64_t floor = std::get<std::int64_t>(floorRow.rows[0][0]);
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Camera SET CameraEMapLevel = ?, CameraEMapX = ?, CameraEMapY = ? WHERE CameraName = ?",
                           {floor, std::int64_t{40}, std::int64_t{40}, std::string("cam-5")}));
    db.Close();

    server_.setProcessEnvironment(env_);
    server_.start(KELVASTO, {"--headless", "--home", Home(), "--port", "0"});
    const QString listening = ReadLine(server_, "remote access listening on port ");
    ASSERT_FALSE(listening.isEmpty());
    const int port = listening.section(' ', -1).toInt();
    phase("server listening");
    ASSERT_GT(port, 0);

    // The client, logged in by answering its dialog.
    const fs::path wave = folder_ / "gpio.wav";
    WriteWave(wave);
    client::CClientSettings settings((folder_ / "client").string() + "/");
    settings.maxChannels = kCameras;
    settings.motionTime = 10;
    settings.gpioSoundFile = wave.string();
    settings.gpioSoundEnabled = 1;
    settings.emapAlarmTime = 10;
    client::CServerData data((folder_ / "client").string() + "/");
    data.maxCameraCount = kCameras;
    client::LiveEnvironment environment;
    client::CTessariumApp app(&environment);
    client::CAlarmSound sound([] { return std::make_unique<Capture>(); });
    {
        client::CLoginDlg dialog(settings, app.login, [&data](client::LoginContext& login) {
            common::UserRow user;
            return data.Login(login, user);
        });
        dialog.addressList->setEditText("127.0.0.1");
        dialog.portEdit->setText(QString::number(port));
        dialog.userList->setEditText("admin");
        dialog.passwordEdit->setText(kAdminPassword);
        ASSERT_TRUE(dialog.OnOk());
    }
    EXPECT_EQ(app.login.commandPort, port);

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
    context.openSavedView = [](const std::string&, bool) {};
    client::CMainFrameDlg frame(context);
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    ASSERT_EQ(data.liveCameras.size(), static_cast<std::size_t>(kCameras));
    phase("main frame made");

    // The camera tree: the server, the group, its cameras as the server
    // numbered them; the e-map tree holds both maps.
    client::CServerListDlg& list = *frame.LivePanel().ServerList();
    QTreeWidget* tree = list.CameraTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == "Yard") group = root->child(i);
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
    phase("grid live");
    std::printf("live tile 10 of the 4 x 4 grid (%dx%d): PSNR against the source %.2f dB\n", tile->width(),
                tile->height(), psnr);
    for (int i = 0; i < kCameras; ++i) EXPECT_EQ(app.liveChannels[static_cast<std::size_t>(i)]->playState, 1) << i;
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
    EXPECT_EQ(area.geometry(), QRect(0, 0, context.screenWidth, context.screenHeight));
    frame.ToggleFullScreen();
    EXPECT_EQ(area.geometry(), QRect(24, 23, context.screenWidth - 227, context.screenHeight - 105));

    // cam-5's GPIO input raised on its own event channel: its window goes
    // single, the sound plays, and the camera, its group, its map and the
    // map's parent blink.
    int window5 = -1;
    for (int i = 0; i < kCameras; ++i)
        if (app.liveChannels[static_cast<std::size_t>(i)]->camera.id == data.liveCameras[5].id) window5 = i;
    ASSERT_GE(window5, 0);
    ASSERT_EQ(data.liveCameras[5].emapLevel, floor);
    cameras_.write("event 5 GPIO ASSERT 1000 LEVEL 1000 GEND\n");
    ASSERT_TRUE(player_test::WaitFor([&] { return area.SingleView(); }, 20000)) << "alarm arrived";
    EXPECT_EQ(data.live.pageStart, window5);
    EXPECT_EQ(data.live.gridSide, 1);
    EXPECT_EQ(app.alarm[static_cast<std::size_t>(window5)], 1);
    EXPECT_EQ(data.liveCameras[5].emapBlinkCount, 50);
    for (const auto& g : data.groups)
        EXPECT_EQ(g.emapBlinkCount, g.row.ID == data.liveCameras[5].groupId ? 50 : 0) << g.row.GroupName;
    for (const auto& map : data.emaps) EXPECT_EQ(map.emapBlinkCount, 50) << map.row.EMapName;
    ASSERT_TRUE(player_test::WaitFor([&] { return Capture::Samples() >= 2000; }, 15000));
    EXPECT_EQ(sound.Played(), std::vector<std::string>{wave.string()});
    EXPECT_TRUE(frame.grab().save("end_to_end_alarm.png"));
    // The end of the alarm changes nothing.
    cameras_.write("event 5 GPIO ALARM END\n");
    ASSERT_FALSE(ReadLine(cameras_, "event 5 sent to").isEmpty());
    player_test::WaitFor([] { return false; }, 1000);
    EXPECT_TRUE(area.SingleView());
    EXPECT_EQ(data.live.pageStart, window5);
    EXPECT_EQ(sound.Played().size(), 1u);

    phase("alarm done");
    frame.OnCommand(1216);
    phase("client ended");
    for (int i = 0; i < kCameras; ++i) EXPECT_EQ(app.liveChannels[static_cast<std::size_t>(i)]->playState, 0) << i;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
