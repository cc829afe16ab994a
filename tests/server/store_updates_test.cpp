// Data store updates: groups, cameras, entries and the schedule text; the
// database and memory stay equal, every refusal is told.

#include "common/PasswordProtector.h"
#include "server/AdoConnection.h"
#include "server/AdoRecordset.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

using namespace server;
using servertest::TempDir;

namespace {

// Runs the data store against a real database file in a temporary folder and compares what it
// holds in memory with what the file holds, after changes that succeed and changes that are
// refused. The fixture replaces the store's surroundings with recorders: hooks, notices and the
// camera probe write short texts into vectors, which the tests compare whole and in order. A test
// usually makes a change, then reads the file through Sql() or loads the store again and expects
// the same rows. To test failing writes it installs database triggers that abort them. The last
// test needs no store and checks label and schedule texts alone.
class StoreUpdatesTest : public ::testing::Test {
protected:
    // The database must exist before the Load calls read it. Users, permissions and maps are not
    // loaded here, so a test that works with them loads them itself. A failed ASSERT in SetUp
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key")));
        store.LoadCameraTypes();
        store.LoadSystemValues();
        store.LoadGroups();
        store.LoadCameras();
        store.SetLogUser("admin");
        store.SetNotice([this](int id, const std::string& text) { notices.emplace_back(id, text); });
        // Channels are handed out in order of adding, from 0 in each test because each test gets a
        // fresh fixture. The first camera a test adds is on channel 0 and the second on channel 1,
        // and the expected event texts rely on that.
        hooks.bindNewCamera = [this](const common::CameraRow&) { return nextChannel++; };
        hooks.sourceChanged = [this](std::int32_t ch, const common::CameraRow& row) {
            events.push_back("source " + std::to_string(ch) + " " + row.CameraIP + ":" + std::to_string(row.CameraPort));
        };
        hooks.reconnect = [this](std::int32_t ch) { events.push_back("reconnect " + std::to_string(ch)); };
        hooks.freeChannel = [this](std::int32_t ch) { events.push_back("free " + std::to_string(ch)); };
        hooks.entryChanged = [this](std::int32_t ch, const CameraEntry* e) {
            events.push_back("entry " + std::to_string(ch) + (e ? " " + e->name : " none"));
        };
        hooks.channelConnected = [](std::int32_t) { return true; };
        hooks.treeImage = [this](std::int32_t item, int image) {
            events.push_back("image " + std::to_string(item) + " " + std::to_string(image));
        };
        hooks.treeLabel = [this](std::int32_t, const std::string& label) { events.push_back("label " + label); };
        hooks.log = [this](const std::string& line) { logs.push_back(line); };
        store.SetHooks(hooks);
        CameraAccess access;
        // The probe notes type, address and port, then returns probeAnswer as it stands at that
        // moment, so a test can turn the network off halfway by setting the flag to false.
        access.probe = [this](std::int32_t type, const std::string& address, std::int32_t port, const std::string&,
                              const std::string&) {
            probes.push_back(std::to_string(type) + " " + address + ":" + std::to_string(port));
            return probeAnswer;
        };
        // The account is noted as "user/password", so an empty password leaves the slash at the
        // end. The MAC given back differs from those Camera() makes, which shows whether the row
        // was really overwritten.
        access.readMac = [this](std::int32_t, const std::string&, std::int32_t, const std::string& user,
                                const std::string& password, std::string& mac) {
            macAccount = user + "/" + password;
            mac = "00:0F:7C:AA:BB:CC";
            return true;
        };
        store.SetCameraAccess(access);
    }

    // Builds a row that is not yet in the database. The MAC ends in the port modulo 100: port
    // 40000 gives "00:0F:7C:00:00:0" and port 80 gives "00:0F:7C:00:00:80", so two cameras on port
    // 40000 share a MAC. Each password starts with "secret-of-", which lets a test search the file
    // for leaked clear text.
    common::CameraRow Camera(const std::string& address, std::int32_t port, std::int32_t type = 0,
                             std::int32_t dvrChannel = 0, std::int32_t group = 1) {
        common::CameraRow row;
        row.GroupID = group;
        row.CameraIP = address;
        row.CameraPort = port;
        row.CmdPort = 8000;
        row.CameraType = type;
        row.CameraDVRCH = dvrChannel;
        row.CameraName = "cam-" + address;
        row.CameraMac = "00:0F:7C:00:00:" + std::to_string(port % 100);
        row.CameraUserName = "viewer";
        row.CameraPassword = "secret-of-" + address;
        return row;
    }

