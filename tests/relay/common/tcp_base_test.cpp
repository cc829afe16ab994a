/*
 * Exercises the TCP base classes and the platform::Socket helper over real loopback connections.
 * Most tests build a Connection, which joins a relay::CMyTcp client to an accepted server socket,
 * then script one end and check what the other end reports. The remaining tests use a bare Peer, a
 * thread that blocks in a receive, a small accepting server or UDP sockets. Much of the checking
 * concerns endings: a closed peer, a time-out and an abort must each end a blocked call within a
 * bounded time and with the right result.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "relay/common/MyServer.h"
#include "relay/common/MyTcp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Socket addresses are kept in network byte order, hence htonl; the same value is compared
// directly with sin_addr.s_addr further down.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A loopback peer: listens, accepts one connection and sends scripted bytes.
class Peer {
public:
    // Port 0 lets the system pick a free port, so tests do not collide; LocalPort then tells which
    // one it was.
    Peer() : listener_(platform::Socket::Listen(kLoopback, 0, 4)) {}
    uint16_t Port() const { return listener_.LocalPort(); }
    platform::Socket AcceptOne() { return listener_.Accept(); }

private:
    platform::Socket listener_;
};

// Connected pair: the client CMyTcp and the accepted server socket.
struct Connection {
    Peer peer;
    relay::CMyTcp client;
    platform::Socket server;
    // Connecting before accepting works on a single thread because the kernel completes the
    // handshake for a listening socket and queues the connection until AcceptOne takes it.
    Connection() {
        EXPECT_TRUE(client.Create());
        EXPECT_TRUE(client.ConnectTimeout(kLoopback, peer.Port(), 2));
        server = peer.AcceptOne();
        EXPECT_TRUE(server.Valid());
    }
};

// One byte stream read by successive calls. A result of -1 means that the peer closed before a
// line feed came; 0 is an empty line, not an end.
struct LineCase {
    const char* input;
    int max;
    std::vector<int> results;  // one per call
    std::vector<std::string> texts;
};

TEST(TcpBase, ReadLineBufferTable) {
    const LineCase cases[] = {
        {"0123456789ABCD\r\n", 1023, {14}, {"0123456789ABCD"}},
        {"\r\n", 1023, {0}, {""}},
        {"abc\n", 1023, {3}, {"abc"}},
        {"a\rb\r\n", 1023, {2}, {"ab"}},
        // max characters without LF: max is returned, the rest comes next time.
        {"abcdef\r\n", 4, {4, 2}, {"abcd", "ef"}},
        {"abcd\n", 4, {4, 0}, {"abcd", ""}},
        {"no end", 1023, {-1}, {""}},
    };
    for (const auto& c : cases) {
        Connection connection;
        ASSERT_EQ(connection.server.SendAll(c.input, std::strlen(c.input)), platform::IoStatus::Ok);
        connection.server.Close();  // the peer closes after its line
        for (size_t call = 0; call < c.results.size(); ++call) {
            // The buffer has one byte more than max and is filled with '#', so a missing
            // terminator is seen instead of being hidden by a zero already there.
            std::vector<char> buffer(static_cast<size_t>(c.max) + 1, '#');
            const int got = connection.client.ReadLineBuffer(buffer.data(), c.max);
            EXPECT_EQ(got, c.results[call]) << c.input << " call " << call;
            if (got >= 0) {
                EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(got)), c.texts[call]) << c.input;
                // The terminator is checked only for results below max. With "abcd\n" and max 4,
                // the first call returns 4 without having reached the line feed, and the second
                // finds just that and returns 0.
                if (got < c.max) {
                    EXPECT_EQ(buffer[static_cast<size_t>(got)], '\0') << c.input;
                }
            }
        }
    }
}

TEST(TcpBase, ReadLineStringFormDropsCrAndFailsOnCloseOrOverlongLine) {
    Connection connection;
    const std::string script = "first\r\nsecond\nunfinished";
    ASSERT_EQ(connection.server.SendAll(script), platform::IoStatus::Ok);
    connection.server.Close();
    std::string line;
    EXPECT_TRUE(connection.client.ReadLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(connection.client.ReadLine(line));
    EXPECT_EQ(line, "second");
    // The bytes "unfinished" have arrived, but without a line feed before the close they do not
    // count as a line.
    EXPECT_FALSE(connection.client.ReadLine(line));

    Connection flood;
    // Ten characters over the limit and no line feed: the reader has to give up by length, since
    // the peer does not close.
    const std::string endless(relay::CMyTcp::kMaxLineLength + 10, 'x');
    std::thread writer([&] { flood.server.SendAll(endless, 5s); });
    EXPECT_FALSE(flood.client.ReadLine(line));
    // The client is aborted before the join so that it no longer keeps the connection open for a
    // writer that may still be sending.
    flood.client.Abort();
    writer.join();
}

TEST(TcpBase, ExactTransfersBothWays) {
    Connection connection;
    std::vector<uint8_t> block(256 * 1024);
    // The low byte of i * 7 takes all 256 values before it repeats (0, 7, ... 252, 3), so lost or
    // shifted bytes show in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    // The sender needs its own thread: a block of 256 KiB may not fit in the socket buffers, and a
    // blocking send would then wait for a reader that never starts.
    std::thread writer([&] { EXPECT_TRUE(relay::SendAll(connection.server.Fd(), block.data(), block.size())); });
    std::vector<uint8_t> received(block.size());
    EXPECT_TRUE(connection.client.ReceiveAll(received.data(), received.size()));
    writer.join();
    EXPECT_EQ(received, block);

    connection.server.Close();
    uint8_t more = 0;
    EXPECT_FALSE(connection.client.ReceiveAll(&more, 1)) << "peer closed";
    EXPECT_FALSE(relay::RecvAll(connection.client.Fd(), &more, 1));
}

TEST(TcpBase, ConnectToAClosedLoopbackPortFailsFast) {
    uint16_t closedPort = 0;
    {
        Peer gone;
        // The port is taken from a listener that is destroyed at the end of this scope, which
        // gives a port number with nothing listening on it.
        closedPort = gone.Port();
    }
    relay::CMyTcp client;
    ASSERT_TRUE(client.Create());
    const auto begin = Clock::now();
    EXPECT_FALSE(client.ConnectHost("127.0.0.1", closedPort, 5));
    // The connect limit is 5 s, so finishing within 2 s shows that the refusal itself ended the
    // call, not the time-out.
    EXPECT_LT(Clock::now() - begin, 2s);
}

TEST(TcpBase, ConnectRefusesBadAddressesAndMissingSocket) {
    relay::CMyTcp client;
    EXPECT_FALSE(client.ConnectTimeout(kLoopback, 1, 1)) << "no socket yet";
    ASSERT_TRUE(client.Create());
    // INADDR_NONE is also what ResolveHost returns for a name it cannot resolve, so a failed
    // lookup must not lead to a connection attempt.
    EXPECT_FALSE(client.ConnectTimeout(INADDR_NONE, 80, 1));
    EXPECT_FALSE(client.ConnectHost("", 80, 1));
    EXPECT_EQ(platform::ResolveHost("192.168.1.5"), inet_addr("192.168.1.5"));
    EXPECT_EQ(platform::ResolveHost("localhost"), kLoopback);
    // The top-level name "invalid" is reserved never to resolve, and the final dot keeps the
    // resolver from appending a search domain.
    EXPECT_EQ(platform::ResolveHost("999.1.1.1.invalid."), INADDR_NONE);
}

TEST(TcpBase, SetOptionsAppliesTimeoutsAndLinger) {
    Connection connection;
    // Linger switched on with zero seconds makes a close reset the connection and discard unsent
    // data.
    const linger resetOnClose{1, 0};
    ASSERT_TRUE(connection.client.SetOptions(200, &resetOnClose));
    timeval timeout{};
    socklen_t length = sizeof timeout;
    ASSERT_EQ(getsockopt(connection.client.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
    // The time comes back split into seconds and microseconds: 0 * 1000 + 200000 / 1000 = 200 ms.
    EXPECT_EQ(timeout.tv_sec * 1000 + timeout.tv_usec / 1000, 200);
    int debug = -1;
    // getsockopt overwrites the length with the size it returned, so it is set again before the
    // next call.
    length = sizeof debug;
    ASSERT_EQ(getsockopt(connection.client.Fd(), SOL_SOCKET, SO_DEBUG, &debug, &length), 0);
    EXPECT_EQ(debug, 0);
    // The receive time-out ends a read from a silent peer.
    char byte = 0;
    const auto begin = Clock::now();
    EXPECT_FALSE(connection.client.ReceiveAll(&byte, 1));
    EXPECT_LT(Clock::now() - begin, 2s);
}

// A worker that blocks in recv on its connection, as the player's sources do.
class BlockedReader : public relay::CMyTcp, public relay::CMyThread {
public:
    // The thread must end while this object is still whole, because Run uses entered and the stop
    // relies on the Wake override; a base destructor would run too late for both.
    ~BlockedReader() override { Stop(); }
    int Run() override {
        char byte = 0;
        // Set just before the first receive, so it shows that the thread runs, not that it already
        // blocks; the test adds a short sleep for that.
        entered = true;
        while (Running() && ReceiveAll(&byte, 1)) {
        }
        return 0;
    }
    std::atomic<bool> entered{false};

protected:
    // Clearing a running flag cannot reach a thread that sits in recv. Aborting the connection
    // makes ReceiveAll fail, which ends the loop in Run.
    void Wake() override { Abort(); }
};

TEST(TcpBase, StopEndsAThreadBlockedInRecvQuickly) {
    Peer peer;
    BlockedReader reader;
    ASSERT_TRUE(reader.Create());
    ASSERT_TRUE(reader.ConnectTimeout(kLoopback, peer.Port(), 2));
    // The accepted socket stays open and silent for the whole test, so only the stop can end the
    // read.
    platform::Socket server = peer.AcceptOne();
    ASSERT_TRUE(reader.CMyThread::Start());
    while (!reader.entered.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // let it block in recv
    const auto begin = Clock::now();
    EXPECT_TRUE(reader.Stop(1000));
    EXPECT_LT(Clock::now() - begin, 1s);
    EXPECT_FALSE(reader.IsRunning());
}

class CountingServer : public relay::CMyServer {
public:
    // Stops the accept thread before accepted and the OnAccept override go away.
    ~CountingServer() override { Stop(); }
    std::atomic<int> accepted{0};

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override {
        EXPECT_EQ(peer.sin_addr.s_addr, kLoopback);
        // Counted before the greeting: a client that has read it sees the count.
        ++accepted;
        const char hello[] = "hello\n";
        // Sends the six characters of the greeting without the terminating zero, which would
        // otherwise be left in the stream after the line.
        socket.SendAll(hello, sizeof hello - 1);
    }
};

TEST(TcpBase, ServerAcceptsAndStopEndsABlockedAcceptQuickly) {
    CountingServer server;
    server.SetBindAddress(kLoopback);
    ASSERT_TRUE(server.Start());
    // No port was set, so Port must report the one the system assigned once Start has returned.
    ASSERT_NE(server.Port(), 0);
    for (int i = 0; i < 3; ++i) {
        relay::CMyTcp client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.ConnectTimeout(kLoopback, server.Port(), 2));
        std::string line;
        EXPECT_TRUE(client.ReadLine(line));
        EXPECT_EQ(line, "hello");
    }
    EXPECT_EQ(server.accepted.load(), 3);
    std::this_thread::sleep_for(50ms);  // blocked in accept again
    const auto begin = Clock::now();
    server.Stop(1000);
    EXPECT_LT(Clock::now() - begin, 1s);
    EXPECT_FALSE(server.IsRunning());
}

TEST(TcpBase, ServerStartOnAPortInUseFailsAndLeavesNoThread) {
    platform::Socket other = platform::Socket::Listen(INADDR_ANY, 0, 1);
    ASSERT_TRUE(other.Valid());
    // The other listener has address reuse on too; Linux still refuses a second
    // listener on the same port.
    CountingServer server;
    server.SetPort(other.LocalPort());
    // The failure has to come from Start itself, not later from the accept thread, so that the
    // caller can react to it.
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsRunning());
}

TEST(SocketHelper, ReceiveTimeOutsAndAbortFromAnotherThread) {
    Connection connection;
    platform::Socket& client = connection.client.Socket();
    char buffer[4];
    EXPECT_EQ(client.ReceiveExact(buffer, sizeof buffer, 100ms), platform::IoStatus::TimedOut);
    std::string line;
    connection.server.SendAll("partial", 7);
    // Seven bytes without a line feed are no line, so the result is a time-out although data came
    // in.
    EXPECT_EQ(client.ReadLine(line, 100, 100ms), platform::IoStatus::TimedOut);

    std::thread aborter([&] {
        std::this_thread::sleep_for(50ms);
        client.Abort();
    });
    const auto begin = Clock::now();
    // This read has no time-out, so only the abort can end it. It also relies on the timed-out
    // ReadLine having taken "partial" off the socket: four of those bytes would otherwise satisfy
    // the read.
    EXPECT_EQ(client.ReceiveExact(buffer, sizeof buffer), platform::IoStatus::Closed);
    EXPECT_LT(Clock::now() - begin, 1s);
    aborter.join();
    EXPECT_TRUE(client.Valid()) << "abort never closes: only the owner does";
}

TEST(SocketHelper, SendToAClosedPeerFailsWithoutSignal) {
    Connection connection;
    connection.server.Close();
    std::vector<char> block(1 << 20, 'x');
    platform::IoStatus status = platform::IoStatus::Ok;
    // The first send after the close can still succeed, because the kernel accepts data before the
    // peer's reset arrives. Further blocks of 1 MiB follow until the failure shows; a SIGPIPE on
    // the way would end the whole test program.
    for (int i = 0; i < 8 && status == platform::IoStatus::Ok; ++i) {
        status = connection.client.Socket().SendAll(block.data(), block.size(), 2s);
    }
    EXPECT_EQ(status, platform::IoStatus::Closed);
}

TEST(SocketHelper, UdpDatagramsAreBoundedAndAbortable) {
    platform::Socket receiver = platform::Socket::Udp();
    ASSERT_TRUE(receiver.Bind(kLoopback, 0));
    platform::Socket sender = platform::Socket::Udp();
    ASSERT_TRUE(sender.SetBroadcast(true));
    const std::string fits(511, 'a');
    // One byte more than the 511-byte receive buffer, to show that an oversized datagram is
    // reported as an error and not passed on cut short.
    const std::string tooLong(512, 'b');
    ASSERT_TRUE(sender.SendTo(fits.data(), fits.size(), kLoopback, receiver.LocalPort()));
    ASSERT_TRUE(sender.SendTo(tooLong.data(), tooLong.size(), kLoopback, receiver.LocalPort()));
    char buffer[511];
    size_t received = 0;
    sockaddr_in from{};
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &received, &from, 1s), platform::IoStatus::Ok);
    EXPECT_EQ(received, 511u);
    EXPECT_EQ(from.sin_addr.s_addr, kLoopback);
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &received, &from, 1s), platform::IoStatus::Error);
    // The time-out shows that the oversized datagram was consumed by the failed receive and does
    // not block the ones after it.
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &received, &from, 50ms), platform::IoStatus::TimedOut);

    // An abort ends a wait with and without a time-out (a shut-down datagram
    // socket polls readable while a non-blocking receive finds nothing).
    for (const platform::Milliseconds timeout : {platform::kNoTimeout, platform::Milliseconds(30'000)}) {
        platform::Socket waiting = platform::Socket::Udp();
        ASSERT_TRUE(waiting.Bind(kLoopback, 0));
        std::thread aborter([&] {
            std::this_thread::sleep_for(50ms);
            waiting.Abort();
        });
        const auto begin = Clock::now();
        EXPECT_EQ(waiting.ReceiveFrom(buffer, sizeof buffer, &received, &from, timeout), platform::IoStatus::Closed);
        // Far below the 30 s of the second round, so the abort ended the wait and not the
        // time-out.
        EXPECT_LT(Clock::now() - begin, 2s);
        aborter.join();
    }
}

}  // namespace
