// Data store: loaders and lookups.

#include "common/PasswordProtector.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace server;
using servertest::TempDir;

namespace {

// Checks CDataManager against a real database file: a test writes rows with plain SQL, calls a
// loader, and compares the getters and lookups with what was written. Each fixture test starts
// from a newly created schema in its own directory, and the store works on the same connection,
// hasher, clock and protector as the test. After changing a table, a test calls the matching
// loader again before it asks the store; CameraExists is asked without a load. Two plain tests at
// the end need no database and cover the conversion of rows to entries and the parsing of
// addresses.
class DataStoreTest : public ::testing::Test {
protected:
    // The store is constructed before this runs, when db is not yet open and protector has no key.
    // Both are ready before a test body calls the first loader.
    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key")));
    }

    // The password is stored exactly as given, so the caller decides between cipher text and plain
    // text. Address, port 40000 and channel 0 are the same for every camera, which the
    // CameraExists test relies on.
    void AddCamera(const std::string& name, const std::string& mac, const std::string& password,
                   std::int64_t group = 1) {
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                               "CmdPort, CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               {group, std::int64_t{0}, std::int64_t{0}, std::string("10.0.0.5"),
                                std::int64_t{40000}, std::int64_t{8000}, mac, name, std::string("admin"), password,
                                std::int64_t{0}}));
    }

    // The row must exist already: an UPDATE that matches nothing still succeeds, and the limit
    // would silently stay unset.
    void SetMaxCount(const std::string& value) {
        ASSERT_TRUE(db.Execute("UPDATE VIEW_SysSet SET SYS_KeyValue = ? WHERE SYS_KeyWord = ?",
                               {value, std::string("MaxCameraCount")}));
    }

    // Order matters here: members are destroyed in reverse, so the store goes before what it was
    // built from, and the directory outlives the open database.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, &protector};
};

TEST_F(DataStoreTest, SystemValuesSetLimitsGridAndPathMinimum) {
    struct Case {
        const char* stored;  // nullptr: no MaxCameraCount row
        std::int32_t max, grid, minimumMB;
    };
    // The grid side is the whole part of the square root of the limit, and the minimum is 512 MB
    // per camera. For 40 that gives 6 and 40 * 512 = 20480. A stored 200 is capped at 144; 0 and a
    // missing row both give 100.
    const Case cases[] = {
        {"16", 16, 4, 8192},    {"200", 144, 12, 73728}, {"36", 36, 6, 18432},
        {"40", 40, 6, 20480},   {"0", 100, 10, 51200},   {nullptr, 100, 10, 51200},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so that no limit from the case before can pass for a
        // default.
        CDataManager fresh(db, clock, hasher, &protector);
        if (c.stored) {
            SetMaxCount(c.stored);
        } else {
            ASSERT_TRUE(db.Execute("DELETE FROM VIEW_SysSet WHERE SYS_KeyWord = ?", {std::string("MaxCameraCount")}));
        }
        fresh.LoadSystemValues();
        EXPECT_EQ(fresh.MaxCameraCount(), c.max) << (c.stored ? c.stored : "none");
        EXPECT_EQ(fresh.GridSide(), c.grid) << (c.stored ? c.stored : "none");
        EXPECT_EQ(fresh.Records().PathFreeSpaceMinimum(), c.minimumMB) << (c.stored ? c.stored : "none");
        if (!c.stored) {
            // SetMaxCount only updates, so the row has to be back before another case can use it.
            ASSERT_TRUE(db.Execute("INSERT INTO VIEW_SysSet (SYS_KeyWord, SYS_KeyValue) VALUES (?, ?)",
                                   {std::string("MaxCameraCount"), std::string("16")}));
        }
    }
    // An empty table keeps every default, the grid side included.
    ASSERT_TRUE(db.Execute("DELETE FROM VIEW_SysSet"));
    CDataManager fresh(db, clock, hasher, &protector);
    fresh.LoadSystemValues();
    EXPECT_EQ(fresh.MaxCameraCount(), 100);
    // The side is not derived from the limit here: 100 would give 10, as in the case where only
    // the MaxCameraCount row is missing.
    EXPECT_EQ(fresh.GridSide(), 4);
}

