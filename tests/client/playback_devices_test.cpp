// The playback panel's capture-card and DVR tiles with the real controls, as
// the program makes them (offscreen): a card tile against the card server
// program plays the day, jumps, takes a snapshot and marks its recorded
// minutes; DVR tiles (kinds 4 and 6) against a simulated DVR play the DVR's
// own files by time or, with the server flag, the server's list, jump by
// time and by position, and mark the day the DVR was searched for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/ClientSettings.h"
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#include "client/playback/MonthCalCtrlEx.h"
#include "client/playback/PlaybackDlg.h"
#include "client/playback/ServerListPBDlg.h"
#include "outside/dvr/DvrBackend.h"
#include "sim/SimCardServer.h"
#include "sim/SimDvr.h"
#include "sim/SimDvrWindows.h"
#include "tests/client/LiveViewFakes.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/server/ServerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using client::CPlaybackChannel;
using client::CPlaybackDlg;
using player_test::WaitFor;

constexpr client::CalendarDate kDay{2026, 3, 10};

std::int32_t At(int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = kDay.year - 1900, tm.tm_mon = kDay.month - 1, tm.tm_mday = kDay.day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return static_cast<std::int32_t>(std::mktime(&tm));
}

// Share of pixels that are not black (any colour above 32).
double LitShare(const QImage& image) {
    if (image.isNull()) return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::int64_t lit = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            lit += qRed(line[x]) > 32 || qGreen(line[x]) > 32 || qBlue(line[x]) > 32;
    }
    return static_cast<double>(lit) / (rgb.width() * rgb.height());
}

QImage ImageOf(const platform::SurfacePicture& picture) {
    if (picture.Empty()) return {};
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                  picture.width * 4, QImage::Format_RGB32)
        .copy();
}

// The panel as the program makes it: the program's controls and source
// tree, no server logged in, the calendar on the test's day.
class PlaybackDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        settings_ = std::make_unique<client::CClientSettings>(home_.File("") + "/");
        settings_->snapshotFolder = home_.File("shots");
        data_ = std::make_unique<client::CServerData>(home_.File("") + "/");
        app_.login.serverAddress = "127.0.0.1";
        app_.login.commandPort = 10001;
        client::PlaybackPanelContext context;
        context.app = &app_;
        context.settings = settings_.get();
        context.data = data_.get();
        context.screenWidth = 1280;
        context.screenHeight = 800;
        context.timers = &timers_;
        context.tell = [this](const std::string& text) { told_.push_back(text); };
        client::UseProgramControls(context, VIDREL_LIBRARY);
        panel_ = std::make_unique<CPlaybackDlg>(context);
        ASSERT_TRUE(panel_->OnInitDialog()) << (told_.empty() ? "" : told_[0]);
        panel_->resize(1280, 800);
        panel_->Enter();
        panel_->LayoutTiles(false, false);
        auto* tree = static_cast<client::CServerListPBDlg*>(panel_->SourceList()->Widget());
        tree->Calendar()->SetCurrentDate(kDay, true);
        emit tree->Calendar()->dateChanged();
        ASSERT_EQ(tree->ChosenDay(), kDay);
    }
    void TearDown() override {
        if (panel_)
            for (int tile = 0; tile < 4; ++tile) panel_->Channel(tile).Stop();
        panel_.reset();
        EXPECT_TRUE(told_.empty()) << told_.front();
    }
    // A camera on tile 0 as the source tree sets it up and searches it.
    CPlaybackChannel& Assign(int kind, int recordedByServer, const std::string& address, int port, int channel) {
        client::ClientCameraRecord camera;
        camera.position = 2;
        camera.name = "Yard";
        camera.address = address;
        camera.cameraPort = port;
        camera.dvrChannel = channel;
        camera.user = "admin";
        camera.password = "admin";
        camera.sourceKind = kind;
        camera.recordSearchOnServer = recordedByServer;
        CPlaybackChannel& tile = panel_->Channel(0);
        tile.SetCamera(camera);
        tile.SetDeviceType(kind);
        tile.SetChannelNumber(channel);
        tile.SetRecordedByServer(recordedByServer);
        tile.SetAccount(camera.user, camera.password);
        tile.SetSource(address + ":" + std::to_string(port));
        return tile;
    }

    media_test::ScratchFolder home_{"playback_devices"};
    client::LiveEnvironment environment_;
    client::CTessariumApp app_{&environment_};
    std::unique_ptr<client::CClientSettings> settings_;
    std::unique_ptr<client::CServerData> data_;
    live_test::FakeTimers timers_;
    std::vector<std::string> told_;
    std::unique_ptr<CPlaybackDlg> panel_;
};

