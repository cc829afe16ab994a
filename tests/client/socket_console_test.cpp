// The socket every client request and console session uses, and the console
// client as the operators' client drives it: "OK" anywhere admits, GPIO
// reads that keep what was read, refusals before any byte is sent, aborts.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "server/device/ConsoleClient.h"
#include "sim/SimCameraConsole.h"

namespace {

using server::CConsoleClient;
using server::CTcpSocket;
using sim::CSimCameraConsole;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// A listener that sends scripted bytes to the first connection, then closes
// it (or holds it open).
class OneShotPeer {
  public:
    // Port 0 lets the system pick a free port. The listener is already listening when the
    // constructor returns, so a client may connect before the worker thread reaches Accept.
    explicit OneShotPeer(std::string bytes, bool holdOpen = false)
        : listener_(platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4)) {
        // The thread starts in the constructor body, after listener_ is initialised, because it
        // uses listener_ through this. The bytes move into the closure, since the parameter is
        // gone once the constructor returns.
        worker_ = std::thread([this, bytes = std::move(bytes), holdOpen] {
            platform::Socket peer = listener_.Accept();
            if (!peer.Valid()) return;
            peer.SendAll(bytes);
            // A socket also becomes readable when the other end closes, so the wait ends with the
            // client's connection. The 20 s only bound how long the destructor's join can take.
            if (holdOpen) peer.WaitReadable(platform::Milliseconds(20000));
        });
    }
    // Abort comes before join because the worker may still sit in Accept when a test never
    // connected. Without the join, destroying a running std::thread would terminate the program.
    ~OneShotPeer() {
        listener_.Abort();
        worker_.join();
    }
    int Port() const { return listener_.LocalPort(); }

  private:
    platform::Socket listener_;
    std::thread worker_;
};

TEST(TcpSocket, ConnectFailures) {
    CTcpSocket socket;
    // A port nobody listens on: refused, not a time-out.
    platform::Socket probe = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    // The port number has to be read before Close, as it is needed afterwards.
    const int closedPort = probe.LocalPort();
    probe.Close();
    const auto start = Clock::now();
    EXPECT_FALSE(socket.Connect("127.0.0.1", closedPort, 20));
    // The limit passed to Connect is 20 s, so an attempt that waited it out would miss the 15 s
    // bound, while a refusal stays far below it.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "refusal waited out the time-out";
    // The top-level name "invalid" is reserved and never resolves, so this fails at the name
    // lookup, before any connection.
    EXPECT_FALSE(socket.Connect("no-such-host.invalid", 80, 2));
    // INADDR_NONE is the all-ones value that inet_addr returns for text it cannot parse, so it
    // must count as a failure and not as a host.
    EXPECT_FALSE(socket.ConnectAddress(INADDR_NONE, 80, 2));
    // No connect above succeeded, so there is no connection to send on and the call has to report
    // that.
    EXPECT_FALSE(socket.SendAll("x"));
}

TEST(TcpSocket, ReceiveExactLinesAndPartialBytes) {
    {
        OneShotPeer peer("OK\r\nabc");
        CTcpSocket socket;
        ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 10));
        std::string line;
        // RecvLine drops the CR LF and must leave "abc" for the RecvAll below; reading ahead and
        // losing it would break the count of three.
        ASSERT_TRUE(socket.RecvLine(line));
        EXPECT_EQ(line, "OK");
        char none = 'z';
        // A request for zero bytes succeeds at once and leaves the buffer alone, so the 'z'
        // survives.
        EXPECT_TRUE(socket.RecvAll(&none, 0));
        EXPECT_EQ(none, 'z');
        // The peer closes after three of five bytes: false, the three are kept.
        char buffer[5] = {};
        size_t received = 0;
        EXPECT_FALSE(socket.RecvAll(buffer, sizeof buffer, &received));
        EXPECT_EQ(received, 3u);
        EXPECT_EQ(std::string(buffer, 3), "abc");
    }
    {
        OneShotPeer peer("par");
        CTcpSocket socket;
        ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 10));
        std::string line;
        // The stream ends before any newline: the result is false, yet the text so far stays in
        // the line.
        EXPECT_FALSE(socket.RecvLine(line));
        EXPECT_EQ(line, "par");
    }
    {
        // The line runs ten characters past the limit before its newline. The peer holds the
        // connection open, so the failure has to come from the length limit and not from a close.
        OneShotPeer peer(std::string(CTcpSocket::kMaxReplyLine + 10, 'x') + "\n", true);
        CTcpSocket socket;
        ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 10));
        std::string line;
        EXPECT_FALSE(socket.RecvLine(line));
        // One character beyond the limit is allowed, which leaves room for an implementation that
        // notices the overrun only after storing it.
        EXPECT_LE(line.size(), CTcpSocket::kMaxReplyLine + 1);
    }
}

