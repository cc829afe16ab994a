// The device tree pane over a real store and database, offscreen, with the
// camera search pane, the e-map commands and the group and camera dialogs as
// recording doubles: building, texts and icons, selection, menus, the queued
// icon changes, and the six editing commands (the camera add against a
// simulated card server, and a stalled one).

#include "common/PasswordProtector.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/ServerListDlg.h"
#include "sim/SimCardServer.h"
#include "sim/SimUnreachableCamera.h"
#include "tests/server/ServerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

using namespace server;
using servertest::TempDir;

namespace {

// Drives the device tree pane over a real store and a database file, with recording doubles in
// place of its neighbours and dialogs. Tests usually write rows through the store, reload the
// cameras, build the pane, select an item and run a command. They then compare the tree, the
// store's entries, the database and the calls the doubles recorded, since these must agree. Adding
// cameras runs on a worker, so those tests run the event loop until it has ended. The last test
// checks the card server's channel count without a pane.
struct FakeSearchPane : IDeviceSearchPane {
    std::vector<std::string> calls;
    void RefreshLists() override { calls.push_back("refresh"); }
    void FillGroupCombo() override { calls.push_back("groups"); }
    void OnRescan() override { calls.push_back("rescan"); }
    // Joins the arguments with bars in parameter order, so one string comparison covers them all.
    // It reports success without storing anything, so a test that saves through it finds the
    // store's camera unchanged.
    bool SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                         const std::string& name, const std::string& user, const std::string& password,
                         const std::string& address, const std::string& port, const std::string& commandPort,
                         const std::string& typeName, int isNew) override {
        calls.push_back("save " + mac + "|" + channel + "|" + group + "|" + name + "|" + user + "|" + password + "|" +
                        address + "|" + port + "|" + commandPort + "|" + typeName + "|" + std::to_string(isNew));
        return true;
    }
};

// Records each call under the command number that should lead to it, so the list can be compared
// directly with the numbers given to OnCommand.
struct FakeEMap : IEMapCommands {
    std::vector<int> calls;
    void OnLocateCameraOnEMap() override { calls.push_back(2001); }
    void OnRemoveCameraFromEMap() override { calls.push_back(2002); }
    void OnLocateGroupOnEMap() override { calls.push_back(2011); }
    void OnRemoveGroupFromEMap() override { calls.push_back(2012); }
    void OnShowEMap() override { calls.push_back(5671); }
    void OnModifyEMap() override { calls.push_back(5672); }
    void OnDeleteEMap() override { calls.push_back(5673); }
};

// Answers the dialogs from scripts; an empty script answers Cancel.
struct FakeDialogs : IDeviceDialogs {
    // Each dialog takes one answer from the front: a string is OK with that name, nullopt is
    // Cancel.
    std::deque<std::optional<std::string>> groupAnswers;
    std::vector<std::string> groupAsked;  // "add:" or "modify:<name>"
    std::optional<common::CameraRow> newCamera;
    std::int32_t dvrChannels = 0;
    std::string cameraAskedFor;
    std::optional<CameraDialogValues> changes;
    // Holds what the pane offered, kept even when the dialog is cancelled, so a test can check it
    // and then edit a copy as the next answer.
    CameraDialogValues shown;

    // The question is recorded before an answer is looked for, so cancelled dialogs count too. The
    // name is written only on OK.
    bool AskGroup(QWidget*, bool modify, std::string& name) override {
        groupAsked.push_back(modify ? "modify:" + name : "add:" + name);
        if (groupAnswers.empty()) return false;
        auto answer = groupAnswers.front();
        groupAnswers.pop_front();
        if (!answer) return false;
        name = *answer;
        return true;
    }
    // The row and the channel count are written only when a camera is scripted; otherwise the call
    // is a Cancel that still records the group asked for.
    bool AskNewCamera(QWidget*, const std::string& group, common::CameraRow& row, std::int32_t& count) override {
        cameraAskedFor = group;
        if (!newCamera) return false;
        row = *newCamera;
        count = dvrChannels;
        return true;
    }
    bool AskCameraChanges(QWidget*, CameraDialogValues& values) override {
        shown = values;
        if (!changes) return false;
        values = *changes;
        return true;
    }
};

class DeviceTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // function.
        static int argc = 1;
        static char name[] = "device_tree_test";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt allows one application object per process. If one already exists, app_ stays null and
        // the teardown deletes nothing.
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    // The key is loaded before the store reads or writes cameras, because the store gets the
    // protector for their passwords. Groups and cameras are loaded again by the tests that add
    // rows.
    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key")));
        store.LoadCameraTypes();
        store.LoadSystemValues();
        store.LoadGroups();
        store.LoadCameras();
        store.LoadEMaps();
        store.SetLogUser("admin");
        store.SetMaxCameraCount(144);
        store.SetNotice([this](int id, const std::string&) { notices.push_back(id); });
        CameraAccess access;
        // Stands in for contacting the camera: it fails only for refusedPort, whose default of -1
        // matches none of the ports used here.
        access.probe = [this](std::int32_t, const std::string&, std::int32_t port, const std::string&,
                              const std::string&) { return port != refusedPort; };
        store.SetCameraAccess(access);
        // Answers message boxes at once, which would otherwise wait for a user, and records them
        // as caption and text around a colon. An empty caption therefore leaves a leading colon.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.caption + ":" + box.text);
            return boxAnswer;
        });
    }
    void TearDown() override {
        // The pane goes first because it was given the store, the channel list and the doubles to
        // work with. The hooks are process-wide and may capture this fixture, so they must not
        // outlive it.
        pane.reset();
        channels.clear();
        platform::SetMessageBoxHook({});
        CServerListDlg::SetMenuHook({});
    }

    std::int32_t Group(const std::string& name) {
        common::GroupRow group;
        group.GroupName = name;
        EXPECT_TRUE(store.AddGroup(group));
        return group.ID;
    }
    // Builds a row without storing it. The default MAC uses the last two digits of the port, so
    // 8001 gives "00:0F:7C:00:1:00"; ports 7100 and 7200 share one MAC, and a test that needs
    // distinct devices must pass its own.
    common::CameraRow Camera(std::int32_t group, std::int32_t type, const std::string& name, std::int32_t port,
                             std::int32_t dvrChannel = 0, const std::string& mac = "") {
        common::CameraRow row;
        row.GroupID = group;
        row.CameraIP = "127.0.0.1";
        row.CameraPort = port;
        row.CmdPort = port + 1;
        row.CameraType = type;
        row.CameraDVRCH = dvrChannel;
        row.CameraName = name;
        row.CameraMac = mac.empty() ? "00:0F:7C:00:" + std::to_string(port % 100) + ":00" : mac;
        row.CameraUserName = "viewer";
        row.CameraPassword = "pw";
        return row;
    }
    // Works on a copy and returns it after the add, so the caller gets the ID the store assigned.
    common::CameraRow Stored(common::CameraRow row) {
        EXPECT_TRUE(store.AddCamera(row)) << row.CameraName;
        return row;
    }
    std::int32_t Map(std::int32_t parent, std::int32_t level, const std::string& name) {
        common::EMapRow map;
        map.ParentID = parent;
        map.EMapLevel = level;
        map.EMapName = name;
        EXPECT_TRUE(store.AddEMap(map));
        return map.ID;
    }

    // The lambdas read emapShown when called, so a test can flip it on a living pane. Set
    // cardTimeout before this call. A second call replaces the pane, and the old one is destroyed
    // once the new one has been constructed.
    void MakePane() {
        ServerListParts parts{store, channels, &search, &emap, &dialogs, [this] { return emapShown; },
                              [this](CCameraChannel* channel) { selected.push_back(channel); }, cardTimeout,
                              [this](const std::string& line) { logs.push_back(line); }};
        pane = std::make_unique<CServerListDlg>(std::move(parts));
        pane->resize(200, 600);
        pane->OnInitDialog();
    }

    // A null item gives an empty list, so a failed lookup shows up as a mismatch and not as a
    // crash.
    std::vector<std::string> Children(QTreeWidgetItem* item) {
        std::vector<std::string> texts;
        for (int i = 0; item && i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
        return texts;
    }
    // Returns the first direct child with this text, or null. Items can share a text, as a camera
    // inserted twice does.
    QTreeWidgetItem* Child(QTreeWidgetItem* item, const std::string& text) {
        for (int i = 0; item && i < item->childCount(); ++i)
            if (item->child(i)->text(0).toStdString() == text) return item->child(i);
        return nullptr;
    }
    // Qt signals a change only when the current item differs, so selecting the same item twice
    // does not run the pane's handler again.
    void Select(QTreeWidgetItem* item) { pane->CameraTree()->setCurrentItem(item); }
    std::string Sql(const std::string& query) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query);
    }
    // Runs events until the add on the worker has ended.
    bool WaitForAdd() {
        // Events have to run here for the worker's results to reach the pane. The 60 second limit
        // turns a lost completion into a failed test.
        QElapsedTimer clock;
        clock.start();
        while (pane->AddingCameras() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        return !pane->AddingCameras();
    }
    // Separators appear as 0, so a menu's grouping is compared along with its commands and their
    // enabled state.
    std::vector<std::pair<int, bool>> MenuEntries(QMenu* menu) {
        std::vector<std::pair<int, bool>> entries;
        if (!menu) return entries;
        for (QAction* action : menu->actions())
            entries.emplace_back(action->isSeparator() ? 0 : action->data().toInt(), action->isEnabled());
        return entries;
    }

    // Members are destroyed in reverse order, so the directory outlives the database opened in it,
    // and the store goes before the database, clock, hasher and protector it was built from.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, &protector};
    ChannelContext context;
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    FakeSearchPane search;
    FakeEMap emap;
    FakeDialogs dialogs;
    bool emapShown = false;
    int cardTimeout = 10;
    std::int32_t refusedPort = -1;
    int boxAnswer = platform::kIdYes;
    std::vector<CCameraChannel*> selected;
    std::vector<std::string> boxes, logs;
    std::vector<int> notices;
    std::unique_ptr<CServerListDlg> pane;
    static inline QApplication* app_ = nullptr;
};