    // Reads the file through the test helper and not through db, so a check sees what was really
    // written. Columns come back joined by '|' and each row ends with a newline, hence expected
    // values such as "2\n".
    std::string Sql(const std::string& query) {
        return servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName), query);
    }

    // Makes every change of cameras and groups fail from now on.
    void BreakCamerasAndGroups() {
        // RAISE(ABORT) undoes the statement and returns an error to the caller. Row triggers fire
        // per affected row, so an update or delete that matches nothing would still succeed; the
        // rows a test tries to change must exist before this is called. A second call in one test
        // would fail, since the triggers are there already.
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_camera_insert BEFORE INSERT ON VIEW_Camera BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_camera_update BEFORE UPDATE ON VIEW_Camera BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_camera_delete BEFORE DELETE ON VIEW_Camera BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_group_insert BEFORE INSERT ON VIEW_Group BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_group_update BEFORE UPDATE ON VIEW_Group BEGIN SELECT RAISE(ABORT, 'no'); END"));
        ASSERT_TRUE(db.Execute(
            "CREATE TRIGGER fail_group_delete BEFORE DELETE ON VIEW_Group BEGIN SELECT RAISE(ABORT, 'no'); END"));
    }

    // The order of these members matters. The store is built from db, clock, hasher and protector,
    // which therefore come first, and destruction runs backwards: the store goes before the
    // connection, and the connection before the folder that holds its file.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, &protector};
    // Kept so that a test can change one hook and pass the set to SetHooks again without losing
    // the recorders.
    StoreHooks hooks;  // what SetUp gave the store
    std::vector<std::pair<int, std::string>> notices;
    std::vector<std::string> events, logs, probes;
    std::string macAccount;
    bool probeAnswer = true;
    std::int32_t nextChannel = 0;
};

