// The record-server client against the simulated record server: the login,
// the four tables and record lists from a table on 127.0.0.2, the faults it
// can put into an answer, and the sim_record_server program.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "client/ServerData.h"
#include "platform/Socket.h"
#include "sim/SimRecordServer.h"
#include "sim/SimRecordTables.h"
#include "tests/server/ServerTestSupport.h"

// These tests run the client's CServerData over real sockets against a CSimRecordServer. The
// fixture starts the server and puts its address and port into a LoginContext. A test logs in with
// that context, which also receives the transfer ports, and then fetches, and the checks look at
// the rows left in the CServerData. ScriptList spoils a chosen answer to show what the client
// keeps of it. The last test does the same against the server as a separate process, which is
// given this environment.
extern char** environ;

namespace {

using client::ClientCameraRecord;
using client::CServerData;
using client::LoginContext;
using common::RemoteCommand;
using servertest::TempDir;
using sim::CSimRecordServer;
using ListFault = sim::CSimRecordServer::ListFault;

// Two groups, two cameras, an administrator, a guard allowed group 2, two
// e-maps with pictures, and record files of camera 1.
const char* const kTables =
    "# test site\n"
    "login|32|12002|12003\n"
    "user|1|0|admin|secret\n"
    "user|2|1|guard|watch word\n"
    "group|1|Hall\n"
    "group|2|Yard\n"
    "camera|1|1|0|127.0.0.1|8080|80|Door|cam|campw\n"
    "camera|2|2|4|127.0.0.1|8000|80|Gate|cam|campw|3\n"
    "permission|2|2\n"
    "emap|1|0|Site|1|0|0|site.jpg\n"
    "emap|2|1|Floor|2|10|20|floor.jpg\n"
    "record|1|D:\\rec\\a.av|1700000000|1700000060|4096\n"
    "record|2|D:\\rec\\b.av|1700000100|1700000160|8192\n";

class SimRecordServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The length is given because the bytes hold a zero in the middle, where a plain C string
        // would end. The 13 are the twelve bytes written out and the literal's closing zero.
        servertest::WriteFile(site.File("site.jpg"), std::string("\xFF\xD8site\0pic\xFF\xD9", 13));
        // More than a single IP packet of 64 KB can carry, so the picture must be put together
        // from several.
        servertest::WriteFile(site.File("floor.jpg"), std::string(200000, '\x3C'));
        std::string error;
        ASSERT_TRUE(sim::ParseSimRecordTables(kTables, tables, error)) << error;
        ASSERT_TRUE(sim::LoadPictures(tables, site.Path(), error)) << error;
        ASSERT_TRUE(server.SetAddress("127.0.0.2"));
        server.SetTables(tables);
        ASSERT_TRUE(server.Start());
        login.serverAddress = "127.0.0.2";
        login.commandPort = server.Port();
        data.timeoutSeconds = 2;
    }
    // ApplyPermissions comes last because it narrows the groups and cameras that the calls before
    // it have loaded, using the permissions and the user logged in.
    void FetchAll() {
        data.FetchGroups(login);
        data.FetchCameras(login);
        data.FetchPermissions(login);
        data.FetchEMaps(login);
        data.ApplyPermissions();
    }
    // The account stays in login for the fetches that follow, also after a refusal. The user row
    // is dropped here, as the tests read data.loggedInUser.
    bool LogIn(const std::string& user, const std::string& password) {
        login.user = user;
        login.password = password;
        common::UserRow row;
        return data.Login(login, row);
    }

    // Members are built in the order they are declared, so clientDir must stay above data, whose
    // constructor takes its path. The folders are also removed last, after the server and the
    // client are gone.
    TempDir site, clientDir;
    sim::SimRecordTables tables;
    CSimRecordServer server{"/nonexistent"};
    LoginContext login;
    CServerData data{clientDir.Path()};
};