TEST_F(DeviceTreeTest, BuildsCameraAndMapTreesFromTheStore) {
    const std::int32_t lobby = Group("Lobby");
    const std::int32_t yard = Group("Yard");
    // The stored channel counts from zero and the label from one: channel 2 reads "CH-03". The
    // type 0 camera gets no channel part.
    Stored(Camera(lobby, 4, "Gate", 9000, 2));
    Stored(Camera(lobby, 9, "Odd", 9100));
    Stored(Camera(yard, 0, "Hall", 8080));
    Stored(Camera(77, 0, "Orphan", 8090));  // its group does not exist
    const std::int32_t site = Map(0, 1, "Site");
    const std::int32_t floor = Map(site, 2, "Floor");
    const std::int32_t room = Map(floor, 3, "Room");
    const std::int32_t desk = Map(room, 4, "Desk");
    Map(desk, 5, "Drawer");
    Map(0, 1, "Second");
    store.LoadCameras();
    MakePane();

    QTreeWidgetItem* root = pane->CameraRoot();
    EXPECT_EQ(root->text(0).toStdString(), "All IPcams");
    EXPECT_EQ(CServerListDlg::ItemImage(root), 0);
    // "Added" is not created here: it comes with the new database and stands before the test's
    // groups.
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Added", "Lobby", "Yard"}));
    EXPECT_EQ(Children(Child(root, "Lobby")), (std::vector<std::string>{"NO-01-CH-03-Gate", ""}));
    // Numbering restarts in each group, so Hall is number 1 although Lobby already has a number 1.
    EXPECT_EQ(Children(Child(root, "Yard")), std::vector<std::string>{"NO-01-Hall"});
    EXPECT_TRUE(Child(root, "Lobby")->isExpanded());
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(CServerListDlg::ItemImage(Child(root, "Lobby")), 1);
    EXPECT_EQ(CServerListDlg::ItemImage(Child(Child(root, "Yard"), "NO-01-Hall")), 2);
    // Entries only for cameras with an item; each carries its item's id.
    const auto entries = store.CameraEntries();
    // Four cameras were stored, but the one in group 77 has neither an item nor an entry.
    ASSERT_EQ(entries.size(), 3u);
    for (const CameraEntry& entry : entries) {
        EXPECT_NE(entry.name, "Orphan");
        ASSERT_NE(pane->Item(entry.treeItem), nullptr) << entry.name;
        EXPECT_EQ(pane->Item(entry.treeItem)->text(0).toStdString(), CDataManager::CameraEntryLabel(entry));
    }

    QTreeWidgetItem* maps = pane->EMapRoot();
    EXPECT_EQ(maps->text(0).toStdString(), "All EMaps");
    EXPECT_EQ(Children(maps), (std::vector<std::string>{"Site", "Second"}));
    // Each level down moves the icon by three: 1, 4, 7, 10. The loop follows the first child each
    // time, so after Desk, which shows no child, the item becomes null.
    const std::pair<const char*, int> levels[] = {{"Site", 1}, {"Floor", 4}, {"Room", 7}, {"Desk", 10}};
    QTreeWidgetItem* item = Child(maps, "Site");
    for (const auto& [name, icon] : levels) {
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->text(0).toStdString(), name);
        EXPECT_EQ(CServerListDlg::ItemImage(item), icon) << name;
        EXPECT_TRUE(item->isExpanded() || item->childCount() == 0) << name;
        item = item->childCount() ? item->child(0) : nullptr;
    }
    EXPECT_EQ(item, nullptr) << "the fifth level is not shown";
    EXPECT_EQ(pane->MapItem(desk)->childCount(), 0);
}

TEST_F(DeviceTreeTest, SelectionSetsCurrentGroupAndAnnouncesEachChangeOnce) {
    const std::int32_t lobby = Group("Lobby");
    const common::CameraRow door = Stored(Camera(lobby, 0, "Door", 8001));
    Stored(Camera(lobby, 0, "Desk", 8002));
    store.LoadCameras();
    channels.push_back(std::make_unique<CCameraChannel>(context, 0));
    // Binds Door to the channel at index 0, while Desk stays unbound, so selecting Desk must
    // report a null channel.
    store.SetCameraChannel(door.ID, 0);
    MakePane();
    // Building the pane selects no group by itself: nothing is announced until the first
    // selection.
    EXPECT_EQ(store.AnnouncedGroupId(), -1);
    QTreeWidgetItem* root = pane->CameraRoot();
    QTreeWidgetItem* group = Child(root, "Lobby");

    struct Step {
        QTreeWidgetItem* item;
        std::int32_t groupId;
        QTreeWidgetItem* groupItem;
        std::size_t refreshes;  // refreshes so far
    };
    // The refresh counts are running totals: root makes 1, Lobby 2, its two cameras leave it at 2
    // because the group is unchanged, and the root again makes 3.
    const Step steps[] = {
        {root, CServerListDlg::kAllGroups, root, 1},
        {group, lobby, group, 2},
        {group->child(0), lobby, group, 2},  // a camera of the same group: nothing new
        {group->child(1), lobby, group, 2},
        {root, CServerListDlg::kAllGroups, root, 3},
    };
    for (const Step& step : steps) {
        Select(step.item);
        EXPECT_EQ(pane->CurrentGroupId(), step.groupId) << step.item->text(0).toStdString();
        EXPECT_EQ(pane->CurrentGroupItem(), step.groupItem);
        EXPECT_EQ(store.AnnouncedGroupId(), step.groupId);
        EXPECT_EQ(search.calls.size(), step.refreshes) << step.item->text(0).toStdString();
    }
    // Selecting the root again (through another item and back) announces it once more only on change.
    pane->OnCameraTreeSelChanged();
    // The handler ran again for the same group, so the count stays at 3.
    EXPECT_EQ(search.calls.size(), 3u);
    // Root and groups select no channel, a camera its own (Desk has none bound).
    CCameraChannel* doorChannel = channels[0].get();
    // Channels are reported on each run of the handler, even without a group change: five steps
    // and the direct call make six. Only Door, in third place, has a channel.
    EXPECT_EQ(selected, (std::vector<CCameraChannel*>{nullptr, nullptr, doorChannel, nullptr, nullptr, nullptr}));

    // A group item whose text names no group keeps the id it had.
    Select(group);
    // The group is looked up by the item's text. Going through the root first makes kAllGroups the
    // current id, and that is the value kept when the changed text finds no group.
    group->setText(0, "Renamed elsewhere");
    Select(root);
    Select(group);
    EXPECT_EQ(pane->CurrentGroupId(), CServerListDlg::kAllGroups);
}

