// The backup dialog with real controls. A camera's own recording (kind 2
// "-HD") through the hidden player control against the simulated camera; a
// capture card's channel (kind 3) through the hidden card window, fed by the
// panel's card connection, against the simulated card server.
// The DVR backup list through the backup dialog, with the real DVR window:
// a simulated DVR searched day by day, the files of the range listed, one
// downloaded by the button with the per-mille progress; the record server's
// list for a DVR the server records (the file name at 127.0.0.1, "abcd"
// elsewhere). Chooser and message boxes are answered by hooks; TZ is pinned.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/backup/RecordBackUpDlg.h"
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#include "client/ui/LivePlayerAdapter.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimCardServer.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "sim/SimDvr.h"
#include "sim/SimRecordServer.h"
#include "tests/common/MediaTools.h"

namespace {

using client::CDlgBackupList;
using client::CRecordBackUpDlg;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kDay = 1705276800;  // 2024-01-15 00:00:00 UTC

bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The list as a person sees it, on an X display: the screen, once the full
// bar has reached it. (Offscreen nothing is saved: converting an image of
// this size runs on Qt's image threads, which the thread checker cannot see
// into.)
void Grab(QWidget& list) {
    if (QGuiApplication::platformName() != "xcb") return;
    QDir().mkpath("playback");
    list.show();
    auto* bar = list.findChild<QWidget*>("1369");
    ASSERT_NE(bar, nullptr);
    const QPoint inBar = bar->mapToGlobal(QPoint(3, 3));
    QImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (screen.valid(inBar) && screen.pixelColor(inBar) == QColor(128, 128, 255)) break;
    }
    EXPECT_EQ(screen.pixelColor(inBar), QColor(128, 128, 255));
    EXPECT_TRUE(screen.save("playback/backup_list_screen.png"));
}

class BackupList : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        outside::dvr::ClearRegistry();
        dvr_ = std::make_shared<sim::CSimDvr>();
        outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr_);
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            messages_.push_back(r.text);
            return platform::kIdOk;
        });
        platform::SetChooserHook([this](const platform::ChooserRequest& r) {
            filters_.push_back(r.filter);
            return dir_.File("dvr");
        });
        services_.listServices.createDvr = [](QWidget* parent, platform::WindowId notify) {
            return std::unique_ptr<client::IDeviceWindow>(client::CDvrWindow::Create(parent, notify, 8684, QRect()));
        };
        services_.listServices.downloadFolder = [this] { return dir_.File("snapshots"); };
        services_.serverAccount = [](const std::string&) { return std::make_pair(std::string("op"), std::string("pw")); };
        camera_.id = 7;
        camera_.position = 2;
        camera_.name = "Yard";
        camera_.sourceKind = 4;
        camera_.address = "192.168.1.20";
        camera_.cameraPort = 9000;
        camera_.dvrChannel = 1;
        camera_.user = "admin";
        camera_.password = "admin";
        camera_.serverAddress = "192.168.1.2";
        camera_.serverPort = 10001;
    }
    void TearDown() override {
        platform::SetMessageBoxHook({});
        platform::SetChooserHook({});
        outside::dvr::ClearRegistry();
    }
    // Opens the list through the dialog's button and runs `drive` on it.
    void OpenList(std::int64_t start, std::int64_t end, const std::function<void(CDlgBackupList&)>& drive) {
        services_.runList = drive;
        CRecordBackUpDlg dialog(services_);
        dialog.SetCamera(camera_);
        dialog.SetOutputType(type_);
        dialog.SetRange(QDateTime::fromSecsSinceEpoch(start), QDateTime::fromSecsSinceEpoch(end));
        dialog.BackupButton()->click();
        EXPECT_FALSE(dialog.Busy());
    }
    std::vector<std::string> Names(const CDlgBackupList& list) {
        std::vector<std::string> names;
        for (const auto& f : list.Files()) names.push_back(f.name);
        return names;
    }

    media_test::ScratchFolder dir_{"backuplist"};
    std::shared_ptr<sim::CSimDvr> dvr_;
    CRecordBackUpDlg::Services services_;
    client::ClientCameraRecord camera_;
    int type_ = 0;
    std::vector<std::string> messages_, filters_;
};