TEST_F(SimRecordServerTest, LoginFetchesRightsAndPictures) {
    // Nothing before a login: the connection ends unanswered.
    FetchAll();
    EXPECT_TRUE(data.groupRows.empty());
    EXPECT_TRUE(data.cameraRows.empty());
    EXPECT_FALSE(LogIn("admin", "wrong"));
    // A refused login is not counted.
    EXPECT_EQ(server.Logins(), 0);

    ASSERT_TRUE(LogIn("admin", "secret"));
    // A login belongs to its connection: another connection that asks
    // without logging in gets nothing, every request alike.
    for (const auto command : {RemoteCommand::GetGroups, RemoteCommand::OpenRecordFile, RemoteCommand::NextFrame}) {
        platform::Socket bare = platform::Socket::Tcp();
        ASSERT_TRUE(bare.Connect(htonl(0x7F000002), server.Port(), platform::Milliseconds(5000)));
        const auto request = common::RemoteRequest::Make(command, 4).Encode();
        ASSERT_EQ(bare.SendAll(request.data(), request.size(), platform::Milliseconds(5000)), platform::IoStatus::Ok);
        std::uint8_t byte = 0;
        // One byte is enough to tell: if the server sent anything at all, this would be Ok.
        EXPECT_NE(bare.ReceiveExact(&byte, 1, platform::Milliseconds(5000)), platform::IoStatus::Ok)
            << int(command);
    }
    EXPECT_EQ(data.loggedInUser.USER_UserName, "admin");
    EXPECT_TRUE(data.loggedInUser.USER_PassWord.empty()) << "the password never comes back";
    // The 32 and the two ports below come from the login row of kTables; Login stores the ports in
    // the context it was given.
    EXPECT_EQ(data.maxCameraCount, 32);
    EXPECT_EQ(login.transferPort, 12002);
    EXPECT_EQ(login.dvrTransferPort, 12003);
    FetchAll();
    EXPECT_EQ(data.groupRows.size(), 2u);
    ASSERT_EQ(data.cameraRows.size(), 2u);
    // The last field of the Gate row, which the Door row does not have.
    EXPECT_EQ(data.cameraRows[1].CameraDVRCH, 3);
    EXPECT_EQ(data.permissionRows.size(), 1u);
    ASSERT_EQ(data.emapRows.size(), 2u);
    EXPECT_EQ(data.emapRows[1].EMapName, "Floor");
    for (int id : {1, 2}) {
        // Compares the stored picture with its source byte for byte; cmp exits with 0 when they
        // are equal.
        const std::string cmp = "cmp " + data.EMapPicturePath("127.0.0.2", id) + " " +
                                site.File(id == 1 ? "site.jpg" : "floor.jpg");
        EXPECT_EQ(std::system(cmp.c_str()), 0) << cmp;
    }

    // The login request carried the typed account in a 108-byte row.
    const auto requests = server.Requests();
    const auto loginRequest = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        // Eight bytes come before the 108-byte row, 116 together, so a request without a full row
        // is not taken for a login.
        return r.request.command == static_cast<std::uint8_t>(RemoteCommand::Login) && r.bytes.size() == 116;
    });
    ASSERT_NE(loginRequest, requests.end());
    // The user name starts 16 bytes in, that is 8 bytes into the row, and is read up to its zero
    // byte. The first login sent was the one with the wrong password, for the same user.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loginRequest->bytes.data()) + 16), "admin");

    // Record lists: a server elsewhere than 127.0.0.1 gives rmtp paths, kind 4
    // with its DVR channel.
    struct FakePlayback : client::IPlaybackChannel {
        void SetAccount(const std::string&, const std::string&) override {}
        void SetSource(const std::string&) override {}
        // The search fills the list through this reference, so the test can read the result from
        // files.
        std::vector<common::RecordFileEntry>& RecordFiles() override { return files; }
        void CtrlDevice(const std::string&, const std::string&) override {}
        // Gives no records, so entries that appear in files came from the record server.
        std::string GetDeviceRecordTypeList(int, int, int) override { return {}; }
        std::vector<common::RecordFileEntry> files;
    } playback;
    const std::string prefix = "rmtp://127.0.0.2:" + std::to_string(server.Port()) + "/";
    ClientCameraRecord door = data.CameraRowToRecord(data.cameraRows[0], login);
    door.playbackChannel = &playback;
    data.SearchCameraRecords(door);
    ASSERT_EQ(playback.files.size(), 1u);
    EXPECT_EQ(playback.files[0].REC_FilePath, prefix + "D:\\rec\\a.av");
    EXPECT_EQ(playback.files[0].REC_EndTime, 1700000060);
    ClientCameraRecord gate = data.CameraRowToRecord(data.cameraRows[1], login);
    gate.recordSearchOnServer = 1;
    gate.playbackChannel = &playback;
    // Emptied so that the count below speaks for the second search alone.
    playback.files.clear();
    data.SearchCameraRecords(gate);
    ASSERT_EQ(playback.files.size(), 1u);
    // For channel 3 the path ends in b.av:3, while the kind 0 camera above got its path without a
    // suffix.
    EXPECT_EQ(playback.files[0].REC_FilePath, prefix + "D:\\rec\\b.av:3");

    // The guard sees the one group he may see, and its camera.
    ASSERT_TRUE(LogIn("guard", "watch word"));
    FetchAll();
    // The permission row joins user 2 with group 2, which leaves Yard and its camera Gate. One
    // row, not three, also shows that a new fetch replaces the rows of the last login.
    ASSERT_EQ(data.groupRows.size(), 1u);
    EXPECT_EQ(data.groupRows[0].GroupName, "Yard");
    ASSERT_EQ(data.cameraRows.size(), 1u);
    EXPECT_EQ(data.cameraRows[0].CameraName, "Gate");
}