TEST_F(DeviceTreeTest, MenusFollowTheSelectionAndCommandsReachTheirHandlers) {
    const std::int32_t lobby = Group("Lobby");
    Stored(Camera(lobby, 0, "Door", 8001));
    const std::int32_t site = Map(0, 1, "Site");
    Map(site, 2, "Floor");
    store.LoadCameras();
    MakePane();
    QTreeWidgetItem* group = Child(pane->CameraRoot(), "Lobby");
    using Entries = std::vector<std::pair<int, bool>>;
    struct Case {
        QTreeWidgetItem* item;
        bool emapShown;
        Entries entries;
    };
    // With the e-map hidden its two commands stay in the menu but are disabled. The camera
    // commands do not depend on it.
    const Case cases[] = {
        {pane->CameraRoot(), false, {{1001, true}}},
        {group, false, {{1002, true}, {1003, true}, {1004, true}, {0, true}, {2011, false}, {2012, false}}},
        {group, true, {{1002, true}, {1003, true}, {1004, true}, {0, true}, {2011, true}, {2012, true}}},
        {group->child(0), false, {{1005, true}, {1006, true}, {0, true}, {2001, false}, {2002, false}}},
        {group->child(0), true, {{1005, true}, {1006, true}, {0, true}, {2001, true}, {2002, true}}},
    };
    for (const Case& c : cases) {
        emapShown = c.emapShown;
        Select(c.item);
        const auto menu = pane->BuildCameraMenu();
        EXPECT_EQ(MenuEntries(menu.get()), c.entries) << c.item->text(0).toStdString() << " " << c.emapShown;
    }
    const auto texts = pane->BuildCameraMenu();
    // The separator counts as an action, so index 4 is the second command after it. The last case
    // left a camera selected, which decides the texts.
    ASSERT_EQ(texts->actions().size(), 5);
    EXPECT_EQ(texts->actions()[0]->text().toStdString(), "Delete Camera");
    EXPECT_EQ(texts->actions()[4]->text().toStdString(), "Emap Remove");

    // The e-map tree: a menu for maps only.
    pane->EMapTree()->setCurrentItem(pane->EMapRoot());
    // The root of the e-map tree is no map, so no menu is built at all.
    EXPECT_EQ(pane->BuildEMapMenu(), nullptr);
    pane->EMapTree()->setCurrentItem(pane->MapItem(site)->child(0));
    EXPECT_EQ(MenuEntries(pane->BuildEMapMenu().get()), (Entries{{5671, true}, {5672, true}, {5673, true}}));

    for (int id : {2001, 2002, 2011, 2012, 5671, 5672, 5673}) pane->OnCommand(id);
    EXPECT_EQ(emap.calls, (std::vector<int>{2001, 2002, 2011, 2012, 5671, 5672, 5673}));
    // A right click runs the chosen entry; the double click of the e-map tree shows the map.
    CServerListDlg::SetMenuHook([](QMenu*) { return 5672; });
    // The hook stands for the user's choice, so the right click records 5672 first and the double
    // click then adds 5671 behind it.
    emit pane->EMapTree()->customContextMenuRequested(QPoint(1, 1));
    emit pane->EMapTree()->itemDoubleClicked(pane->MapItem(site), 0);
    EXPECT_EQ(emap.calls.back(), 5671);
    EXPECT_EQ(emap.calls[emap.calls.size() - 2], 5672);
}

TEST_F(DeviceTreeTest, PressesSelectUnderThePointerAndKeysDoNotCloseThePane) {
    const std::int32_t lobby = Group("Lobby");
    Stored(Camera(lobby, 0, "Door", 8001));
    store.LoadCameras();
    MakePane();
    // The pane is shown so that the items have positions in the viewport for the presses below,
    // and so that its visibility can be checked after the keys.
    pane->show();
    QTreeWidget* tree = pane->CameraTree();
    QTreeWidgetItem* camera = Child(pane->CameraRoot(), "Lobby")->child(0);
    Select(Child(pane->CameraRoot(), "Lobby"));
    std::vector<std::vector<std::pair<int, bool>>> menus;
    // Returning 0 chooses no entry, so the menu is recorded and no command runs.
    CServerListDlg::SetMenuHook([&](QMenu* menu) {
        menus.push_back(MenuEntries(menu));
        return 0;
    });
    // Sends only the press, straight to the viewport. No context menu request follows from it, so
    // the test can see what the press alone selects and emits the request itself later.
    auto press = [&](QPoint at, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
    };
    // A right press on an item selects it before its menu opens.
    press(tree->visualItemRect(camera).center(), Qt::RightButton);
    EXPECT_EQ(tree->currentItem(), camera);
    // On empty space the selection stays, and the menu is the selected item's.
    const QPoint empty(5, tree->viewport()->height() - 3);
    // Guards the test's own premise: if the tree filled the viewport, the point would hit an item
    // and the check would mean nothing.
    ASSERT_EQ(tree->itemAt(empty), nullptr);
    press(empty, Qt::RightButton);
    EXPECT_EQ(tree->currentItem(), camera);
    emit tree->customContextMenuRequested(empty);
    ASSERT_EQ(menus.size(), 1u);
    // 1005 heads the camera menu, which shows that the menu followed the kept selection and not
    // the empty spot.
    EXPECT_EQ(menus[0].front().first, 1005);
    // A left press on the root selects it.
    press(tree->visualItemRect(pane->CameraRoot()).center(), Qt::LeftButton);
    EXPECT_EQ(tree->currentItem(), pane->CameraRoot());

    // In a Qt dialog Escape closes the window and Enter can trigger its default button, so the
    // pane must take these keys without closing or moving the selection.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(tree, &event);
        EXPECT_TRUE(pane->isVisible());
        EXPECT_EQ(tree->currentItem(), pane->CameraRoot());
    }
}

