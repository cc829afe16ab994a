// The buffered socket reader: messages (a length word, then that many bytes)
// read whole and in order however the sender cut them, several taken in one
// receive, payloads larger than the buffer, and what a read that fails part
// way reports.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/SocketReader.h"
#include "tests/platform/SocketPair.h"

namespace {

using platform::CSocketReader;
using platform::IoStatus;
using platform::Socket;

using Pair = platformtest::SocketPair;

// Messages of the given payload sizes, each byte telling its message and place.
std::vector<std::uint8_t> Stream(const std::vector<std::uint32_t>& sizes) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t m = 0; m < sizes.size(); ++m) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(sizes[m] >> shift));
        for (std::uint32_t i = 0; i < sizes[m]; ++i) bytes.push_back(static_cast<std::uint8_t>(m * 31 + i));
    }
    return bytes;
}

TEST(SocketReader, MessagesReadWholeAndInOrderHoweverTheyWereCut) {
    struct Case {
        const char* what;
        std::size_t capacity;
        std::vector<std::uint32_t> sizes;
        std::size_t chunk;  // the sender's piece size; 0: all in one send
    };
    const std::vector<std::uint32_t> mixed = {0, 5, 100, 3, 1000, 17, 0, 64, 65, 4000};
    const Case cases[] = {
        {"all sent at once: many messages a receive", 64, mixed, 0},
        {"one byte a send: every message split", 64, mixed, 1},
        {"cut inside the length words", 64, mixed, 6},
        {"cut at odd places, buffer larger than the stream", 1 << 16, mixed, 333},
        {"no buffer: every read straight from the socket", 0, mixed, 7},
        {"payloads far over the buffer", 16, {70000, 1, 90000}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        ASSERT_TRUE(pair.reader.Valid());
        const std::vector<std::uint8_t> bytes = Stream(c.sizes);
        std::thread sender([&] {
            const std::size_t chunk = c.chunk == 0 ? bytes.size() : c.chunk;
            for (std::size_t at = 0; at < bytes.size(); at += chunk)
                if (pair.writer.SendAll(bytes.data() + at, std::min(chunk, bytes.size() - at)) !=
                    IoStatus::Ok)
                    break;
            pair.writer.Close();
        });
        CSocketReader reader(c.capacity);
        std::vector<std::uint8_t> got;
        for (std::size_t m = 0; m < c.sizes.size(); ++m) {
            std::uint8_t word[4];
            ASSERT_EQ(reader.ReadExact(pair.reader, word, sizeof word), IoStatus::Ok) << "message " << m;
            const std::uint32_t size =
                word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
            ASSERT_EQ(size, c.sizes[m]) << "message " << m;
            got.insert(got.end(), word, word + 4);
            std::vector<std::uint8_t> payload(size);
            ASSERT_EQ(reader.ReadExact(pair.reader, payload.data(), size), IoStatus::Ok) << "message " << m;
            got.insert(got.end(), payload.begin(), payload.end());
        }
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(reader.Buffered(), 0u);
        std::uint8_t more = 0;
        std::size_t delivered = 9;
        EXPECT_EQ(reader.ReadExact(pair.reader, &more, 1, &delivered), IoStatus::Closed);
        EXPECT_EQ(delivered, 0u);
        sender.join();
    }
}

TEST(SocketReader, AFailedReadTellsWhatArrivedAndAShutdownWakesIt) {
    Pair pair;
    ASSERT_TRUE(pair.reader.Valid());
    CSocketReader reader(64);
    // Ten bytes of a twenty-byte read, then the socket's time-out.
    ASSERT_TRUE(pair.reader.SetReceiveTimeout(platform::Milliseconds(50)));
    const std::vector<std::uint8_t> half(10, 0xAB);
    ASSERT_EQ(pair.writer.SendAll(half.data(), half.size()), IoStatus::Ok);
    std::uint8_t buffer[20] = {};
    std::size_t delivered = 0;
    EXPECT_EQ(reader.ReadExact(pair.reader, buffer, sizeof buffer, &delivered), IoStatus::TimedOut);
    EXPECT_EQ(delivered, 10u);
    EXPECT_EQ(buffer[9], 0xAB);

    // A read blocked without a time-out ends when another thread shuts the socket down.
    ASSERT_TRUE(pair.reader.SetReceiveTimeout(platform::Milliseconds(0)));
    IoStatus status = IoStatus::Ok;
    std::thread blocked([&] { status = reader.ReadExact(pair.reader, buffer, sizeof buffer); });
    pair.reader.Abort();
    blocked.join();
    EXPECT_EQ(status, IoStatus::Closed);
}

}  // namespace
