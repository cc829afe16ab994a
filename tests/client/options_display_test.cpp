// The options sheet, the talk-back dialog and the e-map view on a real X
// display (Xvfb, xcb), grabbed from the screen as a person sees them: every
// text fits its control, nothing lies over the map, the icons are on it.
// The grabs stay in the build folder (preferences/, talkback/, emap/).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <set>
#include <unistd.h>

#include "client/emap/EMapMainDlg.h"
#include "client/emap/EmapToolbarDlg.h"
#include "client/ui/Broadcast.h"
#include "client/ui/PreferencesSheet.h"
#include "tests/support/DisplayTestMain.h"
#include "tests/support/RealDisplay.h"

using namespace client;
namespace fs = std::filesystem;

namespace {

testsupport::RealDisplay display;

void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows a top-level window at the screen's corner and waits until the X
// server has it on screen and it has painted.
void Present(QWidget& window) {
    window.move(0, 0);
    window.show();
    window.raise();
    QElapsedTimer timer;
    timer.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    window.repaint();
    Wait(300);
}

// The part of the screen a window covers, frame included.
QImage GrabOf(QWidget& window, const fs::path& file) {
    const QImage screen = testsupport::RealDisplay::GrabScreen();
    const QRect place = window.isWindow() ? window.frameGeometry()
                                          : QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QImage shot = screen.copy(place.intersected(screen.rect()));
    fs::create_directories(file.parent_path());
    shot.save(QString::fromStdString(file.string()));
    return shot;
}

// Controls whose text is wider or higher than the control shows it.
std::vector<std::string> Clipped(QWidget& root) {
    std::vector<std::string> clipped;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->wordWrap()) continue;
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else {
            continue;
        }
        if (text.isEmpty()) continue;
        const QSize need = widget->minimumSizeHint();
        if (need.width() > widget->width() || need.height() > widget->height())
            clipped.push_back(text.toStdString() + " (" + std::to_string(widget->width()) + "x" +
                              std::to_string(widget->height()) + " < " + std::to_string(need.width()) + "x" +
                              std::to_string(need.height()) + ")");
    }
    return clipped;
}

// How many distinct colours a picture holds (a blank or black grab has one).
int Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

class OptionsDisplay : public ::testing::Test {
  protected:
    OptionsDisplay()
        : folder_(fs::temp_directory_path() / ("options_display_" + std::to_string(::getpid()))),
          settings_((fs::create_directories(folder_), folder_.string()), "/bin/sh"),
          data_(folder_.string()) {}
    ~OptionsDisplay() override { fs::remove_all(folder_); }
    void SetUp() override { ASSERT_TRUE(display.Running()) << display.Error(); }
    fs::path folder_;
    CClientSettings settings_;
    CServerData data_;
};

TEST_F(OptionsDisplay, EveryOptionsPageShowsWholeTexts) {
    PreferencesContext context;
    context.settings = &settings_;
    context.data = &data_;
    CPreferencesSheet sheet(context);
    sheet.Open();
    Present(sheet);
    const char* names[] = {"preferences_set", "preferences_news", "preferences_paths", "preferences_language",
                           "preferences_transfer"};
    for (int tab = 0; tab < 5; ++tab) {
        sheet.Tabs()->setCurrentIndex(tab);
        Wait(200);
        const QImage shot = GrabOf(sheet, fs::path("preferences") / (std::string(names[tab]) + ".png"));
        EXPECT_GT(Colours(shot), 8) << names[tab];
        EXPECT_EQ(Clipped(*sheet.Page(tab)), std::vector<std::string>{}) << names[tab];
    }
    EXPECT_EQ(Clipped(sheet), std::vector<std::string>{});
}