TEST_F(BackupList, SearchesEachDayListsTheOverlapAndDownloadsTheChosenFile) {
    // Files of two seconds at 00:00, 06:00, 12:00 and 18:00 each day. The
    // range starts inside the 06:00 file of the first day and ends just
    // after the 06:00 file of the third day began.
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        type_ = type;
        bool ran = false;
        const int loginsBefore = dvr_->Logins();
        OpenList(kDay + 6 * 3600 + 1, kDay + 2 * 86400 + 6 * 3600 + 1, [&](CDlgBackupList& list) {
            ran = true;
            // One search (its own login) for each of the three days.
            EXPECT_EQ(dvr_->Logins() - loginsBefore, 3);
            EXPECT_EQ(list.windowTitle(), "Backup List");
            const std::vector<std::string> expected = {
                "/mnt/rec/ch01_20240115_0600.nvr", "/mnt/rec/ch01_20240115_1200.nvr", "/mnt/rec/ch01_20240115_1800.nvr",
                "/mnt/rec/ch01_20240116_0000.nvr", "/mnt/rec/ch01_20240116_0600.nvr", "/mnt/rec/ch01_20240116_1200.nvr",
                "/mnt/rec/ch01_20240116_1800.nvr", "/mnt/rec/ch01_20240117_0000.nvr", "/mnt/rec/ch01_20240117_0600.nvr"};
            EXPECT_EQ(Names(list), expected);
            ASSERT_EQ(list.List()->topLevelItemCount(), 9);
            const QTreeWidgetItem* first = list.List()->topLevelItem(0);
            EXPECT_EQ(first->text(0), "1");
            EXPECT_EQ(first->text(1), "2024-01-15 06:00:00---2024-01-15 06:00:02");
            const auto content = dvr_->RecordFile(expected[4]);
            char size[32];
            std::snprintf(size, sizeof size, "%0.1fM", static_cast<double>(content->size()) / 1048576.0);
            EXPECT_EQ(list.List()->topLevelItem(4)->text(2), QString(size));
            EXPECT_TRUE(list.List()->isColumnHidden(3));

            // Without a selected row the button does nothing.
            list.BackupButton()->click();
            EXPECT_FALSE(list.Downloading());
            list.List()->setCurrentItem(list.List()->topLevelItem(4));
            list.BackupButton()->click();
            EXPECT_TRUE(list.Downloading());
            EXPECT_EQ(list.BackupButton()->text(), "Stop Backup");
            EXPECT_EQ(list.SourceText(), "http://192.168.1.20:9000/ldata1 2 5.v");
            ASSERT_TRUE(WaitFor([&] { return !list.Downloading(); }));
            EXPECT_EQ(list.Progress(), 1000);
            EXPECT_EQ(list.BackupButton()->text(), "Start Backup");
            const std::string target = dir_.File(type == 1 ? "dvr.avi" : "dvr.264");
            EXPECT_EQ(list.TargetPath(), target);
            if (type == 0) {
                EXPECT_TRUE(ReadFile(target) == *content);
            }
            const auto probe =
                media_test::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                       "stream=codec_name,width,height,nb_read_packets -of csv=p=0 " + target);
            EXPECT_EQ(probe.status, 0) << probe.output;
            EXPECT_EQ(probe.output, "h264,352,288,50\n");
            if (type == 0) Grab(list);
            // The hidden control's own playback downloads stay in the
            // client's folder.
            EXPECT_TRUE(std::filesystem::is_directory(dir_.File("snapshots") + "/PlayBack/192.168.1.20-9000"));
        });
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(filters_.size(), 2u);
    EXPECT_EQ(filters_[0].rfind("264 File", 0), 0u);
    EXPECT_EQ(filters_[1].rfind("AVI File", 0), 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BackupList, ImpossibleDeviceTimesAreLeftOut) {
    std::vector<client::DvrFileEntry> found(3);
    found[0].startHour = 9, found[0].endHour = 9, found[0].endMinute = 30, found[0].name = "a";
    found[1].startHour = 24, found[1].endHour = 24, found[1].name = "b";    // no such hour
    found[2].startMinute = 60, found[2].endHour = 1, found[2].name = "c";   // no such minute
    const auto entries = CDlgBackupList::DayEntries(2024, 1, 15, found);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].start, kDay + 9 * 3600);
    EXPECT_EQ(entries[0].end, kDay + 9 * 3600 + 1800);
}

