// The record server's remote access: logins per connection, rights, record
// files and streams over real loopback connections, and the login gate's rules.

#include "common/PasswordProtector.h"
#include "common/RemoteProtocol.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/AvFrameReader.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "tests/server/AvFixture.h"
#include "tests/server/ServerTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace server;
using common::RemoteCommand;
using common::RemoteRequest;
using servertest::AvFixture;
using servertest::TempDir;

namespace {

using namespace std::chrono_literals;

// A client connection from a chosen loopback address.
class Client {
public:
    Client(std::uint16_t port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
        timeval timeout{30, 0};  // generous: a loaded machine under a sanitizer
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { ::close(fd_); }

    bool Connected() const { return connected_; }
    void Send(const void* data, std::size_t size) { ASSERT_EQ(::send(fd_, data, size, MSG_NOSIGNAL), ssize_t(size)); }
    void Send(const std::vector<std::uint8_t>& bytes) { Send(bytes.data(), bytes.size()); }
    void Request(RemoteCommand command, std::int32_t value = 0, std::uint8_t kind = 1, std::uint8_t mode = 0,
                 std::uint8_t wrap = 0) {
        RemoteRequest request = RemoteRequest::Make(command, value);
        request.kind = kind;
        request.mode = mode;
        request.wrap = wrap;
        const auto bytes = request.Encode();
        Send(bytes.data(), bytes.size());
    }
    // Exactly n bytes, or fewer when the connection ended first.
    std::vector<std::uint8_t> Receive(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::recv(fd_, bytes.data() + done, n - done, 0);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }
    std::int32_t ReceiveInt() {
        const auto bytes = Receive(4);
        if (bytes.size() != 4) return INT32_MIN;
        return common::DecodeInt32(std::span<const std::uint8_t, 4>(bytes.data(), 4));
    }
    // True while the connection is open and nothing waits to be read.
    bool Quiet() {
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // True when the server ended the connection without sending more (a
    // close or a reset; not a time-out).
    bool Closed() {
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, 0);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Logs in; the status.
    std::int32_t Login(const std::string& name, const std::string& password) {
        Request(RemoteCommand::Login);
        common::UserRow row;
        row.USER_UserName = name;
        row.USER_PassWord = password;
        const auto bytes = row.Encode();
        Send(bytes.data(), bytes.size());
        const std::int32_t status = ReceiveInt();
        if (status == 1) reply_ = Receive(common::LoginReply::kSize - 4);
        return status;
    }
    const std::vector<std::uint8_t>& LoginReplyBytes() const { return reply_; }
    template <typename Row>
    std::vector<Row> Rows(RemoteCommand command, std::int32_t value = 0) {
        Request(command, value);
        const std::int32_t n = ReceiveInt();
        std::vector<Row> rows;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto bytes = Receive(Row::kSize);
            if (bytes.size() != Row::kSize) break;
            rows.push_back(Row::Decode(std::span<const std::uint8_t, Row::kSize>(bytes.data(), Row::kSize)));
        }
        return rows;
    }
    // OpenRecordFile with a path text; the 8-byte reply (empty when closed).
    std::vector<std::uint8_t> Open(const std::string& text, std::uint8_t kind = 1) {
        Request(RemoteCommand::OpenRecordFile, static_cast<std::int32_t>(text.size()), kind);
        Send(text.data(), text.size());
        return Receive(8);
    }
    // One frame answer: header and payload.
    std::vector<std::uint8_t> Frame() {
        auto header = Receive(16);
        if (header.size() != 16) return header;
        const auto length = common::StreamFrameHeader::Decode(header.data()).PayloadLength();
        const auto payload = Receive(length);
        header.insert(header.end(), payload.begin(), payload.end());
        return header;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::vector<std::uint8_t> reply_;
};

class RemoteAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "secret"));
        // Group 2 with camera B; camera A is in group 1. User "guard" may see group 2 only.
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Second")}));
        AddCamera(1, "10.0.0.5", 80, "00:11:22:33:44:55", "A");
        AddCamera(2, "10.0.0.6", 80, "00:11:22:33:44:66", "B");
        ASSERT_TRUE(db.Execute("INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (?, ?, ?)",
                               {std::int64_t{1}, std::string("guard"), hasher.Hash("watch")}));
        ASSERT_TRUE(db.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (?, ?)",
                               {std::int64_t{2}, std::int64_t{2}}));
        ASSERT_TRUE(db.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (?, ?)",
                               {std::int64_t{3}, std::int64_t{1}}));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                               {std::int64_t{0}, std::string("Site"), std::int64_t{1}, std::int64_t{0}, std::int64_t{0}}));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                               {std::int64_t{1}, std::string("Floor"), std::int64_t{2}, std::int64_t{0}, std::int64_t{0}}));
        std::filesystem::create_directories(dir.File("EMap"));
        servertest::WriteFile(dir.File("EMap/1.jpg"), "\xFF\xD8picture\xFF\xD9");
        store.LoadGroups();
        store.LoadCameras();
        store.LoadUsers();
        store.LoadPermissions();
        store.LoadEMaps();
        ASSERT_EQ(store.Cameras().size(), 2u);

        // A record file for each camera.
        store.Records().SetFileTimesFunction([this](const std::string& path, CRecordIndex::FileTimes& times) {
            const auto found = fileTimes_.find(path);
            if (found == fileTimes_.end()) return false;
            times = found->second;
            return true;
        });
        fileA = RecordFile("a.av", "00:11:22:33:44:55", 1700000000);
        fileB = RecordFile("b.av", "00:11:22:33:44:66", 1700000000);

        RemoteAccessSettings settings;
        settings.dataFolder = dir.Path();
        access = std::make_unique<CRemoteAccess>(store, gate, settings, [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        server = std::make_unique<CRemoteServer>(*access, sessions);
        server->SetBindAddress(htonl(INADDR_LOOPBACK));
        ASSERT_TRUE(server->Start(0));
        port = server->Port();
    }
    void TearDown() override {
        if (server) server->Stop();
        sessions.StopAll();
    }

    void AddCamera(std::int64_t group, const std::string& ip, std::int64_t port, const std::string& mac,
                   const std::string& name) {
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                               "CmdPort, CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               {group, std::int64_t{0}, std::int64_t{0}, ip, port, std::int64_t{8000}, mac, name,
                                std::string("admin"), std::string("campw"), std::int64_t{0}}));
    }
    std::string RecordFile(const std::string& name, const std::string& mac, std::uint32_t start) {
        AvFixture av(start);
        av.Config();
        for (int second = 0; second < 4; ++second) {
            av.Picture(true, second + 1);
            av.Picture(false, 10 + second);
            av.Audio(20 + second);
            av.Advance(1);
        }
        const std::string path = av.Write(dir, name);
        fileTimes_[path] = {start, start + 3, static_cast<std::int64_t>(std::filesystem::file_size(path))};
        EXPECT_TRUE(store.Records().InsertRecordInfo(0, mac, path, 0));
        EXPECT_TRUE(store.Records().UpdateRecordInfo(path));
        return path;
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1700000100}};
    CDataManager store{db, clock, hasher, nullptr};
    CLoginGate gate{clock};
    std::unique_ptr<CRemoteAccess> access;
    CRemoteSessionList sessions;
    std::unique_ptr<CRemoteServer> server;
    std::uint16_t port = 0;
    std::string fileA, fileB;
    std::map<std::string, CRecordIndex::FileTimes> fileTimes_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(RemoteAccessTest, LoginAnswersAndFailuresAreLoggedWithoutPasswords) {
    Client client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.Login("admin", "wrong"), 0);
    EXPECT_EQ(client.Login(" admin  ", "secret"), 1);  // trimmed, on the same connection
    const auto& reply = client.LoginReplyBytes();
    ASSERT_EQ(reply.size(), 120u);
    const auto user = common::UserRow::Decode(std::span<const std::uint8_t, 108>(reply.data(), 108));
    EXPECT_EQ(user.ID, 1);
    EXPECT_EQ(user.USER_UserName, "admin");
    EXPECT_TRUE(std::all_of(reply.begin() + 58, reply.begin() + 108, [](std::uint8_t b) { return b == 0; }));
    // No relay holds a port: none is announced (the setting says 10002).
    EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(reply.data() + 112, 4)), 0);
    EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(reply.data() + 116, 4)), 10003);
    // The relay's port once it holds one.
    access->SetRelayPort(41234);
    EXPECT_EQ(client.Login("admin", "secret"), 1);
    EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(client.LoginReplyBytes().data() + 112, 4)), 41234);
    EXPECT_EQ(client.Login("ADMIN", "secret"), 0);  // case counts
    EXPECT_EQ(client.Login("admin", ""), 0);

    // A 50-byte name without a zero stays a 50-byte name.
    common::UserRow longName;
    longName.USER_UserName = std::string(50, 'n');
    longName.USER_PassWord = "secret";
    client.Request(RemoteCommand::Login);
    const auto bytes = longName.Encode();
    client.Send(bytes.data(), bytes.size());
    EXPECT_EQ(client.ReceiveInt(), 0);

    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "admin-Login Fail"), log.end());
    for (const auto& line : log) {
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(RemoteAccessTest, RightsBelongToTheConnectionThatLoggedIn) {
    // Every request but Login, on a connection without a login, ends it unanswered.
    const RemoteCommand needLogin[] = {RemoteCommand::GetGroups,     RemoteCommand::GetCameras,
                                       RemoteCommand::GetPermissions, RemoteCommand::GetEMaps,
                                       RemoteCommand::ListRecordFiles, RemoteCommand::NextFrame,
                                       RemoteCommand::StartRecordStream};
    Client admin(port);
    ASSERT_EQ(admin.Login("admin", "secret"), 1);
    for (const auto command : needLogin) {
        // From the address that has a logged-in connection open, and from another.
        for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
            Client second(port, from);
            ASSERT_TRUE(second.Connected());
            second.Request(command, 1);
            EXPECT_TRUE(second.Closed()) << int(command) << " from " << from;
        }
    }
    // The logged-in connection goes on; unknown codes are ignored.
    admin.Request(static_cast<RemoteCommand>(99));
    EXPECT_EQ(admin.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 2u);

    // Two users on one address each keep their own rights, whoever logged in last.
    Client guard(port);
    ASSERT_EQ(guard.Login("guard", "watch"), 1);
    EXPECT_EQ(admin.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 2u);
    EXPECT_EQ(guard.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 1u);
    ASSERT_EQ(admin.Login("admin", "secret"), 1);
    EXPECT_EQ(guard.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 1u);

    // A failed login ends the login the connection had.
    EXPECT_EQ(guard.Login("guard", "wrong"), 0);
    guard.Request(RemoteCommand::GetCameras);
    EXPECT_TRUE(guard.Closed());

    // A login is not bound to time: a day later the connection still has it.
    clock.Advance(std::chrono::hours(24));
    EXPECT_EQ(admin.Rows<common::GroupRow>(RemoteCommand::GetGroups).size(), 2u);

    const auto log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("127.0.0.2") != std::string::npos && line.find("33") != std::string::npos;
    }));
}

