// The playback panel end to end, on an X display of the test's own (Xvfb): an hour of archive for two
// cameras on a fixed day (10:00-11:00 local; "Door" in two half-hour files,
// "Gate" with no record from 10:20 to 10:22), written by the player's
// recorder from a forged camera stream and indexed in the real server's
// record table; then `kelvasto --headless` on it and the real panel with the
// real player control in four tiles. Through the panel as a person uses it:
// the calendar's day, the time bar's marks, a minute click, speeds both
// ways, jumps, the four tiles kept together, a snapshot, Exit. Beside the
// archive a third camera (`sim_camera`) is recorded by the server while the
// panel plays, and the client's live windows play until playback is entered
// and again after its Exit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "client/ClientSettings.h"
#include "client/backup/RecordBackUpDlg.h"
#include "client/playback/MonthCalCtrlEx.h"
#include "client/playback/PlaybackDlg.h"
#include "client/playback/ServerListPBDlg.h"
#include "client/playback/TimeBarGrids.h"
#include "client/ui/MainFrameDlg.h"
#include "client/ui/ServerListDlg.h"
#include "common/PasswordProtector.h"
#include "common/StreamFrame.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "player/Recorder.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/client/ForgedArchive.h"
#include "tests/client/KelvastoProcess.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/player/StreamFeed.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/DisplayTestMain.h"
#include "tests/support/RealDisplay.h"

