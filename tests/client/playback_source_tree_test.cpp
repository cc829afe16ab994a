// The playback source tree over real playback channels (without controls,
// or with a recording DVR window) and a recording fake of the panel and its
// tiles: the fill, starting a camera on a tile, drag and drop, the refresh
// that keeps the playing file, the calendar's record days per device type,
// the context menu, and the pane on an X display.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/playback/MonthCalCtrlEx.h"
#include "client/playback/PlaybackChannel.h"
#include "client/playback/ServerListPBDlg.h"
#include "tests/support/DisplayTestMain.h"
#include "tests/support/RealDisplay.h"

using namespace client;

namespace {

// Exists before main, which hands it to the runner; the X display test also reads its Error() text
// when the platform is not the expected one.
testsupport::RealDisplay display;

using Log = std::vector<std::string>;

// Plays the panel's part for the tree: each action adds a line to the log, and just enough state
// changes (selection, hover, channel order) for the tree's next step to see its result. Tests
// compare whole logs, so the wording and the order of the lines matter.
class FakeTiles final : public IPlaybackTiles {
  public:
    FakeTiles(CServerData& data, Log& log) : data_(data), log_(log) {}
    // Any tile outside 0 to 3 gives null, which is how the tree learns that tile 4 or -1 does not
    // exist.
    CPlaybackChannel* TileChannel(int tile) override { return tile >= 0 && tile < 4 ? channels[tile] : nullptr; }
    void SelectChannel(int tile) override {
        log_.push_back("select " + std::to_string(tile));
        data_.playbackSelectedTile = tile;
    }
    void HoverAt(const QPoint& p) override { log_.push_back("hover " + std::to_string(p.x())); }
    // The x coordinate is the tile number and y is ignored: a drop at (3, 0) is on tile 3, while x
    // = 500 or -5 is outside them all.
    int HitTest(const QPoint& p) override { return p.x() >= 0 && p.x() < 4 ? p.x() : -1; }
    void SetHovered(int tile) override { hovered = tile; }
    // Exchanges the pointers only; the channels and what they play are untouched. A valid hovered
    // tile must have been set before, since -1 would index outside the array.
    void SwapWithHovered(int tile) override {
        log_.push_back("swap " + std::to_string(tile) + " " + std::to_string(hovered));
        std::swap(channels[tile], channels[hovered]);
    }
    // Without a hovered tile the selection stays as it is. The hover is cleared in both cases, so
    // one drop cannot affect the next.
    void SelectHovered() override {
        log_.push_back("select hovered " + std::to_string(hovered));
        if (hovered >= 0) data_.playbackSelectedTile = hovered;
        hovered = -1;
    }
    void LayoutTiles(bool force, bool hideAll) override {
        // The two flags become two digits: "layout 10" is a forced layout that does not hide the
        // tiles.
        log_.push_back("layout " + std::to_string(force) + std::to_string(hideAll));
    }
    void FillTimeBar(const CalendarDate& d) override {
        log_.push_back("time bar " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
    }
    void OfferCameraToBackup(const ClientCameraRecord& camera) override {
        log_.push_back("backup " + std::to_string(camera.id));
    }

    // Not owned: the fixture's owned array keeps the channels alive while their order here changes
    // through swaps.
    std::array<CPlaybackChannel*, 4> channels{};
    int hovered = -1;

  private:
    CServerData& data_;
    Log& log_;
};

// A DVR window that answers the month query.
class FakeDvr final : public IDeviceWindow {
  public:
    void Show(bool) override {}
    std::int64_t Handle() const override { return 9; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 0; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
    // Gives the same masks whatever month is asked for and notes the request as "2026-3", so a
    // test can tell which month was asked and whether a query was made at all.
    int GetVideoFileCalendar(int year, int month, int, std::array<std::uint32_t, 3>& m) override {
        asked.push_back(std::to_string(year) + "-" + std::to_string(month));
        m = masks;
        return result;
    }
    // The month before the one asked for, that month, and the one after; bit 0 stands for day 1.
    std::array<std::uint32_t, 3> masks{};
    // 1 is a successful query. At 0 the masks are still filled in, so the caller has to look at
    // the result to ignore them.
    int result = 1;
    std::vector<std::string> asked;
};

// Record times are 32-bit seconds, hence the narrowing of both values.
common::RecordFileEntry Entry(const std::string& path, std::time_t start, std::time_t end) {
    common::RecordFileEntry e;
    e.REC_FilePath = path;
    e.REC_StartTime = static_cast<std::int32_t>(start);
    e.REC_EndTime = static_cast<std::int32_t>(end);
    return e;
}

// Local time in the zone set by SetUp. Month is given as 1 to 12 and shifted to the 0-based field;
// -1 lets mktime decide on summer time.
std::time_t At(int year, int month, int day, int hour) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = hour, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Address and port are derived from the id so that each camera's source can be recognised: camera
// 12 ends in .12 and uses port 8012, which the refresh test finds again in its file address.
common::CameraRow Camera(int id, int group, int kind, const std::string& name, int pos, int dvrChannel = 0) {
    common::CameraRow row;
    row.ID = id;
    row.GroupID = group;
    row.CameraType = kind;
    row.CameraName = name;
    row.CameraPos = pos;
    row.CameraDVRCH = dvrChannel;
    row.CameraIP = "10.0.0." + std::to_string(id);
    row.CameraPort = 8000 + id;
    return row;
}

// Reads the marks back day by day, in order, so that a comparison also catches days marked by
// mistake. It asks only for days the month really has.
std::vector<CalendarDate> MarkedDays(const CMonthCalCtrlEx& calendar, int year, int month) {
    std::vector<CalendarDate> days;
    for (int d = 1; d <= DaysInMonth(year, month); ++d)
        if (calendar.IsRecordDay({year, month, d})) days.push_back({year, month, d});
    return days;
}

// Each test starts with a filled tree, four channels that have a DVR window but no player, and an
// empty log. Record lists come from the lists map, which a test fills before it starts a camera.
class SourceTree : public testing::Test {
  protected:
    void SetUp() override {
        // Dates are built with mktime and shown per local day, so the zone has to be fixed first.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        login.serverAddress = "127.0.0.2";
        // Group 3 has no camera and camera 16 names a group 7 that is not listed: the two edge
        // cases of the fill.
        data.groupRows = {{1, "Hall"}, {2, "Yard"}, {3, "Empty"}};
        data.cameraRows = {Camera(11, 1, 0, "Door", 0),   Camera(12, 1, 2, "Gate", 1, 3),
                           Camera(13, 2, 9, "Odd", 2),    Camera(14, 2, 4, "Dvr", 3, 1),
                           Camera(15, 2, 3, "Card", 4),   Camera(16, 7, 0, "Orphan", 5),
                           Camera(17, 2, 5, "Dvr1", 6)};
        for (int i = 0; i < 4; ++i) {
            CPlaybackChannel::Environment env;
            env.wait = [](int) {};
            auto channel = std::make_unique<CPlaybackChannel>(env);
            LiveControls controls;
            auto dvr = std::make_unique<FakeDvr>();
            // The pointer is noted before the window moves into the channel, so tests can set its
            // answer and read its queries.
            dvrs[i] = dvr.get();
            controls.dvr = std::move(dvr);
            channel->Create(std::move(controls));
            tiles.channels[i] = channel.get();
            owned[i] = std::move(channel);
        }
        SourceTreeOptions options;
        // A fixed today makes the calendar start in March 2026 and the logged time bar date the
        // same on any day the tests run.
        options.today = {2026, 3, 20};
        // Answers searches from the test's own lists. Kinds 0 to 2 get the list prepared for their
        // id; the others go through the real search in the data object.
        options.searchRecords = [this](const ClientCameraRecord& camera) {
            log.push_back("search " + std::to_string(camera.id));
            // Kinds 0 and 1 count as recorded by the server in any case, a higher kind only when
            // its flag asks for the server's files.
            const bool server = camera.sourceKind <= 1 || camera.recordSearchOnServer == 1;
            if (camera.sourceKind <= 2 && (server || camera.sourceKind == 2)) {
                // An id without a prepared list gets an empty one, as the map creates it on
                // access.
                camera.playbackChannel->RecordFiles() = lists[camera.id];
                // Only kind 2 with its own recordings comes here; the channel then needs the
                // camera's address to build file sources.
                if (!server) camera.playbackChannel->SetSource(camera.address + ":" + std::to_string(camera.cameraPort));
            } else {
                data.SearchCameraRecords(camera);
            }
        };
        tree = std::make_unique<CServerListPBDlg>(data, login, tiles, options);
        tree->resize(240, 600);
        tree->FillSourceTree();
        // The fill's own calls are dropped, so each test compares only what it causes.
        log.clear();
    }