TEST(TcpSocket, CloseFromAnotherThreadEndsBlockedReceive) {
    // Nothing is sent and the connection stays open, so the receive has no data and no end of
    // stream to return on.
    OneShotPeer peer("", true);
    CTcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 30));
    auto reader = std::async(std::launch::async, [&] {
        std::string line;
        return socket.RecvLine(line);
    });
    // Gives the reader time to enter the receive. Should it be late, RecvLine meets a closed
    // socket and must return false all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    socket.Close();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "the close did not wake the receive";
}

TEST(TcpSocket, CancelEndsHangingConnectAndLaterOnes) {
    // A listener that never accepts, its queue filled: further connects hang
    // in the handshake.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 0);
    const int port = listener.LocalPort();
    std::vector<platform::Socket> fillers;
    // The connect results are ignored, since some fillers may get in and others time out after 200
    // ms. The vector keeps the sockets alive, so they go on occupying the queue.
    for (int i = 0; i < 8; ++i) {
        platform::Socket filler = platform::Socket::Tcp();
        filler.Connect(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(port), platform::Milliseconds(200));
        fillers.push_back(std::move(filler));
    }
    CTcpSocket socket;
    auto connecting = std::async(std::launch::async, [&] { return socket.Connect("127.0.0.1", port, 30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    socket.Cancel();
    // The 40 s wait is longer than the 30 s connect limit, so a cancel without effect still gets
    // here and is caught by the 15 s check below.
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15)) << "cancel waited out the connect";
    // Sticky until the owner resets it, also before any socket exists.
    EXPECT_FALSE(socket.Connect("127.0.0.1", port, 1));
    socket.Reset();
    EXPECT_FALSE(socket.Cancelled());
}

class ClientConsoleTest : public ::testing::Test {
  protected:
    // The port is known only after Start, so the camera comes first. A failed ASSERT in SetUp
    // makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        client_.SetReplyRule(CConsoleClient::ReplyRule::OkAnywhere);
        ASSERT_TRUE(client_.Connect("127.0.0.1", camera_.Port(), 10));
    }
    Lines Sent() { return camera_.Lines(CSimCameraConsole::Channel::Console); }

    // Declared before client_, so the client is destroyed first, while the camera it talks to
    // still exists.
    CSimCameraConsole camera_;
    CConsoleClient client_;
};

TEST_F(ClientConsoleTest, OkAnywhereAdmitsAndErrStopsBeforeCommands) {
    camera_.SetLoginReply("Welcome, OK");
    EXPECT_TRUE(client_.Login("admin", "admin"));

    // The server's rule wants OK first.
    CConsoleClient serverSide;
    // This client keeps the default reply rule, so the same "Welcome, OK" that admitted client_ is
    // refused here.
    ASSERT_TRUE(serverSide.Connect("127.0.0.1", camera_.Port(), 10));
    EXPECT_FALSE(serverSide.Login("admin", "admin"));

    camera_.ClearLines();
    ASSERT_TRUE(client_.Connect("127.0.0.1", camera_.Port(), 10));
    EXPECT_FALSE(client_.Login("admin", "wrong"));
    // The login line is the only one recorded: after the refusal the client sent no command.
    EXPECT_EQ(Sent(), Lines{"IPCAM CONSOLE admin:wrong"});
}

