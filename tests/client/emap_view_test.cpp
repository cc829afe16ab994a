// The client's e-map view and toolbar: which items belong to the map shown,
// hits and tooltips, double clicks, the blink, the zoom box and the path.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <unistd.h>

#include "client/emap/EMapMainDlg.h"
#include "client/emap/EmapToolbarDlg.h"

using namespace client;
namespace fs = std::filesystem;

namespace {

// Notes each request in call order as a kind and a name, such as "camera Gate", so a test can
// compare both the target and the order.
struct RecordingOpener : IEMapItemOpener {
    void OpenCamera(const ClientCameraRecord& camera) override { opened.push_back("camera " + camera.name); }
    void OpenGroup(const ClientGroupRecord& group) override { opened.push_back("group " + group.row.GroupName); }
    std::vector<std::string> opened;
};

ClientEMapRecord Map(int id, int parent, int level, const std::string& name, int x, int y,
                     const std::string& server = "127.0.0.1") {
    ClientEMapRecord map;
    map.row.ID = id;
    map.row.ParentID = parent;
    map.row.EMapLevel = level;
    map.row.EMapName = name;
    map.row.EMapX = x;
    map.row.EMapY = y;
    map.serverAddress = server;
    return map;
}

class EMapView : public ::testing::Test {
  protected:
    // Members are built in declaration order: the comma expression makes the picture folder before
    // the data object exists, and the toolbar comes after the view it refers to. The window is
    // 800x600, so the 1600x1200 Site picture fits at exactly half size.
    EMapView()
        : folder_(fs::temp_directory_path() / ("emap_view_" + std::to_string(::getpid()))),
          data_((fs::create_directories(folder_ / "EMap-Client"), folder_.string())),
          view_(data_),
          toolbar_(data_, view_, 1280) {
        view_.SetToolbar(&toolbar_);
        view_.SetOpener(&opener_);
        view_.resize(800, 600);
        // Site (1600x1200) holds Floor 1, the group Lobby and the camera Gate;
        // a second server has a map of the same id with a camera of its own.
        data_.emaps = {Map(1, -1, 1, "Site", -1, -1), Map(2, 1, 2, "Floor 1", 400, 300),
                       Map(3, 2, 3, "East wing", 100, 100), Map(1, -1, 1, "Other site", -1, -1, "127.0.0.2")};
        ClientGroupRecord lobby;
        lobby.row = {5, "Lobby", 1, 800, 600};
        lobby.serverAddress = "127.0.0.1";
        data_.groups = {lobby};
        ClientCameraRecord gate;
        gate.name = "Gate";
        gate.position = 2;
        gate.sourceKind = 0;
        // The field carries the ID of the map the camera stands on, here 1 for Site.
        gate.emapLevel = 1;
        gate.emapX = 1200;
        gate.emapY = 900;
        gate.serverAddress = "127.0.0.1";
        // The copy keeps position 2, so both labels begin with NO-03; the zero-based channel 3
        // adds CH-04.
        ClientCameraRecord dvr = gate;
        dvr.name = "Dock";
        dvr.sourceKind = 4;
        dvr.dvrChannel = 3;
        dvr.emapX = 1200;
        dvr.emapY = 300;
        ClientCameraRecord elsewhere = gate;
        elsewhere.name = "Far";
        elsewhere.emapX = 200;
        elsewhere.emapY = 200;
        // Only the server address keeps this camera off Site, since its map ID is 1 as well.
        elsewhere.serverAddress = "127.0.0.2";
        data_.liveCameras = {gate, dvr, elsewhere};
        Picture("127.0.0.1", 1, 1600, 1200);
        Picture("127.0.0.1", 2, 800, 600);
        Picture("127.0.0.1", 3, 800, 600);
    }
    ~EMapView() override { fs::remove_all(folder_); }

    // A failed save ends only this helper: the failure is recorded and the constructor that called
    // it goes on.
    void Picture(const std::string& server, int id, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(90, 160, 90));
        ASSERT_TRUE(image.save(QString::fromStdString(data_.EMapPicturePath(server, id)), "JPG"));
    }
    // The client point of a map point once the whole picture is fitted.
    QPoint Screen(int x, int y) const {
        // Zoom counts picture points per screen pixel. At zoom 2 and centre (800, 600), Gate at
        // (1200, 900) lands on (400 + 400 / 2, 300 + 300 / 2) = (600, 450). The centre must have
        // been set by a paint before this is called.
        const double z = view_.View().zoom;
        return QPoint(static_cast<int>(400 + (x - view_.View().centreX) / z),
                      static_cast<int>(300 + (y - view_.View().centreY) / z));
    }

