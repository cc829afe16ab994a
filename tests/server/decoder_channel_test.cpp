// Recording channels of camera kind 1 through the IP-camera decoder, against
// the simulated camera's Motion JPEG stream: the .avs files hold JPEG units
// that decode, their rows hold their times, a bad account leaves the camera
// unconnected and retried, and rotation completes each file's row.

#include "player/host/Vidrelcontrolctrl1.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/RecordFileTimes.h"
#include "server/app/DecoderStreamControl.h"
#include "server/channel/CameraChannel.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "server/ui/settings/StarDotAvSettingDlg.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimStarDot.h"
#include "tests/outside/AvsWalk.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace server;
namespace fs = std::filesystem;

namespace {

class DecoderChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        fs::create_directories(dir.File("rec"));
        ASSERT_TRUE(store.Records().AddRecordPath(dir.File("rec")));
        store.LoadSystemValues();
        store.LoadRecordPaths();
        context.store = &store;
        context.manualTicks = true;
        context.recordFileBytes = 8 << 20;
        context.recordingSwitch = [] { return true; };
        context.eventLog = [this](const std::string&, std::int32_t, const std::string& text) { events.push_back(text); };
        context.controlFactory = [](StreamControlKind kind, platform::WindowId parent, int) -> std::unique_ptr<IStreamControl> {
            if (kind != StreamControlKind::Decoder) return nullptr;
            auto control = CDecoderStreamControl::Make(parent, VIDREL_LIBRARY);
            // A short pause before each new attempt keeps the test short.
            if (control) static_cast<CDecoderStreamControl&>(*control).Decoder().Window().Control().SetReconnectionDuration(300);
            return control;
        };
        for (std::size_t i = 0; i < 2; ++i) channels.push_back(std::make_unique<CCameraChannel>(context, static_cast<std::int32_t>(i)));

        camera.SetAccount("admin", "secret");
        camera.SetFrameRate(10);
        sim::ForgeOptions options;
        options.resolutionIndex = 0;  // 352 x 288
        camera.SetMjpegStream(sim::CSimCameraHttp::ForgeMjpeg(options, 10));
        ASSERT_TRUE(camera.Start());
    }

    void TearDown() override {
        channels.clear();
        camera.Stop();
    }

    // A kind-1 camera recording always, bound to channel 0 and connected.
    CCameraChannel& Bind(const std::string& password) {
        EXPECT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                               "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType, "
                               "CameraRecordType, CameraFrameRate, CameraDurationClock) "
                               "VALUES (1, 0, 0, '127.0.0.1', ?, '00:0E:53:00:00:01', 'mjpeg', 'admin', ?, 1, 1, 10, 60)",
                               {std::int64_t{camera.Port()}, password}));
        store.LoadCameras();
        sink.BindAllChannels();
        return *channels[0];
    }

    // Handles control messages and ticks the channel (once a second, as its
    // record thread does, unless told otherwise) until `done` holds or the
    // time runs out.
    bool RunUntil(CCameraChannel& channel, const std::function<bool()>& done, int timeoutMs,
                  std::chrono::milliseconds tick = std::chrono::seconds(1)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto nextTick = std::chrono::steady_clock::now() + tick;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sink.Pump();
            if (std::chrono::steady_clock::now() >= nextTick) {
                channel.Tick();
                nextTick += tick;
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    struct Row {
        std::string path;
        std::int64_t start = 0, end = 0, size = 0;
        bool completed = false;
    };
    std::vector<Row> Rows() {
        // Epoch seconds of the stored times; -1 for a row not completed.
        const std::string out = servertest::Sqlite3(
            dir.File(CDatabaseSchema::kFileName),
            "SELECT REC_FilePath, CAST(round((julianday(REC_StartTime) - 2440587.5) * 86400) AS INTEGER), "
            "IFNULL(CAST(round((julianday(REC_EndTime) - 2440587.5) * 86400) AS INTEGER), -1), IFNULL(REC_Size, 0) "
            "FROM REC_RecordInfor ORDER BY ID");
        std::vector<Row> rows;
        std::size_t at = 0;
        while (at < out.size()) {
            const auto endOfLine = out.find('\n', at);
            const std::string line = out.substr(at, endOfLine - at);
            at = endOfLine + 1;
            Row row;
            std::vector<std::string> parts;
            std::size_t from = 0;
            for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) parts.push_back(line.substr(from, bar - from));
            parts.push_back(line.substr(from));
            if (parts.size() != 4) continue;
            row.path = parts[0];
            row.start = std::atoll(parts[1].c_str());
            row.completed = parts[2] != "-1";
            row.end = row.completed ? std::atoll(parts[2].c_str()) : 0;
            row.size = std::atoll(parts[3].c_str());
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> RecordFilesOnDisk() {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.File("rec")))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The file walks, its pictures decode, and its row holds its times and size.
    void ExpectRecorded(const Row& row, int minimumPictures) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(row.path.ends_with(".avs"));
        EXPECT_TRUE(row.completed);
        const avstest::AvsWalk walk = avstest::WalkAvs(row.path);
        ASSERT_TRUE(walk.ok) << walk.error;
        std::vector<std::uint32_t> times;
        for (const auto& unit : walk.units) if (unit.kind == 0) times.push_back(unit.time);
        ASSERT_GE(static_cast<int>(times.size()), minimumPictures);
        EXPECT_EQ(avstest::FfprobeJpegFrames(walk, dir.File("units.mjpeg")), static_cast<int>(times.size()));
        EXPECT_EQ(row.start, times.front());
        EXPECT_EQ(row.end, times.back());
        EXPECT_EQ(row.size, static_cast<std::int64_t>(fs::file_size(row.path)));
        CRecordIndex::FileTimes read;
        ASSERT_TRUE(GetRecordFileTimes(row.path, read));
        EXPECT_EQ(read.start, times.front());
        EXPECT_EQ(read.end, times.back());
    }

    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    CDataManager store{db, platform::SystemClock::Instance(), hasher, nullptr};
    ChannelContext context;
    CVidrelCtrlDlg::Channels channels;
    CVidrelCtrlDlg sink{store, channels};
    sim::CSimStarDot cgi;  // the camera's settings programs; outlives its connections
    sim::CSimCameraHttp camera;
    std::vector<std::string> events;
};