TEST_F(RemoteAccessTest, RightsChangedMeanwhileApplyToTheNextRequest) {
    Client guard(port);
    ASSERT_EQ(guard.Login("guard", "watch"), 1);
    ASSERT_EQ(guard.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 1u);
    ASSERT_TRUE(store.AddPermission({2, 1}));
    EXPECT_EQ(guard.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 2u);
    const auto users = store.Users();
    const auto row = std::find_if(users.begin(), users.end(), [](const auto& u) { return u.ID == 2; });
    ASSERT_NE(row, users.end());
    ASSERT_TRUE(store.DeleteUser(*row));
    guard.Request(RemoteCommand::GetCameras);
    EXPECT_TRUE(guard.Closed());  // the user is gone
}

TEST_F(RemoteAccessTest, RowsAreFilteredByTheUsersRights) {
    Client admin(port);
    ASSERT_EQ(admin.Login("admin", "secret"), 1);
    EXPECT_EQ(admin.Rows<common::GroupRow>(RemoteCommand::GetGroups).size(), 2u);
    EXPECT_EQ(admin.Rows<common::PermissionRow>(RemoteCommand::GetPermissions).size(), 2u);

    Client guard(port, "127.0.0.3");
    ASSERT_EQ(guard.Login("guard", "watch"), 1);
    const auto groups = guard.Rows<common::GroupRow>(RemoteCommand::GetGroups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].GroupName, "Second");
    const auto cameras = guard.Rows<common::CameraRow>(RemoteCommand::GetCameras);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].CameraName, "B");
    EXPECT_EQ(guard.Rows<common::PermissionRow>(RemoteCommand::GetPermissions),
              (std::vector<common::PermissionRow>{{2, 2}}));
    EXPECT_EQ(guard.Rows<common::RecordFileEntry>(RemoteCommand::ListRecordFiles, cameras[0].ID).size(), 1u);
    // Another group's camera is unknown to this user: the connection ends.
    guard.Request(RemoteCommand::ListRecordFiles, 1);
    EXPECT_TRUE(guard.Closed());

    // E-maps: every row, then its picture (length 0 when missing).
    Client maps(port);
    ASSERT_EQ(maps.Login("admin", "secret"), 1);
    maps.Request(RemoteCommand::GetEMaps);
    ASSERT_EQ(maps.ReceiveInt(), 2);
    maps.Receive(common::EMapRow::kSize);
    ASSERT_EQ(maps.ReceiveInt(), 11);
    EXPECT_EQ(maps.Receive(11).size(), 11u);
    maps.Receive(common::EMapRow::kSize);
    EXPECT_EQ(maps.ReceiveInt(), 0);
}