namespace {

namespace fs = std::filesystem;
using client::CPlaybackChannel;
using client::CPlaybackDlg;
using client::CTimeBarMarks;
using player_test::WaitFor;

constexpr const char* kAdminPassword = "first-admin";
testsupport::RealDisplay xserver;
constexpr int kFps = 10;
constexpr client::CalendarDate kDay{2026, 3, 10};

struct ArchiveFile {
    const char* camera;
    int fromMinute, toMinute;  // of 10:00, the end exclusive
};
// Door: two files back to back; Gate: two minutes without record between.
constexpr ArchiveFile kArchive[] = {{"Door", 0, 30}, {"Door", 30, 60}, {"Gate", 0, 20}, {"Gate", 22, 60}};
constexpr const char* kMacs[] = {"00:11:22:33:44:01", "00:11:22:33:44:02"};

std::time_t At(int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = kDay.year - 1900, tm.tm_mon = kDay.month - 1, tm.tm_mday = kDay.day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

// The standard deviation of a picture's grey levels (black: 0; the forged
// camera picture: far above 20).
double GreySpread(const QImage& picture) {
    double sum = 0, squares = 0;
    const double count = static_cast<double>(picture.width()) * picture.height();
    if (count == 0) return 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const double grey = qGray(picture.pixel(x, y));
            sum += grey;
            squares += grey * grey;
        }
    const double mean = sum / count;
    return std::sqrt(std::max(squares / count - mean * mean, 0.0));
}

// Shown times of a tile, read as the panel reads them.
std::int32_t Shown(CPlaybackChannel& channel) {
    channel.UpdateCurrentTime();
    return channel.CurrentTime();
}

// Decodes the camera's pictures of [from, to] from a record file with
// ffmpeg: the file's configuration record (the recorder keeps it once, at
// the start), then the pictures from the first key picture in the span.
std::vector<QImage> DecodeSeconds(const std::string& file, std::uint32_t from, std::uint32_t to,
                                  const std::string& folder) {
    std::vector<std::uint8_t> stream;
    bool haveConfig = false, started = false;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(file)) {
        const auto header = common::StreamFrameHeader::Decode(frame.data());
        if (!header.IsVideo()) continue;
        if (common::IsConfigRecord(frame.data() + 16, frame.size() - 16)) {
            if (!haveConfig) stream.insert(stream.end(), frame.begin() + 16, frame.end());
            haveConfig = true;
            continue;
        }
        if (header.time < from || header.time > to) continue;
        started = started || (header.IsFrameStart() && !header.IsNonKey());
        if (started) stream.insert(stream.end(), frame.begin() + 16, frame.end());
    }
    const std::string m4v = folder + "/second.m4v";
    std::ofstream(m4v, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    fs::create_directories(folder + "/decoded");
    const std::string command =
        "ffmpeg -v error -y -f m4v -i '" + m4v + "' '" + folder + "/decoded/%03d.png' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<QImage> pictures;
    for (int n = 1;; ++n) {
        QImage picture(QString::asprintf("%s/decoded/%03d.png", folder.c_str(), n));
        if (picture.isNull()) break;
        pictures.push_back(picture.convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

// The speed list's item of a text.
int SpeedItem(const std::string& text) {
    const auto& texts = CPlaybackDlg::SpeedTexts();
    return static_cast<int>(std::find(texts.begin(), texts.end(), text) - texts.begin());
}

// The panel's sync timer, ticked by the test.
struct ManualTimers final : client::ITimerSet {
    void Start(int id, int intervalMs) override { running[id] = intervalMs; }
    void Stop(int id) override { running.erase(id); }
    bool Running(int id) const override { return running.count(id) != 0; }
    int Interval(int id) const override { return Running(id) ? running.at(id) : 0; }
    std::map<int, int> running;
};

class PlaybackEndToEndTest : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        folder_ = new servertest::TempDir;
        fs::create_directories(folder_->File("records"));
        sim::ForgeOptions options;
        options.fps = kFps;
        options.keyInterval = kFps;
        options.startTime = static_cast<std::uint32_t>(At(10, 0));
        sim::CStreamForge forge(options);
        const auto chunk = forge.Forge(10.0);
        for (const ArchiveFile& file : kArchive) {
            const std::string path = FilePath(file);
            clienttest::RecordFile(path, static_cast<std::uint32_t>(At(10, file.fromMinute)),
                                   static_cast<std::uint32_t>(At(10, file.toMinute)), chunk, options.startTime, 10);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string FilePath(const ArchiveFile& file) {
        return folder_->File("records/" + std::string(file.camera) + "-" + std::to_string(file.fromMinute) + ".av");
    }

    void SetUp() override {
        ASSERT_TRUE(xserver.Running()) << xserver.Error();
        home_ = std::make_unique<servertest::TempDir>();
        server_ = std::make_unique<clienttest::KelvastoProcess>(home_->File("server"),
                                                                clienttest::ServerEnvironment(kAdminPassword));
        fs::create_directories(home_->File("server"));
        ASSERT_EQ(server_->Run({"--add-record-path", QString::fromStdString(folder_->File("records"))}), 0);
        ASSERT_EQ(server_->Run({"--add-group", "Yard"}), 0);
        // The live camera, recorded by the server from its start.
        liveCamera_.start(SIM_CAMERA, {"--count", "1", "--user", "admin", "--password", "admin", "--fps",
                                       QString::number(kFps), "--resolution", "0"});
        const QStringList line = clienttest::ReadLine(liveCamera_, "camera ").split(' ');
        ASSERT_EQ(line.size(), 4) << "sim_camera started";
        ASSERT_EQ(server_->Run({"--add-camera", "0", line[2], "Live", "--group", "Yard", "--mac", line[3]}), 0);
        ASSERT_EQ(server_->Run({"--record-all", "on"}), 0);
        // Two simulated cameras (the server checks a camera it adds); only
        // their records play here.
        sim::ForgeOptions live;
        live.keyInterval = kFps;
        const auto stream = sim::CSimCameraHttp::ForgeFramed(live, kFps);
        const char* names[] = {"Door", "Gate"};
        for (int i = 0; i < 2; ++i) {
            cameras_[i].SetAccount("admin", "admin");
            cameras_[i].SetFrameRate(kFps);
            cameras_[i].SetFramedStream(stream);
            ASSERT_TRUE(cameras_[i].Start());
            const QString at = "127.0.0.1:" + QString::number(cameras_[i].Port());
            ASSERT_EQ(server_->Run({"--add-camera", "0", at, names[i], "--group", "Yard", "--mac", kMacs[i]}), 0);
        }
        {
            // The server's own record table, through its data layer.
            server::CAdoConnection db;
            ASSERT_TRUE(db.Open(home_->File("server/Tessarium.db")));
            server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
            platform::ManualClock clock{At(11, 0)};
            server::CDataManager store(db, clock, hasher, nullptr);
            // Of the three only the live camera records.
            ASSERT_TRUE(db.Execute("UPDATE VIEW_Camera SET CameraRecordType = 0 WHERE CameraName <> ?",
                                   {std::string("Live")}));
            store.LoadGroups();
            store.LoadCameras();
            for (const ArchiveFile& file : kArchive) {
                const char* mac = std::string(file.camera) == "Door" ? kMacs[0] : kMacs[1];
                ASSERT_TRUE(store.Records().InsertRecordInfo(0, mac, FilePath(file), 0));
                ASSERT_TRUE(store.Records().UpdateRecordInfo(FilePath(file)));
            }
        }
        // The relay (the live stream's way from 127.0.0.2) on a port it
        // picks: the usual one may be held by another server here.
        {
            common::CPasswordProtector key;
            ASSERT_TRUE(key.LoadOrCreateKey(home_->File("server/kelvasto.key")));
            server::CServerSettings serverSettings(home_->File("server"), &key);
            serverSettings.Load();
            serverSettings.transferPort = 0;
            ASSERT_TRUE(serverSettings.WriteFile());
        }
        port_ = server_->StartHeadless();
        ASSERT_GT(port_, 0) << "kelvasto --headless came up";
    }
    void TearDown() override {
        if (server_) server_->Stop();
        for (auto& camera : cameras_) camera.Stop();
        if (liveCamera_.state() != QProcess::NotRunning) {
            liveCamera_.terminate();
            if (!liveCamera_.waitForFinished(30000)) liveCamera_.kill();
        }
    }

    static servertest::TempDir* folder_;
    std::unique_ptr<servertest::TempDir> home_;
    std::unique_ptr<clienttest::KelvastoProcess> server_;
    sim::CSimCameraHttp cameras_[2];
    QProcess liveCamera_;
    int port_ = 0;
};

servertest::TempDir* PlaybackEndToEndTest::folder_ = nullptr;

// The client: logged in to the server, the playback panel made and shown,
// the fixed day chosen in the calendar as a click on it chooses it.
struct ClientSide {
    ClientSide(const std::string& folder, const char* address, int port)
        : settings(folder), app(&environment), data(folder) {
        settings.snapshotFolder = folder + "shots";
        app.login.serverAddress = address;
        app.login.commandPort = port;
        app.login.user = "admin";
        app.login.password = kAdminPassword;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.screenWidth = 1280;
        context.screenHeight = 800;
        context.timers = &timers;
        context.returnToLive = [this] {
            ++returnedToLive;
            if (frame) frame->LivePanel().ReturnFromPlayback();
        };
        context.tell = [this](const std::string& text) { told.push_back(text); };
        client::UseProgramControls(context, VIDREL_LIBRARY);
    }
    // With beforePlayback, as the program runs: its main frame first, the
    // camera group playing in its live windows, then beforePlayback, the
    // panel a child of the frame, entered by the live panel's button.
    void Start(const std::function<void(client::CMainFrameDlg&)>& beforePlayback = {}) {
        common::UserRow user;
        ASSERT_TRUE(data.Login(app.login, user));
        data.FetchGroups(app.login);
        data.FetchCameras(app.login);
        ASSERT_EQ(data.cameraRows.size(), 3u);
        if (beforePlayback) {
            ASSERT_NO_FATAL_FAILURE(StartLive());
            beforePlayback(*frame);
            if (::testing::Test::HasFatalFailure()) return;
        }
        panel = std::make_unique<CPlaybackDlg>(context, frame.get());
        ASSERT_TRUE(panel->OnInitDialog()) << (told.empty() ? "" : told[0]);
        if (frame) {
            link.Set(panel.get());
            frame->LivePanel().OnCommand(1247);
        } else {
            panel->Enter();
            panel->LayoutTiles(false, false);
        }
        tree = static_cast<client::CServerListPBDlg*>(panel->SourceList()->Widget());
        tree->Calendar()->SetCurrentDate(kDay, true);
        emit tree->Calendar()->dateChanged();
        ASSERT_EQ(tree->ChosenDay(), kDay);
        for (QTreeWidgetItemIterator it(tree->Tree()); *it; ++it)
            if (client::CServerListPBDlg::IsCameraItem(*it)) items[tree->RecordOfItem(*it)->name] = *it;
        ASSERT_EQ(items.size(), 3u);
    }
    void StartLive() {
        data.maxCameraCount = settings.maxChannels;
        client::MainFrameContext live;
        live.app = &app;
        live.settings = &settings;
        live.data = &data;
        live.playerLibrary = VIDREL_LIBRARY;
        live.screenWidth = context.screenWidth;
        live.screenHeight = context.screenHeight;
        live.exitDialog = [](QWidget*) { return true; };
        live.services.playback = &link;
        live.services.playbackPanel = &link;
        frame = std::make_unique<client::CMainFrameDlg>(live);
        ASSERT_TRUE(frame->OnInitDialog());
        frame->show();
        client::CServerListDlg& list = *frame->LivePanel().ServerList();
        QTreeWidgetItem* root = list.CameraTree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        QTreeWidgetItem* group = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == "Yard") group = root->child(i);
        ASSERT_NE(group, nullptr);
        list.CameraTree()->setCurrentItem(group);
        list.OnCommand(client::CServerListDlg::kPlayGroup);
    }

    client::CClientSettings settings;
    client::LiveEnvironment environment;
    client::CTessariumApp app;
    client::CServerData data;
    ManualTimers timers;
    client::CPlaybackPanelLink link;
    std::unique_ptr<client::CMainFrameDlg> frame;  // the live side, when started with it
    int returnedToLive = 0;
    std::vector<std::string> told;
    client::PlaybackPanelContext context;
    std::unique_ptr<CPlaybackDlg> panel;
    client::CServerListPBDlg* tree = nullptr;
    std::map<std::string, QTreeWidgetItem*> items;
};

TEST_P(PlaybackEndToEndTest, ThePanelPlaysJumpsKeepsTilesTogetherAndExits) {
    const std::string clientFolder = home_->File("client") + "/";
    fs::create_directories(clientFolder);
    ClientSide side(clientFolder, GetParam(), port_);
    // The live windows: the group's three cameras play; Gate's is stopped
    // by hand before playback is entered.
    const auto liveWindow = [&](int window) -> client::CLiveChannel& {
        return *side.app.liveChannels[static_cast<std::size_t>(window)];
    };
    const auto streams = [&](int window) {
        return liveWindow(window).Controls().player->IsPlaying() != 0 && liveWindow(window).GetFrameRate() > 0;
    };
    int gateWindow = -1;
    ASSERT_NO_FATAL_FAILURE(side.Start([&](client::CMainFrameDlg&) {
        std::set<std::string> shown;
        for (int window = 0; window < 3; ++window) {
            shown.insert(liveWindow(window).camera.name);
            if (liveWindow(window).camera.name == "Gate") gateWindow = window;
            std::printf("%s: live window %d: %s, %s, state %d\n", GetParam(), window,
                        liveWindow(window).camera.name.c_str(), liveWindow(window).GivenUrl().c_str(),
                        liveWindow(window).playState);
            EXPECT_EQ(liveWindow(window).playState, 1) << "live window " << window;
            ASSERT_TRUE(WaitFor([&] { return streams(window); }, 30000)) << "live window " << window << " streams";
        }
        ASSERT_EQ(shown, (std::set<std::string>{"Door", "Gate", "Live"}));
        liveWindow(gateWindow).Stop();
    }));
    CPlaybackDlg& panel = *side.panel;
    client::CClientSettings& settings = side.settings;
    client::CServerData& data = side.data;
    // Entering playback stopped and marked the live windows that played.
    for (int window = 0; window < 3; ++window) {
        EXPECT_EQ(liveWindow(window).playState, 0) << "live window " << window;
        EXPECT_EQ(liveWindow(window).Controls().player->IsPlaying(), 0) << "live window " << window;
        EXPECT_EQ(liveWindow(window).resumeMark, window == gateWindow ? 0 : 1) << "live window " << window;
    }
    EXPECT_FALSE(side.frame->LivePanel().isVisible());
    client::CServerListPBDlg* tree = side.tree;
    auto& items = side.items;

    // Door on tiles 0 and 1, Gate on 2 and 3, from the source tree.
    const char* tileCamera[] = {"Door", "Door", "Gate", "Gate"};
    for (int tile = 3; tile >= 0; --tile) {
        tree->AssignCameraToTile(tile, items[tileCamera[tile]], 0);
        ASSERT_EQ(panel.Channel(tile).RecordFiles().size(), 2u) << "tile " << tile;
        EXPECT_EQ(panel.Channel(tile).State(), CPlaybackChannel::kPlaying);
    }
    CPlaybackChannel& door = panel.Channel(0);
    const std::string& firstPath = door.RecordFiles().front().REC_FilePath;
    EXPECT_EQ(firstPath.rfind("rmtp://", 0) == 0, std::string(GetParam()) != "127.0.0.1") << firstPath;
    EXPECT_NE(firstPath.find(FilePath(kArchive[0])), std::string::npos) << firstPath;

    // Tile 0 (Door) selected: the calendar marks the day, the time bar its
    // hour red; with Gate selected the two minutes between its files green.
    EXPECT_TRUE(tree->Calendar()->IsRecordDay(kDay));
    EXPECT_FALSE(tree->Calendar()->IsRecordDay({2026, 3, 11}));
    const auto cellColour = [](QWidget& grid, auto at, int unit, int row) {
        // Right in the cell, clear of its label.
        const QImage image = grid.grab().toImage();
        for (int x = image.width() - 1; x >= 0; --x)
            if (at(x) == unit) return image.pixelColor(x - 3, row);
        return QColor();
    };
    auto& hours = panel.HourGrid();
    auto& minutes = panel.MinuteGrid();
    const auto hourColour = [&](int hour) {
        return cellColour(hours, [&](int x) { return hours.HourAt(x); }, hour,
                          client::CHourGrid::kRowHeight * 3 / 2);
    };
    const auto minuteColour = [&](int minute) {
        return cellColour(minutes, [&](int x) { return minutes.MinuteAt(x); }, minute,
                          client::CMinuteGrid::kRowHeight / 2);
    };
    EXPECT_EQ(panel.Marks().Hour(10), CTimeBarMarks::kRecorded);
    EXPECT_EQ(hourColour(10), QColor(255, 0, 0));
    EXPECT_EQ(hourColour(9), QColor(255, 255, 255));
    panel.Tiles().SelectChannel(2);
    ASSERT_EQ(data.playbackSelectedTile, 2);
    hours.SelectHour(10);  // as a click on the hour does
    panel.OnHourClicked(10);
    Pump(50);
    EXPECT_EQ(panel.Marks().Minute(10, 19), CTimeBarMarks::kRecorded);
    EXPECT_EQ(panel.Marks().Minute(10, 20), CTimeBarMarks::kSpan);
    EXPECT_EQ(minuteColour(19), QColor(255, 0, 0));
    EXPECT_EQ(minuteColour(20), QColor(0, 255, 0));
    EXPECT_EQ(minuteColour(21), QColor(0, 255, 0));
    EXPECT_EQ(minuteColour(22), QColor(255, 0, 0));

    // Every tile shows its first file's start.
    for (int tile = 0; tile < 4; ++tile)
        ASSERT_TRUE(WaitFor([&] { return Shown(panel.Channel(tile)) >= At(10, 0); }, 30000)) << "tile " << tile;

    // The screen as a person sees it: every tile shows its camera's
    // picture, not black.
    ASSERT_TRUE(WaitFor([&] { return panel.window()->windowHandle() && panel.window()->windowHandle()->isExposed(); },
                        20000));
    QImage screen;
    std::array<double, 4> spread{};
    const bool allShow = WaitFor(
        [&] {
            screen = testsupport::RealDisplay::GrabScreen();
            for (int tile = 0; tile < 4; ++tile) {
                const client::CellRectangle cell = panel.Tiles().TileRect(tile);
                const QPoint corner = panel.Tiles().mapToGlobal(QPoint(cell.left, cell.top));
                const QImage centre = screen.copy(corner.x() + cell.Width() / 4, corner.y() + cell.Height() / 4,
                                                  cell.Width() / 2, cell.Height() / 2);
                spread[static_cast<std::size_t>(tile)] = GreySpread(centre);
            }
            return *std::min_element(spread.begin(), spread.end()) > 20.0;
        },
        30000);
    screen.save(QString("playback_end_to_end_%1.png").arg(GetParam()));
    EXPECT_TRUE(allShow) << "grey spread of the tile centres " << spread[0] << " " << spread[1] << " " << spread[2]
                         << " " << spread[3];

    // A minute click on Door's tile plays that minute (in its second file).
    panel.Tiles().SelectChannel(0);
    panel.OnHourClicked(10);
    panel.OnMinuteClicked(37);
    std::int32_t landed = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            landed = Shown(door);
            return landed >= At(10, 37) && landed <= At(10, 37, 3);
        },
        30000))
        << "shows " << landed;
    EXPECT_EQ(door.FileIndex(), 1);