// A DVR the record server records: the list is the channel's server list,
// the file comes from the server; the source text names the file only when
// the server is at 127.0.0.1.
TEST_F(BackupList, ServerSideFilesComeFromTheRecordServer) {
    std::filesystem::create_directories(dir_.File("srv/rec/D1"));
    Bytes content(300000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    std::ofstream(dir_.File("srv/rec/D1/CH01_0930.264"), std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    struct Case {
        const char* address;
        bool named;
    } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        sim::CSimRecordServer server(dir_.File("srv"));
        ASSERT_TRUE(server.SetAddress(c.address));
        server.AddUser("op", "pw");
        ASSERT_TRUE(server.Start());
        camera_.serverAddress = c.address;
        camera_.serverPort = server.Port();
        camera_.recordSearchOnServer = 1;
        // The server list as the channel holds it: one file in the range, one after it.
        struct Channel final : client::IPlaybackChannel {
            std::vector<common::RecordFileEntry> records;
            void SetAccount(const std::string&, const std::string&) override {}
            void SetSource(const std::string&) override {}
            std::vector<common::RecordFileEntry>& RecordFiles() override { return records; }
            void CtrlDevice(const std::string&, const std::string&) override {}
            std::string GetDeviceRecordTypeList(int, int, int) override { return {}; }
        } channel;
        channel.records = {{"rec/D1/CH01_0930.264", static_cast<std::int32_t>(kDay + 9 * 3600 + 1800),
                            static_cast<std::int32_t>(kDay + 9 * 3600 + 2400), 300000},
                           {"rec/D1/CH01_1200.264", static_cast<std::int32_t>(kDay + 12 * 3600),
                            static_cast<std::int32_t>(kDay + 12 * 3600 + 600), 1000}};
        camera_.playbackChannel = &channel;
        const int loginsBefore = dvr_->Logins();
        OpenList(kDay + 9 * 3600, kDay + 10 * 3600, [&](CDlgBackupList& list) {
            ASSERT_EQ(Names(list), std::vector<std::string>{"rec/D1/CH01_0930.264"});
            list.List()->setCurrentItem(list.List()->topLevelItem(0));
            list.BackupButton()->click();
            const std::string file = c.named ? "rec/D1/CH01_0930.264" : "abcd";
            EXPECT_EQ(list.SourceText(), std::string("rmtp://") + c.address + ":" + std::to_string(server.Port()) + "/" +
                                             file + ":1");
            ASSERT_TRUE(WaitFor([&] { return !list.Downloading(); }));
            EXPECT_EQ(list.Progress(), 1000);
            EXPECT_TRUE(ReadFile(dir_.File("dvr.264")) == content);
        });
        EXPECT_EQ(dvr_->Logins(), loginsBefore);  // the DVR itself is not asked
        // The download logged in to the server with the operator's account.
        const auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().request.command, 32);
        server.Stop();
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BackupList, ACamerasOwnRecordingIsRecordedByTheHiddenPlayer) {
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 50));
    camera.SetFrameRate(25);
    camera.SetRecordingLimit(2);
    ASSERT_TRUE(camera.Start());
    services_.createPlayer = [](QWidget* parent, platform::WindowId notify) -> std::unique_ptr<client::ILivePlayer> {
        auto control = client::CreatePlayerControl(parent, VIDREL_LIBRARY);
        if (!control) return nullptr;
        control->SetNotifyWindow(notify);
        return std::make_unique<client::CLivePlayerAdapter>(std::move(control));
    };
    CRecordBackUpDlg dialog(services_);
    camera_.sourceKind = 2;
    camera_.recordSearchOnServer = 0;
    camera_.address = "127.0.0.1";
    camera_.cameraPort = camera.Port();
    camera_.dvrChannel = 0;
    dialog.SetCamera(camera_);
    dialog.SetOutputType(1);
    dialog.SetRange(QDateTime::fromSecsSinceEpoch(kDay + 3600), QDateTime::fromSecsSinceEpoch(kDay + 3602));
    int ended = -1;
    QObject::connect(&dialog, &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog.BackupButton()->click();
    ASSERT_TRUE(dialog.Busy());
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
    EXPECT_EQ(dialog.Progress(), 100);
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0].path,
              "/sdata0_" + std::to_string(kDay + 3600) + "_" + std::to_string(kDay + 3602) + ".v");
    // The camera's two seconds at 25 pictures a second, as an AVI ffprobe reads.
    const std::string file = dir_.File("dvr.avi");
    const auto probe = media_test::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                              "stream=codec_name,nb_read_packets -of csv=p=0 " + file);
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output, "mpeg4,50\n");
    EXPECT_TRUE(messages_.empty());
    camera.Stop();
}