TEST_F(StoreUpdatesTest, AddCameraRefusalsAreToldAndAddNothing) {
    common::CameraRow first = Camera("10.0.0.5", 40000);
    ASSERT_TRUE(store.AddCamera(first));
    // Clears what the first add left, so the lists compared at the end hold just what follows:
    // three refusals and one more successful add.
    notices.clear();
    logs.clear();

    common::CameraRow same = Camera("10.0.0.5", 40000);
    EXPECT_FALSE(store.AddCamera(same));
    // The port and address are those of the first camera, but DVR channel 2 instead of 0 makes it
    // another camera. A check on address and port alone would refuse the channels of one recorder.
    common::CameraRow otherChannel = Camera("10.0.0.5", 40000, 4, 2);
    EXPECT_TRUE(store.AddCamera(otherChannel)) << "the same address with another DVR channel is added";

    // Two cameras are stored now, so a limit of 2 is reached, not exceeded, and the third is
    // already refused. The limit is raised before the next attempt so that the same row gets as
    // far as the probe.
    store.SetMaxCameraCount(2);
    common::CameraRow third = Camera("10.0.0.7", 40000);
    EXPECT_FALSE(store.AddCamera(third));
    store.SetMaxCameraCount(16);
    probeAnswer = false;
    EXPECT_FALSE(store.AddCamera(third));

    // Numbers and texts are compared exactly and in order of refusal. The second text carries the
    // stored count and the limit, both 2 here.
    EXPECT_EQ(notices, (std::vector<std::pair<int, std::string>>{
                           {316, "10.0.0.5:40000 IP address exsit!"},
                           {317, "The count of the cameras in the db:[2] is exceed the max of the system support,"
                                 "Please set the value of max!:[2]"},
                           {319, "10.0.0.7:40000 is connect fail!"}}));
    EXPECT_EQ(store.Cameras().size(), 2u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM VIEW_Camera"), "2\n");
    EXPECT_EQ(logs, std::vector<std::string>{"User [admin] add Camera the ip address is [10.0.0.5:40000]"})
        << "refusals write no log line";
}

TEST_F(StoreUpdatesTest, AddCameraFillsDefaultsByTypeAndBindsAChannel) {
    common::GroupRow mapped{0, "Mapped"};
    ASSERT_TRUE(store.AddGroup(mapped));
    // Puts the group on a map. A camera added to it then starts with map level -100, while the one
    // in group 1 gets -1.
    mapped.GroupEMapLevel = 2;
    ASSERT_TRUE(store.SetGroupEMapPosition(mapped));
    store.LoadGroups();

    // The DVR camera asks for channel 3 and the type 1 camera for channel 2, and both ask for
    // record type 7. AddCamera corrects the caller's row: type 4 keeps channel 3 and gets record
    // type 0, type 1 falls back to channel 0 and gets record type 1.
    common::CameraRow dvr = Camera("10.0.0.9", 5000, 4, 3);
    common::CameraRow stardot = Camera("10.0.0.8", 80, 1, 2, mapped.ID);
    dvr.CameraRecordType = stardot.CameraRecordType = 7;
    ASSERT_TRUE(store.AddCamera(dvr));
    ASSERT_TRUE(store.AddCamera(stardot));
    EXPECT_EQ(probes, std::vector<std::string>{"1 10.0.0.8:80"}) << "a type 4 camera is not probed";

    EXPECT_EQ(dvr.CameraRecordType, 0);
    EXPECT_EQ(dvr.CameraDVRCH, 3);
    EXPECT_EQ(dvr.CameraEMapLevel, -1);
    EXPECT_EQ(stardot.CameraRecordType, 1);
    EXPECT_EQ(stardot.CameraDVRCH, 0);
    EXPECT_EQ(stardot.CameraEMapLevel, -100);
    // Camera() leaves frame rate, duration and baud rate unset, so these values come from
    // AddCamera.
    EXPECT_EQ(stardot.CameraFrameRate, 10);
    EXPECT_EQ(stardot.CameraDurationClock, 60);
    EXPECT_EQ(stardot.CameraPTZBaudRate, 9600);
    EXPECT_EQ(store.CameraChannel(dvr.ID), 0);
    EXPECT_EQ(store.CameraChannel(stardot.ID), 1);

    // Memory equals a fresh load; the password is stored protected, read back whole.
    const auto inMemory = store.Cameras();
    store.LoadCameras();
    EXPECT_EQ(store.Cameras(), inMemory);
    // The query returns the passwords of both cameras. Both clear texts contain "secret", so one
    // search covers them.
    const std::string stored = Sql("SELECT CameraPassword FROM VIEW_Camera");
    EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
    std::string user, password;
    ASSERT_TRUE(store.ReadCameraAccount(stardot.ID, user, password));
    EXPECT_EQ(password, "secret-of-10.0.0.8");
}

TEST_F(StoreUpdatesTest, FailedWritesLeaveMemoryEqualToTheDatabase) {
    common::CameraRow camera = Camera("10.0.0.5", 40000);
    ASSERT_TRUE(store.AddCamera(camera));
    common::GroupRow group{0, "Yard"};
    ASSERT_TRUE(store.AddGroup(group));
    // The copies are taken after the successful adds and before the triggers go in, so they
    // describe the last state the database accepted.
    const auto cameras = store.Cameras();
    const auto groups = store.Groups();
    BreakCamerasAndGroups();
    logs.clear();

    common::CameraRow moved = camera;
    moved.CameraPort = 40001;
    EXPECT_FALSE(store.UpdateCamera(moved));
    EXPECT_FALSE(store.DeleteCamera(camera));
    common::CameraRow another = Camera("10.0.0.6", 40000);
    EXPECT_FALSE(store.AddCamera(another));
    common::GroupRow renamed = group;
    renamed.GroupName = "Gate";
    EXPECT_FALSE(store.RenameGroup(renamed));
    EXPECT_FALSE(store.DeleteGroup(group));
    common::GroupRow added{0, "New"};
    EXPECT_FALSE(store.AddGroup(added));
    // Channel 0 belongs to the camera added above, so this call fails at the write and not because
    // the channel is unknown.
    EXPECT_FALSE(store.SetCameraFrameRate(0, 25));

    EXPECT_EQ(store.Cameras(), cameras);
    EXPECT_EQ(store.Groups(), groups);
    // Seven calls were refused: three for cameras, three for groups and the frame rate.
    EXPECT_EQ(logs.size(), 7u) << "each failure has its line";
    // The events were not cleared in this test, so this also shows that adding the first camera
    // and the group reported nothing.
    EXPECT_TRUE(events.empty()) << "no channel was told of a change that did not happen";
}

TEST_F(StoreUpdatesTest, UpdateReconnectsOnlyForAddressAccountPortOrType) {
    common::CameraRow camera = Camera("10.0.0.5", 40000);
    ASSERT_TRUE(store.AddCamera(camera));
    struct Case {
        const char* what;
        void (*change)(common::CameraRow&);
        bool reconnects;
    } cases[] = {
        {"name", [](common::CameraRow& r) { r.CameraName = "Gate"; }, false},
        {"group", [](common::CameraRow& r) { r.GroupID = 2; }, false},
        {"port", [](common::CameraRow& r) { r.CameraPort = 40001; }, true},
        {"address", [](common::CameraRow& r) { r.CameraIP = "10.0.0.6"; }, true},
        {"user", [](common::CameraRow& r) { r.CameraUserName = "other"; }, true},
        {"password", [](common::CameraRow& r) { r.CameraPassword = "changed"; }, true},
        {"type", [](common::CameraRow& r) { r.CameraType = 2; }, true},
    };
    for (const Case& c : cases) {
        // Cleared per case, so the count below belongs to one change, and after the loop only the
        // event of the "type" case is left.
        events.clear();
        common::CameraRow next = *store.FindCamera(camera.ID);
        c.change(next);
        ASSERT_TRUE(store.UpdateCamera(next)) << c.what;
        EXPECT_EQ(events.size(), c.reconnects ? 1u : 0u) << c.what;
        EXPECT_EQ(*store.FindCamera(camera.ID), next) << c.what;
    }
    EXPECT_EQ(events, std::vector<std::string>{"source 0 10.0.0.6:40001"});
}

TEST_F(StoreUpdatesTest, DeleteGroupTakesItsCamerasLastToFirstAndItsRights) {
    common::GroupRow group{0, "Yard"};
    ASSERT_TRUE(store.AddGroup(group));
    // These three cameras take channels 0, 1 and 2, and the one outside the group takes 3.
    // Deleting from last to first then frees 2, 1, 0 and leaves 3 alone.
    for (int i = 0; i < 3; ++i) {
        common::CameraRow c = Camera("10.0.1." + std::to_string(i), 40000, 0, 0, group.ID);
        ASSERT_TRUE(store.AddCamera(c));
    }
    common::CameraRow elsewhere = Camera("10.0.2.1", 40000);
    ASSERT_TRUE(store.AddCamera(elsewhere));
    // The right is written straight to the database, so the store learns of it only through
    // LoadPermissions. Without that call the check for empty permissions in memory would prove
    // nothing.
    ASSERT_TRUE(db.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (1, ?)", {std::int64_t{group.ID}}));
    store.LoadPermissions();
    events.clear();
    logs.clear();

    ASSERT_TRUE(store.DeleteGroup(group));
    EXPECT_EQ(events, (std::vector<std::string>{"free 2", "free 1", "free 0"}));
    EXPECT_EQ(logs.front(), "User [admin] delete group is [Yard]");
    EXPECT_EQ(logs.back(), "User [admin] delete Camera the ip address is [10.0.1.0:40000]");
    EXPECT_EQ(Sql("SELECT CameraIP FROM VIEW_Camera"), "10.0.2.1\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM USER_Permission"), "0\n");
    EXPECT_TRUE(store.Permissions().empty());
    EXPECT_EQ(store.Cameras().size(), 1u);
}

TEST_F(StoreUpdatesTest, GroupsChannelsSettingsAndTheCameraCount) {
    common::GroupRow group{0, "Yard"};
    ASSERT_TRUE(store.AddGroup(group));
    // Sorting by ID downwards picks the newest group, whatever groups the database began with. A
    // new group is on no map, so its level is -1.
    EXPECT_EQ(Sql("SELECT ID, GroupName, GroupEMapLevel FROM VIEW_Group ORDER BY ID DESC LIMIT 1"),
              std::to_string(group.ID) + "|Yard|-1\n");
    group.GroupName = "Gate";
    ASSERT_TRUE(store.RenameGroup(group));
    EXPECT_EQ(store.GetGroupName(group.ID), "Gate");
    EXPECT_EQ(logs, (std::vector<std::string>{"User [admin] add group is [Yard]", "User [admin] Modify group is [Gate]"}));

    common::CameraRow camera = Camera("10.0.0.5", 40000);
    ASSERT_TRUE(store.AddCamera(camera));
    events.clear();
    ASSERT_TRUE(store.SetCameraRecordSettings(0, 2, "1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 0 0 0 0 0 0 ", 120));
    ASSERT_TRUE(store.SetCameraFrameRate(0, 25));
    ASSERT_TRUE(store.SetCameraPtz(0, 1, 4800, 3, 2, 1));
    EXPECT_FALSE(store.SetCameraFrameRate(5, 25)) << "no camera on channel 5";
    // The three accepted changes together ask for a single reconnect, and the refused one on
    // channel 5 adds nothing.
    EXPECT_EQ(events, std::vector<std::string>{"reconnect 0"});
    const auto inMemory = store.Cameras();
    store.LoadCameras();
    EXPECT_EQ(store.Cameras(), inMemory);
    EXPECT_EQ(inMemory[0].CameraPTZBaudRate, 4800);
    EXPECT_EQ(inMemory[0].CameraFrameRate, 25);

    // An upgraded database may lack the row: saving adds it.
    ASSERT_TRUE(db.Execute("DELETE FROM VIEW_SysSet WHERE SYS_KeyWord = 'MaxCameraCount'"));
    store.SetMaxCameraCount(64);
    ASSERT_TRUE(store.SaveMaxCameraCount());
    // The pattern is built from character codes, which keeps quotes out of the query text.
    const char* query = "SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord LIKE char(77,97,120,37)";
    EXPECT_EQ(Sql(query), "MaxCameraCount|64\n");
    // The row exists this time, so saving must change it instead of adding a second one.
    ASSERT_TRUE(store.SaveMaxCameraCount());
    EXPECT_EQ(Sql(query), "MaxCameraCount|64\n") << "one row";
}

TEST_F(StoreUpdatesTest, MacOfTypeTwoDevicesUsesTheDeviceAccount) {
    // The row is never added: ReadCameraMac works from the row it is given and writes the MAC back
    // into it.
    common::CameraRow row = Camera("10.0.0.5", 40000, 2);
    ASSERT_TRUE(store.ReadCameraMac(row));
    // The row's own account is "viewer", so this shows that type 2 ignores it and uses the device
    // account, which has an empty password until one is saved.
    EXPECT_EQ(macAccount, "admin/") << "default account";
    EXPECT_EQ(row.CameraMac, "00:0F:7C:AA:BB:CC");
    ASSERT_TRUE(store.SaveDeviceAccount("installer", "dvr-pass"));
    ASSERT_TRUE(store.ReadCameraMac(row));
    EXPECT_EQ(macAccount, "installer/dvr-pass");
    EXPECT_EQ(Sql("SELECT SYS_KeyValue FROM VIEW_SysSet").find("dvr-pass"), std::string::npos);
    // Other types log in with the account of the row, even though a device account is now saved.
    row.CameraType = 0;
    ASSERT_TRUE(store.ReadCameraMac(row));
    EXPECT_EQ(macAccount, "viewer/secret-of-10.0.0.5");
}

TEST_F(StoreUpdatesTest, NextPositionAndEntries) {
    // The next position is the lowest free one from 0. {0, 1, 3} has a gap at 2, {1, 2} leaves 0
    // free, and in {0, 0, 1} the doubled 0 counts once, giving 2.
    struct Case {
        std::vector<std::int64_t> positions;
        std::int32_t next;
    } cases[] = {{{}, 0}, {{0, 1, 3}, 2}, {{1, 2}, 0}, {{0, 0, 1}, 2}};
    // Each case gets its own group number, 10 to 13, so rows of earlier cases do not count. The
    // rows go straight into the database without LoadCameras, so the answer has to come from there
    // and not from memory.
    std::int64_t group = 10;
    for (const Case& c : cases) {
        for (const auto p : c.positions) {
            ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos) VALUES (?, ?)", {group, p}));
        }
        EXPECT_EQ(store.NextCameraPosition(static_cast<std::int32_t>(group)), c.next);
        ++group;
    }

    CameraEntry entry;
    // This is the MAC Camera() makes for port 40000. It ties the entry to the camera added below
    // on channel 0, which is why the events name that channel.
    entry.mac = "00:0F:7C:00:00:0";
    entry.name = "Gate";
    entry.group = 1;
    entry.treeItem = 42;
    common::CameraRow camera = Camera("10.0.0.5", 40000);
    ASSERT_TRUE(store.AddCamera(camera));
    events.clear();
    EXPECT_TRUE(store.AddCameraEntry(entry));
    EXPECT_FALSE(store.AddCameraEntry(entry)) << "same MAC and DVR channel";
    // An accepted update takes the pending password over as the password.
    entry.pendingPassword = "new";
    entry.position = 3;
    EXPECT_TRUE(store.UpdateCameraEntry(entry));
    EXPECT_EQ(store.CameraEntries().at(0).password, "new");
    // With group -1 the entry stays in the list, but its channel is told that it has none: the
    // event changes from "entry 0 Gate" to "entry 0 none".
    entry.group = -1;
    EXPECT_TRUE(store.UpdateCameraEntry(entry));
    // MAC and DVR channel identify an entry. With channel 9 no stored entry matches, so the update
    // is refused and adds no event.
    entry.dvrChannel = 9;
    EXPECT_FALSE(store.UpdateCameraEntry(entry));
    // Position 3 is shown as NO-04, because labels count from 1.
    EXPECT_EQ(events, (std::vector<std::string>{"entry 0 Gate", "image 42 3", "entry 0 Gate", "label NO-04-Gate",
                                                "entry 0 none", "label NO-04-Gate"}));
}

