// The camera tree and the server and view dialogs against the real live
// channels (without controls) and recording fakes of the video area, the
// live panel, the e-map view and the playback panel: node texts and levels,
// double click, the three drop cases, Play Group and Add Play Group, two
// servers with the same camera ids, adding an unreachable server, the
// delete cascade, and saved views (also bad ones). Pictures of both trees
// and both dialogs are kept in the build folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <array>
#include <filesystem>

#include "client/LiveChannel.h"
#include "client/TessariumApp.h"
#include "client/ui/ServerDialogs.h"
#include "client/ui/ServerListDlg.h"
#include "platform/qt/MessageBoxService.h"

namespace {

namespace fs = std::filesystem;
using namespace client;

// Records what the tree asks of the video area and moves nothing itself, so a swap leaves the
// channels as they were. HitTest ignores the point and returns `hit`, which a test sets
// beforehand; -1 stands for a point outside the windows.
struct FakeVideoArea : IVideoArea {
    void SelectWindow(int w) override { selected.push_back(w); }
    void TrackDrag(const QPoint&) override { ++tracks; }
    int HitTest(const QPoint&) override { return hit; }
    void SwapWithDragSource(int w) override { swaps.push_back(w); }
    void DropOnDragTarget() override { ++drops; }
    void ArrangeWindows(bool force) override { arranged.push_back(force); }
    std::vector<int> selected, swaps;
    std::vector<bool> arranged;
    int tracks = 0, drops = 0, hit = -1;
};

struct FakePanel : ILivePanel {
    void UpdateSelectedChannel() override { ++updates; }
    int updates = 0;
};

struct FakeEMapView : IEMapView {
    void ShowMap(const ClientEMapRecord& map) override { shown.push_back(map.row.ID); }
    std::vector<int> shown;
};

// Keeps the tile pointers it is given without following them, which lets the delete test use a
// made-up channel address.
struct FakePlayback : IPlaybackPanel {
    void AddDownloadClients(const std::string& hostPort) override { downloads.push_back(hostPort); }
    void FillSourceTree() override { ++sourceFills; }
    void StopTile(IPlaybackChannel* tile) override { stopped.push_back(tile); }
    void RemoveSource(const std::string& address) override { removed.push_back(address); }
    std::vector<std::string> downloads, removed;
    std::vector<IPlaybackChannel*> stopped;
    int sourceFills = 0;
};

// Controls that accept everything and count plays and stops.
struct Counts {
    int plays = 0;
    int stops = 0;
};

// Refers to a Counts entry owned by the factory, so the factory must outlive the channel that
// holds this player.
struct QuietPlayer : ILivePlayer {
    explicit QuietPlayer(Counts& c) : counts(c) {}
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    // The comma operator counts the call first and then returns 1.
    int Play() override { return ++counts.plays, 1; }
    void Stop() override { ++counts.stops; }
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
    Counts& counts;
};

struct QuietPelvane : IPelvaneWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play(int) override { return 1; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
};

struct QuietDevice : IDeviceWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 1; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
};

struct QuietTrunix : ITrunixWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

// Maps a control id to its counter by subtracting 6000, the same base the fixture adds to the
// window number: id 6005 uses counts[5]. An id below 6000 or past the last channel would index
// outside the array.
struct QuietFactory : ILiveControlFactory {
    LiveControls Create(int id) override {
        LiveControls c;
        c.player = std::make_unique<QuietPlayer>(counts[static_cast<std::size_t>(id - 6000)]);
        c.pelvane = std::make_unique<QuietPelvane>();
        c.card = std::make_unique<QuietDevice>();
        c.dvr = std::make_unique<QuietDevice>();
        c.trunix = std::make_unique<QuietTrunix>();
        return c;
    }
    std::array<Counts, CTessariumApp::kLiveChannels> counts{};
};

common::CameraRow Camera(int id, int group, int pos, const std::string& name, int kind = 0, int dvr = 0) {
    common::CameraRow row;
    row.ID = id;
    row.GroupID = group;
    row.CameraPos = pos;
    row.CameraName = name;
    row.CameraType = kind;
    row.CameraDVRCH = dvr;
    row.CameraIP = "10.0.0." + std::to_string(id);
    row.CameraPort = 80;
    row.CameraUserName = "admin";
    return row;
}

// `parent` is the ID of another map, or 0 for a top map. `level` is given separately and is not
// worked out from the parent, so a test can make rows that do not fit.
common::EMapRow Map(int id, int parent, int level, const std::string& name) {
    common::EMapRow row;
    row.ID = id;
    row.ParentID = parent;
    row.EMapLevel = level;
    row.EMapName = name;
    return row;
}