TEST_F(DeviceTreeTest, IconAndLabelChangesFromOtherThreadsArriveByItemId) {
    const std::int32_t lobby = Group("Lobby");
    Stored(Camera(lobby, 0, "Door", 8001));
    store.LoadCameras();
    MakePane();
    const CameraEntry entry = store.CameraEntries().at(0);
    QTreeWidgetItem* item = pane->Item(entry.treeItem);
    const std::int32_t groupItem = CServerListDlg::ItemId(Child(pane->CameraRoot(), "Lobby"));
    // Taken before the thread starts, so the worker posts to a window id and never touches the
    // pane object.
    const platform::WindowId id = pane->Id();
    std::thread worker([&] {
        // Changes are posted in this order: icon 3, two that must be ignored, the label, then icon
        // 4. Ending at 4 shows that the order is kept and that the ignored ones do not stop the
        // rest.
        CServerListDlg::PostTreeImage(id, entry.treeItem, 3);
        CServerListDlg::PostTreeImage(id, 99999, 4);       // no such item
        CServerListDlg::PostTreeImage(id, groupItem, 4);   // not a camera
        CServerListDlg::PostTreeLabel(id, entry.treeItem, "NO-01-Front");
        CServerListDlg::PostTreeImage(id, entry.treeItem, 4);
    });
    worker.join();
    // No events have run on this thread since the posts, so the icon is still the 2 it was built
    // with.
    EXPECT_EQ(CServerListDlg::ItemImage(item), 2) << "applied on the pane's thread only";
    QElapsedTimer clock;
    clock.start();
    while (CServerListDlg::ItemImage(item) != 4 && clock.elapsed() < 20000) QApplication::processEvents();
    EXPECT_EQ(CServerListDlg::ItemImage(item), 4);
    // The label was posted before the last icon change, so once the icon is 4 the label must have
    // arrived as well.
    EXPECT_EQ(item->text(0).toStdString(), "NO-01-Front");
    EXPECT_EQ(CServerListDlg::ItemImage(Child(pane->CameraRoot(), "Lobby")), 1);

    // A deleted item's late change is dropped.
    CServerListDlg::PostTreeImage(id, entry.treeItem, 3);
    // The icon change is still queued when the item goes. The item is found by id on delivery, so
    // the message must end up with no target and not with a dangling pointer.
    pane->RemoveCamera(entry);
    QApplication::processEvents();
    EXPECT_EQ(pane->Item(entry.treeItem), nullptr);
}

TEST_F(DeviceTreeTest, InsertAndRemoveKeepTreeAndEntriesTogether) {
    const std::int32_t lobby = Group("Lobby");
    MakePane();
    struct Case {
        std::int32_t group, position, type;
        const char* name;
        const char* mac;
        const char* text;  // null: no item
    };
    // Position -1 gives the prefix "NEW-", while position 4 reads "NO-05". An entry whose group
    // has no item is still stored, with item id 0.
    const Case cases[] = {
        {lobby, -1, 0, "X", "aa:01", "NEW-X"},
        {lobby, 4, 5, "Dvr", "aa:02", "NO-05-CH-01-Dvr"},
        {-1, -1, 0, "Found", "aa:03", nullptr},  // an unassigned device: entry only
        {42, 0, 0, "Lost", "aa:04", nullptr},    // no such group
    };
    for (const Case& c : cases) {
        CameraEntry entry;
        entry.group = c.group;
        entry.position = c.position;
        entry.type = c.type;
        entry.name = c.name;
        entry.mac = c.mac;
        pane->InsertCameraItem(entry);
    }
    EXPECT_EQ(Children(Child(pane->CameraRoot(), "Lobby")), (std::vector<std::string>{"NEW-X", "NO-05-CH-01-Dvr"}));
    std::vector<CameraEntry> entries = store.CameraEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_NE(pane->Item(entries[0].treeItem), nullptr);
    EXPECT_EQ(entries[2].treeItem, 0);
    EXPECT_EQ(entries[3].treeItem, 0);
    // The same MAC and channel again: the store keeps one entry, but the item shows.
    pane->InsertCameraItem(entries[1]);
    // The store refuses the duplicate but the tree does not, so "NO-05-CH-01-Dvr" appears twice in
    // the last check of this test.
    EXPECT_EQ(store.CameraEntries().size(), 4u);

    // Removal matches the MAC exactly; the tree item goes with it.
    CameraEntry other = entries[0];
    // Differs from the stored MAC in case alone, and the item id is cleared so that it cannot
    // identify the camera either. Nothing may be removed.
    other.mac = "AA:01";
    other.treeItem = 0;
    pane->RemoveCamera(other);
    EXPECT_EQ(store.CameraEntries().size(), 4u);
    pane->RemoveCamera(entries[0]);
    entries = store.CameraEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Dvr");
    EXPECT_EQ(Children(Child(pane->CameraRoot(), "Lobby")), (std::vector<std::string>{"NO-05-CH-01-Dvr", "NO-05-CH-01-Dvr"}));
}

