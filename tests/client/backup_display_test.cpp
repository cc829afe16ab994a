// The backup dialog and the DVR backup list on a real X display, as a person
// sees them: each top-level window cut from the screen while a copy runs and
// once it has ended, saved to the build folder's tests/client/playback/
// (backup_display_*.png). On the screen the window must show what it draws
// itself (nothing covers it), lie wholly on the screen, keep every child
// inside it and every text inside its widget, and not be black.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstdio>
#include <ctime>

#include "client/backup/RecordBackUpDlg.h"
#include "client/devices/DvrWindow.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "sim/SimDvr.h"
#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/player/TestMedia.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/DisplayTestMain.h"

namespace {

using client::CRecordBackUpDlg;
using client::CRecordDownloadClient;
using player_test::WaitFor;

testsupport::RealDisplay xserver;

constexpr std::uint32_t kStart = 1781100000;

std::time_t At(int hour, int minute) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 10;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Share of near-black pixels in a picture.
double BlackShare(const QImage& image) {
    std::size_t black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) black += qGray(image.pixel(x, y)) < 16 ? 1 : 0;
    return static_cast<double>(black) / static_cast<double>(std::max(1, image.width() * image.height()));
}

// PSNR of two pictures of one size (0: sizes differ).
double Psnr(const QImage& first, const QImage& second) {
    if (first.size() != second.size() || first.isNull()) return 0;
    const QImage a = first.convertToFormat(QImage::Format_RGB32), b = second.convertToFormat(QImage::Format_RGB32);
    return player_test::Psnr(a.constBits(), b.constBits(), static_cast<std::size_t>(a.sizeInBytes()));
}

// The text a widget shows, empty for widgets without one.
QString TextOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    return {};
}

// The window as the screen shows it, once the screen has caught up with
// what it draws; checked and saved as playback/<name>.png.
void Judge(QWidget& window, const QString& name) {
    ASSERT_TRUE(window.isWindow());
    ASSERT_TRUE(window.isVisible());
    const QRect frame = window.frameGeometry();
    const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screenRect.contains(frame)) << name.toStdString() << ": the window runs off the screen";
    QImage shot;
    double psnr = 0;
    // The screen equals the window's own drawing: nothing covers it.
    const bool same = WaitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            shot = testsupport::RealDisplay::GrabScreen().copy(frame);
            const QImage drawn = window.grab().toImage();
            psnr = Psnr(shot.copy(QRect(window.geometry().topLeft() - frame.topLeft(), drawn.size())),
                                    drawn);
            return psnr >= 40;
        },
        30000);
    QDir().mkpath("playback");
    EXPECT_TRUE(shot.save("playback/" + name + ".png"));
    std::printf("%s: %dx%d, screen against the window's drawing %.1f dB, black %.2f\n", name.toStdString().c_str(),
                shot.width(), shot.height(), psnr, BlackShare(shot));
    EXPECT_TRUE(same) << name.toStdString() << ": the screen shows other than the window draws (" << psnr << " dB)";
    EXPECT_LT(BlackShare(shot), 0.25) << name.toStdString();
    // Every child inside the window, every text inside its widget.
    const QRect inside = window.rect();
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&window) || child->isWindow()) continue;
        const QRect at(child->mapTo(&window, QPoint(0, 0)), child->size());
        const std::string what = name.toStdString() + ": " + child->metaObject()->className() + " \"" +
                                 TextOf(child).toStdString() + "\" " + child->objectName().toStdString();
        EXPECT_TRUE(inside.contains(at)) << what << " is clipped by the window";
        const QString text = TextOf(child);
        if (!text.isEmpty() && !qobject_cast<QLineEdit*>(child)) {
            EXPECT_LE(child->fontMetrics().horizontalAdvance(text), child->contentsRect().width())
                << what << " is wider than its widget";
        }
    }
}

class BackupDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xserver.Running()) << xserver.Error();
        servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        platform::SetChooserHook([this](const platform::ChooserRequest&) { return dir_.File("copy"); });
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            told_.push_back(r.text);
            return platform::kIdOk;
        });
        camera_.id = 5;
        camera_.position = 0;
        camera_.name = "Door";
        camera_.user = "admin";
        camera_.password = "admin";
    }
    void TearDown() override {
        platform::SetChooserHook({});
        platform::SetMessageBoxHook({});
    }

    media_test::ScratchFolder dir_{"backupdisplay"};
    client::ClientCameraRecord camera_;
    std::vector<std::string> told_;
};