TEST_F(PlaybackDevices, CardTilePlaysTheDayJumpsSnapsAndMarksTheRecordedMinutes) {
    QProcess server;
    server.start(SIM_CARD_SERVER, {"--port", "0"});  // recorded minutes 08:00-08:09 of every day
    while (!server.canReadLine() && server.waitForReadyRead(30000)) {
    }
    const QString line = QString::fromUtf8(server.readLine()).trimmed();  // "card 127.0.0.1:PORT"
    ASSERT_TRUE(line.startsWith("card ")) << "sim_card_server came up: " << line.toStdString();
    const int port = line.section(':', -1).toInt();
    ASSERT_GT(port, 0);

    CPlaybackChannel& tile = Assign(3, 0, "127.0.0.1", port, 1);
    auto* card = dynamic_cast<client::CCardWindow*>(tile.Controls().card.get());
    ASSERT_NE(card, nullptr) << "the program's card window";
    panel_->FillTimeBar(kDay);
    tile.OpenFirstFile();
    EXPECT_EQ(tile.State(), CPlaybackChannel::kPlaying);
    // It runs once the panel's connection to the card has logged in.
    ASSERT_TRUE(WaitFor([&] { return card->Window().IsRunning(); }, 30000));
    EXPECT_TRUE(card->Window().isVisible());
    EXPECT_EQ(card->Window().GetSource(), "http://127.0.0.1:" + std::to_string(port) + "/pldata1 " +
                                              std::to_string(At(0, 0)) + " " + std::to_string(At(23, 59, 59)) +
                                              ".v");
    const auto played = [&] { return card->GetFileStartTime() + card->GetCurPlaybackTime(); };

    // The day's list came with the start: the time bar marks 08:00-08:09.
    ASSERT_TRUE(WaitFor([&] { return tile.CardListDay() == kDay; }, 30000));
    EXPECT_EQ(tile.CardRecordText().size(), 24u * 120u);
    EXPECT_EQ(panel_->Marks().HourDigits(), "000000001000000000000000");
    for (int minute = 0; minute < 60; ++minute)
        EXPECT_EQ(panel_->Marks().Minute(8, minute), minute <= 9 ? 1 : 0) << "08:" << minute;

    // Pictures of the recorded minutes: the played time advances past 08:00
    // and the window shows a picture.
    ASSERT_TRUE(WaitFor([&] { return played() >= At(8, 1); }, 30000)) << played() - At(0, 0);
    QImage shown;
    ASSERT_TRUE(WaitFor([&] { return LitShare(shown = card->Window().grab().toImage()) > 0.5; }, 30000));
    EXPECT_EQ(shown.size(), card->Window().size());

    // Back to 08:00 from later in the day: the card plays that minute. The
    // card ignores a seek while it fetches a minute, as a person's click
    // then does nothing: the jump is made again until it lands.
    ASSERT_TRUE(WaitFor([&] { return played() >= At(8, 3); }, 30000)) << played() - At(0, 0);
    int jumps = 0;
    ASSERT_TRUE(WaitFor([&] {
        ++jumps;
        tile.JumpToTime(At(8, 0, 20));
        return WaitFor([&] { return played() < At(8, 1); }, 500);
    }, 30000)) << played() - At(0, 0);
    std::printf("card jump landed after %d tries\n", jumps);

    // A refresh restarts the tile where it plays, not at the day's first
    // recorded minute.
    ASSERT_TRUE(WaitFor([&] { return played() >= At(8, 2); }, 30000)) << played() - At(0, 0);
    const std::int32_t at = played();
    tile.Restart();
    EXPECT_EQ(card->Window().GetSource(), "http://127.0.0.1:" + std::to_string(port) + "/pldata1 " +
                                              std::to_string(at) + " " + std::to_string(At(23, 59, 59)) + ".v");
    std::int32_t lowest = INT32_MAX;
    ASSERT_TRUE(WaitFor([&] {
        if (card->Window().IsRunning() && played() > At(0, 0)) lowest = std::min(lowest, played());
        return played() > at;
    }, 30000)) << played() - At(0, 0);
    EXPECT_GE(lowest, at) << lowest - At(0, 0);
    EXPECT_GE(played(), At(8, 0));
    EXPECT_EQ(tile.State(), CPlaybackChannel::kPlaying);

    // A snapshot of the picture shown, named after the camera.
    const int result = tile.SnapShot();
    EXPECT_GE(result, 0);
    std::string snapshot;
    for (const auto& entry : fs::directory_iterator(settings_->snapshotFolder))
        if (entry.path().filename().string().rfind("CH-02-Yard-", 0) == 0) snapshot = entry.path().string();
    ASSERT_FALSE(snapshot.empty());
    const std::string probe = media_test::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height "
                                                     "-of csv=p=0 '" + snapshot + "'").output;
    std::printf("card snapshot %s: %s", snapshot.c_str(), probe.c_str());
    EXPECT_EQ(probe, "mjpeg,352,288\n");
    EXPECT_GT(LitShare(QImage(QString::fromStdString(snapshot))), 0.5) << "a picture, not a black frame";

    tile.Stop();
    EXPECT_FALSE(card->Window().IsRunning());
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(30000));
}