TEST_F(SimRecordServerTest, LocalServerKeepsRecordPaths) {
    CSimRecordServer local("/nonexistent");
    local.SetTables(tables);
    ASSERT_TRUE(local.Start());
    login.serverAddress = "127.0.0.1";
    login.commandPort = local.Port();
    ASSERT_TRUE(LogIn("admin", "secret"));
    data.FetchCameras(login);
    ASSERT_EQ(data.cameraRows.size(), 2u);
    struct FakePlayback : client::IPlaybackChannel {
        void SetAccount(const std::string&, const std::string&) override {}
        void SetSource(const std::string&) override {}
        std::vector<common::RecordFileEntry>& RecordFiles() override { return files; }
        void CtrlDevice(const std::string&, const std::string&) override {}
        std::string GetDeviceRecordTypeList(int, int, int) override { return {}; }
        std::vector<common::RecordFileEntry> files;
    } playback;
    ClientCameraRecord gate = data.CameraRowToRecord(data.cameraRows[1], login);
    gate.recordSearchOnServer = 1;
    gate.playbackChannel = &playback;
    data.SearchCameraRecords(gate);
    ASSERT_EQ(playback.files.size(), 1u);
    // The same camera as in the test above, but from a local server: neither the rmtp prefix nor
    // the channel is added.
    EXPECT_EQ(playback.files[0].REC_FilePath, "D:\\rec\\b.av");

    // A camera without a list gets silence: the client gives up at its
    // time-out with an empty list.
    data.timeoutSeconds = 1;
    gate.id = 99;
    // An old entry must go even when no answer comes, or the last camera's records would be shown
    // for this one.
    playback.files.push_back({"stale", 1, 2, 3});
    data.SearchCameraRecords(gate);
    EXPECT_TRUE(playback.files.empty());
}

