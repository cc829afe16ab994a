// The backup dialog end to end, offscreen, against the real
// `kelvasto --headless --port 0`, reached at 127.0.0.1 (where its record
// lists give plain paths) and at 127.0.0.2 (where they give rmtp paths): the archive of one camera ("Door"), written
// by the player's recorder from forged camera streams and indexed in the
// server's record table, is copied through the dialog's button as a person
// does it. Three one-minute files at 320x240, 176x144 and 320x240 again
// (10:00-10:03 of a fixed day) show the parts a new picture size starts; a
// half-hour file (11:00-11:30) is long enough that a stop pressed at once
// reaches the server well before it could have sent the range.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "client/backup/RecordBackUpDlg.h"
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#include "client/ui/LivePlayerAdapter.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/PasswordHasher.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimDvr.h"
#include "tests/client/ForgedArchive.h"
#include "tests/client/KelvastoProcess.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using client::CRecordBackUpDlg;
using client::CRecordDownloadClient;
using player_test::WaitFor;
using Piece = std::vector<std::uint8_t>;

constexpr const char* kAdminPassword = "first-admin";
constexpr const char* kMac = "00:11:22:33:44:01";
constexpr int kFps = 10;
constexpr std::uint32_t kSmall = 6, kLarge = 8;  // resolution indexes: 176x144, 320x240

std::time_t At(int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 10;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

struct ArchiveFile {
    int fromMinute, toMinute;  // of 10:00, the end exclusive
    std::uint32_t resolution;  // kChanging: 320x240 and 176x144 by turns, ten seconds each
};
constexpr std::uint32_t kChanging = 0;
constexpr ArchiveFile kArchive[] = {
    {0, 1, kLarge}, {1, 2, kSmall}, {2, 3, kLarge}, {60, 90, kLarge}, {5, 6, kChanging}};
constexpr const ArchiveFile& kLong = kArchive[3];

std::string Probe(const std::string& file) {
    return media_test::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + file + "'")
        .output;
}