// Builds one server with its trees filled from rows in memory, real live channels holding quiet
// controls, and recording fakes around them. Tests act on the tree and then compare three places
// that must agree: the window's URL and camera, the camera record's liveChannel, and the node's
// image.
class CameraTree : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so folder_ is ready when the comma
    // expression creates the directory and then passes its path to settings_. The process id keeps
    // runs at the same time in separate folders.
    CameraTree()
        : folder_(fs::temp_directory_path() / ("camera_tree_" + std::to_string(::getpid()))),
          settings_((fs::create_directories(folder_), folder_.string()), ""),
          app_(&environment_),
          data_(folder_.string()) {
        // Lower than the 24 windows created below: windows 16 to 23 exist but lie beyond the
        // limit, which the selection and saved view tests use.
        settings_.maxChannels = 16;
        environment_.webStreamName = [](const ClientCameraRecord&) { return std::string("stream"); };
        environment_.cardSource = [](const ClientCameraRecord&) { return std::int64_t{0}; };
        for (int w = 0; w < kWindows; ++w)
            EXPECT_EQ(app_.liveChannels[static_cast<std::size_t>(w)]->Create(factory_, 6000 + w),
                      CLiveChannel::CreateResult::Ok);
        app_.login.serverAddress = "127.0.0.1";
        app_.login.commandPort = 10001;
        app_.login.transferPort = 10002;
        // Group 3 has no cameras, for the case of playing an empty group.
        data_.groupRows = {{1, "Entrance", -1, -1, -1}, {2, "Yard", -1, -1, -1}, {3, "Empty", -1, -1, -1}};
        // The rows mix source kinds, with and without a recorder channel. Camera 99 names group
        // 42, which does not exist, so nine rows give eight records.
        data_.cameraRows = {
            Camera(11, 1, 0, "Gate"),       Camera(12, 1, 1, "Door", 1),    Camera(13, 1, 2, "Hall", 7),
            Camera(14, 1, 3, "Lift", 2, 1), Camera(15, 1, 4, "Lobby", 8),   Camera(21, 2, 2, "Yard", 4, 3),
            Camera(22, 2, 5, "Shed", 5, 0), Camera(23, 2, 6, "Pool", 6, 1), Camera(99, 42, 0, "Orphan")};
        // Maps 1 to 5 form one chain, one level deeper than the tree shows; map 6 has an unknown
        // parent. Both map 5 and map 6 are dropped, leaving five records.
        data_.emapRows = {Map(1, 0, 1, "Site"),  Map(2, 1, 2, "Building"), Map(3, 2, 3, "Floor"),
                          Map(4, 3, 4, "Room"),  Map(5, 4, 5, "Desk"),     Map(6, 77, 2, "Lost"),
                          Map(7, 0, 1, "Campus")};
        // The context holds plain pointers to fixture members, so those must stay alive as long as
        // the tree does.
        context_.app = &app_;
        context_.data = &data_;
        context_.settings = &settings_;
        context_.videoArea = &area_;
        context_.livePanel = &panel_;
        context_.emapView = &emap_;
        context_.playback = &playback_;
        tree_ = std::make_unique<CServerListDlg>(context_);
        tree_->resize(220, 420);
        // The rows and the login address must be set before this, since tests read Entries()[0]
        // without filling the trees themselves.
        tree_->OnInitDialog();
        tree_->show();
        // Message boxes are answered at once with `answer` and kept in `boxes`, so no test waits
        // for a person. A test sets `answer` before the call that asks.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
    }
    // The hook refers to this fixture and would outlive it, so it is cleared first. The tree goes
    // next, while the data, channels and fakes behind its context still exist.
    ~CameraTree() override {
        platform::SetMessageBoxHook({});
        tree_.reset();
        fs::remove_all(folder_);
    }

    // Takes the position under the first server, not the group's id: Group(0) is the group with id
    // 1.
    QTreeWidgetItem* Group(int index) { return tree_->Entries()[0].cameraRoot->child(index); }
    // Looks at the id alone and returns the first match, so with two servers sharing ids it gives
    // the node of the server filled first. The record stores the node pointer as an integer, hence
    // the cast back.
    QTreeWidgetItem* CameraNode(int id) {
        for (const auto& camera : data_.liveCameras)
            if (camera.id == id) return reinterpret_cast<QTreeWidgetItem*>(camera.cameraTreeItem);
        return nullptr;
    }
    // Needs id and server together, because ids repeat between servers. The result points at the
    // stored record, so a change through it, such as setting liveChannel, is seen by the tree.
    ClientCameraRecord* LiveCamera(int id, const std::string& server = "127.0.0.1") {
        for (auto& camera : data_.liveCameras)
            if (camera.id == id && camera.serverAddress == server) return &camera;
        return nullptr;
    }
    CLiveChannel& Window(int w) { return *app_.liveChannels[static_cast<std::size_t>(w)]; }
    // The camera id each window shows (-1: empty), for windows 0..count-1.
    std::vector<int> Shown(int count) {
        // A window counts as empty when it has no URL; its camera field is not consulted for that.
        std::vector<int> ids;
        for (int w = 0; w < count; ++w)
            ids.push_back(Window(w).GivenUrl().empty() ? -1 : Window(w).camera.id);
        return ids;
    }

    static constexpr int kWindows = 24;
    fs::path folder_;
    // Declared before app_, so it is destroyed after the channels whose players refer to its
    // counters.
    QuietFactory factory_;
    CClientSettings settings_;
    LiveEnvironment environment_;
    CTessariumApp app_;
    CServerData data_;
    FakeVideoArea area_;
    FakePanel panel_;
    FakeEMapView emap_;
    FakePlayback playback_;
    LiveViewContext context_;
    std::unique_ptr<CServerListDlg> tree_;
    std::vector<platform::MessageBoxRequest> boxes;
    // OK unless a test changes it; a changed answer stays in force for the later boxes of that
    // test.
    int answer = platform::kIdOk;
};