TEST_F(BackupList, ACardChannelIsRecordedByTheHiddenCardWindow) {
    sim::SimCardOptions options;
    options.recordedSeconds = 1;  // 25 pictures a recorded minute
    sim::CSimCardServer server(options);
    ASSERT_TRUE(server.Start());
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // The panel's connection to the card, whose window the dialog records from.
    QWidget parent;
    auto shared = client::CCardWindow::Create(&parent, platform::kNoWindow, 1);
    ASSERT_NE(shared, nullptr);
    shared->SetSource(address + "pdata0 0.v");
    shared->SetAccountsPassword("admin", "admin");
    ASSERT_EQ(shared->Window().Play(), 1);
    ASSERT_TRUE(WaitFor([&] { return shared->Window().IsLogin() == 1; }));
    services_.cardSource = [&](const client::ClientCameraRecord&) { return shared->Handle(); };
    services_.createCard = [](QWidget* p, platform::WindowId notify) -> std::unique_ptr<client::IDeviceWindow> {
        return client::CCardWindow::Create(p, notify, 8684, QRect());
    };
    CRecordBackUpDlg dialog(services_);
    camera_.sourceKind = 3;
    camera_.address = "127.0.0.1";
    camera_.cameraPort = server.Port();
    camera_.dvrChannel = 6;
    dialog.SetCamera(camera_);
    dialog.SetOutputType(1);
    const std::int64_t from = kDay + 8 * 3600 + 30, to = kDay + 8 * 3600 + 2 * 60 + 10;  // 08:00 to 08:02
    dialog.SetRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
    int ended = -1;
    QObject::connect(&dialog, &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog.BackupButton()->click();
    ASSERT_TRUE(dialog.Busy());
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
    EXPECT_EQ(dialog.Progress(), 100);
    EXPECT_FALSE(dialog.Busy());
    const std::string avi = dir_.File("dvr.avi");
    const auto probe = media_test::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                              "stream=codec_name,codec_tag_string,nb_read_packets -of csv=p=0 " + avi);
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output, "mpeg4,DX50," + std::to_string(server.RecordedPictures()) + "\n");
    EXPECT_EQ(server.RecordedPictures(), 75);
    EXPECT_TRUE(messages_.empty());
    shared->Stop();
    server.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
