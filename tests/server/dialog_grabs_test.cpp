// The windows of the camera dialogs as a person sees them: each is shown on
// a real X display (an Xvfb of our own, Qt's xcb platform), the whole screen
// is grabbed and the window's part kept as a picture in the build folder
// (grid_list.png, schedule_bar.png, schedule_bar_locked.png,
// add_group_dialog.png, new_camera_set_dialog.png, system_set_dialog.png,
// motion_pane.png, add_camera_dialog.png). The checks look for what
// covering, clipping or an unpainted window would lose; the add-camera
// dialog's preview is compared with the simulated camera's picture.

#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/ui/AddCameraDlg.h"
#include "server/ui/AddGroupDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "server/ui/GridListCtrl.h"
#include "server/ui/MotionSetDlg.h"
#include "server/ui/ScheduleBar.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/RealDisplay.h"
#ifdef VIDREL_LIBRARY
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <QLineEdit>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace server;

namespace {

// The screen's picture of a shown top-level window.
QImage GrabWindow(QWidget& window) {
    window.move(40, 30);
    window.show();
    window.raise();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Painting reaches the server after the expose; ask for it and let the
    // server catch up before the screen is read.
    window.repaint();
    QApplication::processEvents();
    QApplication::sync();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return screen.copy(window.frameGeometry());
}

// The share of pixels that are pure black.
double BlackShare(const QImage& image) {
    if (image.isNull()) return 1.0;
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) black += (image.pixel(x, y) & 0xFFFFFF) == 0;
    return static_cast<double>(black) / (static_cast<double>(image.width()) * image.height());
}

TEST(DialogGrabs, GridAndScheduleBar) {
    CGridListCtrl grid;
    grid.resize(560, 200);
    grid.InsertColumn(0, "Name", 120);
    grid.InsertColumn(1, "Address", 140);
    grid.InsertColumn(2, "Mode", 100);
    grid.InsertColumn(3, "Password", 100);
    for (int r = 0; r < 5; ++r) {
        grid.InsertItem(r, "Camera " + std::to_string(r + 1));
        grid.SetItemText(r, 1, "10.0.0." + std::to_string(r + 10));
        grid.SetItemText(r, 2, r % 2 ? "PAL" : "NTSC");
        grid.SetItemText(r, 3, "****");
    }
    grid.SetCellBkColor(2, -1, 0xFFE0A0);
    const QImage gridPicture = GrabWindow(grid);
    ASSERT_FALSE(gridPicture.isNull());
    EXPECT_TRUE(gridPicture.save(QStringLiteral("grid_list.png")));
    EXPECT_LT(BlackShare(gridPicture), 0.05);
    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    const QPoint inWindow = grid.viewport()->mapTo(&grid, cell.topLeft() + QPoint(cell.width() - 4, 3)) +
                            (grid.geometry().topLeft() - grid.frameGeometry().topLeft());
    EXPECT_EQ(gridPicture.pixelColor(inWindow), QColor(0xFF, 0xE0, 0xA0)) << "the coloured row shows";

    CScheduleBar bar;
    bar.resize(385, 80);
    for (int h = 0; h < 24; ++h) bar.GetValues()[static_cast<std::size_t>(h)] = h % 5;
    bar.Unlock();
    const QImage barPicture = GrabWindow(bar);
    EXPECT_TRUE(barPicture.save(QStringLiteral("schedule_bar.png")));
    const QPoint offset = bar.geometry().topLeft() - bar.frameGeometry().topLeft();
    EXPECT_EQ(barPicture.pixelColor(offset + QPoint(16 + 8, 8)), QColor(255, 0, 0));
    EXPECT_EQ(barPicture.pixelColor(offset + QPoint(0, 79)), QColor(236, 233, 216));

    CScheduleBar locked;
    locked.resize(385, 80);
    for (int h = 0; h < 24; ++h) locked.GetValues()[static_cast<std::size_t>(h)] = h % 5;
    const QImage lockedPicture = GrabWindow(locked);
    EXPECT_TRUE(lockedPicture.save(QStringLiteral("schedule_bar_locked.png")));
    const QPoint lockedOffset = locked.geometry().topLeft() - locked.frameGeometry().topLeft();
    for (int h = 0; h < 5; ++h) {
        EXPECT_EQ(lockedPicture.pixelColor(lockedOffset + QPoint(16 * h + 8, 8)), CScheduleBar::LockedColour(h % 5))
            << "hour " << h;
    }
    EXPECT_NE(lockedPicture.pixelColor(lockedOffset + QPoint(16 + 8, 8)), QColor(255, 0, 0)) << "not the live colour";
}

