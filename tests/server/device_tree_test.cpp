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

#include <chrono>
#include <deque>
#include <thread>

using namespace server;
using servertest::TempDir;

namespace {

struct FakeSearchPane : IDeviceSearchPane {
    std::vector<std::string> calls;
    void RefreshLists() override { calls.push_back("refresh"); }
    void FillGroupCombo() override { calls.push_back("groups"); }
    void OnRescan() override { calls.push_back("rescan"); }
    bool SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                         const std::string& name, const std::string& user, const std::string& password,
                         const std::string& address, const std::string& port, const std::string& commandPort,
                         const std::string& typeName, int isNew) override {
        calls.push_back("save " + mac + "|" + channel + "|" + group + "|" + name + "|" + user + "|" + password + "|" +
                        address + "|" + port + "|" + commandPort + "|" + typeName + "|" + std::to_string(isNew));
        return true;
    }
};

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
    std::deque<std::optional<std::string>> groupAnswers;
    std::vector<std::string> groupAsked;  // "add:" or "modify:<name>"
    std::optional<common::CameraRow> newCamera;
    std::int32_t dvrChannels = 0;
    std::string cameraAskedFor;
    std::optional<CameraDialogValues> changes;
    CameraDialogValues shown;

    bool AskGroup(QWidget*, bool modify, std::string& name) override {
        groupAsked.push_back(modify ? "modify:" + name : "add:" + name);
        if (groupAnswers.empty()) return false;
        auto answer = groupAnswers.front();
        groupAnswers.pop_front();
        if (!answer) return false;
        name = *answer;
        return true;
    }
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
        static int argc = 1;
        static char name[] = "device_tree_test";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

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
        access.probe = [this](std::int32_t, const std::string&, std::int32_t port, const std::string&,
                              const std::string&) { return port != refusedPort; };
        store.SetCameraAccess(access);
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.caption + ":" + box.text);
            return boxAnswer;
        });
    }
    void TearDown() override {
        pane.reset();
        platform::SetMessageBoxHook({});
        CServerListDlg::SetMenuHook({});
    }

    std::int32_t Group(const std::string& name) {
        common::GroupRow group;
        group.GroupName = name;
        EXPECT_TRUE(store.AddGroup(group));
        return group.ID;
    }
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

    void MakePane() {
        ServerListParts parts{store, channels, &search, &emap, &dialogs, [this] { return emapShown; },
                              [this](CCameraChannel* channel) { selected.push_back(channel); }, cardTimeout,
                              [this](const std::string& line) { logs.push_back(line); }};
        pane = std::make_unique<CServerListDlg>(std::move(parts));
        pane->resize(200, 600);
        pane->OnInitDialog();
    }

    std::vector<std::string> Children(QTreeWidgetItem* item) {
        std::vector<std::string> texts;
        for (int i = 0; item && i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
        return texts;
    }
    QTreeWidgetItem* Child(QTreeWidgetItem* item, const std::string& text) {
        for (int i = 0; item && i < item->childCount(); ++i)
            if (item->child(i)->text(0).toStdString() == text) return item->child(i);
        return nullptr;
    }
    void Select(QTreeWidgetItem* item) { pane->CameraTree()->setCurrentItem(item); }
    std::string Sql(const std::string& query) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query);
    }
    // Runs events until the add on the worker has ended.
    bool WaitForAdd() {
        QElapsedTimer clock;
        clock.start();
        while (pane->AddingCameras() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        return !pane->AddingCameras();
    }
    std::vector<std::pair<int, bool>> MenuEntries(QMenu* menu) {
        std::vector<std::pair<int, bool>> entries;
        if (!menu) return entries;
        for (QAction* action : menu->actions())
            entries.emplace_back(action->isSeparator() ? 0 : action->data().toInt(), action->isEnabled());
        return entries;
    }

    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, &protector};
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
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Added", "Lobby", "Yard"}));
    EXPECT_EQ(Children(Child(root, "Lobby")), (std::vector<std::string>{"NO-01-CH-03-Gate", ""}));
    EXPECT_EQ(Children(Child(root, "Yard")), std::vector<std::string>{"NO-01-Hall"});
    EXPECT_TRUE(Child(root, "Lobby")->isExpanded());
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(CServerListDlg::ItemImage(Child(root, "Lobby")), 1);
    EXPECT_EQ(CServerListDlg::ItemImage(Child(Child(root, "Yard"), "NO-01-Hall")), 2);
    // Entries only for cameras with an item; each carries its item's id.
    const auto entries = store.CameraEntries();
    ASSERT_EQ(entries.size(), 3u);
    for (const CameraEntry& entry : entries) {
        EXPECT_NE(entry.name, "Orphan");
        ASSERT_NE(pane->Item(entry.treeItem), nullptr) << entry.name;
        EXPECT_EQ(pane->Item(entry.treeItem)->text(0).toStdString(), CDataManager::CameraEntryLabel(entry));
    }

    QTreeWidgetItem* maps = pane->EMapRoot();
    EXPECT_EQ(maps->text(0).toStdString(), "All EMaps");
    EXPECT_EQ(Children(maps), (std::vector<std::string>{"Site", "Second"}));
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

}  // namespace