TEST_F(DeviceTreeTest, GroupCommandsKeepTreeStoreAndDatabaseAlike) {
    const std::int32_t lobby = Group("Lobby");
    Group("NEW");
    Stored(Camera(lobby, 0, "Door", 8001));
    Stored(Camera(lobby, 0, "Desk", 8002));
    store.LoadCameras();
    MakePane();
    QTreeWidgetItem* root = pane->CameraRoot();

    // Add: OK adds the group, Cancel nothing; both reload the search pane's choices.
    Select(root);
    search.calls.clear();
    // The first add gets a name and the second a Cancel, yet the search pane's group choices are
    // reloaded after both.
    dialogs.groupAnswers = {std::string("Cars"), std::nullopt};
    EXPECT_TRUE(pane->OnAddGroup());
    EXPECT_FALSE(pane->OnAddGroup());
    EXPECT_EQ(dialogs.groupAsked, (std::vector<std::string>{"add:", "add:"}));
    EXPECT_EQ(search.calls, (std::vector<std::string>{"groups", "groups"}));
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Added", "Lobby", "NEW", "Cars"}));
    EXPECT_EQ(CServerListDlg::ItemImage(Child(root, "Cars")), 1);
    EXPECT_EQ(Sql("SELECT GroupName FROM VIEW_Group ORDER BY ID;"), "Added\nLobby\nNEW\nCars\n");
    EXPECT_EQ(pane->GroupItem(store.FindGroupId("Cars")), Child(root, "Cars"));

    // "NEW" can be neither renamed nor deleted.
    Select(Child(root, "NEW"));
    // Both commands are refused with a message, and neither the name dialog nor the delete
    // question appears.
    EXPECT_FALSE(pane->OnModifyGroup());
    EXPECT_FALSE(pane->OnDeleteGroup());
    EXPECT_EQ(boxes, (std::vector<std::string>{":Can not modify this group!", ":Can not delete this group!"}));
    boxes.clear();

    // Rename: the item, the store and the database follow; the pane refreshes.
    Select(Child(root, "Cars"));
    search.calls.clear();
    dialogs.groupAnswers = {std::string("Trucks")};
    EXPECT_TRUE(pane->OnModifyGroup());
    // The dialog starts from the present name.
    EXPECT_EQ(dialogs.groupAsked.back(), "modify:Cars");
    EXPECT_NE(Child(root, "Trucks"), nullptr);
    EXPECT_EQ(store.GetGroupName(store.FindGroupId("Trucks")), "Trucks");
    EXPECT_EQ(Sql("SELECT GroupName FROM VIEW_Group ORDER BY ID;"), "Added\nLobby\nNEW\nTrucks\n");
    EXPECT_EQ(search.calls, std::vector<std::string>{"refresh"});

    // A rename the store refuses leaves the old name on the item.
    ASSERT_TRUE(db.Execute(
        "CREATE TRIGGER fail_group_update BEFORE UPDATE ON VIEW_Group BEGIN SELECT RAISE(ABORT, 'no'); END"));
    // The trigger makes the database abort the update, so the new name must not stay on the item
    // when the write behind it has failed.
    dialogs.groupAnswers = {std::string("Vans")};
    EXPECT_FALSE(pane->OnModifyGroup());
    EXPECT_NE(Child(root, "Trucks"), nullptr);
    EXPECT_EQ(Child(root, "Vans"), nullptr);

    // Delete: No keeps everything; Yes removes the group, its cameras and entries.
    Select(Child(root, "Lobby"));
    search.calls.clear();
    // The first delete is answered No and the second Yes, so the same question is recorded twice
    // and only the second answer changes anything.
    boxAnswer = platform::kIdNo;
    EXPECT_FALSE(pane->OnDeleteGroup());
    EXPECT_NE(Child(root, "Lobby"), nullptr);
    boxAnswer = platform::kIdYes;
    EXPECT_TRUE(pane->OnDeleteGroup());
    EXPECT_EQ(boxes, (std::vector<std::string>{"tip:Are you sure delete the group?",
                                               "tip:Are you sure delete the group?"}));
    EXPECT_EQ(Child(root, "Lobby"), nullptr);
    EXPECT_EQ(pane->GroupItem(lobby), nullptr);
    EXPECT_TRUE(store.CameraEntries().empty());
    // Deleting the group also deletes its two camera rows.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM VIEW_Camera;"), "0\n");
    EXPECT_EQ(Sql("SELECT GroupName FROM VIEW_Group ORDER BY ID;"), "Added\nNEW\nTrucks\n");
    // The selection moved off the deleted item (announced as any change), then the refreshes.
    ASSERT_GE(search.calls.size(), 3u);
    // Only the last three calls are compared, because the selection moving off the deleted item
    // may add a refresh before them.
    EXPECT_EQ(std::vector<std::string>(search.calls.end() - 3, search.calls.end()),
              (std::vector<std::string>{"refresh", "groups", "rescan"}));
}

TEST_F(DeviceTreeTest, AGroupTheStoreRefusesGetsNoItem) {
    ASSERT_TRUE(db.Execute(
        "CREATE TRIGGER fail_group_insert BEFORE INSERT ON VIEW_Group BEGIN SELECT RAISE(ABORT, 'no'); END"));
    MakePane();
    Select(pane->CameraRoot());
    search.calls.clear();
    dialogs.groupAnswers = {std::string("Cars")};
    // The insert is aborted by the trigger. The group choices are reloaded all the same, but no
    // item may appear for a group the database does not hold.
    EXPECT_FALSE(pane->OnAddGroup());
    EXPECT_EQ(Children(pane->CameraRoot()), std::vector<std::string>{"Added"});
    EXPECT_EQ(search.calls, std::vector<std::string>{"groups"});
}

