// The e-map editor offscreen: canvas, toolbar and child-map dialog over a
// small store, the placement rules checked with sqlite3, and the picture
// files checked as files.

#include "common/PasswordProtector.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/EMapPlacement.h"
#include "server/LangString.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/AddChildMapDlg.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/EMapPictureFile.h"
#include "server/ui/EMapTreeCommands.h"
#include "server/ui/ServerListDlg.h"
#include "server/ui/EmapToolbarDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace server;
using servertest::TempDir;

namespace {

// A failed ASSERT leaves just this helper, not the calling test, which goes on with the file
// missing. The fill is needed because a QImage made from a size starts with undefined pixels.
void WritePicture(const std::string& path, int w, int h, const char* format, QColor colour = QColor(230, 230, 180)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << path;
}

// A PNG that claims width x height in its header and holds no pixels: a
// reader that decodes before checking the size would try to allocate them.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // The checksum that PNG puts after a chunk covers its type and data but not its length. It has
    // to be right here, or a reader could refuse the chunk as damaged before it looks at the
    // claimed size.
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : bytes) {
            crc ^= c;
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out was 1.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG stores its integers with the high byte first: 13 becomes the bytes 0, 0, 0, 13.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The chunk data is 13 bytes: 4 for the width, 4 for the height, then bit depth 8, colour type
    // 2 (RGB) and three zeros for compression, filter and interlace.
    std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    std::string png = "\x89PNG\r\n\x1a\n";
    png += be32(13) + ihdr + be32(crc32(ihdr));
    // Sixteen zero bytes are not a valid compressed stream, so the chunk is well formed on the
    // outside but yields no pixels.
    std::string idat = "IDAT" + std::string(16, '\0');
    png += be32(16) + idat + be32(crc32(idat));
    return png;
}

// The group and camera dialogs answered from scripts (none: Cancel), and
// the search pane's commits recorded.
struct RecordingDialogs : IDeviceDialogs {
    // While this is empty, AskGroup returns false and leaves the name alone. Once set, the answer
    // stays in force for later questions too.
    std::optional<std::string> groupAnswer;
    std::optional<CameraDialogValues> cameraAnswer;
    std::vector<std::string> asked;
    // The name goes both ways: it arrives with the current value, which is recorded first, and
    // leaves with the scripted one.
    bool AskGroup(QWidget*, bool modify, std::string& name) override {
        asked.push_back((modify ? "modify group " : "add group ") + name);
        if (groupAnswer) name = *groupAnswer;
        return groupAnswer.has_value();
    }
    bool AskNewCamera(QWidget*, const std::string&, common::CameraRow&, std::int32_t&) override { return false; }
    // The values are recorded before the script overwrites them, so a test can check what the
    // dialog would have been opened with.
    bool AskCameraChanges(QWidget*, CameraDialogValues& values) override {
        asked.push_back("camera " + values.group + " " + values.name + " " + values.address + ":" +
                        std::to_string(values.port) + " " + values.mac + " ch" + std::to_string(values.channel));
        if (cameraAnswer) values = *cameraAnswer;
        return cameraAnswer.has_value();
    }
};

// Takes the place of the search pane and notes the calls in the order they come, so a test can
// check that a save is followed by a refresh.
struct RecordingSearchPane : IDeviceSearchPane {
    std::vector<std::string> calls;
    void RefreshLists() override { calls.push_back("refresh"); }
    void FillGroupCombo() override { calls.push_back("groups"); }
    void OnRescan() override { calls.push_back("rescan"); }
    // Nothing reaches the store from here: returning true only tells the caller that the save
    // worked. The unnamed arguments are left out of the record, so a test cannot check them
    // through it.
    bool SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                         const std::string& name, const std::string&, const std::string&, const std::string& address,
                         const std::string& port, const std::string&, const std::string&, int isNew) override {
        calls.push_back("save " + mac + " " + channel + " " + group + " " + name + " " + address + ":" + port + " " +
                        std::to_string(isNew));
        return true;
    }
};