TEST_F(DataStoreTest, CamerasLoadWithFieldsCutAndPasswordsInTheClear) {
    // One character too many for the name, which keeps 49, and 25 for the password, which keeps
    // 19. The cut password is the start of the plain text, so the cut has to come after
    // decryption.
    AddCamera(std::string(50, 'n'), "00:0F:7C:01:02:03", protector.Protect("abcdefghijklmnopqrstuvwxy"));
    AddCamera("Old", "00:0F:7C:01:02:04", "plainpw");
    common::CPasswordProtector stranger;
    ASSERT_TRUE(stranger.LoadOrCreateKey(dir.File("other.key")));
    AddCamera("Foreign", "00:0F:7C:01:02:05", stranger.Protect("theirs"));
    store.LoadCameras();
    const auto cameras = store.Cameras();
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].CameraName, std::string(49, 'n'));
    EXPECT_EQ(cameras[0].CameraPassword, "abcdefghijklmnopqrs");
    EXPECT_EQ(cameras[0].CameraPort, 40000);
    EXPECT_EQ(cameras[0].CmdPort, 8000);
    EXPECT_EQ(cameras[1].CameraPassword, "plainpw");
    EXPECT_EQ(cameras[2].CameraPassword, "");  // not another key's cipher text
    // The argument is the row's database ID, not its position in the list.
    ASSERT_TRUE(store.FindCamera(cameras[1].ID));
    EXPECT_EQ(store.FindCamera(cameras[1].ID)->CameraName, "Old");
    EXPECT_FALSE(store.FindCamera(999));
}

// A database edited by hand can hold cipher texts cut short, down to the
// bare prefix: they read as no password, without touching the cipher.
TEST_F(DataStoreTest, CutCipherTextsReadAsNoPassword) {
    const std::string whole = protector.Protect("secret");
    const std::string prefix(common::CPasswordProtector::kTextPrefix);
    // Two characters for each byte of nonce and tag, with no message bytes after them: the
    // shortest text that has the length of a cipher text.
    const std::string shortest = prefix + std::string(2 * (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES), '0');
    // From the bare prefix through half a byte, one byte and one byte less than the shortest, to a
    // real cipher text that lost half a byte and then a whole one.
    for (const std::string& stored : {prefix, prefix + "0", prefix + "00", shortest.substr(0, shortest.size() - 2),
                                      whole.substr(0, whole.size() - 1), whole.substr(0, whole.size() - 2)}) {
        // Preset so that a failed call which cleared or partly filled the output would show.
        std::string plain = "untouched";
        EXPECT_FALSE(protector.Unprotect(stored, plain)) << stored;
        EXPECT_EQ(plain, "untouched") << stored;
    }
    std::string plain;
    EXPECT_FALSE(protector.Unprotect(shortest, plain));  // long enough to open, but no valid tag
    ASSERT_TRUE(protector.Unprotect(whole, plain));
    EXPECT_EQ(plain, "secret");

    // The camera itself must still load; only its password is dropped.
    AddCamera("Edited", "00:0F:7C:01:02:06", prefix);
    store.LoadCameras();
    ASSERT_EQ(store.Cameras().size(), 1u);
    EXPECT_EQ(store.Cameras()[0].CameraPassword, "");
}