TEST_F(RemoteAccessTest, OnlyIndexedFilesOfPermittedCamerasOpen) {
    // A symlink into the record folder and a copy of an indexed file.
    std::filesystem::create_symlink("/etc/passwd", dir.File("link.av"));
    std::filesystem::copy_file(fileB, dir.File("copy.av"));
    Client guard(port, "127.0.0.3");
    ASSERT_EQ(guard.Login("guard", "watch"), 1);
    const std::string refused[] = {"/etc/passwd",  "etc/passwd", dir.File("../" + std::filesystem::path(dir.Path()).filename().string() + "/b.av"),
                                   dir.File("link.av"), dir.File("copy.av"), fileA};
    for (const auto& path : refused) {
        const auto reply = guard.Open(path);
        ASSERT_EQ(reply.size(), 8u) << path;
        EXPECT_EQ(reply[2], 0) << path;  // not opened
        EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(reply.data() + 4, 4)), 0) << path;
        guard.Request(RemoteCommand::NextFrame, 0, 1, 1);
        const auto frame = guard.Frame();  // the empty frame: nothing of the file
        ASSERT_EQ(frame.size(), 16u) << path;
    }
    // Kind 2 opens nothing and echoes the request.
    const auto echo = guard.Open(fileB, 2);
    ASSERT_EQ(echo.size(), 8u);
    EXPECT_EQ(echo[0], 17);
    EXPECT_EQ(echo[1], 2);
    EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(echo.data() + 4, 4)),
              static_cast<std::int32_t>(fileB.size()));
    // Path lengths of 0, -1 and 300 end the session.
    for (std::int32_t length : {0, -1, 300}) {
        Client bad(port, "127.0.0.3");
        ASSERT_EQ(bad.Login("guard", "watch"), 1);
        bad.Request(RemoteCommand::OpenRecordFile, length);
        EXPECT_TRUE(bad.Closed()) << length;
    }
}

