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

constexpr std::uint32_t kStart = 1781100000;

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
        server_.SetRecordStreamPieces(5, pieces);
        ASSERT_TRUE(server_.Start());
        client_ = std::make_unique<CRecordDownloadClient>("127.0.0.1:" + std::to_string(server_.Port()));
        client_->SetAccount("op", "pw");
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            messages_.push_back(r.text);
            return platform::kIdOk;
        });
        platform::SetChooserHook([this](const platform::ChooserRequest& r) {
            filters_.push_back(r.filter);
            return dir_.File("backup");
        });
        CRecordBackUpDlg::Services services;
        services.downloadClient = [this](const std::string& server) {
            asked_ = server;
            return client_.get();
        };
        dialog_ = std::make_unique<CRecordBackUpDlg>(services);
        camera_.id = 5;
        camera_.position = 0;
        camera_.name = "Door";
        camera_.sourceKind = 0;
        camera_.serverAddress = "127.0.0.1";
        camera_.serverPort = server_.Port();
        dialog_->SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart + 3));
        dialog_->show();
    }
    void TearDown() override {
        dialog_.reset();
        platform::SetMessageBoxHook({});
        platform::SetChooserHook({});
    }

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
    int ended = -1;
    QObject::connect(dialog_.get(), &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog_->BackupButton()->click();
    EXPECT_TRUE(dialog_->Busy());
    EXPECT_EQ(dialog_->BackupButton()->text(), "Stop Backup");
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
    EXPECT_EQ(ended, static_cast<int>(CRecordDownloadClient::Result::Done));
    EXPECT_EQ(asked_, "127.0.0.1:" + std::to_string(server_.Port()));
    ASSERT_EQ(filters_.size(), 1u);
    EXPECT_EQ(filters_[0].rfind("AVI File", 0), 0u);
    // The chooser's name got the output type's extension.
    EXPECT_TRUE(std::filesystem::exists(dir_.File("backup.avi")));
    EXPECT_EQ(dialog_->Progress(), 100);
    EXPECT_EQ(dialog_->BackupButton()->text(), "Start Backup");
    EXPECT_TRUE(messages_.empty());
    QDir().mkpath("playback");
    if (QGuiApplication::platformName() != "xcb") {
        EXPECT_TRUE(dialog_->grab().save("playback/backup_dialog.png"));
        return;
    }
    // On an X display: the screen, once the full bar has reached it.
    auto* bar = dialog_->findChild<QWidget*>("1383");
    ASSERT_NE(bar, nullptr);
    const QPoint inBar = bar->mapToGlobal(QPoint(3, 3));
    QImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (screen.valid(inBar) && screen.pixelColor(inBar) == QColor(128, 128, 255)) break;
    }
    EXPECT_EQ(screen.pixelColor(inBar), QColor(128, 128, 255));
    EXPECT_TRUE(screen.save("playback/backup_dialog_screen.png"));
}

TEST_F(BackupDialog, TheButtonStopsARunningDownload) {
    server_.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, 10);
    dialog_->SetCamera(camera_);
    int ended = -1;
    QObject::connect(dialog_.get(), &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog_->BackupButton()->click();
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
    camera_.sourceKind = 3;
    dialog_->SetCamera(camera_);
    dialog_->BackupButton()->click();  // a capture card: not copied by this dialog
    EXPECT_EQ(messages_, (std::vector<std::string>{"Please choose camera!",
                                                   "The start time is max the end time,please input again!",
                                                   "Back up av files fail!"}));
    EXPECT_FALSE(dialog_->Busy());
    EXPECT_EQ(server_.Accepted(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