TEST_F(OptionsDisplay, TalkBackDialogShowsBothTreesAndWholeButtons) {
    ClientGroupRecord group;
    group.row.ID = 1;
    group.row.GroupName = "Gate";
    group.serverAddress = "127.0.0.1";
    data_.groups = {group};
    for (int i = 0; i < 3; ++i) {
        ClientCameraRecord camera;
        camera.id = i + 1;
        camera.groupId = 1;
        camera.position = i;
        camera.name = "Camera " + std::to_string(i + 1);
        camera.serverAddress = "127.0.0.1";
        camera.talkBackChosen = i == 2;
        data_.liveCameras.push_back(camera);
    }
    CTalkBackChain chain(&data_);
    BroadcastContext context{&data_, &settings_, &chain, [] { return std::vector<std::string>{"127.0.0.1"}; }};
    CBroadcast dialog(context);
    Present(dialog);
    const QImage shot = GrabOf(dialog, "talkback/talkback_dialog.png");
    EXPECT_GT(Colours(shot), 8);
    EXPECT_EQ(Clipped(dialog), std::vector<std::string>{});
    // The trees do not overlap the buttons.
    for (int id : {CBroadcast::kMoveRight, CBroadcast::kMoveLeft, CBroadcast::kStartStop, CBroadcast::kCancel}) {
        EXPECT_FALSE(dialog.Button(id)->geometry().intersects(dialog.LeftTree()->geometry())) << id;
        EXPECT_FALSE(dialog.Button(id)->geometry().intersects(dialog.RightTree()->geometry())) << id;
    }
}

TEST_F(OptionsDisplay, EMapViewShowsTheMapWithItsIconsUnderTheToolbar) {
    const QColor ground(90, 160, 90);
    fs::create_directories(folder_ / "EMap-Client");
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(ground);
    ASSERT_TRUE(picture.save(QString::fromStdString(data_.EMapPicturePath("127.0.0.1", 1)), "PNG"));
    ClientEMapRecord site;
    site.row = {1, -1, "Site", 1, -1, -1};
    site.serverAddress = "127.0.0.1";
    ClientEMapRecord floor;
    floor.row = {2, 1, "Floor 1", 2, 400, 300};
    floor.serverAddress = "127.0.0.1";
    data_.emaps = {site, floor};
    ClientGroupRecord lobby;
    lobby.row = {5, "Lobby", 1, 800, 500};
    lobby.serverAddress = "127.0.0.1";
    data_.groups = {lobby};
    ClientCameraRecord gate;
    gate.name = "Gate";
    gate.emapLevel = 1;
    gate.emapX = 1200;
    gate.emapY = 700;
    gate.serverAddress = "127.0.0.1";
    data_.liveCameras = {gate};

    QWidget window;
    window.resize(1000, 660);
    CEMapMainDlg view(data_, &window);
    CEmapToolbarDlg toolbar(data_, view, 1000, &window);
    view.SetToolbar(&toolbar);
    toolbar.setGeometry(0, 0, 1000, CEmapToolbarDlg::kHeight);
    view.setGeometry(0, CEmapToolbarDlg::kHeight, 1000, 630);
    view.OnInitDialog();
    Present(window);
    const QImage shot = GrabOf(window, "emap/emap_view.png");
    const QPoint origin = window.geometry().topLeft() - window.frameGeometry().topLeft();
    // The toolbar's ground, the map under it, and an icon at each item's point
    // (z = 1.6: the picture fills the width).
    EXPECT_EQ(QColor(shot.pixel(origin + QPoint(500, 28))), QColor(0, 128, 255));
    const QColor centre(shot.pixel(origin + QPoint(700, CEmapToolbarDlg::kHeight + 200)));
    EXPECT_LT(std::abs(centre.green() - ground.green()) + std::abs(centre.red() - ground.red()), 12);
    for (const QPoint item : {QPoint(400, 300), QPoint(800, 500), QPoint(1200, 700)}) {
        const QPoint at = origin + QPoint(static_cast<int>(item.x() / 1.6), CEmapToolbarDlg::kHeight + static_cast<int>(item.y() / 1.6));
        int differing = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) differing += QColor(shot.pixel(at + QPoint(dx, dy))) != ground;
        EXPECT_GT(differing, 20) << item.x() << "," << item.y();
    }
    EXPECT_EQ(toolbar.ZoomText(), "62%");
    EXPECT_EQ(toolbar.PathText(), "(127.0.0.1)(1)Site");
    GrabOf(toolbar, "emap/emap_toolbar.png");
}

}  // namespace

// The xcb platform's session-bus connection keeps a buffer for the life of
// the process, in the system's D-Bus library: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    return testsupport::RunTestsOnDisplay(display, argc, argv);
}