TEST_F(CameraTree, NodeTextsLevelsAndImages) {
    QTreeWidgetItem* root = tree_->Entries()[0].cameraRoot;
    EXPECT_EQ(root->text(0), "127.0.0.1");
    EXPECT_EQ(tree_->LastCameraRoot(), root);
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(Group(0)->text(0), "Entrance");
    QStringList texts;
    for (int i = 0; i < Group(0)->childCount(); ++i) texts << Group(0)->child(i)->text(0);
    // The number is the camera's position plus one in two digits, and kind 2 adds its channel plus
    // one: position 3 and channel 1 give "NO-04-CH-02-Lift". The camera of kind 8 still gets a
    // node, with an empty text.
    EXPECT_EQ(texts, (QStringList{"NO-01-Gate", "NO-02-Door", "NO-03-Hall", "NO-04-CH-02-Lift", ""}));
    texts.clear();
    for (int i = 0; i < Group(1)->childCount(); ++i) texts << Group(1)->child(i)->text(0);
    // The numbers come from the stored positions 2, 5 and 6, not from the order in the group, so
    // gaps stay visible.
    EXPECT_EQ(texts, (QStringList{"NO-03-CH-04-Yard", "NO-06-CH-01-Shed", "NO-07-CH-02-Pool"}));
    EXPECT_EQ(Group(2)->childCount(), 0);
    EXPECT_EQ(data_.liveCameras.size(), 8u) << "the camera of an unknown group gets no record";
    EXPECT_EQ(data_.groups.size(), 3u);
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(11)), CServerListDlg::kIdleCamera);
    EXPECT_TRUE(CServerListDlg::IsCameraNode(CameraNode(11)));
    EXPECT_TRUE(CServerListDlg::IsGroupNode(Group(0)));
    EXPECT_FALSE(CServerListDlg::IsGroupNode(root));

    // Maps: four levels, orphans and the fifth level left out.
    QTreeWidgetItem* maps = tree_->Entries()[0].emapRoot;
    ASSERT_NE(maps, nullptr);
    ASSERT_EQ(maps->childCount(), 2);
    QTreeWidgetItem* node = maps->child(0);
    QStringList chain;
    // Follows the first child down to a leaf, so the chain also shows how deep the tree goes: it
    // must end at "Room", without the fifth level "Desk".
    while (node) {
        chain << node->text(0);
        node = node->childCount() ? node->child(0) : nullptr;
    }
    EXPECT_EQ(chain, (QStringList{"Site", "Building", "Floor", "Room"}));
    EXPECT_EQ(maps->child(1)->text(0), "Campus");
    EXPECT_EQ(data_.emaps.size(), 5u);
}