TEST_F(ClientConsoleTest, AccountCutAndControlCharactersRefusedBeforeSending) {
    const std::string longPassword(40, 'p');
    // The camera knows just the first 31 of the 40 characters, so the login passes only if the
    // client drops the last nine.
    camera_.SetConsoleAccount("admin", longPassword.substr(0, 31));
    EXPECT_TRUE(client_.Login("admin", longPassword));
    EXPECT_EQ(Sent(), Lines{"IPCAM CONSOLE admin:" + longPassword.substr(0, 31)});

    camera_.ClearLines();
    ASSERT_TRUE(client_.Connect("127.0.0.1", camera_.Port(), 10));
    // Sent as it is, the CR LF would end the login line and make "system reboot" a console line of
    // its own. User and password are both checked, and a lone LF counts too.
    EXPECT_FALSE(client_.Login("admin\r\nsystem reboot", "x"));
    EXPECT_FALSE(client_.Login("admin", "x\r\nsystem reboot"));
    EXPECT_FALSE(client_.Login("", "x\n"));
    // Nothing reached the camera: the next good login is its first line.
    camera_.SetConsoleAccount("admin", "admin");
    EXPECT_TRUE(client_.Login("admin", "admin"));
    EXPECT_EQ(Sent(), Lines{"IPCAM CONSOLE admin:admin"});
}

TEST_F(ClientConsoleTest, GpioSetAndReadInPinOrder) {
    ASSERT_TRUE(client_.Login("admin", "admin"));
    camera_.ClearLines();
    camera_.Script("gpio show value 5", "1");
    camera_.Script("gpio show value 0", "0");
    camera_.Script("gpio show value 4", "1");
    // The pins start at 7, a value that no scripted reply holds, so 1, 0 and 1 prove that each one
    // was written.
    server::ConsoleGpioStates states{7, 7, 7, false};
    EXPECT_TRUE(client_.GetGpio(states));
    EXPECT_EQ(states.pin5, 1);
    EXPECT_EQ(states.pin0, 0);
    EXPECT_EQ(states.pin4, 1);
    EXPECT_TRUE(states.loaded);
    EXPECT_TRUE(client_.SetGpio(0, 1));
    EXPECT_EQ(Sent(),
              (Lines{"gpio show value 5", "gpio show value 0", "gpio show value 4", "gpio set value 0 1"}));

    // A set reply without OK fails; a query reply that is no number reads 0.
    camera_.Script("gpio set value 4 1", "ERR");
    EXPECT_FALSE(client_.SetGpio(4, 1));
    // The earlier query left pin5 at 1, so the 0 shows that "high" overwrote it and was not just
    // skipped.
    camera_.Script("gpio show value 5", "high");
    EXPECT_TRUE(client_.GetGpio(states));
    EXPECT_EQ(states.pin5, 0);
}

TEST_F(ClientConsoleTest, GpioTimeoutOnSecondQueryKeepsWhatWasRead) {
    ASSERT_TRUE(client_.Connect("127.0.0.1", camera_.Port(), 1));  // 1 s per exchange
    ASSERT_TRUE(client_.Login("admin", "admin"));
    camera_.Script("gpio show value 5", "1");
    camera_.ScriptRaw("gpio show value 0", "", false);  // never answers
    // Each field starts with a value that shows what happened: pin5 goes from 0 to 1, 7 and 9 stay
    // untouched, and loaded must fall from true to false.
    server::ConsoleGpioStates states{0, 7, 9, true};
    EXPECT_FALSE(client_.GetGpio(states));
    EXPECT_EQ(states.pin5, 1);
    EXPECT_EQ(states.pin0, 7);
    EXPECT_EQ(states.pin4, 9);
    EXPECT_FALSE(states.loaded);
}

TEST_F(ClientConsoleTest, ImageSettingsLoadedFlag) {
    ASSERT_TRUE(client_.Login("admin", "admin"));
    server::ConsoleImageSettings settings;
    EXPECT_TRUE(client_.GetImageSettings(settings));
    EXPECT_TRUE(settings.valid);
    // One setting without a usable answer fails the whole load, and valid, true from the first
    // call, has to be cleared again.
    camera_.ScriptRaw("video show contrast", "", true);
    EXPECT_FALSE(client_.GetImageSettings(settings));
    EXPECT_FALSE(settings.valid);
}

}  // namespace
