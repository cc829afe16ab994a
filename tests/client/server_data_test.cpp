// The record-server client against the real remote-access server of the
// recording server (in this process, on loopback) and against a scripted
// peer that sends damaged replies.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client/ServerData.h"
#include "common/PasswordProtector.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "tests/server/AvFixture.h"
#include "tests/server/ServerTestSupport.h"

namespace {

using namespace server;
using client::ClientCameraRecord;
using client::CServerData;
using client::LoginContext;
using common::RecordFileEntry;
using servertest::TempDir;

// Stands in for the playback channel and keeps what the client passes to it in public fields for
// the tests to compare. The file list is handed out by reference, so the client clears and fills
// the very list the test looks at.
class FakePlayback : public client::IPlaybackChannel {
  public:
    void SetAccount(const std::string& u, const std::string& p) override { account = u + ":" + p; }
    void SetSource(const std::string& s) override { source = s; }
    std::vector<RecordFileEntry>& RecordFiles() override { return files; }
    void CtrlDevice(const std::string& c, const std::string& v) override { device.push_back(c + "," + v); }
    // The arguments are ignored. Empty text means that no answer has come yet: with answerAt = 3
    // the first two polls return nothing and the third returns the answer.
    std::string GetDeviceRecordTypeList(int, int, int) override {
        ++polls;
        return polls >= answerAt ? answer : std::string();
    }
    std::string account, source, answer;
    std::vector<std::string> device;
    std::vector<RecordFileEntry> files;
    int polls = 0;
    // Far above the 20 polls after which the client gives up, so a channel that is not told
    // otherwise stays silent.
    int answerAt = 1000;
};

class RealServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixed before any time is handled, so the results do not depend on the zone of the
        // machine running the tests.
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(
            CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "secret"));
        // The new database already holds one group, so this one gets ID 2. The cameras and the
        // permission row below rely on that number.
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Second")}));
        AddCamera(1, "00:11:22:33:44:55", "A", 0);
        AddCamera(2, "00:11:22:33:44:66", "B", 4);
        // The table holds the hash, while the client logs in with the plain "watch". The admin
        // account made with the database is user 1, so this user becomes ID 2; the value 1 in
        // USER_Group makes it a restricted one.
        ASSERT_TRUE(
            db.Execute("INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (?, ?, ?)",
                       {std::int64_t{1}, std::string("guard"), hasher.Hash("watch")}));
        ASSERT_TRUE(db.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (?, ?)",
                               {std::int64_t{2}, std::int64_t{2}}));
        // The maps get the IDs 1 and 2 in this order, and the server's pictures are named after
        // those IDs.
        for (const char* name : {"Site", "Floor"})
            ASSERT_TRUE(db.Execute(
                "INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                {std::int64_t{0}, std::string(name), std::int64_t{1}, std::int64_t{0}, std::int64_t{0}}));
        std::filesystem::create_directories(dir.File("EMap"));
        // The length is given because the text contains a zero byte: without it the string would
        // end after the first 6 of its 16 bytes. The zero also shows whether the transfer treats a
        // picture as text.
        servertest::WriteFile(dir.File("EMap/1.jpg"), std::string("\xFF\xD8site\0picture\xFF\xD9", 16));
        // Too large for a typical single socket read, so the client has to put the picture
        // together from several.
        servertest::WriteFile(dir.File("EMap/2.jpg"), std::string(300000, '\x5A'));
        // The rows above went straight into the database, so the store has to load them after the
        // inserts and before the server starts to answer.
        store.LoadGroups();
        store.LoadCameras();
        store.LoadUsers();
        store.LoadPermissions();
        store.LoadEMaps();
        // Gives the record index its times from the fixture's map instead of from the file, so
        // they are known exactly. It has to be set before RecordFile registers a file, and a path
        // that is not in the map counts as a failure.
        store.Records().SetFileTimesFunction([this](const std::string& path, CRecordIndex::FileTimes& times) {
            const auto found = fileTimes_.find(path);
            if (found == fileTimes_.end()) return false;
            times = found->second;
            return true;
        });
        recordFile_ = RecordFile("a.av", "00:11:22:33:44:55", 1700000000);

        RemoteAccessSettings settings;
        settings.dataFolder = dir.Path();
        access = std::make_unique<CRemoteAccess>(store, gate, settings, [](const std::string&) {});
        remote = std::make_unique<CRemoteServer>(*access, sessions);
        remote->SetBindAddress(htonl(INADDR_LOOPBACK));
        // Port 0 lets the system choose a free one, so test runs cannot collide. The real number
        // is known only after the start, which is why the login gets it afterwards.
        ASSERT_TRUE(remote->Start(0));
        login.commandPort = remote->Port();
    }
    // Runs even if SetUp ended early, so the server may not exist yet. The sessions are stopped
    // here, while the store and the access object they work on are still alive.
    void TearDown() override {
        if (remote) remote->Stop();
        sessions.StopAll();
    }
    // An assertion in this helper leaves only the helper, not SetUp. The DVR channel is fixed at
    // 3, and RecordFile uses the same number when it registers a file.
    void AddCamera(std::int64_t group, const std::string& mac, const std::string& name, std::int64_t kind) {
        ASSERT_TRUE(
            db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                       "CmdPort, CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {group, std::int64_t{0}, std::int64_t{3}, std::string("127.0.0.1"), std::int64_t{8080},
                        std::int64_t{80}, mac, name, std::string("admin"), std::string("campw"), kind}));
    }
    // Returns a value, so it has to use EXPECT: gtest's ASSERT macros work only in functions
    // returning void.
    std::string RecordFile(const std::string& name, const std::string& mac, std::uint32_t start) {
        servertest::AvFixture av(start);
        av.Config();
        av.Picture(true, 1);
        const std::string path = av.Write(dir, name);
        // Entered before the file is registered, because the index asks for the times by this
        // path. A start of 1700000000 gives an end of 1700000003, together with the true size on
        // disk.
        fileTimes_[path] = {start, start + 3, static_cast<std::int64_t>(std::filesystem::file_size(path))};
        EXPECT_TRUE(store.Records().InsertRecordInfo(3, mac, path, 0));  // the camera's DVR channel
        EXPECT_TRUE(store.Records().UpdateRecordInfo(path));
        return path;
    }
    // Permissions are applied last because they cut down the group and camera lists already
    // fetched; applied earlier, they would have nothing to filter. Each test sets the user and
    // password in the login first.
    void FetchAll(CServerData& data) {
        data.FetchGroups(login);
        data.FetchCameras(login);
        data.FetchPermissions(login);
        data.FetchEMaps(login);
        data.ApplyPermissions();
    }

    // From here on the order of declaration carries the lifetimes: the store refers to the
    // database, clock and hasher, the gate to the clock, the access object to the store and gate,
    // and the server to the access object and sessions. Each is destroyed before the things it
    // refers to.
    TempDir dir;
    TempDir clientDir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000100}};
    CDataManager store{db, clock, hasher, nullptr};
    CLoginGate gate{clock};
    // Held by pointer because it can be built only after the rows are loaded, at the end of SetUp.
    std::unique_ptr<CRemoteAccess> access;
    CRemoteSessionList sessions;
    std::unique_ptr<CRemoteServer> remote;
    std::map<std::string, CRecordIndex::FileTimes> fileTimes_;
    std::string recordFile_;
    LoginContext login;
};