    // Goes through the stored records, where the tree item is kept as an integer. A camera without
    // a record, such as 16, gives null. With two servers loaded the first match wins.
    QTreeWidgetItem* Item(int cameraId) {
        for (const auto& record : data.playbackCameras)
            if (record.id == cameraId) return reinterpret_cast<QTreeWidgetItem*>(record.cameraTreeItem);
        return nullptr;
    }
    const ClientCameraRecord* Record(int cameraId) { return tree->RecordOfItem(Item(cameraId)); }

    // Members are destroyed in reverse order: the tree first, then the channels, and the data,
    // login and log it refers to last.
    CServerData data{std::filesystem::temp_directory_path().string()};
    LoginContext login;
    Log log;
    FakeTiles tiles{data, log};
    std::array<std::unique_ptr<CPlaybackChannel>, 4> owned;
    std::array<FakeDvr*, 4> dvrs{};
    std::map<int, std::vector<common::RecordFileEntry>> lists;
    std::unique_ptr<CServerListPBDlg> tree;
};

// Follows the fill from the server's root down to the cameras, then adds a second login and takes
// the first away again.
TEST_F(SourceTree, FillListsGroupsAndCamerasUnderTheServerWithTheirTextsAndImages) {
    QTreeWidget* widget = tree->Tree();
    ASSERT_EQ(widget->topLevelItemCount(), 1);
    QTreeWidgetItem* root = widget->topLevelItem(0);
    EXPECT_EQ(root->text(0), "127.0.0.2");
    EXPECT_EQ(CServerListPBDlg::ImageOf(root), CServerListPBDlg::kServerImage);
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_TRUE(root->isExpanded());
    const struct {
        int group, index;
        const char* text;
    } cases[] = {{0, 0, "NO-01-Door"}, {0, 1, "NO-02-CH-04-Gate"}, {1, 0, ""},
                 {1, 1, "NO-04-CH-02-Dvr"}, {1, 2, "NO-05-CH-01-Card"}, {1, 3, "NO-07-CH-01-Dvr1"}};
    // The number is the position plus 1 in two digits, and the channel likewise: Gate at position
    // 1 on channel 3 reads NO-02-CH-04. Camera 13 has kind 9, for which the text is empty, yet it
    // gets an item and a record like the rest.
    for (const auto& c : cases) {
        QTreeWidgetItem* item = root->child(c.group)->child(c.index);
        ASSERT_NE(item, nullptr) << c.text;
        EXPECT_EQ(item->text(0).toStdString(), c.text);
        EXPECT_EQ(CServerListPBDlg::ImageOf(item), CServerListPBDlg::kCameraImage);
        EXPECT_TRUE(CServerListPBDlg::IsCameraItem(item));
        ASSERT_NE(tree->RecordOfItem(item), nullptr) << c.text;
    }
    EXPECT_EQ(root->child(0)->text(0), "Hall");
    EXPECT_EQ(CServerListPBDlg::ImageOf(root->child(0)), CServerListPBDlg::kGroupImage);
    EXPECT_EQ(root->child(2)->childCount(), 0);
    EXPECT_FALSE(CServerListPBDlg::IsCameraItem(root->child(0)));
    EXPECT_FALSE(CServerListPBDlg::IsCameraItem(root));
    // The camera of an unknown group gets no item and no record.
    EXPECT_EQ(data.playbackCameras.size(), 6u);
    EXPECT_EQ(Item(16), nullptr);
    EXPECT_EQ(Record(13)->serverAddress, "127.0.0.2");

    // The next login adds its own root; removing a server takes its roots.
    login.serverAddress = "127.0.0.3";
    tree->FillSourceTree();
    ASSERT_EQ(widget->topLevelItemCount(), 2);
    EXPECT_EQ(widget->topLevelItem(1)->text(0), "127.0.0.3");
    // Six cameras for each login: the second fill adds to the records instead of replacing them.
    EXPECT_EQ(data.playbackCameras.size(), 12u);
    tree->RemoveServer("127.0.0.2");
    ASSERT_EQ(widget->topLevelItemCount(), 1);
    EXPECT_EQ(widget->topLevelItem(0)->text(0), "127.0.0.3");
}

// Follows the binding between a camera record and a channel. A record points to one tile only, the
// latest, so replacing what a tile shows may unbind a camera only if its record still points to
// that tile.
TEST_F(SourceTree, DoubleClickStartsTheCameraOnTheSelectedTileAndUnbindsOnlyWhatTheTileShowed) {
    // The second file runs over midnight from the 21st to the 22nd, so the calendar has to mark
    // both days as well as the 20th.
    lists[11] = {Entry("/rec/a.av", At(2026, 3, 20, 10), At(2026, 3, 20, 11)),
                 Entry("/rec/b.av", At(2026, 3, 21, 23), At(2026, 3, 22, 1))};
    lists[12] = {Entry("/rec/g.av", At(2026, 3, 5, 10), At(2026, 3, 5, 11))};
    data.playbackSelectedTile = 1;
    emit tree->Tree()->itemDoubleClicked(Item(11), 0);

    CPlaybackChannel& tile1 = *tiles.channels[1];
    EXPECT_EQ(Record(11)->playbackChannel, &tile1);
    EXPECT_EQ(CServerListPBDlg::ImageOf(Item(11)), CServerListPBDlg::kShownCamera);
    EXPECT_EQ(tile1.Camera().id, 11);
    EXPECT_EQ(tile1.DeviceType(), 0);
    EXPECT_EQ(tile1.SourceText(), "/rec/a.av");  // the first file opened
    EXPECT_EQ(tree->FindTileOfItem(Item(11)), 1);
    // The order counts: the records are searched before the time bar is drawn from them.
    EXPECT_EQ(log, (Log{"backup 11", "search 11", "time bar 2026-3-20"}));
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 3),
              (std::vector<CalendarDate>{{2026, 3, 20}, {2026, 3, 21}, {2026, 3, 22}}));