TEST_F(StoreUpdatesTest, UsersKeepOnlyHashesAndTheLastAdministrator) {
    store.LoadUsers();
    store.LoadPermissions();
    common::UserRow guard{0, 1, "guard", "watch"};
    ASSERT_TRUE(store.AddUser(guard));
    EXPECT_EQ(guard.ID, 2);  // the id the database gave it
    // AddUser replaces the clear text in the caller's row with the stored hash, so the same row
    // can be used for the check that follows.
    EXPECT_NE(guard.USER_PassWord, "watch");
    EXPECT_TRUE(store.VerifyUserPassword(guard, "watch"));
    EXPECT_EQ(Sql("SELECT substr(USER_PassWord, 1, 10) FROM USER_Infor WHERE ID = 2"), "$argon2id$\n");
    common::UserRow empty{0, 1, "nobody", ""};
    EXPECT_FALSE(store.AddUser(empty));
    EXPECT_EQ(store.Users().size(), 2u);

    // A change of a user's rights forgets the login the gate remembered, so
    // the next login of that user is checked slowly again.
    CLoginGate gate(clock);
    // The hook holds a reference to the local gate, so the store must not report a user change
    // after this test body ends. SetHooks has to be called again for the new hook to take effect.
    hooks.userChanged = [&gate](std::int32_t userId) { gate.Forget(userId); };
    store.SetHooks(hooks);
    // Reads the row anew each time, since the changes under test alter it. Verify must run before
    // IsRemembered, because a successful check is what makes the gate remember. It is repeated
    // before each change, as the previous one made the gate forget.
    auto remember = [&] {
        const common::UserRow held = store.Users()[1];
        return gate.Verify(held, "watch", [&] { return store.VerifyUserPassword(held, "watch"); }) &&
               gate.IsRemembered(held, "watch");
    };
    ASSERT_TRUE(remember());
    ASSERT_TRUE(store.AddPermission({2, 1}));
    EXPECT_FALSE(gate.IsRemembered(store.Users()[1], "watch")) << "a right added";
    ASSERT_TRUE(remember());
    ASSERT_TRUE(store.DeletePermission({2, 1}));
    EXPECT_FALSE(gate.IsRemembered(store.Users()[1], "watch")) << "a right taken";
    ASSERT_TRUE(remember());
    common::UserRow promoted = store.Users()[1];
    promoted.USER_Group = 0;
    ASSERT_TRUE(store.UpdateUser(promoted, CDataManager::PasswordField::Stored));
    EXPECT_FALSE(gate.IsRemembered(store.Users()[1], "watch")) << "its group changed";
    // Putting the user back is allowed because user 1 still has group 0. It also leaves that user
    // as the only administrator for the checks further down.
    promoted.USER_Group = 1;
    ASSERT_TRUE(store.UpdateUser(promoted, CDataManager::PasswordField::Stored));

    // Renaming while keeping the stored password; then a new password.
    guard.USER_UserName = "guard2";
    // With Stored this text is ignored and the old hash stays, so "watch" still fits after the
    // renaming.
    guard.USER_PassWord = "whatever the dialog showed";
    ASSERT_TRUE(store.UpdateUser(guard, CDataManager::PasswordField::Stored));
    EXPECT_TRUE(store.VerifyUserPassword(store.Users()[1], "watch"));
    guard.USER_PassWord = "new";
    ASSERT_TRUE(store.UpdateUser(guard, CDataManager::PasswordField::NewlyTyped));
    EXPECT_TRUE(store.VerifyUserPassword(store.Users()[1], "new"));
    // An empty password is refused for a change just as it is for a new user.
    guard.USER_PassWord = "";
    EXPECT_FALSE(store.UpdateUser(guard, CDataManager::PasswordField::NewlyTyped));

    // The only administrator can be neither demoted nor deleted.
    common::UserRow admin = store.Users()[0];
    admin.USER_Group = 1;
    EXPECT_FALSE(store.UpdateUser(admin, CDataManager::PasswordField::Stored));
    EXPECT_FALSE(store.DeleteUser(admin));
    EXPECT_EQ(Sql("SELECT USER_Group FROM USER_Infor WHERE ID = 1"), "0\n");

    // Deleting a user takes its rights along, in the database and in memory.
    ASSERT_TRUE(store.AddPermission({2, 1}));
    ASSERT_TRUE(store.AddPermission({2, 1}));
    ASSERT_TRUE(store.DeletePermission({2, 1}));  // both rows and both copies
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM USER_Permission"), "0\n");
    EXPECT_TRUE(store.Permissions().empty());
    ASSERT_TRUE(store.AddPermission({2, 1}));
    ASSERT_TRUE(store.DeleteUser(guard));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM USER_Permission"), "0\n");
    EXPECT_TRUE(store.Permissions().empty());
    EXPECT_EQ(store.Users().size(), 1u);
    // Neither clear password may appear in a log line. The search is for plain substrings, so a
    // log text that merely contains the word "new" would fail here too.
    for (const auto& line : logs) {
        EXPECT_EQ(line.find("watch"), std::string::npos) << line;
        EXPECT_EQ(line.find("new"), std::string::npos) << line;
    }
}