    // Jumps within the file: the first picture shown after each is of the
    // second asked for (within 1 s), none of the second it left.
    double worstJumpMs = 0;
    int worstError = 0;
    for (const int second : {40 * 60 + 5, 45 * 60 + 30, 41 * 60 + 10, 50 * 60 + 45, 38 * 60 + 20}) {
        Pump(700);
        const std::int32_t target = static_cast<std::int32_t>(At(10, 0) + second);
        const std::int32_t before = Shown(door);
        QElapsedTimer clock;
        clock.start();
        door.JumpToTime(target);
        std::int32_t first = before;
        ASSERT_TRUE(WaitFor(
            [&] {
                first = Shown(door);
                return first != before && first != 0;
            },
            30000));
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        EXPECT_LE(std::abs(first - target), 1) << "jump from " << before << " to " << target << ": first shown " << first;
        worstError = std::max(worstError, std::abs(first - target));
        worstJumpMs = std::max(worstJumpMs, ms);
    }
    std::printf("%s: jumps: worst error %d s, slowest %.0f ms to the first new picture\n", GetParam(), worstError,
                worstJumpMs);

    // 4X: about four seconds of record a second.
    panel.OnSpeedChosen(SpeedItem("4X"));
    Pump(1000);
    const std::int32_t fastFrom = Shown(door);
    QElapsedTimer fastClock;
    fastClock.start();
    Pump(5000);
    const std::int32_t fastTo = Shown(door);
    const double rate = (fastTo - fastFrom) / (static_cast<double>(fastClock.elapsed()) / 1000.0);
    std::printf("%s: 4X: %.2f s of record a second (%d s in %lld ms)\n", GetParam(), rate, fastTo - fastFrom,
                static_cast<long long>(fastClock.elapsed()));
    EXPECT_GE(rate, 2.5);
    EXPECT_LE(rate, 5.5);