// Gives each test its own folder, database and store, with the toolbar and canvas placed in one
// host window as the editor needs them. Message boxes, modal dialogs and file choosers are
// answered by hooks: a test fills the scripts (answers, dialogs, chosenFile), triggers the editor,
// then checks the recorded vectors, the canvas and the database file.
class EMapEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they must be
        // static and not locals of this function.
        static int argc = 1;
        static char name[] = "emap_editor_test";
        static char* argv[] = {name, nullptr};
        // The platform has to be chosen before the application object exists. A value already in
        // the environment wins, so the tests can also be run on a real display.
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, which covers the case where another QApplication
        // already existed and none was made here.
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override {
        // The database file must exist before the store loads from it, and the store must be
        // loaded before the widgets are built over it.
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        store.LoadCameraTypes();
        store.LoadSystemValues();
        store.LoadGroups();
        store.LoadCameras();
        store.LoadEMaps();
        store.SetLogUser("admin");
        store.SetEMapFolder(dir.File("EMap"));
        StoreHooks hooks;
        // Stands in for the device tree: added maps are collected here until a test calls
        // MakePane, which sets hooks that lead to a real pane.
        hooks.emapAdded = [this](const common::EMapRow& map) { treeAdds.push_back(map); };
        hooks.log = [this](const std::string& line) { logs.push_back(line); };
        store.SetHooks(hooks);

        // The height is 32 for the toolbar plus 600 for the canvas. The tests' numbers rest on the
        // 800 x 600 canvas, and a canvas point with a small negative y lies on the toolbar.
        host.resize(800, 632);
        // The host is the Qt parent of the toolbar and the canvas and deletes them, so the fixture
        // holds plain pointers and must not free them.
        toolbar = new CEmapToolbarDlg(store, &host);
        toolbar->setGeometry(0, 0, 800, 32);
        canvas = new CEMapMainDlg(store, &host);
        canvas->setGeometry(0, 32, 800, 600);
        // The link goes both ways: the toolbar's buttons act on the canvas, and the canvas reports
        // its path, zoom and button states back.
        toolbar->SetCanvas(canvas);
        canvas->SetToolbar(toolbar);
        EMapEditorLinks links;
        links.log = [this](const std::string& line) { logs.push_back(line); };
        // The flows are only written down as text here, so a test without a pane can check which
        // one the canvas started and with which ID.
        links.modifyCamera = [this](std::int32_t id) { flows.push_back("camera " + std::to_string(id)); };
        links.modifyGroup = [this](std::int32_t id, const std::string& name) {
            flows.push_back("group " + std::to_string(id) + " " + name);
        };
        links.renameMapItem = [this](std::int32_t id, const std::string& name) {
            flows.push_back("rename " + std::to_string(id) + " " + name);
        };
        links.removeMapItem = [this](std::int32_t id) { flows.push_back("remove " + std::to_string(id)); };
        canvas->SetLinks(links);
        host.show();
        QApplication::processEvents();

        // Runs in place of a real message box, which would wait for a person. The caption and text
        // are kept, and the next scripted answer is returned.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.caption + ": " + box.text);
            // With no answer scripted the box counts as confirmed with OK, so plain notices need
            // no script. A Yes or No question needs its answer queued before the click.
            if (answers.empty()) return static_cast<int>(platform::kIdOk);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        // Plays the person in the child-map dialog: it initialises the dialog, notes what it
        // shows, types the scripted name, browses when a file is given and presses OK. Any other
        // dialog, or one with no script left, counts as cancelled.
        SetModalDialogHook([this](QDialog* dialog) {
            auto* child = dynamic_cast<CAddChildMapDlg*>(dialog);
            if (!child || dialogs.empty()) return static_cast<int>(QDialog::Rejected);
            child->OnInitDialog();
            // Noted before the script types anything, so the record holds the title, the parent's
            // text and the name the dialog opened with.
            seenDialogs.push_back(child->windowTitle().toStdString() + " | " +
                                  child->ControlAs<QLineEdit>(CAddChildMapDlg::kIdParent)->text().toStdString() +
                                  " | " + child->ControlAs<QLineEdit>(CAddChildMapDlg::kIdName)->text().toStdString());
            // The binding copies the entry, so name and file stay valid after pop_front removes
            // the original.
            const auto [name, file] = dialogs.front();
            dialogs.pop_front();
            child->ControlAs<QLineEdit>(CAddChildMapDlg::kIdName)->setText(QString::fromStdString(name));
            // This has to come before OnBrowse, which reaches the chooser hook, and that hook
            // returns chosenFile.
            chosenFile = file;
            // An empty file means the person does not browse, as when a map is only renamed.
            if (!file.empty()) child->OnBrowse();
            // A refused OK is reported as Rejected, since no person is there to correct the fields
            // and try again.
            return child->OnOK() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
        });
        // The chosen path is the same for the dialog's browse button and the toolbar's change-map
        // button. The filter is kept so that a test can check which file type was offered.
        platform::SetChooserHook([this](const platform::ChooserRequest& request) {
            filters.push_back(request.filter);
            return chosenFile;
        });
    }
    void TearDown() override {
        // The hooks capture this fixture. Those of the store and the canvas are cleared because
        // both objects outlive the recording vectors, which are declared later and so destroyed
        // earlier. The platform and dialog hooks are not part of the fixture at all and would stay
        // set for the next test.
        store.SetHooks({});
        canvas->SetLinks({});
        platform::SetMessageBoxHook({});
        SetModalDialogHook({});
        platform::SetChooserHook({});
    }

    // Reads the database file through sqlite3 and not through the store, so a check sees what was
    // really written. The numbers fill ?1, ?2 and so on. Columns come back separated by a bar, and
    // each row ends in a newline.
    std::string Sql(const std::string& query, std::initializer_list<std::int64_t> numbers = {}) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query, numbers);
    }
    QString Text(int id) { return toolbar->ControlAs<QLineEdit>(id)->text(); }
    QAbstractButton* Button(int id) { return toolbar->ControlAs<QAbstractButton>(id); }

    // A map stored directly, with a picture of w x h (none when w is 0).
    common::EMapRow AddMap(const std::string& name, std::int32_t parent, std::int32_t level, int x, int y, int w = 0,
                           int h = 0) {
        // The ID goes in as 0 and AddEMap fills in the real one, which the picture path and the
        // callers need.
        common::EMapRow row{0, parent, name, level, x, y};
        EXPECT_TRUE(store.AddEMap(row));
        // The picture is written after the row is stored, because its path is built from the new
        // ID.
        if (w > 0) {
            std::filesystem::create_directories(dir.File("EMap"));
            // Stored pictures are JPEG, so the helper writes that format directly and skips the
            // editor's own conversion.
            WritePicture(store.EMapPicturePath(row.ID), w, h, "JPEG");
        }
        return row;
    }
    // A device tree pane over the store, with its e-map items and flows
    // hooked to the editor as the main window hooks them.
    std::unique_ptr<CServerListDlg> MakePane(IDeviceDialogs* deviceDialogs = nullptr,
                                             IDeviceSearchPane* search = nullptr) {
        ServerListParts parts{store, channels, search, nullptr, deviceDialogs, [] { return true; }, {}, 10, {}};
        auto pane = std::make_unique<CServerListDlg>(std::move(parts));
        pane->OnInitDialog();
        // The callbacks below take the plain pointer, which stays right when ownership moves to
        // the caller, since the pane itself does not move. They must not run once the caller has
        // let the pane go.
        CServerListDlg* made = pane.get();
        // From here on an added map makes an item in the pane and no longer lands in treeAdds.
        StoreHooks hooks;
        hooks.emapAdded = [made](const common::EMapRow& map) { made->AddMapItem(map); };
        store.SetHooks(hooks);
        EMapEditorLinks links;
        links.renameMapItem = [made](std::int32_t id, const std::string& name) { made->RenameMapItem(id, name); };
        links.removeMapItem = [made](std::int32_t id) { made->RemoveMapItem(id); };
        links.modifyCamera = [made](std::int32_t id) { made->ModifyCameraById(id); };
        links.modifyGroup = [made](std::int32_t id, const std::string&) { made->ModifyGroupById(id); };
        // These links take the place of the recording ones from SetUp, so flows gets no further
        // entries once a pane is made.
        canvas->SetLinks(links);
        // The pane needs the canvas as the target for items dragged out of its trees.
        pane->SetEMapCanvas(canvas);
        return pane;
    }
    // Two cameras L1 and L2 in a group Lobby.
    common::GroupRow AddLobby() {
        CameraAccess access;
        // No camera exists at these addresses. The probe answers true at once, so that AddCamera
        // can go through.
        access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
            return true;
        };
        store.SetCameraAccess(access);
        common::GroupRow lobby{0, "Lobby"};
        EXPECT_TRUE(store.AddGroup(lobby));
        for (int i = 1; i <= 2; ++i) {
            common::CameraRow row;
            row.GroupID = lobby.ID;
            row.CameraIP = "10.0.0." + std::to_string(i);
            row.CameraPort = 81;
            row.CameraName = "L" + std::to_string(i);
            // Each camera gets its own address and MAC, ending in 1 and 2, so that the two rows
            // cannot be taken for the same device.
            row.CameraMac = "00:0F:7C:00:00:0" + std::to_string(i);
            EXPECT_TRUE(store.AddCamera(row));
        }
        return lobby;
    }
    // Paints the canvas as the window would.
    QImage Paint() { return canvas->grab().toImage(); }

    void Send(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
              Qt::MouseButtons buttons) {
        // The first button is the one that changed, and the second set holds those still down
        // after the event. A move therefore passes NoButton first, and the release of the last
        // button passes NoButton second.
        QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        // The event goes straight to the target and is handled before the call returns. Qt does
        // not look up the widget under the point, so the caller has to pick the one that would
        // receive it.
        QApplication::sendEvent(target, &event);
    }
    // A release that the toolbar's grab receives at a point of the canvas.
    void ReleaseOverCanvas(const QPoint& canvasPoint, Qt::MouseButton button = Qt::LeftButton) {
        // The toolbar holds the mouse while a pin is dragged, so the point is turned into toolbar
        // coordinates: canvas (400, 300) becomes (400, 332), and (400, -20) becomes (400, 12),
        // inside the toolbar's own strip.
        const QPoint local = toolbar->mapFromGlobal(canvas->mapToGlobal(canvasPoint));
        Send(toolbar, QEvent::MouseButtonRelease, local, button, Qt::NoButton);
    }
    // One press, one move and one release are enough, because the checks depend only on where the
    // drag starts and ends.
    void Drag(const QPoint& from, const QPoint& to) {
        Send(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Send(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Send(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // The order matters: members are destroyed from the last to the first, so the host with its
    // widgets goes before the store they use, the store before its database, and the folder last.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    QWidget host;
    CEmapToolbarDlg* toolbar = nullptr;
    CEMapMainDlg* canvas = nullptr;
    std::vector<common::EMapRow> treeAdds;
    std::vector<std::string> logs, boxes, flows, seenDialogs, filters;
    // Used from the front, one for each message box. A test that queues more than it needs would
    // leave answers for a later box.
    std::deque<int> answers;
    std::deque<std::pair<std::string, std::string>> dialogs;  // name, file to choose
    // Keeps its value until something sets it again, so two choosers in a row return the same
    // file.
    std::string chosenFile;
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    static inline QApplication* app_ = nullptr;
};

TEST_F(EMapEditorTest, PathTextAndButtonsFollowTheLevel) {
    const auto site = AddMap("Site", -1, 1, -1, -1);
    const auto floor = AddMap("Floor 1", site.ID, 2, 5, 5);
    const auto wing = AddMap("East wing", floor.ID, 3, 5, 5);
    const auto room = AddMap("Room", wing.ID, 4, 5, 5);
    // No map has ID 999, which makes this a map whose chain of parents breaks off at once.
    const auto orphan = AddMap("Orphan", 999, 3, 5, 5);
    struct Case {
        std::int32_t map;
        const char* path;
        bool add, back;
    };
    // The path names the ancestors from the top down, each with its level in brackets. A
    // fourth-level map takes no further child, and Go Back needs a map below the first level.
    const Case cases[] = {
        {-1, "", true, false},
        {site.ID, "(1)Site", true, false},
        {wing.ID, "(1)Site->(2)Floor 1->(3)East wing", true, true},
        {room.ID, "(1)Site->(2)Floor 1->(3)East wing->(4)Room", false, true},
        {orphan.ID, "(3)Orphan", true, true},  // a missing ancestor adds nothing
    };
    for (const auto& c : cases) {
        if (c.map < 0) {
            canvas->ClearCurrentMap();
        } else {
            ASSERT_TRUE(canvas->SetCurrentMap(c.map));
        }
        EXPECT_EQ(Text(CEmapToolbarDlg::kIdPath).toStdString(), c.path);
        EXPECT_EQ(Button(CEmapToolbarDlg::kIdAddChildMap)->isEnabled(), c.add) << c.path;
        EXPECT_EQ(Button(CEmapToolbarDlg::kIdGoBack)->isEnabled(), c.back) << c.path;
    }
    // Go Back shows the parent: from Room on level 4 to East wing on level 3.
    ASSERT_TRUE(canvas->SetCurrentMap(room.ID));
    Button(CEmapToolbarDlg::kIdGoBack)->click();
    EXPECT_EQ(canvas->currentMap.ID, wing.ID);

    // Zoom counts picture pixels per screen pixel, so the percentage is 100 / zoom with the
    // fraction cut off: 6 gives 16.67 and shows 16%, 0.3 gives 333.3 and shows 333%.
    const std::pair<double, const char*> zooms[] = {{2, "50%"}, {1, "100%"}, {6, "16%"}, {0.3, "333%"}, {10, "10%"}};
    for (const auto& [zoom, text] : zooms) {
        toolbar->ShowZoom(zoom);
        EXPECT_EQ(Text(CEmapToolbarDlg::kIdZoom).toStdString(), text);
    }
    // Tooltips and strips of the nine buttons.
    EXPECT_EQ(Button(CEmapToolbarDlg::kIdGoBack)->toolTip(), "Go Back");
    EXPECT_EQ(Button(CEmapToolbarDlg::kIdZoomIn)->toolTip(), "Zoom in");
    EXPECT_EQ(Button(CEmapToolbarDlg::kIdZoomIn)->size(), QSize(30, 26));
}

TEST_F(EMapEditorTest, AddTopLevelMapThenDropPinsOnItsPicture) {
    std::filesystem::create_directories(dir.File("in"));
    // A PNG source on purpose: the stored copy has to come out as JPEG with its size unchanged.
    WritePicture(dir.File("in/site.png"), 4000, 3000, "PNG");
    WritePicture(dir.File("in/floor.jpg"), 1600, 1200, "JPEG");

    // No maps: a dialog under "All EMaps" makes a level-1 map.
    dialogs = {{"Site", dir.File("in/site.png")}};
    // With no map shown there is no picture to drop a pin on, so the click opens the dialog
    // directly.
    Button(CEmapToolbarDlg::kIdAddChildMap)->click();
    EXPECT_EQ(seenDialogs, std::vector<std::string>{"Add Child Map | All EMaps | "});
    EXPECT_EQ(filters, std::vector<std::string>{"jpg file(*.jpg)"});
    // A top-level map has no parent and no place on a picture, so its ParentID, EMapX and EMapY
    // are all -1.
    EXPECT_EQ(Sql("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap"), "1|-1|Site|1|-1|-1\n");
    ASSERT_EQ(treeAdds.size(), 1u);
    EXPECT_EQ(canvas->currentMap.EMapName, "Site");
    QImageReader stored(QString::fromStdString(store.EMapPicturePath(1)));
    EXPECT_EQ(stored.format(), "jpeg");
    EXPECT_EQ(stored.size(), QSize(4000, 3000));
    // The fit is worked out while drawing, so the zoom cannot be checked before a paint.
    Paint();
    // 4000 / 800 and 3000 / 600 are both 5 picture pixels per screen pixel, which the toolbar
    // shows as 100 / 5 = 20%.
    EXPECT_DOUBLE_EQ(canvas->view.zoom, 5.0) << "fitted at the first drawing";
    EXPECT_EQ(Text(CEmapToolbarDlg::kIdZoom), "20%");

    // A pin: refused drops first, then one on the picture.
    struct Drop {
        QPoint at;
        Qt::MouseButton button;
        bool overCanvas;
    };
    // Over the toolbar, at one picture pixel a screen pixel, the release's
    // point still falls inside the picture's coordinates.
    canvas->ShowOriginalSize();
    const std::pair<QPoint, Qt::MouseButton> refused[] = {
        {{400, 300}, Qt::RightButton},  // cancelled
        {{400, -20}, Qt::LeftButton},   // over the toolbar
        {{400, 620}, Qt::LeftButton},   // below the canvas
    };
    for (const auto& [at, button] : refused) {
        ASSERT_GE(canvas->ClientToMap(at).y, button == Qt::RightButton ? 0 : -1000);
        // This script must stay unused. A dialog opening by mistake would take it, and the size
        // check below would then find 0 instead of 1.
        dialogs = {{"Never", dir.File("in/floor.jpg")}};
        Button(CEmapToolbarDlg::kIdAddChildMap)->click();
        // Now that a map is shown, the same button starts a pin drag, and the dialog waits for the
        // release.
        ASSERT_TRUE(toolbar->PinDragging());
        ReleaseOverCanvas(at, button);
        EXPECT_FALSE(toolbar->PinDragging());
        EXPECT_EQ(dialogs.size(), 1u) << "no dialog for " << at.x() << "," << at.y();
    }
    // The picture is 3000 pixels high and the canvas 600, so this point lies on the picture but
    // outside the canvas. The refusal above must therefore come from the canvas's bounds.
    EXPECT_EQ(canvas->ClientToMap({400, 620}), (common::EMapPoint{400, 620})) << "inside the picture";
    canvas->FitToWindow();
    Paint();
    dialogs = {{"Floor 1", dir.File("in/floor.jpg")}};
    Button(CEmapToolbarDlg::kIdAddChildMap)->click();
    // The middle of the canvas is the view's centre, so at zoom 5 this drop lands on picture point
    // (2000, 1500).
    ReleaseOverCanvas({400, 300});
    EXPECT_EQ(seenDialogs.back(), "Add Child Map | Site | ");
    EXPECT_EQ(Sql("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap"),
              "1|-1|Site|1|-1|-1\n2|1|Floor 1|2|2000|1500\n");
    EXPECT_EQ(QImageReader(QString::fromStdString(store.EMapPicturePath(2))).size(), QSize(1600, 1200));
    // Unlike the first map, which was shown as soon as it was added, a child does not take over
    // the canvas.
    EXPECT_EQ(canvas->currentMap.ID, 1) << "the parent stays shown";
    // The picture's top-left pixel is a place like any other.
    dialogs = {{"Corner", dir.File("in/floor.jpg")}};
    Button(CEmapToolbarDlg::kIdAddChildMap)->click();
    // At zoom 5 the canvas corner is 2000 - 400 * 5 = 0 and 1500 - 300 * 5 = 0. Zero has to count
    // as a valid place, with negative values left for no place.
    ReleaseOverCanvas({0, 0});
    EXPECT_EQ(Sql("SELECT ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap WHERE ID = 3"),
              "1|Corner|2|0|0\n");
    EXPECT_EQ(canvas->HitTest({400, 300}).kind, CEMapMainDlg::Hit::kChildMap);
}

TEST_F(EMapEditorTest, ChildMapDialogRefusesMissingNameOrFile) {
    struct Case {
        CAddChildMapDlg::Mode mode;
        const char* name;
        const char* path;
        bool ok;
        const char* box;
    };
    const Case cases[] = {
        {CAddChildMapDlg::kAdd, "", "/x.jpg", false, "Please input the map name!"},
        {CAddChildMapDlg::kAdd, "A", "", false, "Please select the map path!"},
        {CAddChildMapDlg::kAdd, "A", "/x.jpg", true, nullptr},
        {CAddChildMapDlg::kModify, "A", "", true, nullptr},
        {CAddChildMapDlg::kModify, "", "", false, "Please input the map name!"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        // The dialog is driven directly here, without the modal hook, so OnOK's own answer can be
        // checked.
        CAddChildMapDlg dialog;
        // Mode and file path are set before OnInitDialog. The mode decides whether a file is
        // required: a map being modified may keep its picture, a new one has none to keep.
        dialog.mode = c.mode;
        dialog.filePath = c.path;
        dialog.OnInitDialog();
        dialog.ControlAs<QLineEdit>(CAddChildMapDlg::kIdName)->setText(c.name);
        EXPECT_EQ(dialog.OnOK(), c.ok) << c.name << "/" << c.path;
        // A null box marks the accepted cases, which must not show a message at all.
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    CAddChildMapDlg modify;
    modify.mode = CAddChildMapDlg::kModify;
    modify.OnInitDialog();
    EXPECT_EQ(modify.windowTitle(), "Modity Child Map");
    EXPECT_EQ(modify.ControlAs<QLabel>(CAddChildMapDlg::kIdPathLabel)->text(), "map file path");
    EXPECT_TRUE(modify.ControlAs<QLineEdit>(CAddChildMapDlg::kIdPath)->isReadOnly());
}

TEST_F(EMapEditorTest, BadPicturesAreToldAndTheOldPictureStays) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    const std::string stored = store.EMapPicturePath(site.ID);
    // The stored bytes are kept to compare after each failed change, so even a picture rewritten
    // with the same look would be noticed.
    const std::string before = servertest::ReadFile(stored);
    std::filesystem::create_directories(dir.File("in"));
    // This file claims 400 million pixels in 61 bytes, so it has to be refused by its claimed size
    // and not by its length on disk.
    servertest::WriteFile(dir.File("in/huge.png"), PngHeaderOnly(20000, 20000));
    servertest::WriteFile(dir.File("in/text.jpg"), "not a picture at all\n");
    // The first 200 bytes of a real JPEG begin like a picture, so this case gets further into the
    // reader than the plain text does.
    const std::string cut = before.substr(0, 200);
    servertest::WriteFile(dir.File("in/cut.jpg"), cut);
    WritePicture(dir.File("in/good.png"), 640, 480, "PNG");
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {dir.File("in/huge.png"), "too large"},
        {dir.File("in/text.jpg"), "not a picture"},
        {dir.File("in/cut.jpg"), "not a picture"},  // its frame header is cut off
        {dir.File("in/missing.jpg"), "no picture file"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        // Yes answers the question whether to replace the picture. The error box that follows
        // finds no script and is closed with OK.
        answers = {platform::kIdYes};
        chosenFile = c.file;
        Button(CEmapToolbarDlg::kIdChangeMap)->click();
        // Two boxes are expected: first the question, then the error with a general text and the
        // particular reason, which must also reach the log.
        ASSERT_EQ(boxes.size(), 2u) << c.file;
        EXPECT_EQ(boxes[0], "Tip: " + LoadLangString(312));
        EXPECT_NE(boxes[1].find(LoadLangString(2700)), std::string::npos) << boxes[1];
        EXPECT_NE(boxes[1].find(c.message), std::string::npos) << boxes[1];
        EXPECT_EQ(servertest::ReadFile(stored), before) << c.file;
        EXPECT_NE(logs.back().find(c.message), std::string::npos) << logs.back();
    }
    // An EMap folder that cannot hold files: a file stands in its place.
    std::filesystem::rename(dir.File("EMap"), dir.File("EMap.kept"));
    // With a plain file under that name nothing can be created below it. This fails for every
    // user, whereas removed write permission would not stop root.
    servertest::WriteFile(dir.File("EMap"), "");
    boxes.clear();
    answers = {platform::kIdYes};
    chosenFile = dir.File("in/good.png");
    Button(CEmapToolbarDlg::kIdChangeMap)->click();
    ASSERT_EQ(boxes.size(), 2u);
    // The source picture is good this time, so the message is string 2701 and not 2700, which the
    // unreadable pictures gave.
    EXPECT_NE(boxes[1].find(LoadLangString(2701)), std::string::npos) << boxes[1];
    std::filesystem::remove(dir.File("EMap"));
    // The kept folder goes back under its name, since the comparison below and the successful
    // change need the stored picture.
    std::filesystem::rename(dir.File("EMap.kept"), dir.File("EMap"));
    EXPECT_EQ(servertest::ReadFile(stored), before);

    // No answers Yes: nothing asked further. Yes with a good file: replaced, fitted.
    boxes.clear();
    answers = {platform::kIdNo};
    // After No, neither a chooser result nor an error may follow, so the question stays the sole
    // box.
    Button(CEmapToolbarDlg::kIdChangeMap)->click();
    EXPECT_EQ(boxes.size(), 1u);
    answers = {platform::kIdYes};
    // The chooser still returns good.png, set for the failed write above.
    Button(CEmapToolbarDlg::kIdChangeMap)->click();
    EXPECT_EQ(QImageReader(QString::fromStdString(stored)).size(), QSize(640, 480));
    EXPECT_EQ(canvas->Picture().size(), QSize(640, 480));
    // The centre is 640 / 2 = 320, half the new width. The old picture was 800 wide and had its
    // centre at 400, so the view was fitted again.
    EXPECT_EQ(canvas->view.centreX, 320);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.File("EMap"))->path().filename(), "1.jpg")
        << "no temporary file left";

    // No map at all: string 306.
    canvas->ClearCurrentMap();
    boxes.clear();
    Button(CEmapToolbarDlg::kIdChangeMap)->click();
    // Without a map the question is skipped, and this notice is the one box shown.
    EXPECT_EQ(boxes, std::vector<std::string>{"CMSKelvasto: Please add the emap!"});
}

TEST(EMapPictureFile, PicturesUpToTheCapsLoadWholeAndLargerOnesAreRefused) {
    TempDir dir;
    // 40 megapixels need 160 MiB decoded: more than Qt's own default cap.
    const std::string big = dir.File("big.jpg");
    QImage image(8000, 5000, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 90));
    std::string error;
    ASSERT_TRUE(WriteEMapPicture(image, big, error)) << error;
    // Frees the decoded pixels before the file is read back, so the test does not hold two
    // pictures of this size at once.
    image = QImage();
    const QImage loaded = ReadEMapPicture(big, error);
    EXPECT_EQ(loaded.size(), QSize(8000, 5000)) << error;
    // Caps of side, pixels and file size, each alone.
    struct Case {
        EMapPictureLimits limits;
        const char* reason;
    };
    // The limits are file bytes, longest side and pixel count, and each case tightens one of them.
    // The side cap is one below the width of 8000, and the pixel cap is 39,999,999 against
    // 40,000,000.
    const Case cases[] = {
        {{64ull << 20, 7999, 64ll << 20}, "too large"},
        {{64ull << 20, 16384, 8000ll * 5000 - 1}, "too large"},
        {{1000, 16384, 64ll << 20}, "bytes"},
    };
    for (const auto& c : cases) {
        // Cleared first, so that the reason checked below belongs to this case and not to the one
        // before.
        error.clear();
        EXPECT_TRUE(ReadEMapPicture(big, error, c.limits).isNull());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST_F(EMapEditorTest, ToolModesBandPanWheelAndMenu) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 4000, 3000);
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    Paint();
    // The expected views in this test all build on this one: zoom 5 with the centre at (2000,
    // 1500), worked out by the paint above.
    ASSERT_EQ(canvas->view, (common::EMapViewState{5.0, 2000, 1500}));

    // Zoom in: the band shows while the button is held.
    Button(CEmapToolbarDlg::kIdZoomIn)->click();
    EXPECT_EQ(canvas->toolMode, 1);
    Send(canvas, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    Send(canvas, QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(canvas->BandRect(), QRect(QPoint(100, 100), QPoint(300, 200)));
    const QImage banded = Paint();
    // The point lies on the top edge of the band, halfway between x = 100 and x = 300, where the
    // frame is drawn over the picture.
    EXPECT_EQ(banded.pixelColor(200, 100), QColor(Qt::red));
    Send(canvas, QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(canvas->BandRect().isNull());
    // The band covers 200 x 100 screen pixels, or 1000 x 500 of the picture at zoom 5. Fitting
    // that needs the larger of 1000 / 800 = 1.25 and 500 / 600 = 0.83. Its middle (200, 150) gives
    // the centre 2000 - 200 * 5 = 1000 and 1500 - 150 * 5 = 750.
    EXPECT_EQ(canvas->view, (common::EMapViewState{1.25, 1000, 750}));
    // This band has no height, so there is no area to zoom to. A plain click without a drag is a
    // similar case.
    Drag({100, 100}, {300, 100});
    EXPECT_EQ(canvas->view, (common::EMapViewState{1.25, 1000, 750})) << "one axis: nothing";

    // Move: the picture follows the pointer; the drawing clamps at the edge.
    Button(CEmapToolbarDlg::kIdMove)->click();
    Drag({400, 300}, {100, 300});
    // The pointer goes 300 pixels to the left, which is 300 * 1.25 = 375 picture pixels, so the
    // centre moves that far to the right.
    EXPECT_EQ(canvas->view.centreX, 1000 + 375);
    canvas->view.centreX = 100000;
    Paint();
    // Half the canvas covers 400 * 1.25 = 500 picture pixels, so 3500 is the furthest centre that
    // shows nothing beyond the right edge.
    EXPECT_EQ(canvas->view.centreX, 4000 - 500) << "the clamped centre is stored";

    // Wheel: toward the user zooms out.
    QWheelEvent wheel(QPointF(10, 10), QPointF(canvas->mapToGlobal(QPoint(10, 10))), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    // One notch takes the zoom from 1.25 to 1.5. A larger number means more picture pixels per
    // screen pixel, and so a smaller picture.
    EXPECT_DOUBLE_EQ(canvas->view.zoom, 1.5);

    // The menu at a right release, in its order; "Original" chosen.
    std::vector<std::string> items;
    // Replaces the popup, which would wait for a person. It notes the entries and returns the
    // command as if it had been chosen.
    canvas->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions()) items.push_back(action->text().toStdString());
        return CEMapMainDlg::kCmdOriginal;
    });
    Send(canvas, QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(items, (std::vector<std::string>{"Zoom in", "Zoom out", "Move", "Pointer", "Original", "Default Scale"}));
    // At zoom 1 the centre (400, 300) is half the canvas, so the picture's top-left corner lies in
    // the canvas's own corner.
    EXPECT_EQ(canvas->view, (common::EMapViewState{1.0, 400, 300}));
    Paint();
    EXPECT_EQ(Text(CEmapToolbarDlg::kIdZoom), "100%");
    canvas->OnCommand(CEMapMainDlg::kCmdFit);
    EXPECT_EQ(canvas->view, (common::EMapViewState{5.0, 2000, 1500}));

    // An empty client area: nothing drawn, nothing hit, the view kept.
    canvas->resize(0, 600);
    Paint();
    EXPECT_EQ(canvas->view, (common::EMapViewState{5.0, 2000, 1500}));
    // With no width there is no scale to convert with, and -1, -1 stands for no point on the
    // picture.
    EXPECT_EQ(canvas->ClientToMap({0, 0}), (common::EMapPoint{-1, -1}));
}

TEST_F(EMapEditorTest, HitOrderTooltipsDoubleClicksAndIcons) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    // The child map's pin, the group and the camera are placed within a few pixels of (200, 150),
    // so that one point hits all three and shows which one wins.
    const auto child = AddMap("Floor 1", site.ID, 2, 200, 150, 400, 300);
    common::GroupRow yard{0, "Yard"}, lobby{0, "Lobby"}, fresh{0, "NEW"};
    ASSERT_TRUE(store.AddGroup(yard));
    ASSERT_TRUE(store.AddGroup(lobby));
    ASSERT_TRUE(store.AddGroup(fresh));
    CameraAccess access;
    access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
        return true;
    };
    store.SetCameraAccess(access);
    common::CameraRow gate;
    gate.GroupID = yard.ID;
    gate.CameraIP = "10.0.0.9";
    gate.CameraPort = 81;
    gate.CameraName = "Gate";
    gate.CameraMac = "00:0F:7C:00:00:09";
    ASSERT_TRUE(store.AddCamera(gate));
    ASSERT_TRUE(DropCameraOnEMap(store, gate.ID, site.ID, 205, 148));
    ASSERT_TRUE(DropGroupOnEMap(store, lobby.ID, site.ID, 203, 152));
    // The group named NEW stands apart from the others, because the canvas refuses to modify it
    // and the test needs to hit it alone.
    ASSERT_TRUE(DropGroupOnEMap(store, fresh.ID, site.ID, 600, 400));
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    canvas->ShowOriginalSize();
    // The pin's white eye (its point at 200, 150) covers the picture.
    const QImage painted = Paint();
    // The picture's own colour has a blue part of 180, so a value above 220 can only come from the
    // pin painted over it.
    EXPECT_GT(painted.pixelColor(200, 148).blue(), 220);

    // Child map over group over camera, then each alone.
    EXPECT_EQ(canvas->HitText(canvas->HitTest({200, 150})), "Floor 1");
    // The winner is moved or taken away step by step, so that the next one below shows up at the
    // same point.
    ASSERT_TRUE(MoveChildMapPin(store, child.ID, 700, 50));
    EXPECT_EQ(canvas->HitText(canvas->HitTest({200, 150})), "Lobby");
    ASSERT_TRUE(RemoveGroupFromEMap(store, lobby.ID));
    EXPECT_EQ(canvas->HitText(canvas->HitTest({200, 150})), "NO-01-Gate");
    // No button is held: this is plain hovering, which sets the tooltip over an icon and clears it
    // over bare picture.
    Send(canvas, QEvent::MouseMove, {206, 147}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->ToolTipText(), "NO-01-Gate");
    Send(canvas, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->ToolTipText(), "");

    const auto doubleClick = [&](QPoint at) {
        Send(canvas, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    };
    doubleClick({205, 148});
    doubleClick({600, 400});
    doubleClick({20, 20});
    // One entry after three double clicks: the NEW group answered with a message box, and the bare
    // picture did nothing.
    EXPECT_EQ(flows, std::vector<std::string>{"camera " + std::to_string(gate.ID)});
    EXPECT_EQ(boxes, std::vector<std::string>{"CMSKelvasto: Can not modify this group!"});
    // Lobby was taken off the map above, so it needs a place again before it can be
    // double-clicked.
    ASSERT_TRUE(DropGroupOnEMap(store, lobby.ID, site.ID, 100, 100));
    doubleClick({100, 100});
    EXPECT_EQ(flows.back(), "group " + std::to_string(lobby.ID) + " Lobby");
    // The pin was moved here earlier. A double click on it opens the child map instead of starting
    // a modify flow.
    doubleClick({700, 50});
    EXPECT_EQ(canvas->currentMap.ID, child.ID);
    EXPECT_EQ(Text(CEmapToolbarDlg::kIdPath), "(1)Site->(2)Floor 1");
}

TEST_F(EMapEditorTest, PlacementRulesStoreEveryRow) {
    CameraAccess access;
    access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
        return true;
    };
    store.SetCameraAccess(access);
    common::GroupRow lobby{0, "Lobby"};
    ASSERT_TRUE(store.AddGroup(lobby));
    std::vector<std::int32_t> cams;
    for (int i = 1; i <= 2; ++i) {
        common::CameraRow row;
        row.GroupID = lobby.ID;
        row.CameraIP = "10.0.0." + std::to_string(i);
        row.CameraPort = 81;
        row.CameraName = "L" + std::to_string(i);
        row.CameraMac = "00:0F:7C:00:00:0" + std::to_string(i);
        ASSERT_TRUE(store.AddCamera(row));
        cams.push_back(row.ID);
    }
    // The query below names the group by ID 2, so the test stops here if the numbering is
    // different.
    ASSERT_EQ(lobby.ID, 2) << "after the schema's own group";
    // The level columns hold the ID of the map a group or camera is placed on, -1 when it is not
    // placed, and -100 for a camera that is shown through its group.
    const auto rows = [&] {
        return Sql("SELECT GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group WHERE ID = 2; "
                   "SELECT CameraName, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera ORDER BY ID");
    };
    struct Step {
        const char* what;
        std::function<bool()> run;
        bool changed;
        const char* after;
    };
    // The steps run in order, and each starts from the rows the one before left. Placing one
    // camera of a placed group breaks the group up: Lobby loses its place, L1 goes from -100 to
    // -1, and L2 gets its own place. Placing the group again overrides the camera's place.
    const Step steps[] = {
        {"group never placed onto 5", [&] { return DropGroupOnEMap(store, lobby.ID, 5, 120, 80); }, true,
         "Lobby|5|120|80\nL1|-100|-1|-1\nL2|-100|-1|-1\n"},
        {"remove a camera shown through its group", [&] { return RemoveCameraFromEMap(store, cams[0]); }, false,
         "Lobby|5|120|80\nL1|-100|-1|-1\nL2|-100|-1|-1\n"},
        {"locate it", [&] { return CameraEMapLocation(store, cams[0]).has_value(); }, false,
         "Lobby|5|120|80\nL1|-100|-1|-1\nL2|-100|-1|-1\n"},
        {"group moves to 7", [&] { return DropGroupOnEMap(store, lobby.ID, 7, 10, 20); }, true,
         "Lobby|7|10|20\nL1|-100|-1|-1\nL2|-100|-1|-1\n"},
        {"one camera onto 5", [&] { return DropCameraOnEMap(store, cams[1], 5, 300, 40); }, true,
         "Lobby|-1|-1|-1\nL1|-1|-1|-1\nL2|5|300|40\n"},
        {"a drop left of the picture", [&] { return DropCameraOnEMap(store, cams[0], 5, -3, 40); }, false,
         "Lobby|-1|-1|-1\nL1|-1|-1|-1\nL2|5|300|40\n"},
        {"group placed again", [&] { return DropGroupOnEMap(store, lobby.ID, 5, 1, 2); }, true,
         "Lobby|5|1|2\nL1|-100|-1|-1\nL2|-100|-1|-1\n"},
        {"group removed", [&] { return RemoveGroupFromEMap(store, lobby.ID); }, true,
         "Lobby|-1|-1|-1\nL1|-1|-1|-1\nL2|-1|-1|-1\n"},
        {"group removed twice", [&] { return RemoveGroupFromEMap(store, lobby.ID); }, false,
         "Lobby|-1|-1|-1\nL1|-1|-1|-1\nL2|-1|-1|-1\n"},
        {"camera on its own, then removed", [&] {
             // Both calls must succeed for the step to count as a change. The rows look the same
             // as before, since the camera ends where it began.
             return DropCameraOnEMap(store, cams[0], 3, 9, 9) && RemoveCameraFromEMap(store, cams[0]);
         }, true, "Lobby|-1|-1|-1\nL1|-1|-1|-1\nL2|-1|-1|-1\n"},
    };
    for (const auto& step : steps) {
        // The result says whether something changed, so the refused drop, the second removal and
        // the plain lookup give false and must leave the rows alone.
        EXPECT_EQ(step.run(), step.changed) << step.what;
        EXPECT_EQ(rows(), step.after) << step.what;
    }
    // What the store holds equals the table after every step.
    const auto held = store.Cameras();
    // The store's list was copied above. Loading again replaces it with the table's rows, so a
    // difference would mean that a step had changed one side without the other.
    store.LoadCameras();
    EXPECT_EQ(store.Cameras(), held);
}

TEST_F(EMapEditorTest, LocateSwitchesMapsAndCentresAndDropsCountOnlyOverTheCanvas) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    const auto floor = AddMap("Floor 1", site.ID, 2, 100, 100, 1600, 1200);
    // Room belongs to Floor 1 and not to Site, which is why its pin cannot be dropped while Site
    // is shown.
    const auto room = AddMap("Room", floor.ID, 3, 10, 10, 400, 300);
    common::GroupRow lobby{0, "Lobby"};
    ASSERT_TRUE(store.AddGroup(lobby));
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    // At the original size canvas points equal picture points, so the drop positions can be
    // compared directly with the stored ones.
    canvas->ShowOriginalSize();
    Paint();

    // A group dropped at a canvas point, then located from another map.
    ASSERT_TRUE(canvas->DropGroup(lobby.ID, canvas->mapToGlobal(QPoint(300, 200))));
    // The canvas starts 32 pixels below the top of the host, so y = -5 is a point on the toolbar.
    EXPECT_FALSE(canvas->DropGroup(lobby.ID, canvas->mapToGlobal(QPoint(300, -5)))) << "over the toolbar";
    EXPECT_FALSE(canvas->DropChildMap(room.ID, canvas->mapToGlobal(QPoint(50, 50)))) << "not a child of Site";
    ASSERT_TRUE(canvas->DropChildMap(floor.ID, canvas->mapToGlobal(QPoint(50, 60))));
    EXPECT_EQ(Sql("SELECT EMapX, EMapY FROM VIEW_EMap WHERE EMapName = \"Floor 1\""), "50|60\n");
    // A different map is shown on purpose, so that Locate has to switch back to Site as well as
    // move the centre.
    ASSERT_TRUE(canvas->SetCurrentMap(room.ID));
    canvas->Locate(GroupEMapLocation(store, lobby.ID));
    EXPECT_EQ(canvas->currentMap.ID, site.ID);
    EXPECT_EQ(canvas->view.centreX, 300);
    EXPECT_EQ(canvas->view.centreY, 200);
    // A map that is gone: the canvas stays, only the centre moves.
    canvas->Locate(EMapLocation{99, 7, 8});
    EXPECT_EQ(canvas->currentMap.ID, site.ID);
    // Checked without a paint in between: drawing would clamp a centre this close to the corner
    // and store the clamped value.
    EXPECT_EQ((common::EMapPoint{canvas->view.centreX, canvas->view.centreY}), (common::EMapPoint{7, 8}));
    // Not placed: nothing to locate.
    canvas->RemoveGroup(lobby.ID);
    EXPECT_FALSE(GroupEMapLocation(store, lobby.ID).has_value());
    EXPECT_EQ(Sql("SELECT GroupEMapLevel FROM VIEW_Group WHERE GroupName = \"Lobby\""), "-1\n");
}

