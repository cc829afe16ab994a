// The playback panel as a person sees it: the real `kelvasto --headless`
// records a `sim_camera` camera; the client logs in, searches the camera's
// records into a tile, marks the day on the time bar and plays the
// recording through the real player control, on an X display of the test's
// own (Xvfb), the camera put on its tile from the source tree. The whole screen is read back from the X server and the
// tile's centre compared with the simulator's colour bars; a minute click
// plays that minute. The grab is kept in the working folder
// (playback_display_panel.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>

#include "client/ClientSettings.h"
#include "client/playback/PlaybackDlg.h"
#include "client/playback/ServerListPBDlg.h"
#include "client/playback/TimeBarGrids.h"
#include "tests/client/KelvastoProcess.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/DisplayTestMain.h"
#include "tests/support/RealDisplay.h"

namespace {

namespace fs = std::filesystem;
using client::CPlaybackChannel;
using client::CPlaybackDlg;
constexpr const char* kAdminPassword = "first-admin";

testsupport::RealDisplay xserver;

// The centre of a tile: below the caption and time overlays, above the
// band of the moving box.
QRect CentreOf(const QRect& cell) {
    return QRect(cell.left() + cell.width() / 10, cell.top() + cell.height() * 3 / 10, cell.width() * 8 / 10,
                 cell.height() * 3 / 10);
}

QImage BarsReference(const QSize& cell) {
    const int w = cell.width() & ~1, h = cell.height() & ~1;
    const std::vector<std::uint8_t> rgb = player_test::SourceRgb(w, h, 0);
    QImage picture(rgb.data(), w, h, w * 4, QImage::Format_RGB32);
    picture = picture.scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    return picture.copy(CentreOf(QRect(QPoint(0, 0), cell)));
}

// Bars against bars measure above 20 dB through coding and scaling; black
// against the bars about 5 dB.
constexpr double kMatchPsnr = 18.0;

// The server's address: 127.0.0.1 plays the server's own file paths, any
// other address plays them through the server (rmtp:// paths, the player's
// own login).
class PlaybackDisplayTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xserver.Running()) << xserver.Error();
        folder_ = fs::temp_directory_path() / ("playback_display_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "client");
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
        p.start(KELVASTO, QStringList{"--home", QString::fromStdString((folder_ / "server").string())} + args);
        p.waitForFinished(60000);
        return p.exitCode();
    }

    fs::path folder_;
    QProcessEnvironment env_;
    QProcess cameras_, server_;
    int port_ = 0;
};