TEST_F(StoreUpdatesTest, EMapPlacementsChangeTheRowsOnlyWhenStored) {
    common::GroupRow group{0, "Lobby"};
    ASSERT_TRUE(store.AddGroup(group));
    common::CameraRow camera = Camera("10.0.0.5", 40000, 0, 0, group.ID);
    ASSERT_TRUE(store.AddCamera(camera));
    group.GroupEMapLevel = 5;
    group.GroupEMapX = 120;
    group.GroupEMapY = 80;
    ASSERT_TRUE(store.SetGroupEMapPosition(group));
    camera.CameraEMapLevel = -100;
    ASSERT_TRUE(store.SetCameraEMapPosition(camera));

    // What the canvas and the remote clients read equals a fresh load.
    const auto groups = store.Groups();
    const auto cameras = store.Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].CameraEMapLevel, -100);
    // Looks the group up by ID, as the database may hold other groups besides this one.
    const auto placed = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.ID == group.ID; });
    ASSERT_NE(placed, groups.end());
    EXPECT_EQ(std::tie(placed->GroupEMapLevel, placed->GroupEMapX, placed->GroupEMapY), std::make_tuple(5, 120, 80));
    store.LoadGroups();
    store.LoadCameras();
    EXPECT_EQ(store.Groups(), groups);
    EXPECT_EQ(store.Cameras(), cameras);

    // A refused write changes nothing and says so.
    BreakCamerasAndGroups();
    logs.clear();
    common::GroupRow away = group;
    // A level of -1 takes the group off its map. The write is refused, so memory must keep level 5
    // at 120, 80.
    away.GroupEMapLevel = away.GroupEMapX = away.GroupEMapY = -1;
    EXPECT_FALSE(store.SetGroupEMapPosition(away));
    common::CameraRow moved = camera;
    moved.CameraEMapLevel = 5;
    EXPECT_FALSE(store.SetCameraEMapPosition(moved));
    EXPECT_EQ(store.Groups(), groups);
    EXPECT_EQ(store.Cameras(), cameras);
    EXPECT_EQ(logs.size(), 2u);
}