TEST_F(RemoteAccessTest, PlaysAFileFrameByFrameAndByRecordKey) {
    Client client(port);
    ASSERT_EQ(client.Login("admin", "secret"), 1);
    const auto reply = client.Open(fileA);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(reply[3], 1);
    EXPECT_EQ(common::DecodeInt32(std::span<const std::uint8_t, 4>(reply.data() + 4, 4)), 1700000003);
    // Every frame of the file up to the empty frame, as our reader gives them.
    CAvFrameReader own;
    ASSERT_TRUE(own.Open(fileA));
    for (int i = 0; i < 40; ++i) {
        RecordFrame expected;
        ASSERT_TRUE(own.NextFrame(expected, 1, 0));
        client.Request(RemoteCommand::NextFrame, -1, 0, 1, 0);
        const auto got = client.Frame();
        ASSERT_EQ(got, std::vector<std::uint8_t>(expected.data, expected.data + expected.length)) << i;
        if (expected.type == record_frame::kNothing) break;
    }
    client.Request(RemoteCommand::SeekFrame, 2, 0, 1, 0);
    EXPECT_EQ(client.Frame()[21], 3);  // the key frame at 2 s
    client.Request(RemoteCommand::CloseRecordFile);
    EXPECT_EQ(client.Receive(8).size(), 8u);
    client.Request(RemoteCommand::NextFrame, -1, 0, 1, 0);
    EXPECT_TRUE(client.Closed());  // no reader any more

    Client keyed(port);
    ASSERT_EQ(keyed.Login("admin", "secret"), 1);
    const auto keyReply = keyed.Open("IEPB10.0.0.6:80:1699999999.av");
    ASSERT_EQ(keyReply.size(), 8u);
    EXPECT_EQ(keyReply[2], 1);
}