TEST_F(RealServerTest, AdminSeesEverythingAndPicturesArriveWhole) {
    CServerData data(clientDir.Path());
    // Before a login the server answers nothing: empty lists, no message.
    data.FetchCameras(login);
    EXPECT_TRUE(data.cameraRows.empty());

    login.user = "admin";
    login.password = "secret";
    common::UserRow user;
    ASSERT_TRUE(data.Login(login, user));
    EXPECT_EQ(user.USER_UserName, "admin");
    // Level 0 is the unrestricted one, so both groups and both cameras remain after the
    // permissions are applied although this user has no permission rows.
    EXPECT_EQ(user.USER_Group, 0);
    FetchAll(data);
    EXPECT_EQ(data.groupRows.size(), 2u);
    ASSERT_EQ(data.cameraRows.size(), 2u);
    ASSERT_EQ(data.emapRows.size(), 2u);
    EXPECT_EQ(servertest::ReadFile(data.EMapPicturePath("127.0.0.1", 1)),
              servertest::ReadFile(dir.File("EMap/1.jpg")));
    EXPECT_EQ(servertest::ReadFile(data.EMapPicturePath("127.0.0.1", 2)),
              servertest::ReadFile(dir.File("EMap/2.jpg")));
    // A second comparison by an outside tool, which does not depend on the ReadFile helper used on
    // both sides above.
    const std::string cmp = "cmp " + data.EMapPicturePath("127.0.0.1", 2) + " " + dir.File("EMap/2.jpg");
    EXPECT_EQ(std::system(cmp.c_str()), 0);

    // The record list of camera A: the local server keeps the path.
    ClientCameraRecord record = data.CameraRowToRecord(data.cameraRows[0], login);
    EXPECT_EQ(record.name, "A");
    EXPECT_EQ(record.serverPort, login.commandPort);
    EXPECT_EQ(record.transferPort, login.transferPort);
    FakePlayback playback;
    // The search has to throw this entry away: with it still in the list the size below would be
    // 2.
    playback.files.push_back({"stale", 1, 2, 3});
    record.playbackChannel = &playback;
    data.SearchCameraRecords(record);
    ASSERT_EQ(playback.files.size(), 1u);
    EXPECT_EQ(playback.files[0].REC_FilePath, recordFile_);
    EXPECT_EQ(playback.files[0].REC_StartTime, 1700000000);
}