TEST_F(CameraTree, DoubleClickSelectionAndTwoServers) {
    // A double click opens the camera in the selected window, so this decides where camera 11
    // appears below.
    data_.live.selectedWindow = 3;
    // Server and group nodes open nothing.
    for (QTreeWidgetItem* node : {tree_->Entries()[0].cameraRoot, Group(0)}) {
        tree_->CameraTree()->setCurrentItem(node);
        emit tree_->CameraTree()->itemDoubleClicked(node, 0);
    }
    EXPECT_EQ(Shown(16), std::vector<int>(16, -1));
    EXPECT_EQ(panel_.updates, 0);

    tree_->CameraTree()->setCurrentItem(CameraNode(11));
    emit tree_->CameraTree()->itemDoubleClicked(CameraNode(11), 0);
    EXPECT_EQ(Window(3).GivenUrl(), "10.0.0.11:80");
    EXPECT_EQ(Window(3).camera.id, 11);
    // The link runs both ways: the window holds a copy of the camera and the camera's record
    // points back at the window. The next steps check that both ends are released together.
    EXPECT_EQ(LiveCamera(11)->liveChannel, &Window(3));
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(11)), CServerListDlg::kLiveCamera);
    EXPECT_EQ(panel_.updates, 1);

    // Another camera in the same window: the first one leaves it.
    tree_->OpenCameraInWindow(CameraNode(21), 3);
    EXPECT_EQ(LiveCamera(11)->liveChannel, nullptr);
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(11)), CServerListDlg::kIdleCamera);
    // This 3 is the recorder channel of camera 21, which happens to equal the window number; the 4
    // below is its kind.
    EXPECT_EQ(Window(3).channelNumber, 3);
    EXPECT_EQ(Window(3).sourceKind, 4);

    // Selecting a shown camera selects its window; others change nothing.
    area_.selected.clear();
    // Of these selections just the first reaches the video area. Camera 12 is shown nowhere at
    // first, and then in window 20, beyond the limit of 16. Going to camera 13 in between matters:
    // selecting the current item again would raise no change at all.
    tree_->CameraTree()->setCurrentItem(CameraNode(21));
    tree_->CameraTree()->setCurrentItem(CameraNode(12));
    LiveCamera(12)->liveChannel = &Window(20);  // beyond MAXCH
    tree_->CameraTree()->setCurrentItem(CameraNode(13));
    tree_->CameraTree()->setCurrentItem(CameraNode(12));
    EXPECT_EQ(area_.selected, std::vector<int>{3});
    // Removes the link set by hand above, which no window agrees with.
    LiveCamera(12)->liveChannel = nullptr;

    // A second server whose camera ids collide with the first one's.
    app_.login.serverAddress = "127.0.0.2";
    data_.groupRows = {{1, "Remote", -1, -1, -1}};
    data_.cameraRows = {Camera(11, 1, 0, "Far"), Camera(12, 1, 1, "Away")};
    data_.emapRows.clear();
    // Filling takes the server from the login context and adds to what is there: the first
    // server's nodes and records stay, and the new ones form a second entry.
    tree_->FillCameraTree();
    tree_->FillEMapTree();
    ASSERT_EQ(tree_->Entries().size(), 2u);
    EXPECT_TRUE(tree_->HasServer("127.0.0.2"));
    EXPECT_FALSE(tree_->HasServer("127.0.0.3"));
    tree_->OpenCameraInWindow(CameraNode(11), 0);  // the first server's 11
    // CameraNode would return the first server's node for these ids, so the remote nodes are taken
    // from records found by server address.
    auto* remote11 = reinterpret_cast<QTreeWidgetItem*>(LiveCamera(11, "127.0.0.2")->cameraTreeItem);
    auto* remote12 = reinterpret_cast<QTreeWidgetItem*>(LiveCamera(12, "127.0.0.2")->cameraTreeItem);
    tree_->OpenCameraInWindow(remote11, 1);
    // Window 1 (the remote 11) gets the remote 12: window 0 keeps the local 11.
    tree_->OpenCameraInWindow(remote12, 1);
    // Replacing the remote 11 must release the record by id and server. Matching on the id alone
    // would also free the local 11, which still plays in window 0.
    EXPECT_EQ(Window(0).GivenUrl(), "10.0.0.11:80");
    EXPECT_EQ(LiveCamera(11)->liveChannel, &Window(0));
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(11)), CServerListDlg::kLiveCamera);
    EXPECT_EQ(LiveCamera(11, "127.0.0.2")->liveChannel, nullptr);
    EXPECT_EQ(tree_->CameraImageOf(remote11), CServerListDlg::kIdleCamera);
    EXPECT_EQ(Window(1).camera.serverAddress, "127.0.0.2");
    EXPECT_EQ(Window(1).camera.id, 12);
}

TEST_F(CameraTree, DropCases) {
    EXPECT_FALSE(tree_->BeginDrag(Group(0), {0, 0})) << "groups are not dragged";
    EXPECT_FALSE(tree_->Dragging());
    // Runs a whole drag that ends over window `hit`. Window 9 is selected beforehand and must be
    // selected again afterwards, while liveDragSource keeps the window that was hit, -1 included.
    auto drag = [&](int id, int hit) {
        data_.live.selectedWindow = 9;
        area_.hit = hit;
        // Inside a lambda a failed ASSERT leaves just the lambda; the test itself goes on.
        ASSERT_TRUE(tree_->BeginDrag(CameraNode(id), {10, 10}));
        tree_->MoveDrag({300, 200});
        tree_->EndDrag({300, 200});
        EXPECT_FALSE(tree_->Dragging());
        EXPECT_EQ(data_.live.selectedWindow, 9);
        EXPECT_EQ(data_.liveDragSource, hit);
    };
    drag(11, 5);  // shown nowhere: opens in the drop window
    EXPECT_EQ(Window(5).camera.id, 11);
    EXPECT_EQ(Window(5).GivenUrl(), "10.0.0.11:80");
    EXPECT_TRUE(area_.swaps.empty());
    drag(11, 5);  // onto its own window: only the selection moves
    EXPECT_TRUE(area_.swaps.empty());
    drag(11, 2);  // shown elsewhere: the two windows trade places
    // The video area is told the window the camera is shown in, 5, while liveDragSource holds the
    // drop window, 2. The fake does not carry out the exchange, so window 2 stays empty here.
    EXPECT_EQ(area_.swaps, std::vector<int>{5});
    EXPECT_EQ(Window(2).GivenUrl(), "");
    drag(12, -1);  // outside every window
    EXPECT_EQ(LiveCamera(12)->liveChannel, nullptr);
    // Four drags give four drops: the video area is told about the end of a drag even when it
    // falls outside the windows or changes nothing.
    EXPECT_EQ(area_.drops, 4);
    EXPECT_EQ(area_.tracks, 4);
}