// A copy from the record server held after a second of its three (the
// server sends nothing more until it is told to stop), stopped, then one
// that runs to its end.
TEST_F(BackupDisplay, TheDialogWhileItCopiesAndOnceItHasEnded) {
    sim::CSimRecordServer server(dir_.Path().string());
    sim::SimRecordTables tables;
    common::UserRow user;
    user.USER_UserName = "op";
    user.USER_PassWord = "pw";
    tables.users.push_back(user);
    server.SetTables(tables);
    sim::ForgeOptions options;
    options.fps = 10;
    options.keyInterval = 10;
    options.resolutionIndex = 8;
    options.startTime = kStart;
    sim::CStreamForge forge(options);
    std::vector<std::vector<std::uint8_t>> pieces;
    for (const auto& piece : forge.Forge(3.0)) pieces.push_back(piece.Bytes());
    server.SetRecordStreamPieces(camera_.id, pieces);
    ASSERT_TRUE(server.Start());
    CRecordDownloadClient client("127.0.0.1:" + std::to_string(server.Port()));
    client.SetAccount("op", "pw");
    CRecordBackUpDlg::Services services;
    services.downloadClient = [&](const std::string&) { return &client; };
    CRecordBackUpDlg dialog(services);
    camera_.sourceKind = 0;
    camera_.serverAddress = "127.0.0.1";
    camera_.serverPort = server.Port();
    dialog.SetCamera(camera_);
    dialog.SetOutputType(1);
    dialog.SetRange(QDateTime::fromSecsSinceEpoch(kStart), QDateTime::fromSecsSinceEpoch(kStart + 3));
    int ended = -1;
    QObject::connect(&dialog, &CRecordBackUpDlg::backupEnded, [&](int r) { ended = r; });
    dialog.show();

    server.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, static_cast<int>(pieces.size() / 2));
    dialog.BackupButton()->click();
    ASSERT_TRUE(dialog.Busy());
    ASSERT_TRUE(WaitFor([&] { return dialog.Progress() > 0; }, 30000));
    std::printf("running: %d %%\n", dialog.Progress());
    EXPECT_LT(dialog.Progress(), 100);
    EXPECT_EQ(dialog.BackupButton()->text(), "Stop Backup");
    ASSERT_NO_FATAL_FAILURE(Judge(dialog, "backup_display_dialog_running"));
    dialog.BackupButton()->click();
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }, 30000));
    EXPECT_EQ(ended, static_cast<int>(CRecordDownloadClient::Result::Stopped));

    ended = -1;
    dialog.BackupButton()->click();
    ASSERT_TRUE(WaitFor([&] { return ended >= 0; }, 30000));
    EXPECT_EQ(ended, static_cast<int>(CRecordDownloadClient::Result::Done));
    EXPECT_EQ(dialog.Progress(), 100);
    EXPECT_EQ(dialog.BackupButton()->text(), "Start Backup");
    ASSERT_NO_FATAL_FAILURE(Judge(dialog, "backup_display_dialog_done"));
    EXPECT_TRUE(told_.empty());
}

// The DVR list over the dialog: the chosen file's first transfer breaks off
// half way and the DVR refuses to resume it, so the list shows a running
// copy while the download retries; once resumes are let through, the rest
// arrives and the list shows the finished one.
TEST_F(BackupDisplay, TheDvrListWhileItCopiesAndOnceItHasEnded) {
    outside::dvr::ClearRegistry();
    auto dvr = std::make_shared<sim::CSimDvr>();
    outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr);
    const std::string file = "/mnt/rec/ch01_20260310_0600.nvr";
    dvr->CutFirstTransferAt(dvr->RecordFile(file)->size() / 2);
    dvr->RefuseResumes(file, static_cast<int>(HI_ERR_FAILED));
    CRecordBackUpDlg::Services services;
    services.listServices.createDvr = [](QWidget* parent, platform::WindowId notify) {
        return std::unique_ptr<client::IDeviceWindow>(client::CDvrWindow::Create(parent, notify, 8684, QRect()));
    };
    services.listServices.downloadFolder = [this] { return dir_.File("snapshots"); };
    bool ran = false;
    services.runList = [&](client::CDlgBackupList& list) {
        list.show();
        ASSERT_EQ(list.List()->topLevelItemCount(), 1);
        ASSERT_EQ(list.Files()[0].name, file);
        list.List()->setCurrentItem(list.List()->topLevelItem(0));
        list.BackupButton()->click();
        ASSERT_TRUE(list.Downloading());
        ASSERT_TRUE(WaitFor([&] { return list.Progress() >= 490; }, 30000));
        std::printf("running: %d per mille\n", list.Progress());
        EXPECT_LT(list.Progress(), 1000);
        EXPECT_TRUE(list.Downloading());
        ASSERT_NO_FATAL_FAILURE(Judge(list, "backup_display_list_running"));
        dvr->RefuseResumes(file, 0);
        ASSERT_TRUE(WaitFor([&] { return !list.Downloading(); }, 60000));
        EXPECT_EQ(list.Progress(), 1000);
        ASSERT_NO_FATAL_FAILURE(Judge(list, "backup_display_list_done"));
        ran = true;
    };
    CRecordBackUpDlg dialog(services);
    camera_.sourceKind = 4;
    camera_.address = "192.168.1.20";
    camera_.cameraPort = 9000;
    camera_.dvrChannel = 1;
    dialog.SetCamera(camera_);
    dialog.SetOutputType(1);
    // The simulated DVR's 06:00 file of the day.
    dialog.SetRange(QDateTime::fromSecsSinceEpoch(At(5, 59)), QDateTime::fromSecsSinceEpoch(At(6, 1)));
    dialog.show();
    dialog.BackupButton()->click();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(told_.empty());
    outside::dvr::ClearRegistry();
}

}  // namespace

// Qt's xcb platform leaves the session bus connection's buffer behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) { return testsupport::RunTestsOnDisplay(xserver, argc, argv, 1280, 800); }