class BackupEndToEnd : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        folder_ = new servertest::TempDir;
        fs::create_directories(folder_->File("records"));
        for (const ArchiveFile& file : kArchive) {
            const auto from = static_cast<std::uint32_t>(At(10, file.fromMinute));
            const auto to = static_cast<std::uint32_t>(At(10, file.toMinute));
            if (file.resolution == kChanging) {
                ASSERT_NO_FATAL_FAILURE(RecordChangingFile(FilePath(file), from, to));
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(RecordOneSize(FilePath(file), file.resolution, from, to));
        }
    }
    static void RecordOneSize(const std::string& path, std::uint32_t resolution, std::uint32_t from, std::uint32_t to) {
        sim::ForgeOptions options;
        options.fps = kFps;
        options.keyInterval = kFps;
        options.resolutionIndex = resolution;
        options.startTime = static_cast<std::uint32_t>(At(10, 0));
        sim::CStreamForge forge(options);
        ASSERT_NO_FATAL_FAILURE(clienttest::RecordFile(path, from, to, forge.Forge(10.0), options.startTime, 10));
    }
    // The player's recorder starts a new file at a new size; a file from
    // elsewhere may change size inside: 320x240 for ten seconds, then
    // 176x144, with the configuration of each and one index trailer.
    static void RecordChangingFile(const std::string& path, std::uint32_t from, std::uint32_t to) {
        const std::string first = path + "-large.av", second = path + "-small.av";
        ASSERT_NO_FATAL_FAILURE(RecordOneSize(first, kLarge, from, from + 10));
        ASSERT_NO_FATAL_FAILURE(RecordOneSize(second, kSmall, from + 10, to));
        std::vector<std::uint8_t> bytes;
        common::AvIndex index;
        std::uint32_t lastKey = 0;
        for (const std::string& part : {first, second}) {
            for (const Piece& piece : clienttest::RecordsOf(part)) {
                const auto header = common::StreamFrameHeader::Decode(piece.data());
                if (header.IsVideo() && header.IsFrameStart() &&
                    !common::IsConfigRecord(piece.data() + 16, piece.size() - 16)) {
                    if (!header.IsNonKey()) {
                        if (index.entries.empty()) index.startTime = header.time;
                        const auto seconds = static_cast<std::uint16_t>(index.entries.empty() ? 0 : header.time - lastKey);
                        index.entries.push_back({static_cast<std::uint32_t>(bytes.size()), 0, seconds});
                        lastKey = header.time;
                    } else if (!index.entries.empty()) {
                        ++index.entries.back().nonKeyCount;
                    }
                }
                index.lastTime = header.time;
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            }
            fs::remove(part);
        }
        common::AppendAvTrailer(bytes, index);
        servertest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string FilePath(const ArchiveFile& file) {
        return folder_->File("records/Door-" + std::to_string(file.fromMinute) + ".av");
    }

    void SetUp() override {
        home_ = std::make_unique<servertest::TempDir>();
        server_ = std::make_unique<clienttest::KelvastoProcess>(home_->File("server"),
                                                                clienttest::ServerEnvironment(kAdminPassword));
        fs::create_directories(home_->File("server"));
        ASSERT_EQ(server_->Run({"--add-record-path", QString::fromStdString(folder_->File("records"))}), 0);
        ASSERT_EQ(server_->Run({"--add-group", "Yard"}), 0);
        // The server checks a camera it adds; only its records are copied here.
        sim::ForgeOptions live;
        live.keyInterval = kFps;
        camera_.SetAccount("admin", "admin");
        camera_.SetFrameRate(kFps);
        camera_.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(live, kFps));
        ASSERT_TRUE(camera_.Start());
        const QString at = "127.0.0.1:" + QString::number(camera_.Port());
        ASSERT_EQ(server_->Run({"--add-camera", "0", at, "Door", "--group", "Yard", "--mac", kMac}), 0);
        {
            // The server's own record table, through its data layer.
            server::CAdoConnection db;
            ASSERT_TRUE(db.Open(home_->File("server/Tessarium.db")));
            server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
            platform::ManualClock clock{At(12, 0)};
            server::CDataManager store(db, clock, hasher, nullptr);
            store.LoadGroups();
            store.LoadCameras();
            const auto cameras = store.Cameras();
            ASSERT_EQ(cameras.size(), 1u);
            cameraId_ = cameras[0].ID;
            for (const ArchiveFile& file : kArchive) {
                ASSERT_TRUE(store.Records().InsertRecordInfo(0, kMac, FilePath(file), 0));
                ASSERT_TRUE(store.Records().UpdateRecordInfo(FilePath(file)));
            }
        }
        const int port = server_->StartHeadless();
        ASSERT_GT(port, 0) << "kelvasto --headless came up";

        client_ = std::make_unique<CRecordDownloadClient>(std::string(GetParam()) + ":" + std::to_string(port));
        client_->SetAccount("admin", kAdminPassword);
        platform::SetChooserHook([this](const platform::ChooserRequest&) { return chosen_; });
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            told_.push_back(r.text);
            return platform::kIdOk;
        });
        CRecordBackUpDlg::Services services;
        services.downloadClient = [this](const std::string&) { return client_.get(); };
        dialog_ = std::make_unique<CRecordBackUpDlg>(services);
        client::ClientCameraRecord door;
        door.id = cameraId_;
        door.position = 0;
        door.name = "Door";
        door.sourceKind = 0;
        door.serverAddress = GetParam();
        door.serverPort = port;
        dialog_->SetCamera(door);
        QObject::connect(dialog_.get(), &CRecordBackUpDlg::backupEnded, [this](int result) { ended_ = result; });
        dialog_->show();
    }
    void TearDown() override {
        dialog_.reset();
        client_.reset();
        platform::SetChooserHook({});
        platform::SetMessageBoxHook({});
        if (server_) server_->Stop();
        camera_.Stop();
    }

    // Presses the button for the range; true once the backup has ended.
    bool BackUp(std::time_t from, std::time_t to, int type, const std::string& name) {
        dialog_->SetRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
        dialog_->SetOutputType(type);
        chosen_ = home_->File(name);
        ended_ = -1;
        dialog_->BackupButton()->click();
        EXPECT_TRUE(dialog_->Busy());
        return WaitFor([&] { return ended_ >= 0; }, 30000);
    }

    static servertest::TempDir* folder_;
    std::unique_ptr<servertest::TempDir> home_;
    std::unique_ptr<clienttest::KelvastoProcess> server_;
    sim::CSimCameraHttp camera_;
    std::int32_t cameraId_ = 0;
    std::unique_ptr<CRecordDownloadClient> client_;
    std::unique_ptr<CRecordBackUpDlg> dialog_;
    std::string chosen_;
    std::vector<std::string> told_;
    int ended_ = -1;
};