TEST_F(DecoderChannelTest, RecordsAnAvsWhoseRowHoldsItsTimes) {
    CCameraChannel& channel = Bind("secret");
    ASSERT_EQ(channel.GetState(), CCameraChannel::kConnected);
    EXPECT_EQ(channel.Source(), "http://127.0.0.1:" + std::to_string(camera.Port()) + "/nph-mjpeg.cgi?0");
    bool sawBitRate = false;
    ASSERT_TRUE(RunUntil(channel, [&] {
        sawBitRate = sawBitRate || channel.GetBitRate() > 0;
        return channel.GetState() == CCameraChannel::kRecording;
    }, 5000));
    // A few seconds of stream, then the channel stops: the file is finished.
    const auto rows0 = Rows();
    ASSERT_EQ(rows0.size(), 1u);
    RunUntil(channel, [&] { return sawBitRate = sawBitRate || channel.GetBitRate() > 0, false; }, 2000);
    EXPECT_TRUE(sawBitRate) << "the decoder's bit rate reaches the channel";
    channel.Stop(false);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    ExpectRecorded(rows[0], 10);
    EXPECT_EQ(RecordFilesOnDisk(), std::vector<std::string>{rows[0].path});
    EXPECT_EQ(camera.Requests().front().path, "/nph-mjpeg.cgi?0");
}