    // The same camera on tile 0 as well: the record follows tile 0, tile 1
    // plays on.
    data.playbackSelectedTile = 0;
    emit tree->Tree()->itemDoubleClicked(Item(11), 0);
    EXPECT_EQ(Record(11)->playbackChannel, tiles.channels[0]);
    EXPECT_EQ(tile1.SourceText(), "/rec/a.av");

    // A new camera on tile 1 leaves camera 11 bound to tile 0.
    tile1.SetCardListDay({2026, 3, 1});
    data.playbackSelectedTile = 1;
    tree->AssignCameraToTile(1, Item(12), 0);
    EXPECT_EQ(Record(11)->playbackChannel, tiles.channels[0]);
    EXPECT_EQ(CServerListPBDlg::ImageOf(Item(11)), CServerListPBDlg::kShownCamera);
    EXPECT_EQ(tile1.CardListDay(), (CalendarDate{2026, 3, 1}));

    // Camera 13 replaces camera 12 on tile 1: 12 is unbound, its tile reset.
    tree->AssignCameraToTile(1, Item(13), 0);
    EXPECT_EQ(Record(12)->playbackChannel, nullptr);
    EXPECT_EQ(CServerListPBDlg::ImageOf(Item(12)), CServerListPBDlg::kCameraImage);
    EXPECT_EQ(tile1.CardListDay(), (CalendarDate{1990, 1, 1}));
    EXPECT_EQ(tree->FindTileOfItem(Item(12)), -1);