// A client asking ahead sends several requests at once, an open's path text
// among them: each is answered, in order, and the last reply of a run of frame
// requests is not held back.
TEST_F(RemoteAccessTest, RequestsSentTogetherAreAnsweredInOrder) {
    Client client(port);
    ASSERT_EQ(client.Login("admin", "secret"), 1);
    const auto request = [](RemoteCommand command, std::int32_t value = -1, std::uint8_t kind = 0) {
        RemoteRequest r = RemoteRequest::Make(command, value);
        r.kind = kind;
        r.mode = 1;
        const auto bytes = r.Encode();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    std::vector<std::uint8_t> together = request(RemoteCommand::OpenRecordFile, static_cast<std::int32_t>(fileA.size()), 1);
    together.insert(together.end(), fileA.begin(), fileA.end());
    for (int i = 0; i < 5; ++i) {
        const auto next = request(RemoteCommand::NextFrame);
        together.insert(together.end(), next.begin(), next.end());
    }
    for (const auto& more : {request(RemoteCommand::SeekFrame, 2), request(RemoteCommand::NextFrame),
                             request(RemoteCommand::CloseRecordFile, 0, 1)})
        together.insert(together.end(), more.begin(), more.end());
    client.Send(together);

    CAvFrameReader own;
    ASSERT_TRUE(own.Open(fileA));
    const auto opened = client.Receive(8);
    ASSERT_EQ(opened.size(), 8u);
    EXPECT_EQ(opened[2], 1);
    for (int i = 0; i < 5; ++i) {
        RecordFrame expected;
        ASSERT_TRUE(own.NextFrame(expected, 1, 0));
        EXPECT_EQ(client.Frame(), std::vector<std::uint8_t>(expected.data, expected.data + expected.length)) << i;
    }
    RecordFrame sought;
    ASSERT_TRUE(own.Seek(sought, 2));
    EXPECT_EQ(client.Frame(), std::vector<std::uint8_t>(sought.data, sought.data + sought.length));
    RecordFrame after;
    ASSERT_TRUE(own.NextFrame(after, 1, 0));
    EXPECT_EQ(client.Frame(), std::vector<std::uint8_t>(after.data, after.data + after.length));
    EXPECT_EQ(client.Receive(8), request(RemoteCommand::CloseRecordFile, 0, 1));

    // A run of frame requests with nothing after it: all three replies come.
    ASSERT_EQ(client.Open(fileA).size(), 8u);
    std::vector<std::uint8_t> three;
    for (int i = 0; i < 3; ++i) {
        const auto next = request(RemoteCommand::NextFrame);
        three.insert(three.end(), next.begin(), next.end());
    }
    client.Send(three);
    ASSERT_TRUE(own.Open(fileA));
    for (int i = 0; i < 3; ++i) {
        RecordFrame expected;
        ASSERT_TRUE(own.NextFrame(expected, 1, 0));
        EXPECT_EQ(client.Frame(), std::vector<std::uint8_t>(expected.data, expected.data + expected.length)) << i;
    }
    EXPECT_TRUE(client.Quiet());
}

TEST_F(RemoteAccessTest, RecordStreamStopsWithTheEndHeader) {
    Client client(port);
    ASSERT_EQ(client.Login("admin", "secret"), 1);
    client.Request(RemoteCommand::StartRecordStream);
    const common::RecordStreamRange range{1, 1700000000, 1700000001};
    const auto body = range.Encode();
    client.Send(body.data(), body.size());
    EXPECT_EQ(client.ReceiveInt(), 1);
    std::vector<std::uint8_t> header;
    int units = 0;
    for (;;) {
        header = client.Receive(16);
        ASSERT_EQ(header.size(), 16u);
        if (common::RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4>(header.data(), 4))) break;
        client.Receive(common::StreamFrameHeader::Decode(header.data()).PayloadLength());
        ++units;
    }
    // Configuration, the units of seconds 0 and 1, and the first of second 2.
    EXPECT_EQ(units, 1 + 6 + 1);
    client.Request(RemoteCommand::StopRecordStream);
    // The session goes on.
    EXPECT_EQ(client.Rows<common::GroupRow>(RemoteCommand::GetGroups).size(), 2u);
}