TEST_F(RealServerTest, RestrictedUserSeesOneGroupAndWrongPasswordFails) {
    CServerData data(clientDir.Path());
    common::UserRow user;
    login.user = "guard";
    login.password = "wrong";
    // One wrong password must not lock the account, since the same user logs in correctly right
    // after it.
    EXPECT_FALSE(data.Login(login, user));
    login.password = "watch";
    ASSERT_TRUE(data.Login(login, user));
    EXPECT_EQ(user.USER_Group, 1);
    FetchAll(data);
    // The user's only permission row names group 2, so the first group and its camera A are gone
    // after the filter.
    ASSERT_EQ(data.groupRows.size(), 1u);
    EXPECT_EQ(data.groupRows[0].GroupName, "Second");
    ASSERT_EQ(data.cameraRows.size(), 1u);
    EXPECT_EQ(data.cameraRows[0].CameraName, "B");
}

TEST(ServerDataRules, PermissionsTable) {
    CServerData data("/nonexistent");
    // Sets the lists afresh for each case, because ApplyPermissions removes rows in place. User 7
    // gets three groups and four cameras, one each for the groups 0 to 3.
    auto setUp = [&](int level, std::vector<common::PermissionRow> permissions) {
        data.loggedInUser.ID = 7;
        data.loggedInUser.USER_Group = level;
        data.groupRows = {{1, "one", -1, -1, -1}, {2, "two", -1, -1, -1}, {3, "three", -1, -1, -1}};
        data.cameraRows.assign(4, {});
        for (int i = 0; i < 4; ++i) data.cameraRows[i].GroupID = i;  // group 0 belongs to nobody
        data.permissionRows = std::move(permissions);
        data.ApplyPermissions();
    };
    // Level 0 skips the filter altogether, so even the camera of group 0, which has no group row,
    // stays.
    setUp(0, {});
    EXPECT_EQ(data.groupRows.size(), 3u);
    EXPECT_EQ(data.cameraRows.size(), 4u);
    // For any other user a missing permission means no access: no rows leave no groups and no
    // cameras.
    setUp(1, {});
    EXPECT_TRUE(data.groupRows.empty());
    EXPECT_TRUE(data.cameraRows.empty());
    // Each row is a user and a group. The row of user 8 does not count, so user 7 keeps the groups
    // 2 and 3. They stay in the order of the group list, not in that of the permission rows, which
    // name 3 first.
    setUp(1, {{7, 3}, {8, 1}, {7, 2}});
    ASSERT_EQ(data.groupRows.size(), 2u);
    EXPECT_EQ(data.groupRows[0].ID, 2);
    EXPECT_EQ(data.groupRows[1].ID, 3);
    ASSERT_EQ(data.cameraRows.size(), 2u);
    EXPECT_EQ(data.cameraRows[0].GroupID, 2);
}