TEST_F(DecoderChannelTest, BadAccountLeavesTheCameraUnconnectedAndIsRetried) {
    CCameraChannel& channel = Bind("wrong");
    ASSERT_TRUE(RunUntil(channel, [&] { return camera.Requests().size() >= 2 && channel.IsDisconnected(); }, 10000));
    for (const auto& request : camera.Requests()) EXPECT_EQ(request.status, 401);
    EXPECT_NE(std::find(events.begin(), events.end(), "Disconnect"), events.end());
    // The good account on the camera: the next attempt connects and the channel records.
    camera.SetAccount("admin", "wrong");
    ASSERT_TRUE(RunUntil(channel, [&] {
        return !channel.IsDisconnected() && channel.GetState() == CCameraChannel::kRecording &&
               !Rows().empty() && fs::exists(Rows().back().path);
    }, 10000));
    EXPECT_NE(std::find(events.begin(), events.end(), "Reconnect"), events.end());
    RunUntil(channel, [] { return false; }, 2000);
    channel.Stop(false);
    // Nothing was kept of the time without pictures; what followed is recorded.
    const auto rows = Rows();
    ASSERT_FALSE(rows.empty());
    ExpectRecorded(rows.back(), 5);
    for (const Row& row : rows) EXPECT_TRUE(row.completed) << row.path;
    std::vector<std::string> paths;
    for (const Row& row : rows) paths.push_back(row.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(RecordFilesOnDisk(), paths) << "no file without its row";
}

TEST_F(DecoderChannelTest, RotationClosesEachFileAndCompletesItsRow) {
    context.recordFileBytes = 8 << 10;
    CCameraChannel& channel = Bind("secret");
    // Three files begun: the first two were full (the newest may still hold
    // no picture, and then goes with its row). Quicker ticks: a file fills
    // at the recorder's first flush.
    ASSERT_TRUE(RunUntil(channel, [&] { return Rows().size() >= 3; }, 15000, std::chrono::milliseconds(250)));
    channel.Stop(false);
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ExpectRecorded(rows[i], 1);
        if (i > 0) {
            EXPECT_GE(rows[i].start, rows[i - 1].end) << "files follow each other";
        }
        // Full files were closed at or past the record size.
        if (i + 1 < rows.size()) {
            EXPECT_GE(rows[i].size, context.recordFileBytes);
        }
    }
}


TEST_F(DecoderChannelTest, ANewRateFromTheImagePageReconnectsAndStartsANewRecord) {
    cgi.SetAccount("admin", "secret");
    camera.SetCgi(&cgi);
    CCameraChannel& channel = Bind("secret");
    ASSERT_TRUE(RunUntil(channel, [&] { return channel.GetState() == CCameraChannel::kRecording; }, 10000));
    ASSERT_EQ(Rows().size(), 1u);
    auto streams = [&] {
        int count = 0;
        for (const auto& request : camera.Requests()) count += request.path.rfind("/nph-mjpeg.cgi", 0) == 0;
        return count;
    };
    auto resolutionRequests = [&] {
        int count = 0;
        for (const std::string& head : cgi.Requests()) count += head.find("/admin.cgi?image&resolution=") != std::string::npos;
        return count;
    };
    const std::string rateOfRow = "SELECT CameraFrameRate FROM VIEW_Camera WHERE CameraPos = 0";

    CameraSheetContext sheet;
    sheet.channel = &channel;
    sheet.cameras = {&channel};
    sheet.store = &store;
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    auto* page = dlg.StarDotPage(1);
    ASSERT_EQ(dlg.CurrentPage(), page);
    auto* rates = page->ControlAs<QComboBox>(CStarDotAvSettingDlg::kIdFrameRate);
    ASSERT_TRUE(RunUntil(channel, [&] { return rates->currentText() == "10"; }, 10000)) << "the channel's rate";
    auto apply = [&](const char* rate) {
        const int item = rates->findText(rate);
        rates->setCurrentIndex(item);
        emit rates->activated(item);
        dlg.OnApply();
    };

    // A new rate: the camera is told the resolution, the row the rate; the
    // channel plays again at it and records into a new file.
    RunUntil(channel, [] { return false; }, 1500);
    apply("5");
    ASSERT_TRUE(RunUntil(channel, [&] {
        return resolutionRequests() == 1 && streams() == 2 && Rows().size() == 2 &&
               channel.GetState() == CCameraChannel::kRecording && fs::exists(Rows().back().path);
    }, 15000)) << resolutionRequests() << " " << streams() << " " << Rows().size();
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), rateOfRow), "5\n");
    EXPECT_TRUE(Rows().front().completed) << "the first file ended with the old connection";
    ASSERT_TRUE(RunUntil(channel, [&] { return rates->currentText() == "5" && channel.Settings().starDotImage.valid; }, 10000));

    // The same rate again: the request only; the stream and the file go on.
    apply("5");
    ASSERT_TRUE(RunUntil(channel, [&] { return resolutionRequests() == 2 && channel.Settings().starDotImage.valid; }, 10000));
    RunUntil(channel, [] { return false; }, 1500);
    EXPECT_EQ(streams(), 2);
    channel.Stop(false);

    // Both files hold their pictures, the second follows the first, and
    // every file on disk has its row.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    ExpectRecorded(rows[0], 5);
    ExpectRecorded(rows[1], 5);
    EXPECT_GE(rows[1].start, rows[0].end);
    std::vector<std::string> paths{rows[0].path, rows[1].path};
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(RecordFilesOnDisk(), paths);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