TEST_F(RemoteAccessTest, SilentConnectionsDoNotKeepALoginOut) {
    // 300 connections that never log in, from two addresses, one of them the
    // address of the login that follows.
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<Client>(port, i % 2 ? "127.0.0.1" : "127.0.0.4"));
        ASSERT_TRUE(silent.back()->Connected()) << i;
    }
    Client late(port);
    ASSERT_EQ(late.Login("guard", "watch"), 1);
    EXPECT_EQ(late.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 1u);
    // The connections ended for newer ones are gone once their sessions end:
    // the caps of connections without a login and the one logged in are left.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (sessions.Count() > CRemoteSessionList::kDefaultWaitingLimit + 1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_LE(sessions.Count(), CRemoteSessionList::kDefaultWaitingLimit + 1);
}

TEST_F(RemoteAccessTest, HalfSentLoginsDoNotKeepALoginOut) {
    // A cap of 4 connections without a login an address, filled by
    // connections that stop in the middle of their login row.
    server->Stop();
    CRemoteSessionList capped(CRemoteSessionList::kDefaultLimit, 8, 4);
    CRemoteServer small(*access, capped);
    small.SetBindAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(small.Start(0));
    std::vector<std::unique_ptr<Client>> half;
    common::UserRow row;
    row.USER_UserName = "admin";
    const auto bytes = row.Encode();
    for (int i = 0; i < 4; ++i) {
        half.push_back(std::make_unique<Client>(small.Port()));
        ASSERT_TRUE(half.back()->Connected()) << i;
        half.back()->Request(RemoteCommand::Login);
        half.back()->Send(bytes.data(), bytes.size() - 1);
    }
    // Sessions are taken in order: once a login from elsewhere is answered,
    // the four are waiting for the rest of their rows.
    {
        Client elsewhere(small.Port(), "127.0.0.9");
        ASSERT_EQ(elsewhere.Login("admin", "secret"), 1);
    }
    Client late(small.Port());
    ASSERT_EQ(late.Login("guard", "watch"), 1);
    EXPECT_EQ(late.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 1u);
    small.Stop();
    capped.StopAll();
}

TEST_F(RemoteAccessTest, SessionsStalledMidRequestDoNotHoldUpTheNextLogin) {
    server->SetLoginTime(10min);
    // More stalled sessions than the pool keeps idle threads: half stop in the
    // middle of their login row, half, logged in, in the middle of a path.
    std::vector<std::unique_ptr<Client>> stalled;
    for (std::size_t i = 0; i < 2 * CRemoteSessionList::kKeptIdleThreads; ++i) {
        auto client = std::make_unique<Client>(port);
        ASSERT_TRUE(client->Connected());
        if (i % 2) {
            client->Request(RemoteCommand::Login);
            common::UserRow row;
            row.USER_UserName = "guard";
            const auto bytes = row.Encode();
            client->Send(bytes.data(), bytes.size() / 2);
        } else {
            ASSERT_EQ(client->Login("guard", "watch"), 1);
            client->Request(RemoteCommand::OpenRecordFile, 100);
            client->Send("/rec/", 5);
        }
        stalled.push_back(std::move(client));
    }
    Client late(port);
    ASSERT_EQ(late.Login("admin", "secret"), 1);
    EXPECT_EQ(late.Rows<common::CameraRow>(RemoteCommand::GetCameras).size(), 2u);
    for (auto& client : stalled) EXPECT_TRUE(client->Quiet());
}