    // -1X from just inside the second file runs back into the first.
    panel.OnSpeedChosen(SpeedItem("1X"));
    door.JumpToTime(static_cast<std::int32_t>(At(10, 30, 4)));
    ASSERT_TRUE(WaitFor([&] { return Shown(door) >= At(10, 30, 3) && Shown(door) <= At(10, 30, 6); }, 30000));
    panel.OnSpeedChosen(SpeedItem("-1X"));
    std::int32_t back = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            back = Shown(door);
            return door.FileIndex() == 0 && back != 0 && back < At(10, 30) && back >= At(10, 29, 30);
        },
        30000))
        << "shows " << back << ", file " << door.FileIndex();
    panel.OnSpeedChosen(SpeedItem("1X"));

    // Sync: the four tiles at 10:10:00, +1 s, +0 s and +5 s; on a tick the
    // tile 1 s ahead is left alone, the one 5 s ahead comes back.
    const std::int32_t offsets[] = {0, 1, 0, 5};
    for (int tile = 0; tile < 4; ++tile) panel.Channel(tile).JumpToTime(static_cast<std::int32_t>(At(10, 10) + offsets[tile]));
    panel.OnCommand(CPlaybackDlg::kSync);
    ASSERT_TRUE(panel.Synchronised());
    std::array<std::int32_t, 4> times{};
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int tile = 0; tile < 4; ++tile) times[static_cast<std::size_t>(tile)] = Shown(panel.Channel(tile));
            return times[1] - times[0] == 1 && times[2] == times[0] && times[3] - times[0] >= 3 && times[0] >= At(10, 10);
        },
        30000))
        << times[0] << " " << times[1] << " " << times[2] << " " << times[3];
    panel.OnTimer(CPlaybackDlg::kSyncTimer);
    const std::array<std::int32_t, 4> atTick = times;
    std::int32_t lowestOfTile1 = atTick[1];
    ASSERT_TRUE(WaitFor(
        [&] {
            lowestOfTile1 = std::min(lowestOfTile1, Shown(panel.Channel(1)));
            const std::int32_t third = Shown(panel.Channel(3));
            return third != 0 && third <= atTick[0] + 1;
        },
        30000))
        << "tile 3 came back to " << atTick[0];
    for (int i = 0; i < 20; ++i) {
        Pump(50);
        lowestOfTile1 = std::min(lowestOfTile1, Shown(panel.Channel(1)));
    }
    EXPECT_GE(lowestOfTile1, atTick[1]) << "tile 1 (1 s ahead) was left alone";
    for (int tile = 0; tile < 4; ++tile) EXPECT_EQ(panel.Channel(tile).State(), CPlaybackChannel::kPlaying);

    // The earliest tile at 10:20:30: Gate has nothing until 10:22:00, more
    // than a minute on, so its tiles stop.
    for (int tile = 0; tile < 4; ++tile)
        panel.Channel(tile).JumpToTime(static_cast<std::int32_t>(tile < 2 ? At(10, 20, 30 + tile) : At(10, 23)));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int tile = 0; tile < 4; ++tile) times[static_cast<std::size_t>(tile)] = Shown(panel.Channel(tile));
            return times[0] >= At(10, 20, 30) && times[0] < At(10, 21) && times[2] >= At(10, 23) &&
                   times[3] >= At(10, 23);
        },
        30000));
    panel.OnTimer(CPlaybackDlg::kSyncTimer);
    EXPECT_EQ(panel.Channel(0).State(), CPlaybackChannel::kPlaying);
    EXPECT_EQ(panel.Channel(1).State(), CPlaybackChannel::kPlaying);
    EXPECT_EQ(panel.Channel(2).State(), CPlaybackChannel::kStopped);
    EXPECT_EQ(panel.Channel(3).State(), CPlaybackChannel::kStopped);
    panel.OnCommand(CPlaybackDlg::kSync);
    ASSERT_FALSE(panel.Synchronised());

    // A snapshot of tile 0 against ffmpeg's decoding of the seconds around it.
    panel.Tiles().SelectChannel(0);
    const std::int32_t snapTime = Shown(door);
    ASSERT_NE(snapTime, 0);
    panel.OnCommand(CPlaybackDlg::kSnapshot);
    QString shot;
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList found = QDir(QString::fromStdString(settings.snapshotFolder)).entryList({"*.jpg"});
            if (found.isEmpty()) return false;
            shot = QString::fromStdString(settings.snapshotFolder) + "/" + found.front();
            // The picture is being written: wait for its end marker.
            QFile file(shot);
            if (!file.open(QIODevice::ReadOnly)) return false;
            const QByteArray bytes = file.readAll();
            return bytes.endsWith("\xFF\xD9") && !QImage::fromData(bytes).isNull();
        },
        30000));
    const QImage snapshot = QImage(shot).convertToFormat(QImage::Format_RGB32);
    const auto pictures = DecodeSeconds(FilePath(kArchive[0]), static_cast<std::uint32_t>(snapTime - 1),
                                        static_cast<std::uint32_t>(snapTime + 2), home_->Path());
    ASSERT_FALSE(pictures.empty());
    double best = 0;
    for (const QImage& picture : pictures)
        best = std::max(best, clienttest::Psnr(snapshot, picture.scaled(snapshot.size())));
    std::printf("%s: snapshot %dx%d against %zu decoded pictures of seconds %d..%d: best PSNR %.2f dB\n", GetParam(),
                snapshot.width(), snapshot.height(), pictures.size(), snapTime - 1, snapTime + 2, best);
    EXPECT_GE(best, 25.0);

    // The live camera in the source tree; its record of today, being
    // written by the server now, plays on tile 3: its picture on the screen,
    // its time running on.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    tree->Calendar()->SetCurrentDate({today.tm_year + 1900, today.tm_mon + 1, today.tm_mday}, true);
    emit tree->Calendar()->dateChanged();
    ASSERT_EQ(items.count("Live"), 1u);
    tree->AssignCameraToTile(3, items["Live"], 0);
    CPlaybackChannel& live = panel.Channel(3);
    ASSERT_GE(live.RecordFiles().size(), 1u);
    EXPECT_EQ(live.State(), CPlaybackChannel::kPlaying);
    std::int32_t liveFrom = 0;
    ASSERT_TRUE(WaitFor([&] { return (liveFrom = Shown(live)) != 0; }, 30000));
    EXPECT_LE(liveFrom, std::time(nullptr));
    EXPECT_GE(liveFrom, now - 600) << "a record of the last minutes";
    std::int32_t liveTo = liveFrom;
    EXPECT_TRUE(WaitFor([&] { return (liveTo = Shown(live)) >= liveFrom + 2; }, 30000))
        << "from " << liveFrom << " to " << liveTo;
    double liveSpread = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            screen = testsupport::RealDisplay::GrabScreen();
            const client::CellRectangle cell = panel.Tiles().TileRect(3);
            const QPoint corner = panel.Tiles().mapToGlobal(QPoint(cell.left, cell.top));
            liveSpread = GreySpread(screen.copy(corner.x() + cell.Width() / 4, corner.y() + cell.Height() / 4,
                                                cell.Width() / 2, cell.Height() / 2));
            return liveSpread > 20.0;
        },
        30000))
        << "grey spread of the live record's tile " << liveSpread;
    screen.save(QString("playback_end_to_end_live_%1.png").arg(GetParam()));
    std::printf("%s: the live camera's record of today plays from %d to %d; grey spread %.1f\n", GetParam(), liveFrom,
                liveTo, liveSpread);
    // With its tile selected the calendar marks today, the time bar the
    // hour being recorded.
    panel.Tiles().SelectChannel(3);
    const std::time_t shownAt = liveTo;
    std::tm shownTm{};
    localtime_r(&shownAt, &shownTm);
    EXPECT_TRUE(tree->Calendar()->IsRecordDay({today.tm_year + 1900, today.tm_mon + 1, today.tm_mday}));
    EXPECT_FALSE(tree->Calendar()->IsRecordDay(kDay)) << "the live camera has nothing of the archive's day";
    EXPECT_EQ(panel.Marks().Hour(shownTm.tm_hour), CTimeBarMarks::kRecorded) << "hour " << shownTm.tm_hour;

    // Exit: every tile stops, the live windows marked on entry play again
    // (the one stopped before stays stopped), PlayBack goes.
    fs::create_directories(settings.snapshotFolder + "/PlayBack/ch1");
    std::ofstream(settings.snapshotFolder + "/PlayBack/ch1/x.dat") << "x";
    panel.OnCommand(CPlaybackDlg::kExit);
    for (int tile = 0; tile < 4; ++tile) EXPECT_EQ(panel.Channel(tile).State(), CPlaybackChannel::kStopped);
    EXPECT_EQ(side.returnedToLive, 1);
    EXPECT_TRUE(side.frame->LivePanel().isVisible());
    for (int window = 0; window < 3; ++window) {
        if (window == gateWindow) continue;
        EXPECT_EQ(liveWindow(window).playState, 1) << "live window " << window;
        EXPECT_EQ(liveWindow(window).resumeMark, 0) << "live window " << window;
        EXPECT_TRUE(WaitFor([&] { return streams(window); }, 30000)) << "live window " << window << " streams again";
    }
    EXPECT_EQ(liveWindow(gateWindow).playState, 0);
    EXPECT_EQ(liveWindow(gateWindow).Controls().player->IsPlaying(), 0);
    // On the screen: the camera pictures back in the restarted windows, none
    // in the window left stopped.
    client::CVIDRELCtrlDlg& area = side.frame->LivePanel().VideoArea();
    std::array<double, 3> liveSpreads{};
    const bool picturesBack = WaitFor(
        [&] {
            screen = testsupport::RealDisplay::GrabScreen();
            bool allBack = true;
            for (int window = 0; window < 3; ++window) {
                const client::CellRectangle cell = area.CellRect(window);
                const QPoint corner = area.mapToGlobal(QPoint(cell.left, cell.top));
                const double cellSpread = GreySpread(screen.copy(corner.x() + cell.Width() / 4,
                                                             corner.y() + cell.Height() / 4, cell.Width() / 2,
                                                             cell.Height() / 2));
                liveSpreads[static_cast<std::size_t>(window)] = cellSpread;
                allBack = allBack && (window == gateWindow ? cellSpread < 5.0 : cellSpread > 20.0);
            }
            return allBack;
        },
        30000);
    screen.save(QString("playback_end_to_end_back_to_live_%1.png").arg(GetParam()));
    EXPECT_TRUE(picturesBack) << "grey spread of the live windows " << liveSpreads[0] << " " << liveSpreads[1] << " "
                              << liveSpreads[2] << " (Gate's: window " << gateWindow << ")";
    EXPECT_FALSE(fs::exists(settings.snapshotFolder + "/PlayBack"));
    EXPECT_TRUE(fs::exists(shot.toStdString())) << "the snapshot stays";
    EXPECT_FALSE(panel.isVisible());
}