TEST_F(EMapEditorTest, TreeMenuCommandsActOnThePaneSelection) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    const auto floor = AddMap("Floor 1", site.ID, 2, 100, 100, 400, 300);
    common::GroupRow lobby{0, "Lobby"};
    ASSERT_TRUE(store.AddGroup(lobby));
    ASSERT_TRUE(DropGroupOnEMap(store, lobby.ID, site.ID, 450, 350));
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    std::unique_ptr<CServerListDlg> pane;
    // The commands must exist before the pane, whose parts take their address. The pane is
    // therefore looked up through a callback at the time of each command, when it has been made.
    CEMapTreeCommands commands(store, [&] { return pane.get(); }, [&] { return canvas; });
    ServerListParts parts{store, channels, nullptr, &commands, nullptr, [] { return true; }, {}, 10, {}};
    pane = std::make_unique<CServerListDlg>(std::move(parts));
    pane->OnInitDialog();

    ASSERT_NE(pane->MapItem(floor.ID), nullptr);
    // Showing a map goes by the selection in the e-map tree, while the group commands below go by
    // the camera tree.
    pane->EMapTree()->setCurrentItem(pane->MapItem(floor.ID));
    pane->OnCommand(CServerListDlg::kShowEMap);
    EXPECT_EQ(canvas->currentMap.ID, floor.ID);
    ASSERT_NE(pane->GroupItem(lobby.ID), nullptr);
    pane->CameraTree()->setCurrentItem(pane->GroupItem(lobby.ID));
    pane->OnCommand(CServerListDlg::kLocateGroupOnEMap);
    EXPECT_EQ(canvas->currentMap.ID, site.ID);
    // Both numbers differ from the picture's middle (400, 300), so a plain fit of the map could
    // not pass for a successful Locate.
    EXPECT_EQ((common::EMapPoint{canvas->view.centreX, canvas->view.centreY}), (common::EMapPoint{450, 350}));
    pane->OnCommand(CServerListDlg::kRemoveGroupFromEMap);
    EXPECT_FALSE(GroupEMapLocation(store, lobby.ID).has_value());
    // Nothing selected in the e-map tree: nothing happens.
    pane->EMapTree()->setCurrentItem(nullptr);
    pane->OnCommand(CServerListDlg::kShowEMap);
    EXPECT_EQ(canvas->currentMap.ID, site.ID);
    // Locals are destroyed in reverse order, which would end the commands before the pane that
    // points to them. The pane is therefore released by hand first.
    pane.reset();
}