TEST_F(SimRecordServerTest, FaultsKeepWholeRowsAndLoseNothingAfter) {
    ASSERT_TRUE(LogIn("admin", "secret"));
    data.timeoutSeconds = 1;  // a count above the rows waits it out
    struct Case {
        const char* what;
        RemoteCommand command;
        // After the fault come the row it strikes, counted from zero, then the value to send, and
        // last the delay used by the slow reply.
        CSimRecordServer::ListScript script;
        // Rows that arrived whole before the fault are kept: a cut in row 1 leaves one, a cut in
        // row 0 none. A count below zero or above kMaxRows is refused outright, but a count of 3
        // with two rows keeps both once the time-out has passed. A picture of length 0 is valid,
        // whereas length -5 at row 1 ends the list after the first map.
        size_t rows;  // what the client keeps
    } cases[] = {
        {"cut second row", RemoteCommand::GetGroups, {ListFault::TruncatedRow, 1, 0, 0}, 1},
        {"cut first row", RemoteCommand::GetCameras, {ListFault::TruncatedRow, 0, 0, 0}, 0},
        {"drop after one row", RemoteCommand::GetCameras, {ListFault::DropAtRow, 1, 0, 0}, 1},
        {"count -1", RemoteCommand::GetGroups, {ListFault::Count, 0, -1, 0}, 0},
        {"count above the cap",
         RemoteCommand::GetCameras,
         {ListFault::Count, 0, CServerData::kMaxRows + 1, 0},
         0},
        {"count INT32_MAX", RemoteCommand::GetPermissions, {ListFault::Count, 0, INT32_MAX, 0}, 0},
        {"count above the rows", RemoteCommand::GetGroups, {ListFault::Count, 0, 3, 0}, 2},
        {"picture length 0", RemoteCommand::GetEMaps, {ListFault::PictureLength, 0, 0, 0}, 2},
        {"picture length -5", RemoteCommand::GetEMaps, {ListFault::PictureLength, 1, -5, 0}, 1},
        {"picture length above the cap",
         RemoteCommand::GetEMaps,
         {ListFault::PictureLength, 0, CServerData::kMaxPicture + 1, 0},
         0},
        {"cut e-map row", RemoteCommand::GetEMaps, {ListFault::TruncatedRow, 1, 0, 0}, 1},
        {"slow reply", RemoteCommand::GetGroups, {ListFault::Slow, 0, 0, 300}, 2},
    };
    // Runs the fetch that belongs to the command and returns how many rows it left. GetEMaps, the
    // one other command in the table, falls to the default.
    auto fetch = [&](RemoteCommand command) -> size_t {
        switch (command) {
            case RemoteCommand::GetGroups:
                data.FetchGroups(login);
                return data.groupRows.size();
            case RemoteCommand::GetCameras:
                data.FetchCameras(login);
                return data.cameraRows.size();
            case RemoteCommand::GetPermissions:
                data.FetchPermissions(login);
                return data.permissionRows.size();
            default:
                data.FetchEMaps(login);
                return data.emapRows.size();
        }
    };
    for (const auto& c : cases) {
        // A script spoils one answer and is then used up, which the second fetch of each round
        // relies on.
        server.ScriptList(c.command, c.script);
        EXPECT_EQ(fetch(c.command), c.rows) << c.what;
        if (c.command == RemoteCommand::GetEMaps && c.script.fault == ListFault::PictureLength &&
            c.script.value == 0) {
            // The empty picture still gets its file, and the next one arrives intact, so the
            // reader has not lost its place in the stream.
            EXPECT_EQ(std::filesystem::file_size(data.EMapPicturePath("127.0.0.2", 1)), 0u);
            EXPECT_EQ(servertest::ReadFile(data.EMapPicturePath("127.0.0.2", 2)),
                      std::string(200000, '\x3C'));
        }
        // The next fetch is whole again.
        const size_t whole = c.command == RemoteCommand::GetPermissions ? 1u : 2u;
        EXPECT_EQ(fetch(c.command), whole) << "after " << c.what;
    }
    // A login answered with status 0, with status 1 alone, or cut is
    // refused; the next one goes through.
    server.ScriptList(RemoteCommand::Login, {ListFault::Count, 0, 0, 0});
    EXPECT_FALSE(LogIn("admin", "secret"));
    server.ScriptList(RemoteCommand::Login, {ListFault::Count, 0, 1, 0});
    EXPECT_FALSE(LogIn("admin", "secret"));
    server.ScriptList(RemoteCommand::Login, {ListFault::TruncatedRow, 0, 0, 0});
    EXPECT_FALSE(LogIn("admin", "secret"));
    EXPECT_TRUE(LogIn("admin", "secret"));
    // The e-map faults above broke off pictures; no half-written file may remain under the
    // temporary name.
    EXPECT_FALSE(std::filesystem::exists(data.EMapPicturePath("127.0.0.2", 1) + ".part"));
}