TEST(ServerDataRules, PlaybackPaths) {
    struct {
        const char* server;
        int kind;
        const char* expected;
    } cases[] = {
        {"192.168.1.10", 0, "rmtp://192.168.1.10:10001/D:\\rec\\a.av"},
        {"192.168.1.10", 4, "rmtp://192.168.1.10:10001/D:\\rec\\a.av:3"},
        {"192.168.1.10", 6, "rmtp://192.168.1.10:10001/D:\\rec\\a.av:3"},
        {"127.0.0.1", 4, "D:\\rec\\a.av"},
        {"127.0.0.2", 0, "rmtp://127.0.0.2:10001/D:\\rec\\a.av"},
    };
    for (const auto& c : cases) {
        ClientCameraRecord record;
        record.serverAddress = c.server;
        record.serverPort = 10001;
        record.sourceKind = c.kind;
        record.dvrChannel = 3;
        EXPECT_EQ(CServerData::PlaybackPath(record, "D:\\rec\\a.av"), c.expected);
    }
    ClientCameraRecord record;
    record.serverAddress = "10.0.0.1";
    record.serverPort = 1;
    EXPECT_EQ(CServerData::PlaybackPath(record, std::string(400, 'p')).size(), 259u);
}

TEST(ServerDataRules, DeviceRecordList) {
    // The expected numbers are these dates read as UTC; in another zone each of them would be off
    // by the zone's offset.
    servertest::PinTimeZone("UTC0");
    // The list begins after the second bar, and entries are separated by semicolons with a comma
    // between start and end. With a single bar the text before it is the list. A date before 1970
    // or one that cannot be read becomes 0, and its entry is still kept.
    struct {
        const char* text;
        std::vector<client::DeviceRecordEntry> entries;
    } cases[] = {
        {"x|y|2024-01-02 03:04:05,2024-01-02 03:05:05;2024-01-03 00:00:00,2024-01-03 00:00:10;",
         {{0, 1704164645, 1704164705}, {0, 1704240000, 1704240010}}},
        {"2024-01-02 03:04:05,2024-01-02 03:05:05|tail",
         {{0, 1704164645, 1704164705}}},  // one bar: from the start
        {"a|b|1899-12-31 00:00:00,garbage", {{0, 0, 0}}},
        {"a|b|", {{0, 0, 0}}},  // the added ";" ends one empty entry
    };
    for (const auto& c : cases) {
        // Starts with an old entry to show that parsing replaces the list and does not add to it.
        std::vector<client::DeviceRecordEntry> entries{{9, 9, 9}};
        EXPECT_TRUE(client::ParseDeviceRecordList(c.text, entries));
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

TEST(ServerDataRules, DeviceListPollsAndKindTable) {
    CServerData data("/nonexistent");
    int pauses = 0;
    // Replaces the real wait, so the polling runs without delay while the length and the number of
    // the waits are still checked.
    data.pause = [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 200);
        ++pauses;
    };
    ClientCameraRecord record;
    record.sourceKind = 2;
    record.address = "10.1.1.1";
    record.cameraPort = 80;
    record.user = "u";
    record.password = "p";
    FakePlayback playback;
    record.playbackChannel = &playback;
    playback.answerAt = 3;
    playback.answer = "h|v|2024-01-02 03:04:05,2024-01-02 03:05:05;2024-01-03 00:00:00,2024-01-03 00:00:10;";
    data.SearchCameraRecords(record);
    EXPECT_EQ(playback.source, "10.1.1.1:80");
    EXPECT_EQ(playback.account, "u:p");
    // The device is asked for its list once, however many polls it takes until the answer comes.
    EXPECT_EQ(playback.device, std::vector<std::string>{"13,0"});
    EXPECT_EQ(playback.polls, 3);
    ASSERT_EQ(playback.files.size(), 2u);
    // The text names January 2 first and January 3 second, so the list is filled from the back of
    // the answer.
    EXPECT_GT(playback.files[0].REC_StartTime, playback.files[1].REC_StartTime) << "last entry first";

    FakePlayback silent;
    record.playbackChannel = &silent;
    // The hook keeps counting over the whole test, so the pauses of the first search have to be
    // cleared.
    pauses = 0;
    data.SearchCameraRecords(record);
    // The search gives up after 20 polls with a 200 ms pause for each, about 4 s in real use, and
    // leaves the list empty.
    EXPECT_EQ(silent.polls, 20);
    EXPECT_EQ(pauses, 20);
    EXPECT_TRUE(silent.files.empty());

    // Kind 5 with the server flag: nothing at all; kinds 4/6 without it keep
    // the list for the channel to fill.
    FakePlayback untouched;
    untouched.files.push_back({"keep", 1, 2, 3});
    record.playbackChannel = &untouched;
    record.sourceKind = 5;
    record.recordSearchOnServer = 1;
    data.SearchCameraRecords(record);
    EXPECT_EQ(untouched.files.size(), 1u);
    // An empty source shows that the channel was not even set up, which the unchanged list alone
    // would not prove.
    EXPECT_TRUE(untouched.source.empty());
    record.sourceKind = 6;
    record.recordSearchOnServer = 0;
    data.SearchCameraRecords(record);
    EXPECT_EQ(untouched.files.size(), 1u);
    // Here the channel is given its source as usual; only the clearing and filling of the list is
    // left out.
    EXPECT_EQ(untouched.source, "10.1.1.1:80");
}

// A peer that answers every request on one connection with scripted bytes
// (by command), then closes, and records what it got.
class ScriptedServer {
  public:
    // The thread is started in the body, not in the initialiser list, because it uses the mutex
    // and maps declared after it, which exist only by then. Port 0 again lets the system choose.
    ScriptedServer() : listener_(platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 8)) {
        worker_ = std::thread([this] {
            for (;;) {
                platform::Socket peer = listener_.Accept();
                // Accept gives an invalid socket once the destructor has aborted the listener, and
                // this is the way the thread ends.
                if (!peer.Valid()) return;
                // A login, then one more request on the same connection.
                for (;;) {
                    std::uint8_t request[8];
                    // A request begins with 8 bytes, the command first. If the client closes or
                    // sends nothing for 5 s, the connection is dropped and the next one is
                    // accepted.
                    if (peer.ReceiveExact(request, 8, platform::Milliseconds(5000)) != platform::IoStatus::Ok)
                        break;
                    // A login carries a row of 108 bytes after its head. It has to be taken off
                    // the stream, or its first bytes would be read as the next request.
                    if (request[0] == 32) {
                        std::uint8_t row[108];
                        peer.ReceiveExact(row, sizeof row, platform::Milliseconds(5000));
                    }
                    std::string reply;
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(request[0]);
                        // Copied under the lock and sent outside it, so a test can set the next
                        // reply while this one goes out. A command without a script gives an empty
                        // reply.
                        reply = replies_[request[0]];
                    }
                    peer.SendAll(reply);
                    // Keeps the connection open without sending anything more, until the client
                    // closes it or 20 s pass. Closing at once would show the client an end of
                    // stream instead of silence.
                    if (silent_.count(request[0])) peer.WaitReadable(platform::Milliseconds(20000));
                    // After a login the connection stays open for the request that follows. After
                    // any other command it is closed, which is how a reply shorter than promised
                    // is seen to end.
                    if (request[0] != 32) break;
                }
            }
        });
    }
    ~ScriptedServer() {
        // The abort has to come first, because it wakes the thread from Accept; joining before it
        // would wait forever.
        listener_.Abort();
        worker_.join();
    }
    void Reply(int command, std::string bytes) {
        std::lock_guard lock(mutex_);
        replies_[command] = std::move(bytes);
    }
    void Silent(int command) { silent_.insert(command); }
    int Port() const { return listener_.LocalPort(); }

  private:
    platform::Socket listener_;
    std::thread worker_;
    std::mutex mutex_;
    std::map<int, std::string> replies_;
    std::set<int> silent_;
    std::vector<int> requests_;
};

