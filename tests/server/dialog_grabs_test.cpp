// The windows of the camera dialogs as a person sees them: each is shown on
// a real X display (an Xvfb of our own, Qt's xcb platform), the whole screen
// is grabbed and the window's part kept as a picture in the build folder
// (grid_list.png, schedule_bar.png, add_group_dialog.png,
// new_camera_set_dialog.png, system_set_dialog.png). The checks look for
// what covering, clipping or an unpainted window would lose.

#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/ui/AddGroupDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "server/ui/GridListCtrl.h"
#include "server/ui/ScheduleBar.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/RealDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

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
    struct {
        QDialog* dialog;
        const char* file;
    } shots[] = {{&group, "add_group_dialog.png"},
                 {&newCamera, "new_camera_set_dialog.png"},
                 {&system, "system_set_dialog.png"}};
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