// The backup dialog of the panel over 10:29:50-10:30:10 of Door, across
// its two files: to .av the server files' pieces of the range, to AVI a
// file ffprobe and ffmpeg read without a word.
TEST_P(PlaybackEndToEndTest, BackupThroughThePanelsDialogAcrossTwoFiles) {
    const std::string clientFolder = home_->File("client") + "/";
    fs::create_directories(clientFolder);
    ClientSide side(clientFolder, GetParam(), port_);
    ASSERT_NO_FATAL_FAILURE(side.Start());
    CPlaybackDlg& panel = *side.panel;
    side.tree->AssignCameraToTile(0, side.items["Door"], 0);
    std::string chosen;
    std::vector<std::string> told;
    platform::SetChooserHook([&](const platform::ChooserRequest&) { return chosen; });
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
        told.push_back(r.text);
        return platform::kIdOk;
    });
    panel.OnCommand(CPlaybackDlg::kBackup);
    client::CRecordBackUpDlg* dialog = panel.BackupDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    const std::int32_t from = static_cast<std::int32_t>(At(10, 29, 50)), to = static_cast<std::int32_t>(At(10, 30, 10));
    dialog->SetRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
    int ended = -1;
    QObject::connect(dialog, &client::CRecordBackUpDlg::backupEnded, [&](int result) { ended = result; });
    const auto backUp = [&](int type, const std::string& name) {
        dialog->SetOutputType(type);
        chosen = clientFolder + name;
        ended = -1;
        dialog->BackupButton()->click();
        EXPECT_TRUE(dialog->Busy());
        return WaitFor([&] { return ended >= 0; }, 30000) &&
               ended == static_cast<int>(client::CRecordDownloadClient::Result::Done);
    };

    ASSERT_TRUE(backUp(0, "door")) << "result " << ended << (told.empty() ? "" : ", told " + told[0]);
    // What the server sends of its files: the configuration record once,
    // then every piece from the range's start to the first one after its end.
    std::vector<std::uint8_t> expected;
    bool configSent = false;
    for (const ArchiveFile& file : {kArchive[0], kArchive[1]}) {
        for (const auto& piece : clienttest::RecordsOf(FilePath(file))) {
            const auto header = common::StreamFrameHeader::Decode(piece.data());
            const bool config = header.IsVideo() && common::IsConfigRecord(piece.data() + 16, piece.size() - 16);
            if (config && configSent) continue;
            if ((config && !configSent) || static_cast<std::int32_t>(header.time) >= from)
                expected.insert(expected.end(), piece.begin(), piece.end());
            configSent = configSent || config;
            if (static_cast<std::int32_t>(header.time) > to) break;
        }
    }
    const std::string saved = servertest::ReadFile(clientFolder + "door.av");
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == std::string(expected.begin(), expected.end())) << "the server files' pieces of the range";
    EXPECT_EQ(dialog->Progress(), 100);
    EXPECT_EQ(dialog->BackupButton()->text(), "Start Backup");

    ASSERT_TRUE(backUp(1, "door")) << "result " << ended;
    const std::string avi = clientFolder + "door.avi";
    const std::string streams = media_test::RunCommand(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,codec_tag_string,width,height,nb_read_frames,sample_rate "
        "-of default=nw=1 '" + avi + "'").output;
    std::printf("%s: backup AVI:\n%s", GetParam(), streams.c_str());
    EXPECT_NE(streams.find("codec_name=mpeg4"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_tag_string=DX50"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=320\nheight=240"), std::string::npos) << streams;
    // 21 seconds of ten pictures from a key picture on; the first picture
    // after the range came only in part and is not written.
    EXPECT_NE(streams.find("nb_read_frames=210"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=8000"), std::string::npos) << streams;
    // 8000 samples a second of pictures.
    std::istringstream sizes(media_test::RunCommand("ffprobe -v error -select_streams a -show_entries "
                                                    "packet=size -of csv=p=0 '" + avi + "'").output);
    long samples = 0;
    for (long size = 0; sizes >> size;) samples += size / 2;
    std::printf("%s: backup AVI audio: %ld samples\n", GetParam(), samples);
    EXPECT_NEAR(static_cast<double>(samples), 21 * 8000, 8000);
    const std::string first = media_test::RunCommand("ffprobe -v error -select_streams v -read_intervals %+#1 "
                                                     "-show_entries packet=flags -of csv=p=0 '" + avi + "'").output;
    EXPECT_EQ(first.substr(0, 1), "K") << first;
    EXPECT_EQ(media_test::RunCommand("ffmpeg -v error -i '" + avi + "' -f null -").output, "");
    EXPECT_TRUE(told.empty()) << told.front();
    // The panel with the dialog over it, as a person sees them.
    dialog->raise();
    Pump(500);
    testsupport::RealDisplay::GrabScreen().save(QString("playback_end_to_end_backup_%1.png").arg(GetParam()));
    platform::SetChooserHook({});
    platform::SetMessageBoxHook({});
}

INSTANTIATE_TEST_SUITE_P(Servers, PlaybackEndToEndTest, ::testing::Values("127.0.0.1", "127.0.0.2"));

}  // namespace

// The X platform's session bus connection keeps a buffer it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    return testsupport::RunTestsOnDisplay(xserver, argc, argv, 1280, 800);
}