TEST_F(RemoteAccessTest, ConnectionsOneAfterAnotherReuseOneThread) {
    for (int i = 0; i < 20; ++i) {
        {
            Client client(port);
            ASSERT_EQ(client.Login("guard", "watch"), 1);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (sessions.Count() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(sessions.Count(), 0u) << i;
    }
    EXPECT_EQ(sessions.Threads(), 1u);
}

TEST_F(RemoteAccessTest, AKnownAccountIsNotQueuedBehindGuesses) {
    // Guesses from this address, then 50 logins at once of an account that
    // logged in before: every one gets in without waiting a turn.
    {
        Client first(port);
        ASSERT_EQ(first.Login("guard", "watch"), 1);
    }
    for (int i = 0; i < 3; ++i) {
        Client guess(port);
        ASSERT_EQ(guess.Login("admin", "guess" + std::to_string(i)), 0);
    }
    std::vector<std::thread> logins;
    std::atomic<int> admitted{0};
    for (int i = 0; i < 50; ++i)
        logins.emplace_back([&] {
            Client client(port);
            if (client.Login("guard", "watch") == 1) ++admitted;
        });
    for (auto& login : logins) login.join();
    EXPECT_EQ(admitted.load(), 50);
}

TEST_F(RemoteAccessTest, ForbiddenRecordStreamEndsAtOnceAndTheSessionGoesOn) {
    Client guard(port, "127.0.0.3");
    ASSERT_EQ(guard.Login("guard", "watch"), 1);
    for (const std::int32_t camera : {1, 77}) {  // another group's camera, no camera
        guard.Request(RemoteCommand::StartRecordStream);
        const auto body = common::RecordStreamRange{camera, 1700000000, 1700000003}.Encode();
        guard.Send(body.data(), body.size());
        EXPECT_EQ(guard.ReceiveInt(), 0) << camera;
        const auto end = guard.Receive(16);
        ASSERT_EQ(end.size(), 16u) << camera;
        EXPECT_TRUE(common::RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4>(end.data(), 4)));
    }
    EXPECT_EQ(guard.Rows<common::GroupRow>(RemoteCommand::GetGroups).size(), 1u);
}

TEST_F(RemoteAccessTest, SessionsAreCappedAndIdleOnesEnd) {
    server->Stop();
    CRemoteSessionList small(1);
    CRemoteServer capped(*access, small);
    capped.SetBindAddress(htonl(INADDR_LOOPBACK));
    capped.SetSessionIdle(300ms);
    capped.SetLoginTime(200ms);
    ASSERT_TRUE(capped.Start(0));
    // A connection that does not log in within the login time ends.
    Client silent(capped.Port());
    EXPECT_TRUE(silent.Closed());
    Client first(capped.Port());
    ASSERT_EQ(first.Login("admin", "secret"), 1);
    Client second(capped.Port());
    EXPECT_TRUE(second.Closed());
    EXPECT_TRUE(first.Closed());  // idle for 300 ms
    capped.Stop();
    small.StopAll();

    // With idle and login times far beyond a client's 10 s wait, a client
    // over the cap is seen closed only when it is refused at once.
    CRemoteSessionList one(1);
    CRemoteServer patient(*access, one);
    patient.SetBindAddress(htonl(INADDR_LOOPBACK));
    patient.SetSessionIdle(600s);
    patient.SetLoginTime(600s);
    ASSERT_TRUE(patient.Start(0));
    Client holder(patient.Port());
    ASSERT_EQ(holder.Login("admin", "secret"), 1);
    Client over(patient.Port());
    EXPECT_TRUE(over.Closed());
    EXPECT_EQ(holder.Rows<common::GroupRow>(RemoteCommand::GetGroups).empty(), false) << "the first goes on";
    patient.Stop();
    one.StopAll();
}

// Wrong logins of one name, each connection sending its next guess as soon as
// the answer to the last one came (a verification takes no time), over one
// minute of the injected clock: the guesses answered.
int GuessesInAMinute(int addresses, int connectionsEach) {
    platform::ManualClock clock{std::time_t{1000}};
    CLoginGate gate(clock);
    struct Connection {
        std::uint32_t address;
        std::int64_t nextMs = 0;  // when it sends its next guess
    };
    std::vector<Connection> connections;
    for (int a = 0; a < addresses; ++a)
        for (int c = 0; c < connectionsEach; ++c) connections.push_back({static_cast<std::uint32_t>(a + 1)});
    // Pending answers: (due ms, connection, turn).
    std::multimap<std::int64_t, std::pair<std::size_t, CLoginGate::Turn>> answers;
    std::int64_t now = 0;
    int answered = 0;
    const auto advanceTo = [&](std::int64_t ms) {
        if (ms > now) clock.Advance(std::chrono::milliseconds(ms - now));
        now = std::max(now, ms);
    };
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const auto turn = gate.TakeTurn(connections[i].address, "admin");
        answers.emplace(turn.refused ? CLoginGate::kLongestDelayMs : turn.holdMs, std::make_pair(i, turn));
    }
    while (!answers.empty() && answers.begin()->first < 60000) {
        const auto [due, item] = *answers.begin();
        answers.erase(answers.begin());
        advanceTo(due);
        const auto& [index, turn] = item;
        gate.EndTurn(connections[index].address, "admin", turn, !turn.refused, false);
        if (!turn.refused) ++answered;
        const auto next = gate.TakeTurn(connections[index].address, "admin");
        answers.emplace(now + (next.refused ? CLoginGate::kLongestDelayMs : next.holdMs),
                        std::make_pair(index, next));
    }
    return answered;
}