TEST_F(CameraTree, PlayGroupAndAddPlayGroup) {
    tree_->CameraTree()->setCurrentItem(Group(0));
    // The values are page start, selected window and grid side. They differ from what the group
    // needs, so the checks below show that playing resets them.
    data_.live = {4, 7, 4};
    tree_->OnCommand(CServerListDlg::kPlayGroup);
    EXPECT_EQ(Shown(16), (std::vector<int>{11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    // The smallest square that holds the group: five cameras do not fit in 2 x 2, so the side is
    // 3.
    EXPECT_EQ(data_.live.gridSide, 3);
    EXPECT_EQ(data_.live.pageStart, 0);
    EXPECT_EQ(data_.live.selectedWindow, 0);
    EXPECT_EQ(area_.arranged, std::vector<bool>{true});
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(15)), CServerListDlg::kLiveCamera);

    // A group of the second kind in window 2, then Add Play Group from 5.
    tree_->OpenCameraInWindow(CameraNode(22), 2);
    data_.live = {0, 5, 4};
    tree_->CameraTree()->setCurrentItem(Group(1));
    tree_->OnCommand(CServerListDlg::kAddPlayGroup);
    // The group goes into windows 5, 6 and 7, starting at the selected one, and the others keep
    // playing. Camera 22 moves from window 2 to 6 rather than being shown twice, which leaves
    // window 2 empty.
    EXPECT_EQ(Shown(10), (std::vector<int>{11, 12, -1, 14, 15, 21, 22, 23, -1, -1}));
    // The last window filled is 7, so eight windows must be visible and the side becomes 3.
    EXPECT_EQ(data_.live.gridSide, 3) << "j = 8";
    EXPECT_EQ(data_.live.selectedWindow, 0);
    EXPECT_EQ(LiveCamera(13)->liveChannel, nullptr) << "replaced in window 2 before";
    EXPECT_EQ(LiveCamera(11)->liveChannel, &Window(0));
    EXPECT_EQ(LiveCamera(22)->liveChannel, &Window(6));

    // Playing the group again puts every other camera back to image 2.
    tree_->CameraTree()->setCurrentItem(Group(1));
    tree_->PlayGroup();
    // Unlike adding, playing starts at window 0 and empties the rest; three cameras need a side of
    // 2.
    EXPECT_EQ(Shown(4), (std::vector<int>{21, 22, 23, -1}));
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(11)), CServerListDlg::kIdleCamera);
    EXPECT_EQ(data_.live.gridSide, 2);

    // An empty group empties the grid and keeps its layout.
    area_.arranged.clear();
    data_.live = {4, 6, 2};
    tree_->CameraTree()->setCurrentItem(Group(2));
    tree_->PlayGroup();
    // The windows are cleared although there is nothing to put in them, but no new arrangement is
    // asked for.
    EXPECT_EQ(Shown(16), std::vector<int>(16, -1));
    EXPECT_EQ(data_.live.pageStart, 4);
    EXPECT_EQ(data_.live.gridSide, 2);
    EXPECT_TRUE(area_.arranged.empty());
}

TEST_F(CameraTree, GroupGridFitsANonSquareMaximum) {
    // Ten cameras with MAXCH 10: side 4 would need 16 windows.
    settings_.maxChannels = 10;
    std::vector<common::CameraRow> rows;
    // Twelve cameras for ten windows: ids 100 to 109 take windows 0 to 9 and the last two get
    // none.
    for (int i = 0; i < 12; ++i) rows.push_back(Camera(100 + i, 9, i, "Cam"));
    app_.login.serverAddress = "127.0.0.3";
    data_.groupRows = {{9, "Ten", -1, -1, -1}};
    data_.cameraRows = rows;
    tree_->FillCameraTree();
    tree_->CameraTree()->setCurrentItem(tree_->Entries()[1].cameraRoot->child(0));
    tree_->PlayGroup();
    // Side 3 is the largest whose square, 9, stays within 10 windows, so the tenth camera has a
    // window but lies outside the first page.
    EXPECT_EQ(data_.live.gridSide, 3);
    EXPECT_EQ(Shown(11).back(), -1) << "placing stops at MAXCH";
    EXPECT_EQ(Shown(10).back(), 109);
}