// Uses the project's own encoder, so the scripted replies have the same byte order as real ones.
std::string Int32(std::int32_t v) {
    const auto bytes = common::EncodeInt32(v);
    return std::string(bytes.begin(), bytes.end());
}
template <typename Row>
std::string RowBytes(const Row& row) {
    const auto bytes = row.Encode();
    return std::string(bytes.begin(), bytes.end());
}

TEST(ServerDataFaults, DamagedRepliesKeepWholeRowsOnly) {
    TempDir folder;
    ScriptedServer peer;
    LoginContext login;
    login.commandPort = peer.Port();
    CServerData data(folder.Path());
    // The last case waits for an answer that does not come, and this keeps the wait at about a
    // second.
    data.timeoutSeconds = 1;

    // Status 0: refused.
    peer.Reply(32, Int32(0));
    common::UserRow user;
    EXPECT_FALSE(data.Login(login, user));
    // A refused login leaves every fetch empty: each connection logs in first.
    peer.Reply(33, Int32(1) + RowBytes(common::GroupRow{5, "G", -1, -1, -1}));
    data.FetchGroups(login);
    EXPECT_TRUE(data.groupRows.empty());
    // A reply with its default values is one that accepts the login.
    const auto accepted = common::LoginReply{}.Encode();
    peer.Reply(32, std::string(accepted.begin(), accepted.end()));
    ASSERT_TRUE(data.Login(login, user));

    // Two groups promised, one and a half sent.
    const std::string group = RowBytes(common::GroupRow{5, "G", -1, -1, -1});
    // The count says 2, but the second row stops after 40 bytes and the connection closes. The
    // whole row is kept and the cut one dropped, so the list holds one group.
    peer.Reply(33, Int32(2) + group + group.substr(0, 40));
    data.FetchGroups(login);
    ASSERT_EQ(data.groupRows.size(), 1u);
    EXPECT_EQ(data.groupRows[0].ID, 5);

    // Negative and huge counts end the list before anything is allocated.
    for (std::int32_t count : {-1, CServerData::kMaxRows + 1, INT32_MAX}) {
        peer.Reply(34, Int32(count) + RowBytes(common::CameraRow{}));
        data.FetchCameras(login);
        EXPECT_TRUE(data.cameraRows.empty()) << count;
    }

    // E-maps: an empty picture still makes its file and the next map follows;
    // a negative length ends the list.
    common::EMapRow first{1, 0, "one", 1, 0, 0}, second{2, 0, "two", 1, 0, 0}, third{3, 0, "three", 1, 0, 0};
    // Each map is its row, the length of its picture and the picture itself. The third row arrives
    // whole, but its length of -5 drops it too, so two maps remain.
    peer.Reply(36, Int32(3) + RowBytes(first) + Int32(0) + RowBytes(second) + Int32(4) + "JPEG" +
                       RowBytes(third) + Int32(-5));
    // The address becomes part of the picture's file name, so it has to be set before the fetch
    // for the paths checked below to match.
    login.serverAddress = "127.0.0.1";
    data.FetchEMaps(login);
    ASSERT_EQ(data.emapRows.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(data.EMapPicturePath("127.0.0.1", 1)));
    EXPECT_EQ(std::filesystem::file_size(data.EMapPicturePath("127.0.0.1", 1)), 0u);
    EXPECT_EQ(servertest::ReadFile(data.EMapPicturePath("127.0.0.1", 2)), "JPEG");
    // A picture cut short by the server leaves no file, nor its part.
    const common::EMapRow cut{4, 0, "four", 1, 0, 0};
    // The length promises 100 bytes and 10 arrive before the connection closes. The map's row was
    // complete, yet the map is left out of the list together with its picture.
    peer.Reply(36, Int32(1) + RowBytes(cut) + Int32(100) + "ten bytes.");
    data.FetchEMaps(login);
    EXPECT_TRUE(data.emapRows.empty());
    EXPECT_FALSE(std::filesystem::exists(data.EMapPicturePath("127.0.0.1", 4)));
    EXPECT_FALSE(std::filesystem::exists(data.EMapPicturePath("127.0.0.1", 4) + ".part"));

    // The unknown camera gets silence: the list stays empty after the time-out.
    peer.Silent(5);
    FakePlayback playback;
    ClientCameraRecord record;
    record.serverAddress = "127.0.0.1";
    record.serverPort = peer.Port();
    record.playbackChannel = &playback;
    data.SearchCameraRecords(record);
    EXPECT_TRUE(playback.files.empty());
}

TEST(ServerDataFaults, EMapNamesStayInTheirFolder) {
    CServerData data("/data");
    EXPECT_EQ(data.EMapPicturePath("../../etc/x", 3), "/data/EMap-Client/______etc_x-3.jpg");
    EXPECT_EQ(data.EMapPicturePath("host\\..\\a", 1), "/data/EMap-Client/host____a-1.jpg");
    EXPECT_EQ(data.EMapPicturePath("127.0.0.2", 12), "/data/EMap-Client/127.0.0.2-12.jpg");
}

}  // namespace