servertest::TempDir* BackupEndToEnd::folder_ = nullptr;

// Stop pressed while the half hour downloads, once at once (before the
// worker has reached the download client) and once when its first bytes are
// on disk: the client sends the stop on the stream's connection and reads
// on to the server's end mark. What arrives is a whole-piece beginning of
// the range, far short of it: the server ended the stream when the stop
// reached it. The button returns each time, and the next backup runs.
TEST_P(BackupEndToEnd, AStopEndsTheServersStreamAndTheButtonReturns) {
    std::string whole;
    for (const Piece& piece : clienttest::RecordsOf(FilePath(kLong))) whole.append(piece.begin(), piece.end());
    for (const bool flowing : {false, true}) {
        SCOPED_TRACE(flowing ? "stopped while bytes flow" : "stopped at once");
        const std::string name = flowing ? "flowing" : "atonce";
        dialog_->SetRange(QDateTime::fromSecsSinceEpoch(At(11, 0)), QDateTime::fromSecsSinceEpoch(At(11, 30)));
        dialog_->SetOutputType(0);
        chosen_ = home_->File(name);
        ended_ = -1;
        dialog_->BackupButton()->click();
        ASSERT_TRUE(dialog_->Busy());
        EXPECT_EQ(dialog_->BackupButton()->text(), "Stop Backup");
        const std::string path = home_->File(name + ".av");
        if (flowing) {
            std::error_code error;
            ASSERT_TRUE(WaitFor([&] { return fs::file_size(path, error) > 0 && !error; }, 30000));
        }
        dialog_->BackupButton()->click();
        ASSERT_TRUE(WaitFor([&] { return ended_ >= 0; }, 30000));
        EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Stopped));
        EXPECT_FALSE(dialog_->Busy());
        EXPECT_EQ(dialog_->BackupButton()->text(), "Start Backup");
        EXPECT_LT(dialog_->Progress(), 100);

        const std::string saved = servertest::ReadFile(path);
        std::printf("%s: %zu of the range's %zu bytes\n", name.c_str(), saved.size(), whole.size());
        EXPECT_LT(saved.size(), whole.size() / 4) << "the server went on streaming after the stop";
        // Whole pieces from the file's start (the range starts with the file).
        std::size_t at = 0;
        for (const Piece& piece : clienttest::RecordsOf(path)) at += piece.size();
        EXPECT_EQ(at, saved.size());
        EXPECT_EQ(whole.compare(0, saved.size(), saved), 0);
    }

    ASSERT_TRUE(BackUp(At(10, 0, 10), At(10, 0, 20), 0, "after")) << "a backup after the stop";
    EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Done));
    EXPECT_GT(fs::file_size(home_->File("after.av")), 0u);
    EXPECT_TRUE(told_.empty());
}