TEST_F(EMapEditorTest, ModifyAndDeleteMaps) {
    std::filesystem::create_directories(dir.File("in"));
    WritePicture(dir.File("in/new.png"), 320, 200, "PNG");
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    const auto other = AddMap("Other", -1, 1, -1, -1, 300, 300);
    const auto wing = AddMap("East wing", site.ID, 2, 10, 10, 400, 300);
    const auto old = AddMap("Old", site.ID, 2, 20, 20, 400, 300);
    // A map below Old, so that deleting Old has to take more than one row and one picture.
    AddMap("Old child", old.ID, 3, 5, 5, 100, 100);
    ASSERT_TRUE(canvas->SetCurrentMap(wing.ID));

    // Renamed without a file: the picture stays byte for byte.
    const std::string picture = servertest::ReadFile(store.EMapPicturePath(wing.ID));
    // The empty file keeps the dialog from browsing, so only the name changes.
    dialogs = {{"East Wing 2", ""}};
    canvas->OnModifyEMap(wing.ID);
    EXPECT_EQ(seenDialogs.back(), "Modity Child Map | Site | East wing");
    // The query below uses the ID 3 directly, so it is made sure of first.
    ASSERT_EQ(wing.ID, 3);
    EXPECT_EQ(Sql("SELECT EMapName FROM VIEW_EMap WHERE ID = 3"), "East Wing 2\n");
    EXPECT_EQ(servertest::ReadFile(store.EMapPicturePath(wing.ID)), picture);
    EXPECT_EQ(canvas->currentMap.EMapName, "East Wing 2");
    EXPECT_EQ(Text(CEmapToolbarDlg::kIdPath), "(1)Site->(2)East Wing 2");
    EXPECT_EQ(flows.back(), "rename " + std::to_string(wing.ID) + " East Wing 2");
    // With a file: the shown map reloads it.
    dialogs = {{"East Wing 2", dir.File("in/new.png")}};
    canvas->OnModifyEMap(wing.ID);
    // The size changes from 400 x 300 to 320 x 200, which shows that the canvas read the file
    // again and did not keep the old picture.
    EXPECT_EQ(canvas->Picture().size(), QSize(320, 200));
    // A top-level map's parent text.
    dialogs = {{"Other", ""}};
    canvas->OnModifyEMap(other.ID);
    EXPECT_EQ(seenDialogs.back(), "Modity Child Map | All EMaps | Other");

    // Delete: No keeps; Yes takes the subtree; the shown map stays when it remains.
    answers = {platform::kIdNo};
    canvas->OnDeleteEMap(old.ID);
    // Five rows are all that were added: Site, Other, East wing, Old and Old child.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM VIEW_EMap"), "5\n");
    answers = {platform::kIdYes};
    canvas->OnDeleteEMap(old.ID);
    EXPECT_EQ(boxes.back(), "tip: Are you sure to delete the map?");
    EXPECT_EQ(Sql("SELECT EMapName FROM VIEW_EMap ORDER BY ID"), "Site\nOther\nEast Wing 2\n");
    EXPECT_EQ(flows.back(), "remove " + std::to_string(old.ID));
    EXPECT_EQ(canvas->currentMap.ID, wing.ID);
    // The shown map deleted: the first remaining one; the last: none, white.
    answers = {platform::kIdYes};
    // The shown map is East Wing 2, a child of Site, so it goes with its parent and the canvas has
    // to move to Other, the one map left.
    canvas->OnDeleteEMap(site.ID);
    EXPECT_EQ(canvas->currentMap.ID, other.ID);
    answers = {platform::kIdYes};
    canvas->OnDeleteEMap(other.ID);
    EXPECT_FALSE(canvas->HasMap());
    EXPECT_TRUE(canvas->Picture().isNull());
    EXPECT_EQ(Text(CEmapToolbarDlg::kIdPath), "");
    EXPECT_EQ(Paint().pixelColor(10, 10), QColor(Qt::white));
    // The pictures must go with their rows, those of deleted child maps included.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("EMap")));
}

