// The backup dialog against the simulated record server: a download through
// the button, a stop by the button, the refusals; chooser and message boxes
// answered by hooks. The dialog is grabbed to the build folder's
// tests/client/playback/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "client/backup/RecordBackUpDlg.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"

namespace {

using client::CRecordBackUpDlg;
using client::CRecordDownloadClient;

// Clicks the backup dialog's button and reads back what follows: the button's text, the progress,
// the message boxes, the file on disk and the server's log of requests. The fixture builds a new
// server, client and dialog for each test, and hooks answer the modal windows so that no test
// waits for a person. The first two tests download over the loopback address. The last builds its
// own dialogs around fake controls that write what they are told into a RecordOnlyState. Results
// that arrive through events are awaited with WaitFor, which keeps the event loop turning.
constexpr std::uint32_t kStart = 1781100000;

// Signals, timers and posted messages reach the dialog only while this loop processes events, so a
// plain sleep would stall what is awaited. The condition is tested before the clock, and 30
// seconds without success give false. The 20 ms are the ceiling of one pass, not a pause.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class BackupDialog : public testing::Test {
  protected:
    void SetUp() override {
        sim::SimRecordTables tables;
        common::UserRow user;
        user.USER_UserName = "op";
        user.USER_PassWord = "pw";
        tables.users.push_back(user);
        server_.SetTables(tables);
        sim::ForgeOptions options;
        options.fps = 10;
        options.keyInterval = 10;
        options.resolutionIndex = 9;
        options.startTime = kStart;
        sim::CStreamForge forge(options);
        std::vector<std::vector<std::uint8_t>> pieces;
        for (const auto& piece : forge.Forge(3.0)) pieces.push_back(piece.Bytes());
        // The stream is filed under 5, which has to stay equal to camera_.id below.
        server_.SetRecordStreamPieces(5, pieces);
        // The server starts before the client is built, because the client's address needs its
        // port. A failure here skips the test body, but TearDown still runs and copes with a null
        // dialog_.
        ASSERT_TRUE(server_.Start());
        client_ = std::make_unique<CRecordDownloadClient>("127.0.0.1:" + std::to_string(server_.Port()));
        client_->SetAccount("op", "pw");
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            messages_.push_back(r.text);
            return platform::kIdOk;
        });
        // The name is given without an extension, so the tests can see which one the dialog adds.
        platform::SetChooserHook([this](const platform::ChooserRequest& r) {
            filters_.push_back(r.filter);
            return dir_.File("backup");
        });
        CRecordBackUpDlg::Services services;
        // The dialog gets a bare pointer; the fixture keeps ownership, so client_ has to outlive
        // dialog_.
        services.downloadClient = [this](const std::string& server) {
            asked_ = server;
            return client_.get();
        };
        dialog_ = std::make_unique<CRecordBackUpDlg>(services);
        // The record is filled here but not handed to the dialog, since the refusal test starts
        // with a dialog that has no camera.
        camera_.id = 5;
        camera_.position = 0;
        camera_.name = "Door";
        camera_.sourceKind = 0;
        camera_.serverAddress = "127.0.0.1";
        camera_.serverPort = server_.Port();
        // The range covers the three seconds of the forged stream, from the same start time.
        dialog_->SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart + 3));
        dialog_->show();
    }
    // The dialog goes first, while the client and the hooks it may use still exist. The hooks are
    // cleared because they capture this fixture and would otherwise outlast it.
    void TearDown() override {
        dialog_.reset();
        platform::SetMessageBoxHook({});
        platform::SetChooserHook({});
    }

    // The order matters: server_ is constructed from dir_'s path, so the folder has to be declared
    // before it, and it is also removed after it.
    media_test::ScratchFolder dir_{"backupdlg"};
    sim::CSimRecordServer server_{dir_.Path().string()};
    std::unique_ptr<CRecordDownloadClient> client_;
    std::unique_ptr<CRecordBackUpDlg> dialog_;
    client::ClientCameraRecord camera_;
    std::vector<std::string> messages_, filters_;
    std::string asked_;
};

