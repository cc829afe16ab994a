/*
 * Drives a CCardSocket against a real listener on loopback. The socket reports connecting,
 * received bytes and closing as messages to its owner's queue, and they reach seen_ only while the
 * test pumps that queue. Received bytes count as waiting until the owner reports them through
 * Handled, and at the bound the reader stops taking more from the connection. Each socket is made
 * after its Owner and goes away before it.
 */
#include "devices/zorcard/CardSocket.h"

#include "platform/QueueReceiver.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zorcard::CardSocketEvent;
using zorcard::CCardSocket;

namespace {

struct Seen {
    std::uint32_t number;
    CardSocketEvent event;
};

class Owner {
public:
    Owner() : queue_([this](const platform::Message& m) {
          const auto* event = m.payload.As<CardSocketEvent>();
          // The event is copied out while the message is handled; a message without such a payload
          // is still recorded, with a default event.
          seen_.push_back({m.number, event ? *event : CardSocketEvent{}});
          return 0;
      }) {}
    platform::WindowId Id() const { return queue_.Id(); }
    // Handles messages until `done` holds (hang bound 10 s).
    template <typename Done>
    bool PumpUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            queue_.Receive(50ms);
        }
        return true;
    }
    std::vector<Seen> seen_;

private:
    // Declared after seen_ so that it is destroyed first, while the vector its handler writes to
    // still exists.
    platform::QueueReceiver queue_;
};

size_t BytesReceived(const std::vector<Seen>& seen) {
    size_t total = 0;
    for (const auto& s : seen)
        if (s.number == zorcard::kMsgSockClientReceive) total += s.event.bytes.size();
    return total;
}

}  // namespace

TEST(CardSocket, ConnectsSendsReceivesAndReportsClose) {
    // Port 0 lets the system choose a free port, which LocalPort then reports.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    ASSERT_TRUE(listener.Valid());
    Owner owner;
    CCardSocket socket(owner.Id(), "127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(socket.Connect());
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(owner.PumpUntil([&] { return !owner.seen_.empty(); }));
    EXPECT_EQ(owner.seen_[0].number, zorcard::kMsgSockClientConnect);
    EXPECT_EQ(owner.seen_[0].event.error, 0);
    EXPECT_EQ(owner.seen_[0].event.socketId, socket.SocketId());

    ASSERT_TRUE(socket.Send("101^a^b$$boundary\r\n"));
    // The request is 19 bytes: 7 of fields, 10 of $$boundary and 2 of line end. There is no
    // terminating zero, hence the length given to std::string.
    char request[19];
    ASSERT_EQ(peer.ReceiveExact(request, sizeof request, 5000ms), platform::IoStatus::Ok);
    EXPECT_EQ(std::string(request, sizeof request), "101^a^b$$boundary\r\n");

    // The reader stops while 1 MiB waits unhandled and goes on once handled.
    const std::string block(3 * CCardSocket::kMaxWaiting / 2, 'v');
    // Sending runs on its own thread because it can block while the reader is stopped, and this
    // thread must go on pumping.
    std::thread writer([&] { peer.SendAll(block, 10000ms); });
    ASSERT_TRUE(owner.PumpUntil([&] { return BytesReceived(owner.seen_) >= CCardSocket::kMaxWaiting; }));
    // Give a reader that ignored the bound time to overshoot it.
    std::this_thread::sleep_for(200ms);
    owner.PumpUntil([] { return true; });
    EXPECT_LT(BytesReceived(owner.seen_), CCardSocket::kMaxWaiting + CCardSocket::kReadSize);
    socket.Handled(BytesReceived(owner.seen_));
    // At most half of kMaxWaiting is still to come, which fits under the bound, so no further byte
    // counts need reporting.
    ASSERT_TRUE(owner.PumpUntil([&] {
        socket.Handled(0);
        return BytesReceived(owner.seen_) == block.size();
    })) << BytesReceived(owner.seen_);
    writer.join();

    peer.Close();
    ASSERT_TRUE(owner.PumpUntil([&] { return owner.seen_.back().number == zorcard::kMsgSockClientClose; }));
    EXPECT_FALSE(socket.Send("x"));
}

TEST(CardSocket, RefusedConnectionReportsTheError) {
    // The inner scope takes a free port and closes its listener again, so nothing listens there
    // when the socket tries it. Connect still returns true: the refusal comes later as a connect
    // message with a nonzero error.
    uint16_t port = 0;
    {
        platform::Socket closed = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
        port = closed.LocalPort();
    }
    Owner owner;
    CCardSocket socket(owner.Id(), "127.0.0.1", port);
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(owner.PumpUntil([&] { return !owner.seen_.empty(); }));
    EXPECT_EQ(owner.seen_[0].number, zorcard::kMsgSockClientConnect);
    EXPECT_NE(owner.seen_[0].event.error, 0);
}

TEST(CardSocket, StopEndsABlockedReaderAndPostsNothingMore) {
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    Owner owner;
    auto socket = std::make_unique<CCardSocket>(owner.Id(), "127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(socket->Connect());
    // The peer stays open and sends nothing, so no data or close can wake the reader before the
    // socket is destroyed.
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(owner.PumpUntil([&] { return !owner.seen_.empty(); }));
    socket.reset();  // joins the reader blocked in its read
    owner.PumpUntil([] { return true; });
    ASSERT_EQ(owner.seen_.size(), 1u);
}