    fs::path folder_;
    CServerData data_;
    CEMapMainDlg view_;
    CEmapToolbarDlg toolbar_;
    RecordingOpener opener_;
};

TEST_F(EMapView, FirstLevelOneMapShowsFittedWithItsItemsOnlyAndThePathAndZoomFollow) {
    view_.OnInitDialog();
    // Two maps have level 1; the first one in the list is taken.
    ASSERT_EQ(view_.CurrentMap().row.EMapName, "Site");
    ASSERT_FALSE(view_.Picture().isNull());
    view_.grab();  // one paint: the unset centre fits the picture
    // 1600 / 800 and 1200 / 600 both give 2, which the toolbar shows as 100 / 2 = 50%.
    EXPECT_DOUBLE_EQ(view_.View().zoom, 2.0);
    EXPECT_EQ(view_.View().centreX, 800);
    EXPECT_EQ(toolbar_.ZoomText(), "50%");
    EXPECT_EQ(toolbar_.PathText(), "(127.0.0.1)(1)Site");
    EXPECT_FALSE(toolbar_.ControlById(CEmapToolbarDlg::kGoBack)->isEnabled());

    const QPoint floor = Screen(400, 300), lobby = Screen(800, 600), gate = Screen(1200, 900),
                 dock = Screen(1200, 300), far = Screen(200, 200);
    EXPECT_EQ(view_.HitText(floor.x(), floor.y()), "Floor 1");
    EXPECT_EQ(view_.HitText(lobby.x(), lobby.y()), "Lobby");
    // Three pixels off the centre still hits, because the icon box is 20x18 around the point.
    EXPECT_EQ(view_.HitText(gate.x() + 3, gate.y() - 3), "NO-03-Gate");
    EXPECT_EQ(view_.HitText(dock.x(), dock.y()), "NO-03-CH-04-Dock");
    // The other server's map 1 and its camera are not this view's.
    EXPECT_EQ(view_.HitText(far.x(), far.y()), "");

    // Double clicks: a camera and a group go to their windows, a child map
    // becomes the map shown.
    view_.OnDoubleClick(gate.x(), gate.y());
    view_.OnDoubleClick(lobby.x(), lobby.y());
    EXPECT_EQ(opener_.opened, (std::vector<std::string>{"camera Gate", "group Lobby"}));
    view_.OnDoubleClick(floor.x(), floor.y());
    EXPECT_EQ(view_.CurrentMap().row.EMapName, "Floor 1");
    EXPECT_EQ(toolbar_.PathText(), "(127.0.0.1)(1)Site->(2)Floor 1");
    EXPECT_TRUE(toolbar_.ControlById(CEmapToolbarDlg::kGoBack)->isEnabled());
    toolbar_.OnButton(CEmapToolbarDlg::kGoBack);
    EXPECT_EQ(view_.CurrentMap().row.EMapName, "Site");
}

TEST_F(EMapView, PathSkipsAMissingAncestorAndZoomBoxFollowsTheToolsAndTheWheelCaps) {
    // Indexes 1 and 2 are Floor 1 and East wing, so the parent chain breaks at ID 1 and the path
    // starts at the oldest ancestor found.
    std::vector<ClientEMapRecord> withoutSite = {data_.emaps[1], data_.emaps[2]};
    EXPECT_EQ(EMapPathText(data_.emaps[2], data_.emaps), "(127.0.0.1)(1)Site->(2)Floor 1->(3)East wing");
    EXPECT_EQ(EMapPathText(data_.emaps[2], withoutSite), "(127.0.0.1)(2)Floor 1->(3)East wing");
    EXPECT_EQ(EMapPathText(Map(-1, -1, 0, "", 0, 0), data_.emaps), "");

    view_.ShowMap(data_.emaps[1]);  // 800x600 in an 800x600 view
    toolbar_.OnButton(CEmapToolbarDlg::kOriginal);
    view_.grab();
    EXPECT_EQ(toolbar_.ZoomText(), "100%");
    // The loop writes the zoom straight into the view's state, so the toolbar text is read only
    // after a paint. Forty notches outward end at the cap: zoom 10 shows as 100 / 10 = 10%.
    for (int i = 0; i < 40; ++i) view_.View().zoom = common::EMapWheelZoom(view_.View().zoom, -120);
    view_.grab();
    EXPECT_EQ(toolbar_.ZoomText(), "10%");
    // Forty notches inward cross the whole range to the other cap, zoom 0.1, shown as 1000%.
    for (int i = 0; i < 40; ++i) view_.View().zoom = common::EMapWheelZoom(view_.View().zoom, 120);
    view_.grab();
    EXPECT_EQ(toolbar_.ZoomText(), "1000%");

    // A picture twice the window: the fit shows 50 %.
    view_.ShowMap(data_.emaps[0]);
    toolbar_.OnButton(CEmapToolbarDlg::kFit);
    view_.grab();
    EXPECT_EQ(toolbar_.ZoomText(), "50%");

    // The tools set the view's mode.
    toolbar_.OnButton(CEmapToolbarDlg::kMove);
    EXPECT_EQ(view_.Mode(), CEMapMainDlg::kMove);
    // The view's own menu command changes the same mode that the toolbar button set above.
    view_.OnCommand(CEMapMainDlg::kMenuZoomIn);
    EXPECT_EQ(view_.Mode(), CEMapMainDlg::kZoomIn);
}