TEST_F(DeviceTreeTest, AddCameraAddsOneCameraPerFreeChannelOfTheDevice) {
    sim::CSimCardServer card;
    card.SetBindAddress(htonl(INADDR_LOOPBACK));
    // The ids 5, 6 and 7 are not used as channels: the cameras are stored with channels 0, 1 and
    // 2, the positions in the list.
    card.SetChannels({{5, "Front"}, {6, "Back"}, {7, "Side"}});
    ASSERT_TRUE(card.Start());
    const std::int32_t lobby = Group("Lobby");
    const std::int32_t yard = Group("Yard");
    // Channels 1 and 3 of the four-channel device belong to Yard already.
    Stored(Camera(yard, 2, "Taken", 7000, 1, "00:0f:7c:00:70:00"));
    Stored(Camera(yard, 2, "Taken", 7000, 3, "00:0f:7c:00:70:00"));
    store.LoadCameras();
    MakePane();
    // Two devices found on the network and not yet assigned.
    CameraEntry found;
    found.mac = "00:0F:7C:00:70:00";
    // Channel 9 marks the two unassigned entries, since no camera added below uses it. The check
    // after the loop looks for it to see whether they are gone.
    found.dvrChannel = 9;
    pane->InsertCameraItem(found);
    found.mac = "00:0F:7C:00:01:00";
    pane->InsertCameraItem(found);

    struct Case {
        const char* what;
        common::CameraRow row;
        std::int32_t dvrChannels;
        std::vector<std::string> added;  // new items under Lobby, in order
        bool refreshed;
    };
    common::CameraRow cardRow = Camera(lobby, 3, "Card", card.Port());
    cardRow.CameraUserName = "admin";
    cardRow.CameraPassword = "admin";
    common::CameraRow badCard = cardRow;
    badCard.CameraPassword = "wrong";
    common::CameraRow refused = Camera(lobby, 0, "Gone", 6100);
    // Makes the probe fail for this one device, so its add must end without a camera and without a
    // refresh.
    refusedPort = 6100;
    // Item numbers run on across the cases: Gate takes 1, Quad 2 and 3, the two-channel DVR 4 and
    // 5, the card server 6 to 8. The order therefore matters, and a case put in between shifts the
    // later names. Quad gets stored channels 0 and 2, since 1 and 3 are taken. A device that
    // yields no channels still refreshes the pane.
    const Case cases[] = {
        {"type 0", Camera(lobby, 0, "Gate", 6001, 0, "00:0f:7c:00:01:00"), 0, {"NO-01-Gate"}, true},
        {"refused type 0", refused, 0, {}, false},
        {"type 2, channels 1 and 3 taken", Camera(lobby, 2, "Quad", 7000, 0, "00:0f:7c:00:70:00"), 0,
         {"NO-02-CH-01-Quad", "NO-03-CH-03-Quad"}, true},
        {"DVR of no channels", Camera(lobby, 5, "Dvr", 7100), 0, {}, true},
        {"DVR announcing 500", Camera(lobby, 5, "Dvr", 7200), 500, {}, true},
        {"DVR of two", Camera(lobby, 6, "Dvr", 7300), 2, {"NO-04-CH-01-Dvr", "NO-05-CH-02-Dvr"}, true},
        {"card server", cardRow, 0, {"NO-06-CH-01-Card", "NO-07-CH-02-Card", "NO-08-CH-03-Card"}, true},
        {"card server refusing the login", badCard, 0, {}, true},
        {"unknown type", Camera(lobby, 9, "Odd", 7400), 0, {}, true},
    };
    QTreeWidgetItem* group = Child(pane->CameraRoot(), "Lobby");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(group);
        // Collapsed first, so that an expanded group afterwards is the work of this add and not
        // left from the case before.
        group->setExpanded(false);
        search.calls.clear();
        const std::vector<std::string> before = Children(group);
        dialogs.newCamera = c.row;
        dialogs.dvrChannels = c.dvrChannels;
        pane->OnAddCamera();
        ASSERT_TRUE(WaitForAdd());
        EXPECT_EQ(dialogs.cameraAskedFor, "Lobby");
        const std::vector<std::string> after = Children(group);
        // New items are appended, so whatever stands after the earlier count was added by this
        // case.
        const std::vector<std::string> added(after.begin() + static_cast<long>(before.size()), after.end());
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(search.calls, c.refreshed ? std::vector<std::string>{"refresh"} : std::vector<std::string>{});
        EXPECT_EQ(group->isExpanded(), c.refreshed);
    }
    // Each added device took its unassigned entry (MAC without regard to case) out of the list.
    for (const CameraEntry& entry : store.CameraEntries()) EXPECT_NE(entry.dvrChannel, 9) << entry.mac;
    // Exactly one notice is raised over all nine cases.
    EXPECT_EQ(notices, std::vector<int>{319});
    // The announced count of 500 adds no camera, but it must leave a line in the log that names
    // the number.
    EXPECT_NE(std::find_if(logs.begin(), logs.end(), [](const std::string& l) { return l.find("500") != l.npos; }),
              logs.end());
    // Tree, entries and database agree.
    ASSERT_EQ(lobby, 2);
    // Eight cameras in Lobby match the numbers 1 to 8 in the labels; Yard keeps its two.
    EXPECT_EQ(Sql("SELECT GroupID, COUNT(*) FROM VIEW_Camera GROUP BY GroupID ORDER BY GroupID;"), "2|8\n3|2\n");
    EXPECT_EQ(Sql("SELECT CameraName, CameraDVRCH FROM VIEW_Camera WHERE CameraType = 3 ORDER BY ID;"),
              "Card|0\nCard|1\nCard|2\n");
    for (const CameraEntry& entry : store.CameraEntries()) {
        if (entry.group != lobby) continue;
        ASSERT_NE(pane->Item(entry.treeItem), nullptr) << entry.name;
        EXPECT_EQ(pane->Item(entry.treeItem)->parent(), group);
    }
}

TEST_F(DeviceTreeTest, AStalledCardServerNeitherBlocksTheWindowNorTheClose) {
    sim::CSimUnreachableCamera stalled(sim::CSimUnreachableCamera::Mode::Silent);
    ASSERT_TRUE(stalled.Start());
    const std::int32_t lobby = Group("Lobby");
    // A short limit lets the first add end through its own timeout. The second part raises it so
    // that the cancel, and not the timeout, ends the exchange.
    cardTimeout = 1;
    MakePane();
    Select(Child(pane->CameraRoot(), "Lobby"));
    dialogs.newCamera = Camera(lobby, 3, "Card", stalled.Port());

    // The window keeps handling events while the exchange waits.
    int ticks = 0;
    QTimer timer;
    // The timer can fire only while events run on this thread, so a count above zero shows that
    // the pending exchange did not hold the window.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(pane->OnAddCamera());
    // The command has returned with the add still in progress. A second command in that time must
    // be refused, or two adds would run at once.
    EXPECT_TRUE(pane->AddingCameras());
    EXPECT_FALSE(pane->OnAddCamera()) << "one add at a time";
    ASSERT_TRUE(WaitForAdd());
    EXPECT_GT(ticks, 0);
    // Shows that the worker really connected, so the empty group is the result of a stalled
    // exchange and not of a missed connection.
    EXPECT_GE(stalled.Accepted(), 1);
    EXPECT_EQ(Child(pane->CameraRoot(), "Lobby")->childCount(), 0);
    EXPECT_TRUE(store.CameraEntries().empty());
    EXPECT_EQ(search.calls.back(), "refresh");

    // Closing during the exchange cuts it: the cancel joins the worker and
    // nothing is added afterwards.
    cardTimeout = 10;
    MakePane();
    Select(Child(pane->CameraRoot(), "Lobby"));
    ASSERT_TRUE(pane->OnAddCamera());
    while (stalled.Accepted() < 2) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The exchange is known to have begun, because the second connection was accepted. The cancel
    // returns only when the add is over, so AddingCameras is false at once, without running
    // events.
    pane->CancelWork();
    EXPECT_FALSE(pane->AddingCameras());
    // Gives a result posted late by the worker the chance to arrive, so that the empty entry list
    // below means something.
    QApplication::processEvents();
    EXPECT_TRUE(store.CameraEntries().empty());
    EXPECT_FALSE(pane->OnAddCamera()) << "a cancelled pane starts nothing";
}