TEST_F(EMapEditorTest, PaneMapItemsFollowTheEditorsMaps) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    const auto floor = AddMap("Floor 1", site.ID, 2, 10, 10);
    auto pane = MakePane();
    // Collapsed on purpose: adding Room below it has to open it again, which the loop checks.
    pane->MapItem(floor.ID)->setExpanded(false);
    // Looks in the store and not in the tree, and gives -1 when no map has the name.
    const auto idOf = [&](const std::string& name) {
        for (const auto& map : store.EMaps()) {
            if (map.EMapName == name) return map.ID;
        }
        return -1;
    };
    struct Case {
        const char* name;
        const char* parent;  // "" for a top-level map
        std::int32_t level;
        const char* parentText;
        int index;
        int image;
    };
    // The index is the place among the parent's children, with new items added at the end: Annex
    // comes after Site, so it gets 1. The image depends on the level as 3 * level - 2, which gives
    // 1, 4, 7 and 10.
    const Case cases[] = {
        {"Annex", "", 1, "All EMaps", 1, 1},
        {"Floor 2", "Site", 2, "Site", 1, 4},
        {"Room", "Floor 1", 3, "Floor 1", 0, 7},
        {"Closet", "Room", 4, "Room", 0, 10},
    };
    for (const Case& c : cases) {
        // The parent's ID is looked up inside the loop because Closet's parent Room is itself
        // added by the case before.
        common::EMapRow row{0, *c.parent ? idOf(c.parent) : -1, c.name, c.level, 5, 5};
        // Nothing here touches the pane directly: the store's hook has to bring the new map to it.
        ASSERT_TRUE(store.AddEMap(row)) << c.name;
        QTreeWidgetItem* item = pane->MapItem(row.ID);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->text(0).toStdString(), c.name);
        EXPECT_EQ(item->parent()->text(0).toStdString(), c.parentText) << c.name;
        EXPECT_EQ(item->parent()->indexOfChild(item), c.index) << c.name;
        EXPECT_EQ(CServerListDlg::ItemImage(item), c.image) << c.name;
        EXPECT_TRUE(item->parent()->isExpanded()) << c.name;
    }
    // A map whose parent has no item gets none.
    common::EMapRow orphan{0, 99, "Orphan", 2, 1, 1};
    ASSERT_TRUE(store.AddEMap(orphan));
    EXPECT_EQ(pane->MapItem(orphan.ID), nullptr);

    // Renamed and deleted through the editor's commands.
    dialogs = {{"Annex 2", ""}};
    canvas->OnModifyEMap(idOf("Annex"));
    EXPECT_EQ(pane->MapItem(idOf("Annex 2"))->text(0), "Annex 2");
    // The IDs are taken before the delete, because idOf can no longer find the names afterwards.
    const std::int32_t room = idOf("Room"), closet = idOf("Closet");
    answers = {platform::kIdYes};
    canvas->OnDeleteEMap(site.ID);
    for (std::int32_t gone : {site.ID, floor.ID, room, closet}) EXPECT_EQ(pane->MapItem(gone), nullptr) << gone;
    // Floor 2 is not in the list above, but it has to be gone too for Annex 2 to be the only child
    // left.
    ASSERT_EQ(pane->EMapRoot()->childCount(), 1);
    EXPECT_EQ(pane->EMapRoot()->child(0)->text(0), "Annex 2");
}