TEST_P(PlaybackDisplayTest, PlaysACamerasRecordingInATileAndAMinuteClickPlaysThatMinute) {
    cameras_.start(SIM_CAMERA, {"--count", "1", "--user", "admin", "--password", "admin", "--fps", "10",
                                "--resolution", "0"});
    const QString camera = clienttest::ReadLine(cameras_, "camera ");
    ASSERT_FALSE(camera.isEmpty()) << "sim_camera started";
    ASSERT_EQ(Kelvasto({"--add-record-path", QString::fromStdString((folder_ / "server" / "records").string())}), 0);
    ASSERT_EQ(Kelvasto({"--add-group", "Yard"}), 0);
    ASSERT_EQ(Kelvasto({"--add-camera", "0", camera.split(' ')[2], "cam-0", "--group", "Yard", "--mac",
                        camera.split(' ')[3]}),
              0);
    ASSERT_EQ(Kelvasto({"--record-all", "on"}), 0);
    server_.setProcessEnvironment(env_);
    server_.start(KELVASTO, {"--headless", "--home", QString::fromStdString((folder_ / "server").string()), "--port", "0"});
    const QString listening = clienttest::ReadLine(server_, "remote access listening on port ");
    ASSERT_FALSE(listening.isEmpty());
    port_ = listening.section(' ', -1).toInt();

    // The client's side: login, the server's cameras.
    const std::string clientFolder = (folder_ / "client").string() + "/";
    client::CClientSettings settings(clientFolder);
    settings.snapshotFolder = clientFolder + "shots";
    client::LiveEnvironment environment;
    client::CTessariumApp app(&environment);
    client::CServerData data(clientFolder);
    app.login.serverAddress = GetParam();
    app.login.commandPort = port_;
    app.login.user = "admin";
    app.login.password = kAdminPassword;
    common::UserRow user;
    ASSERT_TRUE(data.Login(app.login, user));
    data.FetchGroups(app.login);
    data.FetchCameras(app.login);
    ASSERT_EQ(data.cameraRows.size(), 1u);

    client::PlaybackPanelContext context;
    context.app = &app;
    context.settings = &settings;
    context.data = &data;
    context.screenWidth = 1280;
    context.screenHeight = 800;
    client::UseProgramControls(context, VIDREL_LIBRARY);
    std::vector<std::string> told;
    context.tell = [&told](const std::string& text) { told.push_back(text); };
    CPlaybackDlg panel(context);
    ASSERT_TRUE(panel.OnInitDialog()) << (told.empty() ? "" : told[0]);
    panel.show();
    panel.LayoutTiles(false, false);
    ASSERT_TRUE(player_test::WaitFor([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }, 20000));

    // Once the server has a few seconds of the camera's records, the camera
    // goes onto tile 0 from the source tree: its records are searched, the
    // time bar marks them and the day's first file plays.
    struct Records final : client::IPlaybackChannel {
        void SetAccount(const std::string&, const std::string&) override {}
        void SetSource(const std::string&) override {}
        std::vector<common::RecordFileEntry>& RecordFiles() override { return files; }
        void CtrlDevice(const std::string&, const std::string&) override {}
        std::string GetDeviceRecordTypeList(int, int, int) override { return {}; }
        std::vector<common::RecordFileEntry> files;
    } records;
    client::ClientCameraRecord probe = data.CameraRowToRecord(data.cameraRows[0], app.login);
    probe.playbackChannel = &records;
    ASSERT_TRUE(player_test::WaitFor(
        [&] {
            data.SearchCameraRecords(probe);
            return !records.files.empty() && records.files.back().REC_EndTime - records.files.front().REC_StartTime >= 6;
        },
        60000));
    auto* tree = static_cast<client::CServerListPBDlg*>(panel.SourceList()->Widget());
    ASSERT_EQ(tree->Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(tree->Tree()); *it && !item; ++it)
        if (client::CServerListPBDlg::IsCameraItem(*it)) item = *it;
    ASSERT_NE(item, nullptr) << "the camera in the source tree";
    tree->AssignCameraToTile(0, item, 0);
    CPlaybackChannel& channel = panel.Channel(0);
    ASSERT_FALSE(channel.RecordFiles().empty());
    const std::int32_t start = channel.RecordFiles().front().REC_StartTime;
    const std::time_t startTime = start;
    std::tm local{};
    ASSERT_TRUE(localtime_r(&startTime, &local));
    EXPECT_EQ(tree->ChosenDay(), (client::CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));
    EXPECT_EQ(panel.Marks().Hour(local.tm_hour), client::CTimeBarMarks::kRecorded);
    EXPECT_EQ(panel.Marks().Minute(local.tm_hour, local.tm_min), client::CTimeBarMarks::kRecorded);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kPlaying);

    const client::CellRectangle cell = panel.Tiles().TileRect(0);
    const QRect onScreen(panel.Tiles().mapToGlobal(QPoint(cell.left, cell.top)), QSize(cell.Width(), cell.Height()));
    QImage screen;
    double psnr = 0;
    const bool shows = player_test::WaitFor(
        [&] {
            screen = testsupport::RealDisplay::GrabScreen();
            psnr = clienttest::Psnr(screen.copy(CentreOf(onScreen)), BarsReference(onScreen.size()));
            return psnr >= kMatchPsnr;
        },
        30000);
    screen.save(QString("playback_display_panel_%1.png").arg(GetParam()));
    std::printf("%s: tile 0 against the bars: %.2f dB, file %s\n", GetParam(), psnr,
                channel.RecordFiles().front().REC_FilePath.c_str());
    EXPECT_EQ(channel.RecordFiles().front().REC_FilePath.rfind("rmtp://", 0) == 0, std::string(GetParam()) != "127.0.0.1");
    EXPECT_TRUE(shows);

    // The time of the picture shown lies in the file.
    ASSERT_TRUE(player_test::WaitFor(
        [&] {
            channel.UpdateCurrentTime();
            return channel.CurrentTime() >= start;
        },
        10000));
    EXPECT_LE(channel.CurrentTime(), static_cast<std::int32_t>(std::time(nullptr)));

    // A click on the record's minute: the tile plays from that minute (the
    // file began inside it, so from the file's start).
    panel.OnHourClicked(local.tm_hour);
    panel.OnMinuteClicked(local.tm_min);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kPlaying);
    ASSERT_TRUE(player_test::WaitFor(
        [&] {
            channel.UpdateCurrentTime();
            return channel.CurrentTime() >= start && channel.CurrentTime() <= start + 3;
        },
        10000))
        << "time " << channel.CurrentTime() << ", file start " << start;

    // Exit: the tile stops and hides.
    panel.OnCommand(CPlaybackDlg::kExit);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kStopped);
    EXPECT_FALSE(panel.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Servers, PlaybackDisplayTest, ::testing::Values("127.0.0.1", "127.0.0.2"));

}  // namespace

// The X platform's session bus connection keeps a buffer it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    return testsupport::RunTestsOnDisplay(xserver, argc, argv, 1280, 800);
}