    // Items that are not cameras, and tiles that do not exist, start nothing.
    log.clear();
    // A server item, then a tile number past each end of the range 0 to 3; an empty log shows that
    // not even a search was begun.
    tree->AssignCameraToTile(2, tree->Tree()->topLevelItem(0), 0);
    tree->AssignCameraToTile(4, Item(14), 0);
    tree->AssignCameraToTile(-1, Item(14), 0);
    EXPECT_TRUE(log.empty());
}

// With a grid side of 1 only the first tile is visible, so starting a camera on tile 3 has to
// bring that tile forward and lay the window out again.
TEST_F(SourceTree, OneTileAtATimeShowsTheStartedTile) {
    data.playbackGridSide = 1;
    data.playbackFirstTile = 0;
    tree->AssignCameraToTile(3, Item(13), 0);
    EXPECT_EQ(data.playbackFirstTile, 3);
    EXPECT_EQ(log.back(), "layout 10");
}

// A drop means one of two things: a camera that no tile shows starts on the drop tile, while one
// already shown changes places with the drop tile's channel.
TEST_F(SourceTree, DropsAssignSwapOrRefreshAndGiveTheSelectionToTheDropTile) {
    lists[11] = {Entry("/rec/a.av", At(2026, 3, 20, 10), At(2026, 3, 20, 11)),
                 Entry("/rec/b.av", At(2026, 3, 20, 11), At(2026, 3, 20, 12))};
    lists[12] = {Entry("/rec/g.av", At(2026, 3, 20, 10), At(2026, 3, 20, 11))};
    CPlaybackChannel* first = tiles.channels[1];
    CPlaybackChannel* fourth = tiles.channels[3];

    // A camera no tile shows, dropped on tile 1.
    data.playbackSelectedTile = 0;
    // The drag begins at x = 500, outside the tiles, so no tile is hovered before the first move.
    ASSERT_TRUE(tree->BeginDrag(Item(11), QPoint(500, 0)));
    tree->MoveDrag(QPoint(1, 0));
    tree->EndDrag(QPoint(1, 0));
    EXPECT_FALSE(tree->Dragging());
    EXPECT_EQ(tree->FindTileOfItem(Item(11)), 1);
    EXPECT_EQ(log.front(), "hover 1");
    EXPECT_EQ(log.back(), "select hovered 1");
    EXPECT_EQ(data.playbackSelectedTile, 1);

    // Camera 12 on tile 3, then camera 11 (tile 1) dropped on tile 3: the two
    // channels trade places and the drop tile's records are searched again.
    tree->AssignCameraToTile(3, Item(12), 0);
    data.playbackSelectedTile = 0;
    log.clear();
    tree->BeginDrag(Item(11), QPoint(500, 0));
    // No move comes before this release, so the drop itself has to find the tile under the
    // pointer; the swap line names tile 3 as hovered.
    tree->EndDrag(QPoint(3, 0));
    // Only camera 11 is searched again. The swap comes first, so the search already works on the
    // channel's new tile, and the hover is cleared last because the swap needs it.
    EXPECT_EQ(log, (Log{"swap 1 3", "search 11", "time bar 2026-3-20", "select hovered 3"}));
    EXPECT_EQ(tiles.channels[3], first);
    EXPECT_EQ(tiles.channels[1], fourth);
    EXPECT_EQ(tree->FindTileOfItem(Item(11)), 3);
    EXPECT_EQ(tree->FindTileOfItem(Item(12)), 1);

    // Outside every tile, and a group item: nothing but the hover cleared.
    log.clear();
    tree->BeginDrag(Item(11), QPoint(500, 0));
    tree->EndDrag(QPoint(-5, 0));
    EXPECT_EQ(log, (Log{"select hovered -1"}));
    // A group cannot be dragged: BeginDrag says so through its result and leaves no drag open.
    EXPECT_FALSE(tree->BeginDrag(tree->Tree()->topLevelItem(0)->child(0), QPoint(0, 0)));
    EXPECT_FALSE(tree->Dragging());
}

// The refresh replaces the record list under a playing tile. The file index has to be moved to
// where the same file now stands, found by its path, or by its start and end times when the path
// is empty.
TEST_F(SourceTree, ARefreshKeepsThePlayingFileWhenItIsStillListed) {
    const std::time_t ten = At(2026, 3, 20, 10);
    struct Case {
        const char* name;
        int camera;
        int server;
        std::vector<common::RecordFileEntry> before, after;
        int index;  // the channel's file afterwards
    };
    const std::string gate = "http://10.0.0.12:8012/ldata3_";
    const Case cases[] = {
        {"path listed later", 11, 0, {Entry("/a", ten, ten + 60), Entry("/b", ten + 60, ten + 120)},
         {Entry("/x", ten - 60, ten), Entry("/a", ten, ten + 60)}, 1},
        {"path gone", 11, 0, {Entry("/a", ten, ten + 60)}, {Entry("/x", ten, ten + 60)}, 0},
        {"server file of a camera that records", 12, 1, {Entry("/g", ten, ten + 60)},
         {Entry("/f", ten - 60, ten), Entry("/g", ten, ten + 60)}, 1},
        {"camera's own file by its times", 12, 0, {Entry("", ten, ten + 60)},
         {Entry("", ten - 60, ten), Entry("", ten, ten + 60)}, 1},
    };
    for (const auto& c : cases) {
        lists[c.camera] = c.before;
        tree->AssignCameraToTile(2, Item(c.camera), c.server);
        CPlaybackChannel& channel = *tiles.channels[2];
        // Playing starts at index 0 in each case, so a 1 afterwards proves that the file was
        // looked up in the new list. "path gone" stays at 0.
        ASSERT_EQ(channel.FileIndex(), 0) << c.name;
        // The camera's own records carry no path; the source is built from the start and end in
        // epoch seconds. With the server flag set, the same camera plays the record's path.
        if (c.camera == 12 && c.server == 0) {
            EXPECT_EQ(channel.SourceText(), gate + std::to_string(ten) + "_" + std::to_string(ten + 60) + ".v");
        }
        lists[c.camera] = c.after;
        tree->RefreshTileRecords(2);
        EXPECT_EQ(channel.FileIndex(), c.index) << c.name;
        EXPECT_EQ(channel.RecordFiles().size(), c.after.size()) << c.name;
    }
    // A shorter list without the playing file: stepping back from the file
    // that played stops instead of reading past the list.
    lists[11] = {Entry("/a", ten, ten + 60), Entry("/b", ten + 60, ten + 120), Entry("/c", ten + 120, ten + 180)};
    tree->AssignCameraToTile(2, Item(11), 0);
    CPlaybackChannel& channel = *tiles.channels[2];
    // Two steps forward lead from index 0 to 2, to /c.
    channel.PlayNextFile();
    channel.PlayNextFile();
    ASSERT_EQ(channel.FileIndex(), 2);
    lists[11] = {Entry("/x", ten, ten + 60)};
    tree->RefreshTileRecords(2);
    // A negative speed makes the next file the previous one. From index 2 that is index 1, but the
    // new list has a single entry, so the channel has to stop and keep /c as its last source.
    channel.SetPlaySpeed(-1);
    channel.PlayNextFile();
    EXPECT_EQ(channel.State(), CPlaybackChannel::kStopped);
    EXPECT_EQ(channel.SourceText(), "/c");

    // A tile no camera was put on.
    log.clear();
    tree->RefreshTileRecords(0);
    EXPECT_TRUE(log.empty());
}

// Marks come from the record list for server files and from the device's month query for a DVR;
// each new camera or month has to clear the marks of the one before.
TEST_F(SourceTree, RecordDaysFollowTheSelectedTilesDeviceType) {
    const std::time_t day = At(2026, 3, 10, 12);
    lists[11] = {Entry("/a", day, day + 3600), Entry("/late", day, day - 1)};  // the second ends before it starts
    // In order February, March and April: bit 30 is day 31, which February lacks; bits 0 and 30
    // mark 1 and 31 March, and bit 31 stands for no day; bit 1 marks 2 April.
    dvrs[0]->masks = {1u << 30, (1u << 0) | (1u << 30) | (1u << 31), 1u << 1};

    tree->AssignCameraToTile(0, Item(11), 0);
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 3), (std::vector<CalendarDate>{{2026, 3, 10}}));

    // A DVR's own records: the three months of its calendar; bit 31 and
    // day 31 of a 30-day month mark nothing.
    tree->AssignCameraToTile(0, Item(14), 0);
    EXPECT_EQ(dvrs[0]->asked, (std::vector<std::string>{"2026-3"}));
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 2), std::vector<CalendarDate>{});
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 3),
              (std::vector<CalendarDate>{{2026, 3, 1}, {2026, 3, 31}}));
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 4), (std::vector<CalendarDate>{{2026, 4, 2}}));

    // The calendar moves to April: the DVR is asked for that month.
    log.clear();
    tree->Calendar()->SetCurrentDate({2026, 4, 3}, false);
    // The signal is sent by hand to drive the tree's reaction to a new date: a time bar for that
    // day and new marks.
    emit tree->Calendar()->dateChanged();
    EXPECT_EQ(tree->ChosenDay(), (CalendarDate{2026, 4, 3}));
    EXPECT_EQ(log, (Log{"time bar 2026-4-3"}));
    EXPECT_EQ(dvrs[0]->asked.back(), "2026-4");

    // A failed query marks nothing, nor does a DVR without a source.
    dvrs[0]->result = 0;
    // The masks are still those of before, so an empty April shows that the marks were cleared and
    // the failed answer was not used.
    tree->MarkRecordDays();
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 4), std::vector<CalendarDate>{});
    dvrs[0]->result = 1;
    tiles.channels[0]->SetSource("10.0.0.14:70000");  // a port out of range leaves no source
    ASSERT_EQ(tiles.channels[0]->DeviceSource(), "");
    // Counting the queries shows that without a source the window is not asked at all, which empty
    // marks alone could not tell.
    const auto asked = dvrs[0]->asked.size();
    tree->MarkRecordDays();
    EXPECT_EQ(dvrs[0]->asked.size(), asked);

    // A DVR of type 1 marks nothing; a card asks no DVR.
    tree->AssignCameraToTile(0, Item(17), 0);
    EXPECT_EQ(MarkedDays(*tree->Calendar(), 2026, 4), std::vector<CalendarDate>{});
    tree->AssignCameraToTile(0, Item(15), 0);
    EXPECT_EQ(dvrs[0]->asked.size(), asked);
}