TEST(DialogGrabs, Dialogs) {
    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
    CDataManager store{db, clock, hasher, nullptr};
    store.LoadSystemValues();
    store.LoadGroups();
    CServerSettings settings{dir.Path(), nullptr, clock};
    settings.newCameraUser = "admin";

    CAddGroupDlg group(store, false, "Lobby");
    CAutoAddCameraSetDlg newCamera(settings);
    CCameraStyleSetDlg system(settings, store, SystemSetHooks{});
    CMotionSetDlg motion([] { return nullptr; });
    motion.Refresh(false);
    struct {
        QDialog* dialog;
        const char* file;
    } shots[] = {{&group, "add_group_dialog.png"},
                 {&newCamera, "new_camera_set_dialog.png"},
                 {&system, "system_set_dialog.png"},
                 {&motion, "motion_pane.png"}};
    for (const auto& shot : shots) {
        const QImage picture = GrabWindow(*shot.dialog);
        ASSERT_FALSE(picture.isNull()) << shot.file;
        EXPECT_TRUE(picture.save(QString::fromLatin1(shot.file)));
        EXPECT_LT(BlackShare(picture), 0.2) << shot.file;
        // Every control lies inside the window, none clipped by its edge.
        for (QWidget* child : shot.dialog->findChildren<QWidget*>()) {
            if (!child->isVisible() || child->isWindow()) continue;
            const QRect r(child->mapTo(shot.dialog, QPoint(0, 0)), child->size());
            EXPECT_TRUE(shot.dialog->rect().contains(r)) << shot.file << " " << child->metaObject()->className();
        }
        shot.dialog->hide();
    }
}

// The share of an image's pixels that differ by more than a little from
// the colour of its first pixel (0 for a blank area).
double BusyShare(const QImage& image) {
    if (image.isNull()) return 0;
    const QColor first = image.pixelColor(0, 0);
    qint64 busy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            busy += std::abs(c.red() - first.red()) + std::abs(c.green() - first.green()) +
                        std::abs(c.blue() - first.blue()) >
                    24;
        }
    }
    return static_cast<double>(busy) / (static_cast<double>(image.width()) * image.height());
}

TEST(DialogGrabs, AddCameraDialogShowsTheCamerasPicture) {
#ifndef VIDREL_LIBRARY
    GTEST_SKIP() << "built without the player control";
#else
    sim::CSimCameraHttp camera;
    sim::ForgeOptions forge;
    forge.fps = 25;
    forge.keyInterval = 25;
    camera.SetFrameRate(25);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(forge, 50));
    ASSERT_TRUE(camera.Start());

    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
    CDataManager store{db, clock, hasher, nullptr};
    store.LoadCameraTypes();
    store.LoadSystemValues();
    store.LoadGroups();
    AddCameraLinks links;
    links.playerLibrary = VIDREL_LIBRARY;
    CAddCameraDlg dialog(db, store, links);
    dialog.OnInitDialog();
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText(QStringLiteral("127.0.0.1"));
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText(QString::number(camera.Port()));
    dialog.move(40, 30);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.OnConnectTest();
    player::CVidrelcontrolctrl1& preview = *dialog.Player();
    ASSERT_TRUE(preview.HasControl());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (preview.GetWidth() <= 0 && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(preview.GetWidth(), 0) << "the preview shows no picture";
    QTest::qWait(500);  // a few more pictures reach the screen
    const QImage picture = GrabWindow(dialog);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QStringLiteral("add_camera_dialog.png")));

    // The preview as it lies in the window picture, against the camera's
    // picture stretched over it; the centre keeps away from the time
    // overlay at the top and the moving box low in the picture.
    const QPoint inPicture = preview.mapTo(&dialog, QPoint(0, 0)) + (dialog.geometry().topLeft() - dialog.frameGeometry().topLeft());
    const QRect area(inPicture, preview.size());
    const QRect centre(area.width() / 10, area.height() * 3 / 10, area.width() * 8 / 10, area.height() * 3 / 10);
    const int w = area.width() & ~1, h = area.height() & ~1;
    const std::vector<std::uint8_t> rgb = player_test::SourceRgb(w, h, 0);
    const QImage source(rgb.data(), w, h, w * 4, QImage::Format_RGB32);
    const QImage reference = source.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32)
                                 .copy(centre);
    const QImage shown = picture.copy(area).convertToFormat(QImage::Format_RGB32).copy(centre);
    const double psnr = player_test::RgbPsnr(
        shown, std::vector<std::uint8_t>(reference.constBits(), reference.constBits() + reference.sizeInBytes()),
        shown.width(), shown.height());
    std::printf("add_camera_dialog.png preview PSNR %.1f dB over %dx%d\n", psnr, shown.width(), shown.height());
    EXPECT_GE(psnr, 18.0) << "the preview is not the camera's picture";
    // The fields and buttons at the left are painted, not covered by the preview.
    const QRect form(QPoint(0, 0), QSize(inPicture.x(), picture.height()));
    EXPECT_GT(BusyShare(picture.copy(form)), 0.02);
    dialog.reject();
    camera.Stop();
#endif
}

}  // namespace

// The xcb platform's D-Bus connection keeps one buffer for the life of the
// process, which the leak checker would report at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // test discovery needs no display
    testsupport::RealDisplay display;
    if (!display.Start(1024, 768)) {
        std::fprintf(stderr, "%s\n", display.Error().c_str());
        return 1;
    }
    int result = 1;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    display.Stop();
    return result;
}