// The panel's and the live view's shared connection to a card is a card
// window started through the device window's Play: a connection source logs
// in with the account ("cdata" live, "pdata" playback).
TEST(CardConnection, AConnectionSourceStartsAndLogsIn) {
    sim::CSimCardServer server;
    ASSERT_TRUE(server.Start());
    QWidget parent;
    for (const char* word : {"cdata0.v", "pdata0 0.v"}) {
        SCOPED_TRACE(word);
        auto window = client::CCardWindow::Create(&parent, platform::kNoWindow, 1, QRect());
        ASSERT_NE(window, nullptr);
        window->SetSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/" + word);
        window->SetAccountsPassword("admin", "admin");
        ASSERT_EQ(window->Play(), 1);
        EXPECT_TRUE(WaitFor([&] { return window->Window().IsLogin() == 1; }, 30000));
        window->Stop();
    }
    server.Stop();
}

// The simulated DVR holds four two-second files a day (00:00, 06:00, 12:00,
// 18:00) on every channel. Kinds 4 and 6 (DVR types 0 and 2) alike.
class PlaybackDvr : public PlaybackDevices, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        outside::dvr::ClearRegistry();
        sim::InstallDvrWindowPresenter();
        dvr_ = std::make_shared<sim::CSimDvr>();
        outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr_);
        PlaybackDevices::SetUp();
    }
    void TearDown() override {
        PlaybackDevices::TearDown();
        outside::dvr::ClearRegistry();
    }
    // Waits for pictures newer than those presented so far; the latest one
    // must not be black.
    void ExpectNewPictures(dravon::CDravonCtrl& window) {
        const std::uint64_t before = window.Surface().Presented();
        ASSERT_TRUE(WaitFor([&] { return window.Surface().Presented() >= before + 3; }, 30000));
        EXPECT_GT(LitShare(ImageOf(window.Surface().Copy())), 0.5);
    }
    std::shared_ptr<sim::CSimDvr> dvr_;
};