TEST_F(BackupDialog, DownloadsThroughTheButtonToAnAvi) {
    dialog_->SetCamera(camera_);
    dialog_->SetOutputType(1);
    // -1 means that no end has been signalled; the wait below takes a value of zero or more as the
    // end.
    int ended = -1;
    QObject::connect(dialog_.get(), &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog_->BackupButton()->click();
    // No events are processed between the click and this check, so the dialog has to be busy by
    // the time the click returns.
    EXPECT_TRUE(dialog_->Busy());
    EXPECT_EQ(dialog_->BackupButton()->text(), "Stop Backup");
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
    EXPECT_EQ(ended, static_cast<int>(CRecordDownloadClient::Result::Done));
    // The dialog asks for its client by the camera's serverAddress and serverPort joined with a
    // colon.
    EXPECT_EQ(asked_, "127.0.0.1:" + std::to_string(server_.Port()));
    ASSERT_EQ(filters_.size(), 1u);
    // rfind with position 0 matches only at the beginning, so this tests that the filter starts
    // with the AVI entry.
    EXPECT_EQ(filters_[0].rfind("AVI File", 0), 0u);
    // The chooser's name got the output type's extension.
    EXPECT_TRUE(std::filesystem::exists(dir_.File("backup.avi")));
    EXPECT_EQ(dialog_->Progress(), 100);
    EXPECT_EQ(dialog_->BackupButton()->text(), "Start Backup");
    EXPECT_TRUE(messages_.empty());
    QDir().mkpath("playback");
    // Without an X display the dialog's own drawing is saved and the test ends here.
    if (QGuiApplication::platformName() != "xcb") {
        EXPECT_TRUE(dialog_->grab().save("playback/backup_dialog.png"));
        return;
    }
    // On an X display: the screen, once the full bar has reached it.
    auto* bar = dialog_->findChild<QWidget*>("1383");
    ASSERT_NE(bar, nullptr);
    // The shot below covers the primary screen, so the global position of a point just inside the
    // bar's top left corner serves as its pixel position there.
    const QPoint inBar = bar->mapToGlobal(QPoint(3, 3));
    QImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // valid() guards the pixel read against a grab that is empty or too small to hold the
        // point.
        if (screen.valid(inBar) && screen.pixelColor(inBar) == QColor(128, 128, 255)) break;
    }
    EXPECT_EQ(screen.pixelColor(inBar), QColor(128, 128, 255));
    EXPECT_TRUE(screen.save("playback/backup_dialog_screen.png"));
}

TEST_F(BackupDialog, TheButtonStopsARunningDownload) {
    // The stream stalls after it has begun, so the download cannot finish by itself before the
    // button is clicked.
    server_.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, 10);
    dialog_->SetCamera(camera_);
    int ended = -1;
    QObject::connect(dialog_.get(), &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog_->BackupButton()->click();
    // Waiting for the second request makes the stop fall on an opened stream rather than on the
    // login.
    ASSERT_TRUE(WaitFor([&] { return server_.Requests().size() >= 2; }));  // login, stream
    dialog_->BackupButton()->click();
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
    EXPECT_EQ(ended, static_cast<int>(CRecordDownloadClient::Result::Stopped));
    EXPECT_EQ(server_.Requests().back().request.command, 82);
    EXPECT_LT(dialog_->Progress(), 100);
    EXPECT_FALSE(dialog_->Busy());
    EXPECT_EQ(dialog_->BackupButton()->text(), "Start Backup");
}

TEST_F(BackupDialog, RefusalsStartNothing) {
    dialog_->BackupButton()->click();  // no camera yet
    dialog_->SetCamera(camera_);
    dialog_->SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart));
    dialog_->BackupButton()->click();  // equal times
    // A usable range is put back, so that the refusals below come from the camera's kind alone.
    dialog_->SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart + 3));
    // Kinds with nothing to copy from, and a capture card without the
    // panel's connection to it, say so at once and stay idle.
    for (const int kind : {5, 7, 3}) {
        camera_.sourceKind = kind;
        dialog_->SetCamera(camera_);
        dialog_->BackupButton()->click();
        EXPECT_FALSE(dialog_->Busy()) << kind;
        // No run has begun on this dialog, so the button still has its first text, not the "Start
        // Backup" that follows a run.
        EXPECT_EQ(dialog_->BackupButton()->text(), QString("Backup"));
    }
    // Five clicks give five messages in order: no camera, equal times, then one for each of the
    // three kinds.
    EXPECT_EQ(messages_, (std::vector<std::string>{"Please choose camera!",
                                                   "The start time is max the end time,please input again!",
                                                   "Back up av files fail!", "Back up av files fail!",
                                                   "Back up av files fail!"}));
    // The two requests come from the click with equal times and the one with kind 3.
    EXPECT_EQ(filters_.size(), 2u);  // the file is asked before the times are read; not for kinds 5, 7
    EXPECT_EQ(server_.Accepted(), 0);
}

