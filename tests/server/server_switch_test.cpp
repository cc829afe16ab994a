// The servers switch: the remote access server and the HTTP relay go on and
// off together in the order the main window uses, sessions end when it goes
// off, and the relays reach only the cameras of the camera table (with the
// real relay libraries, on loopback).

#include "common/PasswordProtector.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/ServerSwitch.h"
#include "server/app/RelayLibraries.h"
#include "tests/server/ServerTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

using namespace server;

namespace {

// Runs the servers switch against a real remote server on loopback, mostly with relay calls
// replaced by recorders. A recorder writes down its call together with the state of the remote
// server or the sessions at that moment, so one list of strings proves both what was called and in
// which order things started and stopped. The last test uses the linked relay libraries and real
// sockets to see which cameras a request can reach. The allow list is set before the relay starts
// and can be replaced while it runs.
common::CameraRow Camera(const std::string& ip, std::int32_t port) {
    common::CameraRow row;
    row.CameraIP = ip;
    row.CameraPort = port;
    return row;
}

// A loopback connection; -1 when refused.
int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Ten seconds limit a receive, so a peer that neither sends nor closes cannot hang the test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Collects what arrives until recv returns 0, when the peer closed, or a negative value, for an
// error or the timeout.
std::string ReceiveAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Holds a remote server bound to loopback, its session list and the log of relay calls. The server
// uses access and sessions and is declared after both, so it is destroyed before them.
class ServerSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server needs the stored users, so the database is created and loaded before access
        // is built on the store.
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "secret"));
        store.LoadUsers();
        RemoteAccessSettings settings;
        settings.dataFolder = dir.Path();
        access = std::make_unique<CRemoteAccess>(store, gate, settings, [](const std::string&) {});
        server = std::make_unique<CRemoteServer>(*access, sessions);
        server->SetBindAddress(htonl(INADDR_LOOPBACK));
    }
    void TearDown() override {
        // The server stops first so that no new session can join while the others are ended. It is
        // null if SetUp failed early.
        if (server) server->Stop();
        sessions.StopAll();
    }

    // Relay calls that record what they were asked.
    RelayCalls Recording(bool relayStarts) {
        RelayCalls calls;
        // The running state is read inside the call: the suffix appears only if the remote server
        // was already up when the relay was started.
        calls.avelornStart = [this, relayStarts](std::uint16_t port, std::uint64_t window, std::uint32_t message) {
            Note("avelorn_start " + std::to_string(port) + " " + std::to_string(window) + " " +
                 std::to_string(message) + (server->Running() ? " after the remote server" : ""));
            // Returning 0 plays a relay that could not start.
            return relayStarts ? 1 : 0;
        };
        calls.avelornStop = [this] {
            Note(std::string("avelorn_stop") + (server->Running() ? " with the remote server on" : ""));
            return 1;
        };
        calls.rispenStop = [this] {
            // The suffix would show that sessions were still open when this relay was stopped.
            Note(std::string("rispen_stop") + (sessions.Count() ? " with sessions" : ""));
            return 1;
        };
        calls.avelornAllowCameras = [this](const char* list) {
            Note(std::string("avelorn_allow ") + list);
            return 1;
        };
        calls.rispenAllowCameras = [this](const char* list) {
            Note(std::string("rispen_allow ") + list);
            return 1;
        };
        return calls;
    }
    void Note(const std::string& call) {
        // The lock guards the list in case a call arrives from another thread than the test's.
        std::lock_guard lock(callsMutex);
        calls.push_back(call);
    }
    // Hands over the calls and empties the list, so an expectation sees only what came since the
    // last one.
    std::vector<std::string> Calls() {
        std::lock_guard lock(callsMutex);
        return std::exchange(calls, {});
    }

    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    CLoginGate gate{clock};
    std::unique_ptr<CRemoteAccess> access;
    CRemoteSessionList sessions;
    std::unique_ptr<CRemoteServer> server;
    std::mutex callsMutex;
    std::vector<std::string> calls;
};

TEST(CameraAllowListText, KeepsTheEntriesARelayTakesOnceInTableOrder) {
    struct Case {
        std::vector<common::CameraRow> cameras;
        std::string list;
    };
    const Case cases[] = {
        {{}, ""},
        {{Camera("10.0.0.5", 80), Camera("cam.example", 8080)}, "10.0.0.5:80,cam.example:8080"},
        {{Camera("10.0.0.5", 80), Camera("10.0.0.5", 80), Camera("10.0.0.5", 81)}, "10.0.0.5:80,10.0.0.5:81"},
        // One bad row does not empty the list of the others.
        {{Camera("a,b", 80), Camera("", 80), Camera("bad host", 80), Camera("10.0.0.6", 0), Camera("10.0.0.6", 70000),
          Camera("10.0.0.7", 554)},
         "10.0.0.7:554"},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraAllowListText(c.cameras), c.list);
}

TEST_F(ServerSwitchTest, OnStartsRemoteAccessThenTheRelayOffStopsBothAndEndsSessions) {
    CServerSwitch servers(*server, sessions, Recording(true), nullptr);
    // Port 0 lets the system pick a free port for the remote server, so the test asks for it later
    // with RemotePort.
    const auto result = servers.SwitchOn(0, 10002, 77);
    EXPECT_TRUE(result.remoteStarted);
    EXPECT_TRUE(result.relayStarted);
    EXPECT_TRUE(servers.Running());
    EXPECT_EQ(Calls(), std::vector<std::string>{"avelorn_start 10002 77 1536 after the remote server"});

    // A connected client's session ends when the servers go off.
    const std::uint16_t port = servers.RemotePort();
    const int client = Connect(port);
    ASSERT_GE(client, 0);
    // The server takes the connection on its own thread, so the count is polled, up to 1000 times
    // with a millisecond between.
    for (int i = 0; i < 1000 && sessions.Count() == 0; ++i) ::usleep(1000);
    ASSERT_EQ(sessions.Count(), 1u);
    servers.Toggle(0, 10002, 77);
    EXPECT_FALSE(servers.Running());
    EXPECT_EQ(sessions.Count(), 0u);
    EXPECT_EQ(ReceiveAll(client), "");  // closed, nothing sent
    ::close(client);
    // The listening port is closed too, not just the session.
    EXPECT_EQ(Connect(port), -1);
    // Neither call has a suffix: the sessions had ended before rispen_stop and the remote server
    // was off before avelorn_stop.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rispen_stop", "avelorn_stop"}));

    // And on again.
    servers.Toggle(0, 10002, 77);
    EXPECT_TRUE(servers.Running());
    Calls();
}