TEST(SimRecordTablesText, RefusesBadRows) {
    // The rows have a field too few or too many, a letter for a number, an empty picture name or
    // an unknown kind. The last text starts with a good row, so a fault on a later line must be
    // found too.
    const char* bad[] = {"user|1|0|admin",       "group|x|Hall",   "camera|1|1|0|h|80|80",
                         "emap|1|0|Site|1|0|0|", "record|1|p|1|2", "login|1|2",
                         "permission|1|2|3",     "box|1",          "group|1|A\nuser|1|0|a"};
    for (const char* text : bad) {
        sim::SimRecordTables tables;
        std::string error;
        EXPECT_FALSE(sim::ParseSimRecordTables(text, tables, error)) << text;
        // The message must say on which line the parser stopped.
        EXPECT_NE(error.find("line "), std::string::npos);
    }
    sim::SimRecordTables tables;
    std::string error;
    // Put in by hand, past the parser, so that the missing picture is what makes LoadPictures
    // fail.
    tables.emaps.push_back({{}, "missing.jpg", {}});
    EXPECT_FALSE(sim::LoadPictures(tables, "/nonexistent", error));
}

// The program: started on 127.0.0.2 with the table file, it prints its
// address and port, and a client logs in and fetches from it.
TEST(SimRecordServerProgram, ServesItsTableFile) {
    TempDir site, clientDir;
    servertest::WriteFile(site.File("site.jpg"), "JPEGSITE");
    servertest::WriteFile(site.File("floor.jpg"), "JPEGFLOOR");
    // The program is told the path of this table file and no other folder; the pictures lie beside
    // it.
    servertest::WriteFile(site.File("site.tables"), kTables);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the read end is closed on
    // its side.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string tablesPath = site.File("site.tables");
    // The list must end with a null pointer, and tablesPath must outlive the call because its
    // characters are not copied here.
    const char* argv[] = {SIM_RECORD_SERVER, "--address",        "127.0.0.2",
                          "--tables",        tablesPath.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SIM_RECORD_SERVER, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, the read below ends instead of waiting forever if the
    // program stops without printing.
    FILE* lines = ::fdopen(out[0], "r");
    char line[128] = {};
    // This also serves as the wait for the server: fgets blocks until the line with the port is
    // there, and the client connects after that.
    const bool printed = std::fgets(line, sizeof line, lines) != nullptr;
    unsigned port = 0;
    const bool parsed = printed && std::sscanf(line, "record 127.0.0.2:%u", &port) == 1;

    CServerData data(clientDir.Path());
    LoginContext login;
    login.serverAddress = "127.0.0.2";
    login.commandPort = static_cast<int>(port);
    login.user = "guard";
    login.password = "watch word";
    common::UserRow user;
    // Without a port no login is tried. Results are kept in flags up to here and checked further
    // down, since an ASSERT would leave the test at once with the program still running.
    const bool loggedIn = parsed && data.Login(login, user);
    if (loggedIn) {
        data.FetchGroups(login);
        data.FetchEMaps(login);
    }
    ::kill(pid, SIGTERM);
    // Collecting the child yields its exit status and leaves no zombie behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Closes the read end of the pipe as well, which fdopen handed to the stream.
    std::fclose(lines);

    ASSERT_TRUE(parsed) << line;
    ASSERT_TRUE(loggedIn);
    EXPECT_EQ(user.USER_Group, 1);
    // Both groups are there although the guard may see one: the server sends the full list, and
    // ApplyPermissions, which narrows it, is not called here.
    EXPECT_EQ(data.groupRows.size(), 2u);
    ASSERT_EQ(data.emapRows.size(), 2u);
    EXPECT_EQ(servertest::ReadFile(data.EMapPicturePath("127.0.0.2", 2)), "JPEGFLOOR");
    // The program has to catch SIGTERM and exit with 0; being ended by the signal itself would
    // fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