// A camera's own recordings (kind 2 "-HD") through a hidden player, a
// capture card (kind 3) through a hidden card window fed by the panel's
// card connection: what the control is told, the 1 s progress (99 at most),
// the end message of that control alone, and a stop by the button.
struct RecordOnlyState {
    std::string source, user, password, path;
    // -1 marks a setter that was never called, which keeps it apart from the 0 some checks expect.
    // The counters add up over both runs of a case.
    int recFileTimeExt = -1, saveAvi = -1, recordStops = 0, stops = 0, plays = 0, loop = -1;
    std::int64_t videoSource = 0;
    // These two run the other way: the test sets them and the dialog reads them through the fake's
    // getters.
    int fileStart = 0, total = 0;
};

// Stands in for the hidden player of kind 2. It keeps only a reference to the state, so the test
// can still read what was recorded whatever the dialog does with the player.
struct RecordingPlayer final : client::ILivePlayer {
    explicit RecordingPlayer(RecordOnlyState& s) : s_(s) {}
    void Show(bool) override {}
    // The end message has to carry this number, so it must match the handle in the kind 2 case.
    std::int64_t Handle() const override { return 4242; }
    void SetSource(const std::string& v) override { s_.source = v; }
    void SetAccountsPassword(const std::string& u, const std::string& p) override { s_.user = u, s_.password = p; }
    int Play() override { return ++s_.plays; }
    void Stop() override { ++s_.stops; }
    void SetStopState(int) override {}
    void ShowOcx(int) override {}
    void ShowTime2(int, int, int, std::uint32_t, int) override {}
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string&) override {}
    void ShowMDRegion(int) override {}
    void StartEventChannel() override {}
    void StopEventChannel() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int) override {}
    int FrameRate() override { return 0; }
    int BitRate() override { return 0; }
    void PtzControl(const std::string&) override {}
    void SetPlaybackLoop(int on) override { s_.loop = on; }
    int GetFileStartTime(const std::string&) override { return s_.fileStart; }
    void SetRecFileTimeExt(int on) override { s_.recFileTimeExt = on; }
    void SetSaveAvi(int on) override { s_.saveAvi = on; }
    void StartOnlyRecord(const std::string& path) override { s_.path = path; }
    void StopOnlyRecord() override { ++s_.recordStops; }
    int GetRecTotalTime() override { return s_.total; }
    RecordOnlyState& s_;
};

// The card's counterpart for kind 3, with its own handle, 4343. Unlike the player it takes a video
// source.
struct RecordingCard final : client::IDeviceWindow {
    explicit RecordingCard(RecordOnlyState& s) : s_(s) {}
    void Show(bool) override {}
    std::int64_t Handle() const override { return 4343; }
    void SetSource(const std::string& v) override { s_.source = v; }
    void SetAccountsPassword(const std::string& u, const std::string& p) override { s_.user = u, s_.password = p; }
    int Play() override { return ++s_.plays; }
    void Stop() override { ++s_.stops; }
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
    void SetVideoSource(std::int64_t window) override { s_.videoSource = window; }
    int GetFileStartTime() override { return s_.fileStart; }
    void SetSaveAvi(int on) override { s_.saveAvi = on; }
    void StartOnlyRecord(const std::string& path) override { s_.path = path; }
    void StopOnlyRecord() override { ++s_.recordStops; }
    int GetRecTotalTime() override { return s_.total; }
    RecordOnlyState& s_;
};