// 10:00:50-10:02:10 crosses 320x240, 176x144 and 320x240 again: three
// parts, the target and "-1", "-2" after it, each of one picture size.
TEST_P(BackupEndToEnd, EachNewPictureSizeStartsTheNextPart) {
    struct Part {
        const char* suffix;
        std::uint32_t resolution;
        const char* probe;  // codec, size, pictures
    };
    // Ten pictures a second: 10:00:50-10:00:59, 10:01, 10:02:00-10:02:10.
    const Part parts[] = {{"", kLarge, "mpeg4,320,240,100\n"},
                          {"-1", kSmall, "mpeg4,176,144,600\n"},
                          {"-2", kLarge, "mpeg4,320,240,110\n"}};
    ASSERT_TRUE(BackUp(At(10, 0, 50), At(10, 2, 10), 0, "door"));
    EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Done));
    for (const Part& part : parts) {
        const std::string path = home_->File(std::string("door") + part.suffix + ".av");
        SCOPED_TRACE(path);
        const auto pieces = clienttest::RecordsOf(path);
        ASSERT_FALSE(pieces.empty());
        std::printf("part %s: %zu pieces, %ju bytes\n", path.c_str(), pieces.size(),
                    static_cast<std::uintmax_t>(fs::file_size(path)));
        // The picture size travels in the configuration pieces: the part
        // opens with one of its size and holds none of another.
        EXPECT_TRUE(common::IsConfigRecord(pieces[0].data() + 16, pieces[0].size() - 16)) << "opens with its layer";
        std::vector<std::uint32_t> sizes;
        for (const Piece& piece : pieces)
            if (common::IsConfigRecord(piece.data() + 16, piece.size() - 16))
                sizes.push_back(common::StreamFrameHeader::Decode(piece.data()).ResolutionIndex());
        EXPECT_EQ(sizes, std::vector<std::uint32_t>{part.resolution});
    }
    EXPECT_FALSE(fs::exists(home_->File("door-3.av")));
    // Between them the parts hold every other piece of the files from the
    // range's start to the first one after its end, in order.
    std::vector<Piece> expected, saved;
    bool past = false;
    for (const ArchiveFile& file : {kArchive[0], kArchive[1], kArchive[2]})
        for (const Piece& piece : clienttest::RecordsOf(FilePath(file))) {
            const auto time = static_cast<std::time_t>(common::StreamFrameHeader::Decode(piece.data()).time);
            if (past || common::IsConfigRecord(piece.data() + 16, piece.size() - 16) || time < At(10, 0, 50)) continue;
            expected.push_back(piece);
            past = time > At(10, 2, 10);
        }
    for (const Part& part : parts)
        for (const Piece& piece : clienttest::RecordsOf(home_->File(std::string("door") + part.suffix + ".av")))
            if (!common::IsConfigRecord(piece.data() + 16, piece.size() - 16)) saved.push_back(piece);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);

    ASSERT_TRUE(BackUp(At(10, 0, 50), At(10, 2, 10), 1, "door"));
    EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Done));
    for (const Part& part : parts) {
        const std::string path = home_->File(std::string("door") + part.suffix + ".avi");
        const std::string probe = Probe(path);
        std::printf("part %s: %s", path.c_str(), probe.c_str());
        EXPECT_EQ(probe, part.probe) << path;
        EXPECT_EQ(media_test::RunCommand("ffmpeg -v error -i '" + path + "' -f null -").output, "") << path;
    }
    EXPECT_FALSE(fs::exists(home_->File("door-3.avi")));
    EXPECT_EQ(dialog_->Progress(), 100);
    EXPECT_TRUE(told_.empty());
}

// In one file the size changes five seconds before the range (176x144 from
// 10:05:10), and the index takes the server past the change: the copy opens with the configuration of its pictures' size
// and is one part, which ffmpeg decodes without a complaint.
TEST_P(BackupEndToEnd, ASizeChangedBeforeTheRangeInItsFile) {
    ASSERT_TRUE(BackUp(At(10, 5, 15), At(10, 5, 18), 0, "late"));
    EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Done));
    const auto pieces = clienttest::RecordsOf(home_->File("late.av"));
    ASSERT_FALSE(pieces.empty());
    std::vector<std::uint32_t> sizes;
    for (const Piece& piece : pieces)
        if (common::IsConfigRecord(piece.data() + 16, piece.size() - 16))
            sizes.push_back(common::StreamFrameHeader::Decode(piece.data()).ResolutionIndex());
    EXPECT_TRUE(common::IsConfigRecord(pieces[0].data() + 16, pieces[0].size() - 16)) << "opens with its layer";
    EXPECT_EQ(sizes, std::vector<std::uint32_t>{kSmall});
    EXPECT_FALSE(fs::exists(home_->File("late-1.av")));

    ASSERT_TRUE(BackUp(At(10, 5, 15), At(10, 5, 18), 1, "late"));
    EXPECT_EQ(ended_, static_cast<int>(CRecordDownloadClient::Result::Done));
    const std::string avi = home_->File("late.avi");
    const std::string probe = Probe(avi);
    std::printf("late: %zu pieces; %s", pieces.size(), probe.c_str());
    EXPECT_EQ(probe, "mpeg4,176,144,41\n");  // 10:05:15-10:05:18 at ten a second, and 10:05:19's first
    EXPECT_EQ(media_test::RunCommand("ffmpeg -v error -i '" + avi + "' -f null -").output, "");
    EXPECT_FALSE(fs::exists(home_->File("late-1.avi")));
    EXPECT_TRUE(told_.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, BackupEndToEnd, ::testing::Values("127.0.0.1", "127.0.0.2"));