TEST_F(StoreUpdatesTest, EMapsDeleteTheirSubtreeAndPicturesAndNeverMove) {
    store.LoadEMaps();
    std::filesystem::create_directories(dir.File("EMap"));
    store.SetEMapFolder(dir.File("EMap"));
    std::vector<common::EMapRow> added;
    // This local set hides the fixture's member. The store then has just the emapAdded hook, and
    // the other recorders no longer hear from it.
    StoreHooks hooks;
    hooks.emapAdded = [&](const common::EMapRow& map) { added.push_back(map); };
    store.SetHooks(hooks);
    // Site with Floor 1 (with Room) and Floor 2; Other stays.
    common::EMapRow site{0, 0, "Site", 1, 0, 0};
    ASSERT_TRUE(store.AddEMap(site));
    // AddEMap fills in the ID, so a parent has to be added before a child can be built with its
    // number: site before the floors, floor 1 before the room.
    common::EMapRow floor1{0, site.ID, "Floor 1", 2, 10, 10}, floor2{0, site.ID, "Floor 2", 2, 20, 20};
    ASSERT_TRUE(store.AddEMap(floor1));
    ASSERT_TRUE(store.AddEMap(floor2));
    common::EMapRow room{0, floor1.ID, "Room", 3, 5, 5}, other{0, 0, "Other", 1, 0, 0};
    ASSERT_TRUE(store.AddEMap(room));
    ASSERT_TRUE(store.AddEMap(other));
    EXPECT_EQ(added.size(), 5u);
    for (const auto& map : {site, floor1, floor2, room, other})
        servertest::WriteFile(store.EMapPicturePath(map.ID), "jpeg");
    std::filesystem::remove(store.EMapPicturePath(floor2.ID));  // a missing picture is no error

    // Changes parent and name together. The name is stored, but the parent stays floor 1, so an
    // update cannot move a map to another branch.
    common::EMapRow moved = room;
    moved.ParentID = other.ID;
    moved.EMapName = "Room A";
    ASSERT_TRUE(store.UpdateEMap(moved));
    EXPECT_EQ(Sql("SELECT ParentID, EMapName FROM VIEW_EMap WHERE EMapLevel = 3"),  // the room alone
              std::to_string(floor1.ID) + "|Room A\n");

    // The room lies two levels below the site, so this shows that the deletion goes beyond direct
    // children.
    ASSERT_TRUE(store.DeleteEMap(site.ID));
    EXPECT_EQ(Sql("SELECT EMapName FROM VIEW_EMap"), "Other\n");
    ASSERT_EQ(store.EMaps().size(), 1u);
    EXPECT_EQ(store.EMaps()[0].EMapName, "Other");
    for (const auto& map : {site, floor1, floor2, room})
        EXPECT_FALSE(std::filesystem::exists(store.EMapPicturePath(map.ID))) << map.EMapName;
    EXPECT_TRUE(std::filesystem::exists(store.EMapPicturePath(other.ID)));
}