TEST_F(ServerSwitchTest, RunningOnlyWhenBothStarted) {
    {
        CServerSwitch servers(*server, sessions, Recording(false), nullptr);
        const auto result = servers.SwitchOn(0, 10002, 0);
        EXPECT_TRUE(result.remoteStarted);
        EXPECT_FALSE(result.relayStarted);
        EXPECT_FALSE(servers.Running());
        // A failed relay does not take the remote server down, though the switch as a whole does
        // not count as running.
        EXPECT_TRUE(server->Running());  // the other half stays on
        Calls();
        // Not running: the toggle switches on again rather than off.
        servers.Toggle(0, 10002, 0);
        // The remote server is still on from the first try, so the suffix appears again.
        EXPECT_EQ(Calls(), std::vector<std::string>{"avelorn_start 10002 0 1536 after the remote server"});
    }
    // Gone: everything off, the relay that never started not stopped.
    EXPECT_FALSE(server->Running());
    // Leaving the block destroyed the switch, which turns things off by itself; avelorn_stop is
    // absent because that relay did not start.
    EXPECT_EQ(Calls(), std::vector<std::string>{"rispen_stop"});

    // A port in use: the remote server reports it.
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound to port 0, the socket gets a free port from the system; getsockname reads it back, and
    // listening on it keeps it taken.
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
    CServerSwitch servers(*server, sessions, Recording(true), nullptr);
    EXPECT_FALSE(servers.SwitchOn(ntohs(address.sin_port), 10002, 0).remoteStarted);
    EXPECT_FALSE(servers.Running());
    ::close(busy);
}

TEST_F(ServerSwitchTest, TheRelayPortIsAnnouncedOnlyWhileTheRelayHoldsIt) {
    {
        CServerSwitch servers(*server, sessions, Recording(false), nullptr);
        servers.SwitchOn(0, 10002, 0);
        // The requested 10002 must not be announced, as nothing listens there.
        EXPECT_EQ(access->RelayPort(), 0) << "the relay could not listen";
    }
    RelayCalls calls = Recording(true);
    calls.avelornPort = [] { return std::uint16_t{41234}; };  // where it listens (a free port when asked for 0)
    CServerSwitch servers(*server, sessions, calls, nullptr);
    servers.SwitchOn(0, 0, 0);
    // The port the relay reports counts, not the 0 it was asked for.
    EXPECT_EQ(access->RelayPort(), 41234);
    servers.SwitchOff();
    // Switching off withdraws the announced port.
    EXPECT_EQ(access->RelayPort(), 0);
}

TEST_F(ServerSwitchTest, TheRealRelayReachesOnlyTheCamerasOfTheTable) {
    // A camera of the table: a loopback listener that sees the relay come.
    platform::Socket camera = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    ASSERT_TRUE(camera.Valid());
    const std::uint16_t cameraPort = camera.LocalPort();

    CServerSwitch servers(*server, sessions, LinkedRelayCalls(), nullptr);
    // The unusable second row is dropped, and the call still succeeds with the first.
    EXPECT_EQ(servers.AllowCameras({Camera("127.0.0.1", cameraPort), Camera("bad host", 80)}), 1);
    ASSERT_TRUE(servers.SwitchOn(0, 0, 0).relayStarted);
    const std::uint16_t relay = servers.RelayPort();
    ASSERT_NE(relay, 0);

    // Sends a request to the relay that names a camera by port on loopback, and returns the open
    // socket, which the caller closes.
    auto get = [&](std::uint16_t port) {
        const int fd = Connect(relay);
        const std::string request =
            "GET /admin:pw@127.0.0.1:" + std::to_string(port) + "/vdata.v HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        return fd;
    };
    // Another address is refused before anything is connected.
    const int refused = get(static_cast<std::uint16_t>(cameraPort == 65535 ? 1 : cameraPort + 1));
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // answer begins with the 403.
    EXPECT_EQ(ReceiveAll(refused).rfind("HTTP/1.0 403", 0), 0u);
    ::close(refused);
    // The camera of the table is reached.
    const int allowed = get(cameraPort);
    // The relay connecting to the listener is the proof; the camera sends no answer, so nothing is
    // read from the client side.
    ASSERT_EQ(camera.WaitReadable(platform::Milliseconds(10000)), platform::IoStatus::Ok);
    EXPECT_TRUE(camera.Accept().Valid());
    ::close(allowed);

    // A camera change replaces the list: the old camera is refused now.
    EXPECT_EQ(servers.AllowCameras({Camera("127.0.0.1", 1)}), 1);
    const int removed = get(cameraPort);
    EXPECT_EQ(ReceiveAll(removed).rfind("HTTP/1.0 403", 0), 0u);
    ::close(removed);
    servers.SwitchOff();
    // Once off, the relay holds no port and 0 is reported.
    EXPECT_EQ(servers.RelayPort(), 0);
}

}  // namespace