TEST_F(BackupDialog, RecordOnlyKindsRunThroughTheirHiddenControl) {
    // type is the output type and also the value expected in saveAvi: 1 goes with backup.avi, 0
    // with backup.mv4. With dvrChannel 1 and a range of 100 seconds, the kind 2 source ends in
    // sdata1_1781100000_1781100100.v.
    struct Case {
        int kind;
        int type;
        std::string source;
        std::string file;
        std::int64_t handle;
    } cases[] = {
        {2, 1, "http://10.0.0.9:8080/sdata1_" + std::to_string(kStart) + "_" + std::to_string(kStart + 100) + ".v",
         "backup.avi", 4242},
        {3, 0, "http://10.0.0.9:8080/ssdata1 " + std::to_string(kStart) + " " + std::to_string(kStart + 100) + ".v",
         "backup.mv4", 4343},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Declared before the dialog, and so destroyed after it, because the fakes the dialog owns
        // refer to it.
        RecordOnlyState state;
        // Catches the window that the dialog names for notifications when it creates its control;
        // the end messages are posted there.
        platform::WindowId notify = platform::kNoWindow;
        CRecordBackUpDlg::Services services;
        services.createPlayer = [&](QWidget*, platform::WindowId n) {
            notify = n;
            return std::unique_ptr<client::ILivePlayer>(std::make_unique<RecordingPlayer>(state));
        };
        services.createCard = [&](QWidget*, platform::WindowId n) {
            notify = n;
            return std::unique_ptr<client::IDeviceWindow>(std::make_unique<RecordingCard>(state));
        };
        // 77 is returned for this camera's address only, so finding it in videoSource shows that
        // the dialog looked up the right connection.
        services.cardSource = [](const client::ClientCameraRecord& camera) {
            return camera.address == "10.0.0.9" ? std::int64_t{77} : std::int64_t{0};
        };
        CRecordBackUpDlg dialog(services);
        client::ClientCameraRecord camera = camera_;
        camera.sourceKind = c.kind;
        camera.recordSearchOnServer = 0;
        camera.address = "10.0.0.9";
        camera.cameraPort = 8080;
        camera.dvrChannel = 1;
        camera.user = "u";
        camera.password = "p";
        dialog.SetCamera(camera);
        dialog.SetOutputType(c.type);
        dialog.SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart + 100));
        int ended = -1;
        QObject::connect(&dialog, &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
        dialog.BackupButton()->click();
        // Fatal on purpose: without a running backup no control need exist, and the checks and
        // posts below would mean nothing.
        ASSERT_TRUE(dialog.Busy());
        EXPECT_EQ(dialog.BackupButton()->text(), "Stop Backup");
        EXPECT_EQ(state.source, c.source);
        EXPECT_EQ(state.user + "/" + state.password, "u/p");
        EXPECT_EQ(state.path, dir_.File(c.file));
        EXPECT_EQ(state.saveAvi, c.type);
        if (c.kind == 2) {
            EXPECT_EQ(state.recFileTimeExt, 0);
            EXPECT_EQ(state.loop, 0);
        } else {
            EXPECT_EQ(state.videoSource, 77);
            EXPECT_EQ(state.plays, 1);
        }
        // Half the range recorded, then more than the range: 50, then 99.
        state.fileStart = static_cast<int>(kStart);
        state.total = 50;
        ASSERT_TRUE(WaitFor([&] { return dialog.Progress() == 50; }));
        state.total = 150;
        ASSERT_TRUE(WaitFor([&] { return dialog.Progress() == 99; }));
        // Another window's end message does nothing; the control's own ends the backup.
        platform::PostMessage(notify, platform::Message(CRecordBackUpDlg::kMsgRecordOnlyEnded, 9999, 0));
        // The message's first parameter is the handle of the control that ended, here the one the
        // fake reports.
        platform::PostMessage(notify, platform::Message(CRecordBackUpDlg::kMsgRecordOnlyEnded,
                                                        static_cast<platform::WindowId>(c.handle), 0));
        ASSERT_TRUE(WaitFor([&] { return !dialog.Busy(); }));
        EXPECT_EQ(ended, 0);
        // 100 is reached only through the end message, since the recorded time alone stops at 99.
        EXPECT_EQ(dialog.Progress(), 100);
        EXPECT_EQ(dialog.BackupButton()->text(), "Start Backup");
        EXPECT_EQ(state.recordStops, 1);
        // The card was started with Play and is stopped once; the player gets no Stop call.
        EXPECT_EQ(state.stops, c.kind == 3 ? 1 : 0);

        // Again, stopped by the button.
        state.total = 0;
        dialog.BackupButton()->click();
        ASSERT_TRUE(dialog.Busy());
        EXPECT_EQ(dialog.Progress(), 0);
        dialog.BackupButton()->click();
        // Stopping by the button takes effect within the click, so unlike the record server's
        // download it needs no wait.
        EXPECT_FALSE(dialog.Busy());
        EXPECT_EQ(state.recordStops, 2);
        EXPECT_EQ(dialog.BackupButton()->text(), "Start Backup");
    }
    EXPECT_TRUE(messages_.empty());
}

}  // namespace

// Widgets need a QApplication, so it is created before any test runs and lives until they have
// ended.
int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so the default has to be set before
    // that. A value already present is kept, which lets xcb reach the screen check.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