TEST(StoreLabels, TreeLabelsAndScheduleTexts) {
    // Position and DVR channel are shown plus one with two digits: type 4, position 0, channel 2
    // gives NO-01-CH-03. Types 4 and 6 show the channel, while type 1 leaves it out even when it
    // is 5. A negative position gives NEW before the type is looked at, so type 9 has a label
    // there but an empty one at position 0.
    struct Label {
        std::int32_t type, position, dvrChannel;
        const char* label;
    } labels[] = {{4, 0, 2, "NO-01-CH-03-Gate"}, {0, -1, 0, "NEW-Gate"}, {7, 4, 0, "NO-05-Gate"},
                  {1, 9, 5, "NO-10-Gate"},      {6, 11, 0, "NO-12-CH-01-Gate"}, {0, 11, 0, "NO-12-Gate"},
                  {9, 0, 0, ""},                {8, 3, 1, ""},        {-3, 0, 0, ""},
                  {9, -1, 0, "NEW-Gate"}};
    for (const Label& l : labels) {
        CameraEntry e;
        e.type = l.type;
        e.position = l.position;
        e.dvrChannel = l.dvrChannel;
        e.name = "Gate";
        EXPECT_EQ(CDataManager::CameraEntryLabel(e), l.label);
    }

    using Hours = std::array<std::int32_t, 24>;
    // Hours 0 to 7 hold 1, hours 8 to 17 hold 2 and the rest stay 0. In the text each hour takes a
    // digit and a space, 48 characters for a day.
    Hours day{};
    for (int h = 0; h < 8; ++h) day[h] = 1;
    for (int h = 8; h < 18; ++h) day[h] = 2;
    EXPECT_EQ(ParseScheduleClock("1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 0 0 0 0 0 0 "), day);
    EXPECT_EQ(ParseScheduleClock(""), Hours{});
    // Eleven digits with ten spaces are 21 characters. A text this short is dropped whole instead
    // of filling the first eleven hours.
    EXPECT_EQ(ParseScheduleClock("4 3 2 1 1 1 1 1 1 1 1"), Hours{}) << "below 24 characters";
    Hours partial{};
    const std::string thirty = "4 3 2 1 9 x 1 1 1 1 1 1 1 1 3 ";  // 30 characters: hours 0-14
    ASSERT_EQ(thirty.size(), 30u);
    // The 9 and the x are no valid values and become 0 without shifting the hours after them.
    // Hours 15 to 23 are not in the text and stay 0.
    partial = {4, 3, 2, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 3};
    EXPECT_EQ(ParseScheduleClock(thirty), partial);
}

}  // namespace