// Kinds 2 and 4 are offered the choice between their own recordings and the server's; the kinds 0,
// 9, 3 and 5 tried first are not.
TEST_F(SourceTree, TheServerFileMenuIsForCamerasThatAlsoRecordThemselves) {
    for (const int id : {11, 13, 15, 17}) EXPECT_FALSE(tree->CameraMenu(Item(id))) << id;
    EXPECT_FALSE(tree->CameraMenu(tree->Tree()->topLevelItem(0)->child(0)));
    for (const int id : {12, 14}) {
        auto menu = tree->CameraMenu(Item(id));
        ASSERT_NE(menu, nullptr) << id;
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Play Server File");
    }
    lists[12] = {Entry("/g", At(2026, 3, 20, 10), At(2026, 3, 20, 11))};
    data.playbackSelectedTile = 2;
    tree->Tree()->setCurrentItem(Item(12));
    // The command works on the tree's current item and the selected tile, so both are set
    // beforehand. The source /g, not an address on the camera, shows that the server's file was
    // opened.
    tree->OnCommand(CServerListPBDlg::kPlayServerFile);
    EXPECT_EQ(tiles.channels[2]->RecordedByServer(), 1);
    EXPECT_EQ(Record(12)->recordSearchOnServer, 1);
    EXPECT_EQ(tiles.channels[2]->SourceText(), "/g");
}