TEST_F(EMapEditorTest, CanvasDoubleClicksRunThePaneModifyFlows) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    AddLobby();
    common::GroupRow yard{0, "Yard"};
    ASSERT_TRUE(store.AddGroup(yard));
    // The schema's fresh database has no cameras, so the first one in the store is L1 from
    // AddLobby.
    const std::int32_t l1 = store.Cameras().front().ID;
    ASSERT_TRUE(DropCameraOnEMap(store, l1, site.ID, 200, 150));
    ASSERT_TRUE(DropGroupOnEMap(store, yard.ID, site.ID, 500, 400));
    RecordingDialogs deviceDialogs;
    RecordingSearchPane search;
    auto pane = MakePane(&deviceDialogs, &search);
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    canvas->ShowOriginalSize();
    Paint();
    const auto doubleClick = [&](QPoint at) {
        Send(canvas, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    };

    // The camera: its entry's values; Cancel commits nothing, OK commits them.
    doubleClick({200, 150});
    EXPECT_EQ(deviceDialogs.asked, std::vector<std::string>{"camera Lobby L1 10.0.0.1:81 00:0F:7C:00:00:01 ch1"});
    // No answer is scripted yet, so the dialog counts as cancelled and nothing may be saved or
    // refreshed.
    EXPECT_EQ(search.calls, std::vector<std::string>{});
    CameraDialogValues changed;
    changed.group = "Lobby";
    changed.name = "L1b";
    changed.address = "10.0.0.1";
    changed.port = 81;
    changed.mac = "00:0F:7C:00:00:01";
    changed.channel = 1;
    deviceDialogs.cameraAnswer = changed;
    doubleClick({200, 150});
    // The 0 at the end marks an existing entry and not a new camera. The recorder does not store
    // the change, so just the calls are checked here.
    EXPECT_EQ(search.calls,
              (std::vector<std::string>{"save 00:0F:7C:00:00:01 1 Lobby L1b 10.0.0.1:81 0", "refresh"}));

    // The group: Cancel keeps the name; OK renames it in the store, the tree
    // and the canvas's tooltip.
    search.calls.clear();
    doubleClick({500, 400});
    EXPECT_EQ(deviceDialogs.asked.back(), "modify group Yard");
    EXPECT_EQ(Sql("SELECT GroupName FROM VIEW_Group WHERE ID = ?1", {yard.ID}), "Yard\n");
    deviceDialogs.groupAnswer = "Hall";
    doubleClick({500, 400});
    EXPECT_EQ(Sql("SELECT GroupName FROM VIEW_Group WHERE ID = ?1", {yard.ID}), "Hall\n");
    EXPECT_EQ(pane->GroupItem(yard.ID)->text(0), "Hall");
    // The tooltip text comes from the store's current name and not from one the canvas noted when
    // the group was placed.
    EXPECT_EQ(canvas->HitText(canvas->HitTest({500, 400})), "Hall");
    EXPECT_EQ(search.calls, std::vector<std::string>{"refresh"});
    // Two questions for the camera and two for the group: each double click asked exactly once.
    EXPECT_EQ(deviceDialogs.asked.size(), 4u);
}