TEST_F(CameraTree, MousePressSelectsInBothTreesAndDragsACamera) {
    // Delivers the event directly and at once. `button` is the one that caused the event and
    // `held` those down afterwards, so a move names no button and a release no longer lists its
    // own.
    auto send = [](QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), to->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    // Item views receive mouse events on their viewport, and visualItemRect uses the viewport's
    // coordinates too.
    QWidget* view = tree_->CameraTree()->viewport();
    const QPoint groupAt = tree_->CameraTree()->visualItemRect(Group(0)).center();
    // The e-map tree is hidden; the node at the same place is selected too.
    QTreeWidgetItem* mapThere = tree_->EMapTree()->itemAt(groupAt);
    ASSERT_NE(mapThere, nullptr);
    send(view, QEvent::MouseButtonPress, groupAt, Qt::RightButton, Qt::RightButton);
    send(view, QEvent::MouseButtonRelease, groupAt, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(tree_->CameraTree()->currentItem(), Group(0));
    EXPECT_EQ(tree_->EMapTree()->currentItem(), mapThere);
    EXPECT_EQ(mapThere->text(0), "Site");

    const QPoint cameraAt = tree_->CameraTree()->visualItemRect(CameraNode(12)).center();
    // Decides the drop window; the points sent below do not.
    area_.hit = 6;
    send(view, QEvent::MouseButtonPress, cameraAt, Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseMove, cameraAt + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(tree_->Dragging());
    EXPECT_EQ(tree_->CameraTree()->currentItem(), CameraNode(12));
    // The pane holds the mouse while dragging: the rest comes to it.
    send(tree_.get(), QEvent::MouseMove, {250, 40}, Qt::NoButton, Qt::LeftButton);
    send(tree_.get(), QEvent::MouseButtonRelease, {250, 40}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(tree_->Dragging());
    // The move that starts the drag is not tracked; the one sent to the pane is.
    EXPECT_EQ(area_.tracks, 1);
    EXPECT_EQ(Window(6).camera.id, 12);

    // Enter and Escape do nothing in the trees.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Qt would normally report an activated item for Return, so the counter shows whether the key
    // got through to the tree.
    int activated = 0;
    QObject::connect(tree_->CameraTree(), &QTreeWidget::itemActivated, [&] { ++activated; });
    QApplication::sendEvent(tree_->CameraTree(), &enter);
    EXPECT_EQ(activated, 0);
}

TEST_F(CameraTree, MenusAndMaps) {
    tree_->CameraTree()->setCurrentItem(tree_->Entries()[0].cameraRoot);
    // The group menu exists for group nodes alone; callers must expect a null result elsewhere.
    EXPECT_EQ(tree_->GroupMenu(), nullptr);
    tree_->CameraTree()->setCurrentItem(Group(1));
    auto menu = tree_->GroupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Play Group");
    EXPECT_EQ(menu->actions()[1]->text(), "Add Play Group");
    // Triggering runs the command directly, so the windows can be checked on the next line.
    menu->actions()[0]->trigger();
    EXPECT_EQ(Shown(3), (std::vector<int>{21, 22, 23}));

    QTreeWidget* maps = tree_->EMapTree();
    maps->setCurrentItem(tree_->Entries()[0].emapRoot);
    EXPECT_EQ(tree_->EMapMenu(), nullptr) << "no menu on a server node";
    tree_->OpenEMap();
    EXPECT_TRUE(emap_.shown.empty());
    // The second level under the first map: "Building", whose ID 2 must reach the map view.
    maps->setCurrentItem(tree_->Entries()[0].emapRoot->child(0)->child(0));
    auto mapMenu = tree_->EMapMenu();
    ASSERT_NE(mapMenu, nullptr);
    EXPECT_EQ(mapMenu->actions()[0]->text(), "Live EMap");
    mapMenu->actions()[0]->trigger();
    EXPECT_EQ(emap_.shown, std::vector<int>{2});

    tree_->SetEMapMode(1);
    EXPECT_FALSE(tree_->CameraTree()->isVisible());
    EXPECT_TRUE(maps->isVisible());
    maps->expandAll();
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(tree_->grab().save("emap_tree.png"));
    tree_->SetEMapMode(0);
    tree_->OpenCameraInWindow(CameraNode(11), 4);
    QApplication::processEvents();
    EXPECT_TRUE(tree_->grab().save("camera_tree.png"));
}

TEST_F(CameraTree, AddServerRefusalsAndUnreachableServer) {
    CAddCameraServerDlg dialog(context_, *tree_);
    EXPECT_EQ(dialog.list->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.addressEdit->text(), kDefaultAddServerAddress);
    int logins = 0;
    // Stands in for the connection to the server. It counts its calls, so the test can show that
    // refused input never gets this far, and returns false like a server that cannot be reached.
    context_.login = [&](LoginContext& login) {
        ++logins;
        EXPECT_EQ(login.serverAddress, "127.0.0.9");
        EXPECT_EQ(login.commandPort, 1);
        EXPECT_EQ(login.user, app_.login.user);
        return false;
    };
    CAddCameraServerDlg refusing(context_, *tree_);
    refusing.addressEdit->setText("127.0.0.1");
    refusing.commandPortEdit->setText("20001");
    // The port differs from the first server's, but the address alone decides that a server is
    // already there.
    EXPECT_FALSE(refusing.OnAdd());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The server address is exist!");

    refusing.addressEdit->setText("127.0.0.9");
    refusing.commandPortEdit->setText("x1");
    // "x1" is not a number, so the dialog refuses before any login is tried; `logins` is still 0
    // below.
    EXPECT_FALSE(refusing.OnAdd());
    refusing.commandPortEdit->setText("1");
    answer = platform::kIdCancel;
    EXPECT_FALSE(refusing.OnAdd());
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(boxes.back().text, "Are you sure to add 127.0.0.9PC Server");
    EXPECT_EQ(boxes.back().caption, "warnning");
    EXPECT_EQ(boxes.back().type, platform::kMbOkCancel | platform::kMbIconWarning);

    answer = platform::kIdOk;
    // A copy to compare with: a failed attempt must leave the address and both ports as they were,
    // since the client goes on working with the first server.
    const LoginContext before = app_.login;
    EXPECT_FALSE(refusing.OnAdd());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(boxes.back().text, "Connect server fail!");
    EXPECT_EQ(app_.login.serverAddress, before.serverAddress) << "the context stays on the working server";
    EXPECT_EQ(app_.login.commandPort, before.commandPort);
    EXPECT_EQ(app_.login.transferPort, before.transferPort);
    EXPECT_EQ(tree_->Entries().size(), 1u);
    EXPECT_NE(refusing.result(), QDialog::Accepted);
    refusing.show();
    QApplication::processEvents();
    EXPECT_TRUE(refusing.grab().save("add_server_dialog.png"));
}

TEST_F(CameraTree, AddedServerAndDeleteCascade) {
    // The login succeeds without a server, so the test reaches the steps that follow it.
    context_.login = [](LoginContext&) { return true; };
    CAddCameraServerDlg dialog(context_, *tree_);
    dialog.addressEdit->setText("127.0.0.2");
    dialog.commandPortEdit->setText("1");  // nothing listens: the fetches give empty lists
    // Bounds the wait of the fetches; it must be set before OnAdd starts them.
    data_.timeoutSeconds = 1;
    ASSERT_TRUE(dialog.OnAdd());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(tree_->Entries().size(), 2u);
    EXPECT_EQ(tree_->Entries()[1].serverAddress, "127.0.0.2");
    // The new server gets its root nodes even though its lists are empty.
    EXPECT_NE(tree_->Entries()[1].emapRoot, nullptr);
    EXPECT_EQ(dialog.list->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.list->topLevelItem(1)->text(0), "2");
    EXPECT_EQ(playback_.downloads, std::vector<std::string>{"127.0.0.2:1"});
    EXPECT_EQ(playback_.sourceFills, 1);
    // After a successful add the login context stays on the new server, the opposite of the failed
    // case.
    EXPECT_EQ(app_.login.serverAddress, "127.0.0.2");

    // Give the new server a shown camera, a playback camera, a map and a group.
    ClientCameraRecord remote = data_.liveCameras[0];
    remote.serverAddress = "127.0.0.2";
    remote.id = 500;
    // The copied record still carries the first server's node; left in place, deleting this server
    // could touch a node it does not own.
    remote.cameraTreeItem = 0;
    data_.liveCameras.push_back(remote);
    tree_->OpenCameraInWindow(CameraNode(11), 0);
    // This camera has no tree node to open it by, so the window's camera, its URL and the record's
    // link back are set by hand.
    Window(7).camera = remote;
    Window(7).SetUrl("10.0.0.50:80");
    // Set on the stored record, not on `remote`, whose copy in the list is already separate.
    data_.liveCameras.back().liveChannel = &Window(7);
    ClientCameraRecord played = remote;
    // A made-up address that may be compared and passed on but never followed. It marks this
    // camera as one with a playback tile to stop.
    played.playbackChannel = reinterpret_cast<IPlaybackChannel*>(0x1234);
    data_.playbackCameras = {data_.liveCameras[0], played};
    ClientEMapRecord map;
    map.serverAddress = "127.0.0.2";
    data_.emaps.push_back(map);
    ClientGroupRecord group;
    group.serverAddress = "127.0.0.2";
    data_.groups.push_back(group);
    // Counted after the additions above, so that each list must lose exactly the one record of the
    // deleted server.
    const auto cameras = data_.liveCameras.size();
    const auto maps = data_.emaps.size();
    const auto groups = data_.groups.size();

    CAddCameraServerDlg removing(context_, *tree_);
    EXPECT_FALSE(removing.OnDelete()) << "no row selected";
    removing.list->setCurrentItem(removing.list->topLevelItem(1));
    // Cancelling must leave the row and the records, which the confirmed delete below still finds.
    answer = platform::kIdCancel;
    EXPECT_FALSE(removing.OnDelete());
    EXPECT_EQ(boxes.back().text, "Are you sure to delete 127.0.0.2PC Server");
    answer = platform::kIdOk;
    const int updates = panel_.updates;
    EXPECT_TRUE(removing.OnDelete());
    EXPECT_EQ(removing.list->topLevelItemCount(), 1);
    EXPECT_EQ(data_.liveCameras.size(), cameras - 1);
    EXPECT_EQ(Window(7).GivenUrl(), "");
    EXPECT_EQ(Window(0).GivenUrl(), "10.0.0.11:80") << "the other server's window plays on";
    ASSERT_EQ(tree_->Entries().size(), 1u);
    EXPECT_EQ(tree_->CameraTree()->topLevelItemCount(), 1);
    EXPECT_EQ(tree_->EMapTree()->topLevelItemCount(), 1);
    EXPECT_EQ(data_.playbackCameras.size(), 1u);
    // One stop for the one playback camera of this server; the first server's camera stays in the
    // list and its tile is not stopped.
    EXPECT_EQ(playback_.stopped.size(), 1u);
    EXPECT_EQ(playback_.removed, std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(data_.emaps.size(), maps - 1);
    EXPECT_EQ(data_.groups.size(), groups - 1);
    // The panel is refreshed once for the whole delete, not once per removed item.
    EXPECT_EQ(panel_.updates, updates + 1);
}

TEST_F(CameraTree, SavedViews) {
    for (auto [id, w] : {std::pair{11, 0}, {21, 5}, {12, 12}}) tree_->OpenCameraInWindow(CameraNode(id), w);
    // Page start 4, selected window 5, side 2. A view stores the first and the last; the selected
    // window is not part of it.
    data_.live = {4, 5, 2};
    // The fields after the server are camera id, window, page start and side.
    data_.savedViews.push_back({"Old", "127.0.0.1", 13, 1, 0, 4});
    CSaveViewListDlg dialog(context_, *tree_);
    ASSERT_EQ(dialog.list->topLevelItemCount(), 1);
    // The name is still empty here. Both refusals must leave savedViews as it is, which the count
    // of 4 below confirms.
    EXPECT_FALSE(dialog.OnAdd());
    EXPECT_EQ(boxes.back().text, "Please input view name!");
    dialog.nameEdit->setText("Old");
    EXPECT_FALSE(dialog.OnAdd());
    EXPECT_EQ(boxes.back().text, "The view name is exist!");
    dialog.nameEdit->setText("North");
    EXPECT_TRUE(dialog.OnAdd());
    EXPECT_EQ(settings_.currentViewName, "North");
    // One old record plus one for each of the three shown windows, in window order. The layout is
    // repeated in each record of the view.
    ASSERT_EQ(data_.savedViews.size(), 4u);
    EXPECT_EQ(data_.savedViews[1], (SavedViewRecord{"North", "127.0.0.1", 11, 0, 4, 2}));
    EXPECT_EQ(data_.savedViews[3], (SavedViewRecord{"North", "127.0.0.1", 12, 12, 4, 2}));
    // The list has a row for each view name, not for each record: the three records of "North"
    // share row 2.
    EXPECT_EQ(dialog.list->topLevelItem(1)->text(0), "2");

    // Something else on the grid, then the view again.
    tree_->CameraTree()->setCurrentItem(Group(0));
    // Changes the windows and also the layout, to page 0 and side 3, so the view has something to
    // restore.
    tree_->PlayGroup();
    dialog.list->setCurrentItem(dialog.list->topLevelItem(1));
    EXPECT_TRUE(dialog.OnPlay());
    // Opening a view replaces the grid: the group's cameras that are not in the view must be gone
    // from their windows.
    std::vector<int> expected(16, -1);
    expected[0] = 11, expected[5] = 21, expected[12] = 12;
    EXPECT_EQ(Shown(16), expected);
    EXPECT_EQ(data_.live.pageStart, 4);
    EXPECT_EQ(data_.live.gridSide, 2);
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(13)), CServerListDlg::kIdleCamera);
    EXPECT_EQ(tree_->CameraImageOf(CameraNode(21)), CServerListDlg::kLiveCamera);

    // An unknown name stops everything and keeps the layout.
    OpenSavedView(context_, *tree_, "Nowhere", false);
    EXPECT_EQ(Shown(16), std::vector<int>(16, -1));
    EXPECT_EQ(data_.live.pageStart, 4);
    EXPECT_EQ(settings_.currentViewName, "North");

    // Out of range for MAXCH 16: the layout stays, the window beyond MAXCH
    // is left out, the others open.
    data_.savedViews.push_back({"Wide", "127.0.0.1", 14, 20, 14, 2});
    data_.savedViews.push_back({"Wide", "127.0.0.1", 15, 3, 0, 4});
    // With true the opened view becomes the current one; the call with false above kept "North".
    OpenSavedView(context_, *tree_, "Wide", true);
    EXPECT_EQ(settings_.currentViewName, "Wide");
    // The first record's layout is rejected because 14 + 2 x 2 = 18 exceeds 16. The second
    // record's 0 and 4 would fit but are not used, so the first record decides.
    EXPECT_EQ(data_.live.pageStart, 4);
    EXPECT_EQ(data_.live.gridSide, 2);
    EXPECT_EQ(Window(20).GivenUrl(), "");
    EXPECT_EQ(Window(3).camera.id, 15);

    // A view of a server that is gone: an empty grid in the view's layout.
    data_.savedViews.push_back({"Gone", "10.9.9.9", 11, 0, 9, 1});
    // Page start 9 with side 1 is within range, so the layout is applied although no camera of the
    // view can be found.
    OpenSavedView(context_, *tree_, "Gone", false);
    EXPECT_EQ(Shown(16), std::vector<int>(16, -1));
    EXPECT_EQ(data_.live.pageStart, 9);
    EXPECT_EQ(data_.live.gridSide, 1);

    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save("save_view_dialog.png"));
    // Row 0 is "Old"; the records of that name must go with the row.
    dialog.list->setCurrentItem(dialog.list->topLevelItem(0));
    EXPECT_TRUE(dialog.OnDelete());
    EXPECT_EQ(dialog.list->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.list->topLevelItem(0)->text(0), "2") << "rows keep their numbers";
    for (const auto& view : data_.savedViews) EXPECT_NE(view.viewName, "Old");
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when it is constructed. Setting it
    // without a condition lets the test run, and take its pictures, with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until the tests have finished, since the widgets they create need it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