// The link works both ways: the tree's selection picks the tile, and the tile's selection picks
// the item.
TEST_F(SourceTree, SelectingACameraShownOnATileSelectsThatTile) {
    tree->AssignCameraToTile(2, Item(13), 0);
    data.playbackSelectedTile = 0;
    log.clear();
    tree->Tree()->setCurrentItem(Item(11));  // on no tile
    tree->Tree()->setCurrentItem(Item(13));
    // One entry only: selecting camera 11, which no tile shows, must not touch the selection of
    // the tiles.
    EXPECT_EQ(log, (Log{"select 2"}));
    // The tile window's click on tile 2 selects its camera's item.
    tree->Tree()->setCurrentItem(Item(11));
    tree->SelectItemOfTile(2);
    EXPECT_EQ(tree->Tree()->currentItem(), Item(13));
}

// Keeps the events running while the time passes, in slices of at most 10 ms; a plain sleep would
// stop the window from being painted.
void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Looks at real pixels, which needs an X server: layout and colours are read from a screen grab,
// not from the widgets.
TEST_F(SourceTree, OnAnXDisplayTheTreeAndTheCalendarAreSeen) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << display.Error();
    lists[11] = {Entry("/a", At(2026, 3, 20, 10), At(2026, 3, 20, 11))};
    tree->AssignCameraToTile(0, Item(11), 0);
    tree->setWindowTitle("Playback sources");
    tree->move(0, 0);
    tree->show();
    QElapsedTimer timer;
    timer.start();
    // A window can be grabbed only after the server has exposed it, and its handle may not exist
    // at first. The 10 second limit keeps a missing window manager or server from hanging the
    // test.
    while ((!tree->windowHandle() || !tree->windowHandle()->isExposed()) && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    tree->repaint();
    // Leaves time for the painted content to reach the screen before it is grabbed.
    Wait(300);
    const QImage screen = testsupport::RealDisplay::GrabScreen();
    // Cut to the screen, since a frame placed at the corner may reach beyond it, and a copy
    // outside the image would add empty pixels.
    const QRect place = tree->frameGeometry().intersected(screen.rect());
    const QImage shot = screen.copy(place);
    std::filesystem::create_directories("playback");
    EXPECT_TRUE(shot.save("playback/source_tree.png"));

    // The calendar's title band at the bottom 130 pixels, the tree above it
    // with the camera text drawn (not one flat colour).
    const QPoint origin = tree->mapToGlobal(QPoint(0, 0)) - place.topLeft();
    EXPECT_EQ(tree->Calendar()->geometry(), QRect(0, 600 - 130, 240, 130));
    // Three pixels below the calendar's top edge is inside the title band; with a height of 600
    // that is y = 473.
    EXPECT_EQ(QColor(shot.pixel(origin + QPoint(30, 600 - 130 + 3))), QColor(135, 206, 235));
    const QRect item = tree->Tree()->visualItemRect(Item(11));
    ASSERT_TRUE(item.isValid());
    // The item's rectangle is in viewport coordinates; it is mapped to the pane first and then
    // into the shot.
    const QPoint itemAt = origin + tree->Tree()->viewport()->mapTo(tree.get(), item.topLeft());
    std::set<QRgb> colours;
    for (int x = 0; x < item.width(); ++x)
        for (int y = 0; y < item.height(); ++y) colours.insert(shot.pixel(itemAt + QPoint(x, y)));
    // A flat background would give one colour. Text with smoothed edges over it gives several
    // more, so more than 4 means that something was drawn.
    EXPECT_GT(colours.size(), 4u);
}

}  // namespace

// LeakSanitizer looks for this function by name, hence the C linkage. Leaks with libdbus in their
// call stack are left out of its report; without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    return testsupport::RunTestsOnDisplay(display, argc, argv);
}