TEST_F(DataStoreTest, LoadersReadTheirTablesAndEmptyOnFailure) {
    store.LoadCameraTypes();
    store.LoadGroups();
    store.LoadUsers();
    ASSERT_EQ(store.CameraTypes().size(), 8u);
    EXPECT_EQ(store.GetCameraTypeName(4), "4/8CH DVR");
    EXPECT_EQ(store.FindCameraTypeId("TI IPCAM"), 7);
    // Type names compare with case, and -1 stands for no match.
    EXPECT_EQ(store.FindCameraTypeId("ti ipcam"), -1);
    EXPECT_EQ(store.GetCameraTypeName(9), "");
    ASSERT_EQ(store.Groups().size(), 1u);
    EXPECT_EQ(store.Groups()[0], (common::GroupRow{1, "Added", -1, -1, -1}));

    const auto users = store.Users();
    ASSERT_EQ(users.size(), 1u);
    // The stored value of this user is a hash, while the legacy row below holds plain text. Both
    // kinds are accepted, and the comparison is exact down to case and a trailing space.
    EXPECT_TRUE(store.VerifyUserPassword(users[0], "pw"));
    EXPECT_FALSE(store.VerifyUserPassword(users[0], "PW"));
    EXPECT_TRUE(store.VerifyUserPassword(common::UserRow{2, 1, "legacy", "plain"}, "plain"));
    EXPECT_FALSE(store.VerifyUserPassword(common::UserRow{2, 1, "legacy", "plain"}, "plain "));

    ASSERT_TRUE(db.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (?, ?)",
                           {std::int64_t{1}, std::int64_t{1}}));
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                           {std::int64_t{0}, std::string("Site"), std::int64_t{1}, std::int64_t{5}, std::int64_t{6}}));
    store.LoadPermissions();
    store.LoadEMaps();
    EXPECT_EQ(store.Permissions(), (std::vector<common::PermissionRow>{{1, 1}}));
    EXPECT_EQ(store.EMaps(), (std::vector<common::EMapRow>{{1, 0, "Site", 1, 5, 6}}));

    // Without its table the query fails. The list has to become empty instead of keeping the
    // "Site" row loaded above.
    ASSERT_TRUE(db.Execute("DROP TABLE VIEW_EMap"));
    store.LoadEMaps();
    EXPECT_TRUE(store.EMaps().empty());
}

TEST_F(DataStoreTest, GroupLookups) {
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("NEW")}));
    store.LoadGroups();
    // "NEW" maps to -1 even though a row with that name was just loaded, and -1 maps back to "NEW"
    // without a row of that ID.
    EXPECT_EQ(store.FindGroupId("NEW"), -1);
    EXPECT_EQ(store.FindGroupId("Added"), 1);
    EXPECT_EQ(store.FindGroupId("added"), -1);
    EXPECT_EQ(store.GetGroupName(-1), "NEW");
    EXPECT_EQ(store.GetGroupName(1), "Added");
    EXPECT_EQ(store.GetGroupName(77), "");

    std::vector<int> told;
    store.SetNotice([&](int id, const std::string&) { told.push_back(id); });
    EXPECT_FALSE(store.IsGroupNameFree(common::GroupRow{0, "Added", -1, -1, -1}));
    EXPECT_TRUE(store.IsGroupNameFree(common::GroupRow{0, "Added'--", -1, -1, -1}));
    // Only the taken name gave a notice; the free one, quote and dashes included, gave none.
    EXPECT_EQ(told, std::vector<int>{290});
}

TEST_F(DataStoreTest, GroupForNewCameraNeedsAGroupAndRoom) {
    SetMaxCount("16");
    store.LoadSystemValues();
    // Fifteen cameras leave one place under the limit of 16, so the group is still offered.
    for (int i = 0; i < 15; ++i) AddCamera("c" + std::to_string(i), "00:00:00:00:00:" + std::to_string(10 + i), "");
    store.LoadGroups();
    store.LoadCameras();
    EXPECT_EQ(store.GetGroupForNewCamera(), 1);
    AddCamera("c15", "00:00:00:00:01:00", "");
    // Reloaded so that the store counts the sixteenth camera; the limit is then reached and the
    // answer turns to -1.
    store.LoadCameras();
    EXPECT_EQ(store.GetGroupForNewCamera(), -1);
    ASSERT_TRUE(db.Execute("DELETE FROM VIEW_Group"));
    // The cameras go too, so that the missing group is the only possible reason for the -1 below.
    ASSERT_TRUE(db.Execute("DELETE FROM VIEW_Camera"));
    store.LoadGroups();
    store.LoadCameras();
    EXPECT_EQ(store.GetGroupForNewCamera(), -1);
}