TEST_F(EMapEditorTest, TreeDragsFromThePaneDropOnTheCanvas) {
    const auto site = AddMap("Site", -1, 1, -1, -1, 800, 600);
    const auto floor = AddMap("Floor 1", site.ID, 2, 100, 100, 400, 300);
    const auto room = AddMap("Room", floor.ID, 3, 10, 10, 400, 300);
    const auto lobby = AddLobby();
    auto pane = MakePane();
    pane->SetSplit(true);
    // The pane stands 100 pixels to the right of the canvas, so a release over the pane cannot
    // also count as a release over the canvas.
    pane->setGeometry(QRect(canvas->mapToGlobal(QPoint(canvas->width() + 100, 0)), QSize(200, 600)));
    pane->show();
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    canvas->ShowOriginalSize();  // canvas points are picture points
    Paint();
    QTreeWidgetItem* l1Item = nullptr;
    for (const CameraEntry& entry : store.CameraEntries()) {
        // The tree item is found through the handle kept in the camera's entry, since the pane is
        // asked for cameras by that handle.
        if (entry.name == "L1") l1Item = pane->Item(entry.treeItem);
    }
    ASSERT_NE(l1Item, nullptr);

    // Presses the item, moves past the drag distance, then moves and
    // releases where the pane's grab (or the tree, without a drag) gets it.
    const auto drag = [&](QTreeWidget* tree, QTreeWidgetItem* item, QPoint global, bool rightFirst) {
        // The item has to be scrolled into view first, or its rectangle could lie outside the
        // viewport and the press would miss it.
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        // Two pixels past Qt's drag distance, so that the move counts as a drag and not as a shaky
        // click.
        QTest::mouseMove(tree->viewport(), at + QPoint(QApplication::startDragDistance() + 2, 0));
        EXPECT_EQ(tree->currentItem(), item);
        const bool began = pane->EMapDrag().DragState() != CEMapTreeDrag::kNone;
        // Once a drag has begun the pane holds the mouse and gets the events. Without one they
        // still belong to the tree under the pointer.
        QWidget* target = began ? static_cast<QWidget*>(pane.get()) : tree->viewport();
        const QPoint local = target->mapFromGlobal(global);
        QTest::mouseMove(target, local);
        if (began) {
            EXPECT_EQ(QWidget::mouseGrabber(), pane.get());
            // The drag picture is placed so that the pointer sits 10 pixels from its left edge and
            // 9 from its top.
            EXPECT_EQ(pane->EMapDrag().Image()->pos(), global - QPoint(10, 9));
        }
        if (began && rightFirst) {
            // Here a right release leaves the drag running, unlike the toolbar's pin drag, which
            // it cancels.
            QTest::mouseRelease(target, Qt::RightButton, {}, local);
            EXPECT_NE(pane->EMapDrag().DragState(), CEMapTreeDrag::kNone) << "no cancel";
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, local);
        EXPECT_EQ(pane->EMapDrag().DragState(), CEMapTreeDrag::kNone);
        // Holding on to the mouse after the drop would keep later clicks from reaching other
        // widgets, also in the next case.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        return began;
    };
    const auto rows = [&] {
        // The three results come back as one text: the group's place, the two cameras in ID order,
        // then the pin of Floor 1.
        return Sql("SELECT GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group WHERE ID = ?1"
                   "; SELECT CameraName, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera ORDER BY ID"
                   "; SELECT EMapX, EMapY FROM VIEW_EMap WHERE ID = ?2",
                   {lobby.ID, floor.ID});
    };
    // This point is inside the pane, which is 200 pixels wide, and therefore off the canvas.
    const QPoint besidePane = pane->mapToGlobal(QPoint(100, 100));
    const std::string site1 = std::to_string(site.ID) + "|";
    struct Case {
        const char* what;
        QTreeWidget* tree;
        QTreeWidgetItem* item;
        QPoint release;
        bool rightFirst;
        bool began;
        std::string after;
    };
    // The cases build on one another. Dropping Lobby marks its cameras -100. Dropping L1 alone
    // then takes the group off the map, sets L2 back to -1 and gives L1 its own place. The cases
    // that do not begin a drag must leave the rows as they were.
    const Case cases[] = {
        {"the camera root", pane->CameraTree(), pane->CameraRoot(), canvas->mapToGlobal(QPoint(300, 200)), false,
         false, "-1|-1|-1\nL1|-1|-1|-1\nL2|-1|-1|-1\n100|100\n"},
        {"Lobby onto Site", pane->CameraTree(), pane->GroupItem(lobby.ID), canvas->mapToGlobal(QPoint(300, 200)),
         false, true, site1 + "300|200\nL1|-100|-1|-1\nL2|-100|-1|-1\n100|100\n"},
        {"L1 released over the pane", pane->CameraTree(), l1Item, besidePane, false, true,
         site1 + "300|200\nL1|-100|-1|-1\nL2|-100|-1|-1\n100|100\n"},
        {"L1 onto Site after a right release", pane->CameraTree(), l1Item, canvas->mapToGlobal(QPoint(250, 120)),
         true, true, "-1|-1|-1\nL1|" + site1 + "250|120\nL2|-1|-1|-1\n100|100\n"},
        {"Floor 1's pin", pane->EMapTree(), pane->MapItem(floor.ID), canvas->mapToGlobal(QPoint(600, 450)), false,
         true, "-1|-1|-1\nL1|" + site1 + "250|120\nL2|-1|-1|-1\n600|450\n"},
        {"Room, below Floor 1", pane->EMapTree(), pane->MapItem(room.ID), canvas->mapToGlobal(QPoint(50, 50)), false,
         false, "-1|-1|-1\nL1|" + site1 + "250|120\nL2|-1|-1|-1\n600|450\n"},
        {"Site, a top-level map", pane->EMapTree(), pane->MapItem(site.ID), canvas->mapToGlobal(QPoint(50, 50)),
         false, false, "-1|-1|-1\nL1|" + site1 + "250|120\nL2|-1|-1|-1\n600|450\n"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.item, nullptr) << c.what;
        // The drag's result says whether it began at all. A drag that began and ended off the
        // canvas is told apart by the rows, which stay unchanged.
        EXPECT_EQ(drag(c.tree, c.item, c.release, c.rightFirst), c.began) << c.what;
        EXPECT_EQ(rows(), c.after) << c.what;
    }
    // Floor 1 shown: its own child Room still cannot be dragged; and nothing
    // while the canvas is hidden.
    ASSERT_TRUE(canvas->SetCurrentMap(floor.ID));
    EXPECT_FALSE(drag(pane->EMapTree(), pane->MapItem(room.ID), canvas->mapToGlobal(QPoint(50, 50)), false));
    ASSERT_TRUE(canvas->SetCurrentMap(site.ID));
    canvas->hide();
    EXPECT_FALSE(drag(pane->CameraTree(), pane->GroupItem(lobby.ID), canvas->mapToGlobal(QPoint(300, 200)), false));
    // The two refused drags must leave the rows of the last case in place.
    EXPECT_EQ(rows(), cases[std::size(cases) - 1].after);
}

}  // namespace