TEST_P(PlaybackDvr, DvrFilesByTimeJumpByTimeAndPositionAndTheDaySearchMarksTheBar) {
    CPlaybackChannel& tile = Assign(GetParam(), 0, "192.168.1.20", 9000, 1);
    auto* dvr = dynamic_cast<client::CDvrWindow*>(tile.Controls().dvr.get());
    ASSERT_NE(dvr, nullptr) << "the program's DVR window";
    dravon::CDravonCtrl& window = dvr->Window();

    panel_->FillTimeBar(kDay);
    ASSERT_EQ(tile.RecordFiles().size(), 4u);
    // The files (1) and the span between the first and the last (2).
    EXPECT_EQ(panel_->Marks().HourDigits(), "122222122222122222100000");
    EXPECT_EQ(panel_->Marks().Minute(12, 0), 1);
    EXPECT_EQ(panel_->Marks().Minute(12, 1), 2);
    EXPECT_EQ(panel_->Marks().Minute(18, 1), 0);

    tile.OpenFirstFile();
    EXPECT_EQ(window.GetSource(), "http://192.168.1.20:9000/ldata1 " + std::to_string(At(0, 0)) + " " +
                                      std::to_string(At(23, 59, 59)) + ".v");
    EXPECT_EQ(window.GetDeviceType(), GetParam() - 4);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(WaitFor([&] { return tile.DvrFileStart() == At(0, 0); }, 30000)) << tile.DvrFileStart() - At(0, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectNewPictures(window));

    // A time of another file: that file is fetched and plays.
    tile.JumpToTime(At(12, 0, 1));
    ASSERT_TRUE(WaitFor([&] { return tile.DvrFileStart() == At(12, 0); }, 30000)) << tile.DvrFileStart() - At(0, 0);
    EXPECT_EQ(tile.DvrFileEnd(), At(12, 0, 2));
    ASSERT_NO_FATAL_FAILURE(ExpectNewPictures(window));
    EXPECT_TRUE(fs::exists(settings_->snapshotFolder + "/PlayBack/192.168.1.20-9000/ch01_20260310_1200.264"));

    // Half way into the file: the window reports the position it went to.
    ASSERT_TRUE(WaitFor([&] { return tile.DvrLength() == 1000 && tile.DvrPosition() == 1000; }, 30000))
        << tile.DvrLength() << " " << tile.DvrPosition();
    tile.JumpToPosition(500);
    ASSERT_TRUE(WaitFor([&] { return tile.DvrPosition() >= 450 && tile.DvrPosition() < 1000; }, 30000))
        << tile.DvrPosition();
}

TEST_P(PlaybackDvr, ServerFlagPlaysTheServersListAndJumpsToItsNextFile) {
    // The server's list (a server on this PC gives plain paths): the DVR's
    // 06:00 and 12:00 files as the server keeps them.
    std::vector<common::RecordFileEntry> list;
    for (const int hour : {6, 12}) {
        char name[64];
        std::snprintf(name, sizeof name, "/mnt/rec/ch01_20260310_%02d00.nvr", hour);
        const auto content = dvr_->RecordFile(name);
        ASSERT_NE(content, nullptr);
        common::RecordFileEntry entry;
        entry.REC_FilePath = home_.File("server-" + std::to_string(hour) + ".264");
        std::ofstream(entry.REC_FilePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(content->data()), static_cast<std::streamsize>(content->size()));
        entry.REC_StartTime = At(hour, 0);
        entry.REC_EndTime = At(hour, 0, 2);
        list.push_back(entry);
    }
    CPlaybackChannel& tile = Assign(GetParam(), 1, "192.168.1.20", 9000, 1);
    tile.RecordFiles() = list;
    auto* dvr = dynamic_cast<client::CDvrWindow*>(tile.Controls().dvr.get());
    ASSERT_NE(dvr, nullptr);
    dravon::CDravonCtrl& window = dvr->Window();
    panel_->FillTimeBar(kDay);
    EXPECT_EQ(panel_->Marks().HourDigits(), "000000122222100000000000");

    tile.OpenFirstFile();
    EXPECT_EQ(window.GetSource(), list[0].REC_FilePath);
    EXPECT_EQ(window.GetDeviceType(), GetParam() - 4);
    EXPECT_EQ(tile.DvrFileStart(), At(6, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectNewPictures(window));

    tile.JumpToTime(At(12, 0, 1));
    EXPECT_EQ(tile.FileIndex(), 1);
    EXPECT_EQ(window.GetSource(), list[1].REC_FilePath);
    EXPECT_EQ(tile.DvrFileStart(), At(12, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectNewPictures(window));

    ASSERT_TRUE(WaitFor([&] { return tile.DvrLength() > 0 && tile.DvrPosition() == 1000; }, 30000))
        << tile.DvrLength() << " " << tile.DvrPosition();
    tile.JumpToPosition(500);
    ASSERT_TRUE(WaitFor([&] { return tile.DvrPosition() >= 450 && tile.DvrPosition() < 1000; }, 30000))
        << tile.DvrPosition();

    // A time no file of the list holds (nor one starting within a minute) stops the tile.
    tile.JumpToTime(At(15, 0));
    EXPECT_EQ(tile.State(), CPlaybackChannel::kStopped);
    EXPECT_FALSE(window.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlaybackDvr, ::testing::Values(4, 6));

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