TEST_F(DataStoreTest, MacUniquenessIgnoresCase) {
    AddCamera("Gate", "00:0f:7c:01:02:03", "");
    store.LoadCameras();
    EXPECT_FALSE(store.IsCameraMacUnique("00:0F:7C:01:02:03"));
    EXPECT_TRUE(store.IsCameraMacUnique("00:0F:7C:01:02:04"));
    CameraEntry entry;
    entry.mac = "AA:BB:CC:DD:EE:FF";
    // Entries are a list apart from the loaded cameras, with their own uniqueness check.
    store.AddCameraEntry(entry);
    EXPECT_FALSE(store.IsEntryMacUnique("aa:bb:cc:dd:ee:ff"));
    EXPECT_TRUE(store.IsEntryMacUnique("aa:bb:cc:dd:ee:00"));
}

TEST_F(DataStoreTest, DatabaseLookupsTakeValuesAsValues) {
    AddCamera("Gate", "00:0F:7C:01:02:03", "");
    EXPECT_TRUE(store.CameraExists("10.0.0.5", 40000, 0));
    EXPECT_FALSE(store.CameraExists("10.0.0.5", 40000, 1));
    // Pasted into the SQL text, this address would make the condition true for the stored row.
    // Bound as a value, it is merely an address that no row has.
    EXPECT_FALSE(store.CameraExists("10.0.0.5' OR '1'='1", 40000, 0));
}

TEST(CameraEntries, RowToEntryAndDifferences) {
    common::CameraRow row;
    row.ID = 4;
    row.GroupID = 2;
    row.CameraPos = 1;
    row.CameraIP = "10.0.0.7";
    row.CameraPort = 80;
    row.CmdPort = 8000;
    row.CameraName = "Hall";
    row.CameraMac = "00:11:22:33:44:55";
    row.CameraUserName = "admin";
    row.CameraPassword = "secret";
    row.CameraType = 2;
    row.CameraFrameRate = 25;
    row.CameraDVRCH = 3;
    CameraEntry entry;
    // Both members are preset to show what the conversion does with them: dialogValue survives,
    // flag is reset to 0.
    entry.dialogValue = 7;
    entry.flag = 1;
    ASSERT_TRUE(CDataManager::CameraRowToEntry(row, entry));
    EXPECT_EQ(entry.password, "secret");
    EXPECT_EQ(entry.pendingPassword, "secret");
    EXPECT_EQ(entry.dvrChannel, 3);
    EXPECT_EQ(entry.mac, row.CameraMac);
    EXPECT_EQ(entry.dialogValue, 7);  // not the row's to set
    EXPECT_EQ(entry.flag, 0);

    CameraEntry other = entry;
    EXPECT_FALSE(CDataManager::CameraEntriesDiffer(entry, other));
    other.frameRate = 1;  // not among the compared members
    other.pendingPassword = "x";
    EXPECT_FALSE(CDataManager::CameraEntriesDiffer(entry, other));
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the list would not compile. The name differs from "Hall" in case only,
    // which already counts as a difference.
    for (auto change : {+[](CameraEntry& e) { e.group = 9; }, +[](CameraEntry& e) { e.name = "hall"; },
                        +[](CameraEntry& e) { e.user = "u"; }, +[](CameraEntry& e) { e.password = "p"; },
                        +[](CameraEntry& e) { e.address = "a"; }, +[](CameraEntry& e) { e.port = 81; },
                        +[](CameraEntry& e) { e.commandPort = 1; }, +[](CameraEntry& e) { e.type = 0; }}) {
        // Copied anew for each change, so that exactly one member differs.
        CameraEntry changed = entry;
        change(changed);
        EXPECT_TRUE(CDataManager::CameraEntriesDiffer(entry, changed));
    }
}

TEST(CameraHost, AddressFormsGiveTheHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"10.0.0.5", "10.0.0.5"},
        {"http://10.0.0.5/vdata.v", "10.0.0.5"},
        {"10.0.0.5:8080", "10.0.0.5"},
        {"http://cam.example.org:8080/", "cam.example.org"},
        {"cam.example.org/", "cam.example.org"},
        {"http://cam.example.org/live/", "cam.example.org"},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(GetCameraHost(address), host) << address;
}

}  // namespace
