// The socket helper's line reader, vectored send and datagram receive: CR
// handling, the line length cap, buffers cut anywhere by the socket, and
// datagrams at and over the caller's capacity.

#include "platform/Socket.h"
#include "tests/platform/SocketPair.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::IoStatus;
using platform::Milliseconds;
using platform::Socket;

using Pair = platformtest::SocketPair;

TEST(SocketReadLine, LinesCarriageReturnsAndTheCap) {
    struct Case {
        const char* what;
        std::string bytes;      // sent, then the writer closes
        size_t maxLength;
        std::vector<std::string> lines;  // read with Ok, in order
        IoStatus last;          // the status after them
    };
    const Case cases[] = {
        {"CR LF and bare LF", "one\r\ntwo\n", 16, {"one", "two"}, IoStatus::Closed},
        {"every CR dropped, also inside", "a\rb\r\r\n\r\n", 16, {"ab", ""}, IoStatus::Closed},
        {"exactly the cap", std::string(8, 'x') + "\n", 8, {std::string(8, 'x')}, IoStatus::Closed},
        {"CRs do not count against the cap", std::string(8, 'x') + "\r\r\n", 8, {std::string(8, 'x')},
         IoStatus::Closed},
        {"one over the cap", std::string(9, 'x') + "\n", 8, {}, IoStatus::Error},
        {"no line end before close", "tail", 16, {}, IoStatus::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        ASSERT_TRUE(pair.reader.Valid());
        ASSERT_EQ(pair.writer.SendAll(c.bytes), IoStatus::Ok);
        pair.writer.Close();
        std::string line;
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(pair.reader.ReadLine(line, c.maxLength, Milliseconds(5000)), IoStatus::Ok);
            EXPECT_EQ(line, expected);
        }
        errno = 0;
        EXPECT_EQ(pair.reader.ReadLine(line, c.maxLength, Milliseconds(5000)), c.last);
        if (c.last == IoStatus::Error) {
            EXPECT_EQ(errno, EMSGSIZE);
        }
    }
}

// Several buffers, some empty, far more than the socket takes at once: every
// byte arrives once and in order, however the sends were cut; a peer that
// went away is reported as closed.
TEST(SocketVectored, EveryBufferArrivesWholeAndInOrder) {
    for (const bool timed : {false, true}) {
        Pair pair;
        ASSERT_TRUE(pair.reader.Valid());
        std::vector<std::string> buffers;
        std::string expected;
        for (int i = 0; i < 3000; ++i) {
            const size_t size = i % 7 == 0 ? 0 : static_cast<size_t>(i % 997 + 1);
            buffers.push_back(std::string(size, static_cast<char>('a' + i % 26)));
            expected += buffers.back();
        }
        std::vector<iovec> parts;
        for (std::string& b : buffers) parts.push_back({b.data(), b.size()});
        std::string received(expected.size(), '\0');
        std::thread reader([&] { pair.reader.ReceiveExact(received.data(), received.size(), Milliseconds(30000)); });
        const Milliseconds timeout = timed ? Milliseconds(30000) : platform::kNoTimeout;
        EXPECT_EQ(pair.writer.SendAllVectored(parts.data(), parts.size(), timeout), IoStatus::Ok);
        reader.join();
        EXPECT_TRUE(received == expected) << timed;
    }
    Pair gone;
    gone.reader.Close();
    std::string text = "x";
    iovec part{text.data(), text.size()};
    EXPECT_EQ(gone.writer.SendAllVectored(&part, 1, Milliseconds(1000)), IoStatus::Closed);
}

TEST(SocketDatagram, AtCapacityReadAndOverCapacityDiscardedWhole) {
    Socket receiver = Socket::Udp();
    ASSERT_TRUE(receiver.Bind(htonl(INADDR_LOOPBACK), 0));
    const uint16_t port = receiver.LocalPort();
    ASSERT_NE(port, 0);
    Socket sender = Socket::Udp();
    constexpr size_t kCapacity = 511;
    const std::string fits(kCapacity, 'f'), over(kCapacity + 1, 'o'), next = "next";
    for (const std::string* d : {&fits, &over, &next})
        ASSERT_TRUE(sender.SendTo(d->data(), d->size(), htonl(INADDR_LOOPBACK), port));

    std::vector<char> buffer(kCapacity + 16, '\0');
    size_t received = 0;
    sockaddr_in from{};
    ASSERT_EQ(receiver.ReceiveFrom(buffer.data(), kCapacity, &received, &from, Milliseconds(5000)), IoStatus::Ok);
    EXPECT_EQ(std::string(buffer.data(), received), fits);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    errno = 0;
    EXPECT_EQ(receiver.ReceiveFrom(buffer.data(), kCapacity, &received, &from, Milliseconds(5000)), IoStatus::Error);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(buffer[kCapacity], '\0') << "written past the capacity";
    // The over-long datagram went whole: the next read gets the next datagram.
    ASSERT_EQ(receiver.ReceiveFrom(buffer.data(), kCapacity, &received, &from, Milliseconds(5000)), IoStatus::Ok);
    EXPECT_EQ(std::string(buffer.data(), received), next);
}

}  // namespace