TEST_F(EMapView, BlinkRunsTheCountersDownAndAlwaysEndsOff) {
    view_.OnInitDialog();
    // The longest counter decides how long the blink lasts. With 3 the phase goes on, off, on, and
    // the remaining ticks stay off; the map's counter of 1 runs out earlier without ending the
    // blink.
    data_.liveCameras[0].emapBlinkCount = 3;
    data_.emaps[0].emapBlinkCount = 1;
    std::vector<bool> phases;
    for (int tick = 0; tick < 6; ++tick) {
        view_.OnBlinkTimer();
        phases.push_back(view_.BlinkPhase());
    }
    EXPECT_EQ(phases, (std::vector<bool>{true, false, true, false, false, false}));
    EXPECT_EQ(data_.liveCameras[0].emapBlinkCount, 0);
    EXPECT_EQ(data_.emaps[0].emapBlinkCount, 0);

    // An alarmed camera's icon differs from its normal one while the phase is on.
    view_.grab();
    const QPoint gate = Screen(1200, 900);
    // Taken with the counters at 0 and the phase off, so this is the resting look to compare
    // against.
    const QImage normal = view_.grab().toImage();
    data_.liveCameras[0].emapBlinkCount = 5;
    view_.OnBlinkTimer();
    ASSERT_TRUE(view_.BlinkPhase());
    const QImage alarm = view_.grab().toImage();
    // The icon's box around its centre: Gate at (600, 450) gives x 590 to 609 and y 441 to 458.
    const QRect box(gate.x() - 10, gate.y() - 9, 20, 18);
    // One differing pixel inside the box is enough to set the first flag; one outside is enough to
    // clear the second.
    bool iconChanged = false, elsewhereSame = true;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) {
            const bool differs = normal.pixel(x, y) != alarm.pixel(x, y);
            if (box.contains(x, y)) iconChanged |= differs;
            else elsewhereSame &= !differs;
        }
    EXPECT_TRUE(iconChanged);
    EXPECT_TRUE(elsewhereSame);
}

TEST_F(EMapView, AnEmptyViewOrAMissingPictureHitsNothing) {
    view_.OnInitDialog();
    view_.grab();
    // Worked out while the view still has its size and fitted centre, so the same point can be
    // tried again after each change.
    const QPoint gate = Screen(1200, 900);
    view_.resize(0, 0);
    EXPECT_EQ(view_.HitText(gate.x(), gate.y()), "");
    // A copy, not a reference; otherwise the comparison after the fit would check the state
    // against itself.
    const auto before = view_.View();
    view_.FitToWindow();
    EXPECT_EQ(view_.View(), before);

    view_.resize(800, 600);
    fs::remove(data_.EMapPicturePath("127.0.0.1", 1));
    // The picture is already in memory, so deleting its file shows only once it is loaded again.
    view_.LoadMapPicture();
    EXPECT_TRUE(view_.Picture().isNull());
    EXPECT_EQ(view_.HitText(gate.x(), gate.y()), "");
    const QImage white = view_.grab().toImage();
    // The window's centre is also where Lobby's icon stood, so white here means that neither
    // picture nor icon was drawn.
    EXPECT_EQ(white.pixel(400, 300), qRgb(255, 255, 255));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget, and the fixtures build theirs inside
    // RUN_ALL_TESTS.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