// The kinds that keep their recordings elsewhere, through the same button
// with the real controls and simulators: a camera's own recording (kind 2
// "-HD") by the hidden player against the simulated camera; a capture card's
// channel (kind 3) by the hidden card window on the panel's connection to the
// card server program; DVR channels (kinds 4 and 6) through the DVR backup
// list against the simulated DVR. Each file is read by ffprobe.
class BackupKinds : public ::testing::Test {
  protected:
    void SetUp() override {
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        platform::SetChooserHook([this](const platform::ChooserRequest&) { return dir_.File("copy"); });
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            told_.push_back(r.text);
            return platform::kIdOk;
        });
        camera_.position = 1;
        camera_.name = "Lane";
        camera_.address = "127.0.0.1";
        camera_.dvrChannel = 0;
        camera_.user = "admin";
        camera_.password = "admin";
        camera_.serverAddress = "127.0.0.1";
        camera_.serverPort = 10001;
    }
    void TearDown() override {
        platform::SetChooserHook({});
        platform::SetMessageBoxHook({});
    }
    // Presses the button for the range and waits for the backup's end.
    void BackUp(CRecordBackUpDlg& dialog, std::int64_t from, std::int64_t to) {
        dialog.SetCamera(camera_);
        dialog.SetOutputType(1);
        dialog.SetRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
        int ended = -1;
        QObject::connect(&dialog, &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
        dialog.BackupButton()->click();
        ASSERT_TRUE(dialog.Busy());
        ASSERT_TRUE(WaitFor([&] { return ended >= 0; }, 30000));
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(dialog.Progress(), 100);
        EXPECT_EQ(dialog.BackupButton()->text(), "Start Backup");
    }

    media_test::ScratchFolder dir_{"backupkinds"};
    client::ClientCameraRecord camera_;
    std::vector<std::string> told_;
};

// The camera in process (whose requests can be read) and the camera
// program, as an installation runs it.
TEST_F(BackupKinds, ACamerasOwnRecordingThroughTheHiddenPlayer) {
    CRecordBackUpDlg::Services services;
    services.createPlayer = [](QWidget* parent, platform::WindowId notify) -> std::unique_ptr<client::ILivePlayer> {
        auto control = client::CreatePlayerControl(parent, VIDREL_LIBRARY);
        if (!control) return nullptr;
        control->SetNotifyWindow(notify);
        return std::make_unique<client::CLivePlayerAdapter>(std::move(control));
    };
    camera_.sourceKind = 2;
    camera_.recordSearchOnServer = 0;
    const std::int64_t from = At(9, 0);
    {
        SCOPED_TRACE("in process");
        sim::ForgeOptions options;
        options.keyInterval = 25;
        sim::CSimCameraHttp camera;
        camera.SetAccount("admin", "admin");
        camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 50));
        camera.SetFrameRate(25);
        camera.SetRecordingLimit(2);
        ASSERT_TRUE(camera.Start());
        CRecordBackUpDlg dialog(services);
        camera_.cameraPort = camera.Port();
        ASSERT_NO_FATAL_FAILURE(BackUp(dialog, from, from + 2));
        ASSERT_EQ(camera.Requests().size(), 1u);
        EXPECT_EQ(camera.Requests()[0].path,
                  "/sdata0_" + std::to_string(from) + "_" + std::to_string(from + 2) + ".v");
        const std::string probe = Probe(dir_.File("copy.avi"));
        std::printf("kind 2, in process: %s", probe.c_str());
        EXPECT_EQ(probe, "mpeg4,320,240,50\n");  // the camera's two seconds at 25 a second
        camera.Stop();
        fs::remove(dir_.File("copy.avi"));
    }
    {
        SCOPED_TRACE("sim_camera");
        QProcess program;
        program.start(SIM_CAMERA, {"--user", "admin", "--password", "admin", "--fps", "10", "--resolution",
                                   QString::number(kLarge)});
        const QStringList line = clienttest::ReadLine(program, "camera ").split(' ');
        ASSERT_EQ(line.size(), 4) << "sim_camera came up";
        camera_.cameraPort = line[2].section(':', -1).toInt();
        ASSERT_GT(camera_.cameraPort, 0);
        CRecordBackUpDlg dialog(services);
        ASSERT_NO_FATAL_FAILURE(BackUp(dialog, from, from + 3));
        const std::string probe = Probe(dir_.File("copy.avi"));
        std::printf("kind 2, sim_camera: %s", probe.c_str());
        EXPECT_EQ(probe, "mpeg4,320,240,30\n");  // three seconds at 10 a second
        EXPECT_EQ(media_test::RunCommand("ffmpeg -v error -i '" + dir_.File("copy.avi") + "' -f null -").output, "");
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(30000));
    }
    EXPECT_TRUE(told_.empty());
}