TEST_F(DeviceTreeTest, ModifyAndDeleteCameraWorkOnTheSelectedEntry) {
    const std::int32_t lobby = Group("Lobby");
    const common::CameraRow door = Stored(Camera(lobby, 4, "Door", 8001, 2, "00:0f:7c:00:80:01"));
    Stored(Camera(lobby, 0, "Desk", 8002));
    store.LoadCameras();
    MakePane();
    QTreeWidgetItem* group = Child(pane->CameraRoot(), "Lobby");
    QTreeWidgetItem* item = group->child(0);

    // Nothing selected but the group: neither command acts.
    Select(group);
    // Both commands need a camera item. With a group selected they return false and change
    // nothing.
    EXPECT_FALSE(pane->OnModifyCamera());
    EXPECT_FALSE(pane->OnDeleteCamera());

    Select(item);
    search.calls.clear();
    // No changes are scripted, so the dialog answers Cancel, but the values offered are recorded.
    // The checks below run on them, and the search pane must not have been called.
    EXPECT_FALSE(pane->OnModifyCamera()) << "cancelled";
    EXPECT_EQ(dialogs.shown.group, "Lobby");
    EXPECT_EQ(dialogs.shown.address, "127.0.0.1");
    EXPECT_EQ(dialogs.shown.port, 8001);
    EXPECT_EQ(dialogs.shown.commandPort, 8002);
    EXPECT_EQ(dialogs.shown.name, "Door");
    EXPECT_EQ(dialogs.shown.user, "viewer");
    EXPECT_EQ(dialogs.shown.password, "pw");
    EXPECT_EQ(dialogs.shown.typeName, store.GetCameraTypeName(4));
    EXPECT_EQ(dialogs.shown.mac, "00:0f:7c:00:80:01");
    // The dialog counts channels from one, so the stored channel 2 is shown as 3.
    EXPECT_EQ(dialogs.shown.channel, 3);
    EXPECT_TRUE(search.calls.empty());

    // Starts from the offered values and alters two of them, so the saved text must carry the rest
    // through unchanged.
    CameraDialogValues changed = dialogs.shown;
    changed.name = "Front";
    changed.port = 8101;
    dialogs.changes = changed;
    // A double click runs the same command.
    emit pane->CameraTree()->itemDoubleClicked(item, 0);
    // The edit goes to the search pane's save, with channel 3 as shown in the dialog and 0 for
    // isNew, and the refresh follows it.
    EXPECT_EQ(search.calls, (std::vector<std::string>{"save 00:0f:7c:00:80:01|3|Lobby|Front|viewer|pw|127.0.0.1|8101|"
                                                      "8002|" + store.GetCameraTypeName(4) + "|0",
                                                      "refresh"}));

    search.calls.clear();
    // The recording double stored nothing, so the store still has Door under its old name when
    // this deletes it.
    EXPECT_TRUE(pane->OnDeleteCamera());
    EXPECT_TRUE(boxes.empty()) << "no question";
    // The remaining camera keeps its number 2: items are not renumbered after a delete.
    EXPECT_EQ(Children(group), std::vector<std::string>{"NO-02-Desk"});
    EXPECT_EQ(store.CameraEntries().size(), 1u);
    EXPECT_FALSE(store.FindCamera(door.ID));
    EXPECT_EQ(Sql("SELECT CameraName FROM VIEW_Camera;"), "Desk\n");
    // The lists are refreshed before the rescan starts.
    EXPECT_EQ(search.calls, (std::vector<std::string>{"refresh", "rescan"}));
}

TEST(CameraAddWorker, CardChannelsAreCountedAsAnnouncedUpToThirtyTwo) {
    sim::CSimCardServer card;
    card.SetBindAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(card.Start());
    common::CameraRow row;
    row.CameraIP = "127.0.0.1";
    row.CameraPort = card.Port();
    row.CameraUserName = "admin";
    row.CameraPassword = "admin";
    struct Case {
        int announced;
        bool listed;
        std::size_t channels;
    };
    // A list of no channels still counts as read, so false is left for a reply that cannot be
    // understood. Of 40 announced channels 32 are kept.
    for (const Case& c : {Case{0, true, 0}, Case{3, true, 3}, Case{40, true, 32}}) {
        std::vector<std::pair<int, std::string>> list;
        // The ids start at 100, so a result of 0, 1, 2 shows that positions are returned and not
        // the ids the server sent.
        for (int i = 0; i < c.announced; ++i) list.emplace_back(100 + i, "ch" + std::to_string(i));
        card.SetChannels(list);
        CCardServerClient client;
        // The leftover 99 shows that the vector is cleared before it is filled, even when the
        // device announces no channels.
        std::vector<std::int32_t> channels{99};
        EXPECT_EQ(CCameraAddWorker::ReadCardChannels(client, row, 5, channels), c.listed) << c.announced;
        ASSERT_EQ(channels.size(), c.channels) << c.announced;
        for (std::size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i], static_cast<std::int32_t>(i));
    }
    // A list reply that is no list: nothing.
    card.SetRawListReply("garbage$$boundary");
    CCardServerClient client;
    std::vector<std::int32_t> channels{99};
    // On failure the vector is emptied as well, so a caller cannot go on with channels from an
    // earlier read.
    EXPECT_FALSE(CCameraAddWorker::ReadCardChannels(client, row, 5, channels));
    EXPECT_TRUE(channels.empty());
}

}  // namespace