TEST(LoginGate, GuessesAreHeldToTheRateOfOneConnection) {
    const int one = GuessesInAMinute(1, 1);
    const int parallel = GuessesInAMinute(1, 32);
    const int spread = GuessesInAMinute(32, 1);
    std::printf("verified guesses in a minute: 1 connection %d, 32 connections of one address %d, "
                "32 addresses %d\n", one, parallel, spread);
    // Three free, then 1, 2, 4 and 8 s each.
    EXPECT_EQ(one, 3 + 1 + 1 + 1 + 6);
    EXPECT_LE(parallel, one);
    // Each address has one guess of its own before the name's turns hold it.
    EXPECT_LE(spread, one + 32);
}

TEST(LoginGate, FailuresOfANameDoNotSlowACleanAddress) {
    platform::ManualClock clock{std::time_t{1000}};
    CLoginGate gate(clock);
    for (std::uint32_t address = 1; address <= 8; ++address)
        for (int i = 0; i < 2; ++i) {
            const auto turn = gate.TakeTurn(address, "admin");
            gate.EndTurn(address, "admin", turn, true, false);
        }
    const auto attacker = gate.TakeTurn(1, "admin");
    // The name's failures hold an address that failed (here beyond the longest hold).
    EXPECT_TRUE(attacker.refused || attacker.holdMs > 0);
    gate.EndTurn(1, "admin", attacker, false, false);
    const auto clean = gate.TakeTurn(99, "admin");
    EXPECT_EQ(clean.holdMs, 0);
    EXPECT_FALSE(clean.refused);
    gate.EndTurn(99, "admin", clean, true, true);
    // A minute after the last failure everything is forgotten.
    clock.Advance(std::chrono::seconds(CLoginGate::kFailureSpanSeconds + CLoginGate::kLongestHoldMs / 1000));
    EXPECT_EQ(gate.TakeTurn(1, "admin").holdMs, 0);
}

TEST(LoginGate, RemembersOnlyTheExactLoginThatSucceeded) {
    platform::ManualClock clock{std::time_t{1000}};
    CLoginGate gate(clock);
    int slow = 0;
    const auto verify = [&](bool answer) {
        return [&slow, answer] {
            ++slow;
            return answer;
        };
    };
    common::UserRow user{1, 0, "admin", "$argon2id$stored"};
    EXPECT_TRUE(gate.Verify(user, "pw", verify(true)));
    EXPECT_TRUE(gate.Verify(user, "pw", verify(false)));  // remembered: no slow check
    EXPECT_EQ(slow, 1);
    EXPECT_FALSE(gate.Verify(user, "other", verify(false)));
    user.USER_PassWord = "$argon2id$changed";
    EXPECT_FALSE(gate.Verify(user, "pw", verify(false)));  // a changed password is checked again
    EXPECT_EQ(slow, 3);

    // A remembered login is forgotten when the user changes, and after an hour.
    EXPECT_TRUE(gate.Verify(user, "pw", verify(true)));
    gate.Forget(user.ID);
    EXPECT_FALSE(gate.Verify(user, "pw", verify(false)));
    EXPECT_TRUE(gate.Verify(user, "pw", verify(true)));
    clock.Advance(std::chrono::seconds(CLoginGate::kRememberSeconds - 1));
    EXPECT_TRUE(gate.Verify(user, "pw", verify(false)));
    clock.Advance(std::chrono::seconds(1));
    EXPECT_FALSE(gate.Verify(user, "pw", verify(false)));
    EXPECT_EQ(slow, 7);
}

TEST(LoginGate, SlowVerificationsRunAtMostTheLimitAtOnce) {
    platform::ManualClock clock{std::time_t{1000}};
    CLoginGate gate(clock, 2);
    std::atomic<int> running{0}, most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            gate.Verify(common::UserRow{i, 0, "u", "h"}, "pw", [&] {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(20ms);
                --running;
                return false;
            });
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(most.load(), 2);
    EXPECT_GE(most.load(), 1);
}

}  // namespace