TEST_F(BackupKinds, ACardChannelFromTheCardServerProgram) {
    QProcess server;
    server.start(SIM_CARD_SERVER, {"--port", "0"});
    const QString line = clienttest::ReadLine(server, "card ");
    ASSERT_FALSE(line.isEmpty()) << "sim_card_server came up";
    const int port = line.section(':', -1).toInt();
    ASSERT_GT(port, 0);
    // The panel's connection to the card, whose window the dialog records from.
    QWidget parent;
    auto shared = client::CCardWindow::Create(&parent, platform::kNoWindow, 1);
    ASSERT_NE(shared, nullptr);
    shared->SetSource("http://127.0.0.1:" + std::to_string(port) + "/pdata0 0.v");
    shared->SetAccountsPassword("admin", "admin");
    ASSERT_EQ(shared->Window().Play(), 1);
    ASSERT_TRUE(WaitFor([&] { return shared->Window().IsLogin() == 1; }, 30000));
    CRecordBackUpDlg::Services services;
    services.cardSource = [&](const client::ClientCameraRecord&) { return shared->Handle(); };
    services.createCard = [](QWidget* p, platform::WindowId notify) -> std::unique_ptr<client::IDeviceWindow> {
        return client::CCardWindow::Create(p, notify, 8684, QRect());
    };
    CRecordBackUpDlg dialog(services);
    camera_.sourceKind = 3;
    camera_.cameraPort = port;
    camera_.dvrChannel = 2;
    // 08:00:30 to 08:02:10: three of the program's recorded minutes
    // (08:00-08:09), two seconds of pictures each.
    ASSERT_NO_FATAL_FAILURE(BackUp(dialog, At(8, 0, 30), At(8, 2, 10)));
    const std::string probe = Probe(dir_.File("copy.avi"));
    std::printf("kind 3: %s", probe.c_str());
    EXPECT_EQ(probe, "mpeg4,352,288,150\n");
    EXPECT_TRUE(told_.empty());
    shared->Stop();
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(30000));
}

TEST_F(BackupKinds, DvrChannelsThroughTheBackupList) {
    outside::dvr::ClearRegistry();
    auto dvr = std::make_shared<sim::CSimDvr>();
    outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr);
    CRecordBackUpDlg::Services services;
    services.listServices.createDvr = [](QWidget* parent, platform::WindowId notify) {
        return std::unique_ptr<client::IDeviceWindow>(client::CDvrWindow::Create(parent, notify, 8684, QRect()));
    };
    services.listServices.downloadFolder = [this] { return dir_.File("snapshots"); };
    camera_.address = "192.168.1.20";
    camera_.cameraPort = 9000;
    camera_.dvrChannel = 1;
    // The simulated DVR's 06:00 file of the day (two seconds).
    const std::int64_t from = At(5, 59), to = At(6, 1);
    for (const int kind : {4, 6}) {
        SCOPED_TRACE(kind);
        std::string listed;
        services.runList = [&](client::CDlgBackupList& list) {
            ASSERT_EQ(list.List()->topLevelItemCount(), 1);
            listed = list.Files()[0].name;
            list.List()->setCurrentItem(list.List()->topLevelItem(0));
            list.BackupButton()->click();
            ASSERT_TRUE(list.Downloading());
            ASSERT_TRUE(WaitFor([&] { return !list.Downloading(); }, 30000));
            EXPECT_EQ(list.Progress(), 1000);
        };
        CRecordBackUpDlg dialog(services);
        camera_.sourceKind = kind;
        dialog.SetCamera(camera_);
        dialog.SetOutputType(1);
        dialog.SetRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
        dialog.BackupButton()->click();
        EXPECT_FALSE(dialog.Busy());
        EXPECT_EQ(listed, "/mnt/rec/ch01_20260310_0600.nvr");
        const std::string avi = dir_.File("copy.avi");
        const std::string probe = media_test::RunCommand(
            "ffprobe -v error -count_frames -select_streams v -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + avi + "'").output;
        std::printf("kind %d: %s", kind, probe.c_str());
        EXPECT_EQ(probe, "h264,352,288,50\n");
        std::filesystem::remove(avi);
    }
    EXPECT_TRUE(told_.empty());
    outside::dvr::ClearRegistry();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
