/*
 * Runs the simulated card server in the test process and talks to it over loopback TCP in card
 * records, checking its answers to logins, live requests and requests for recorded minutes. Client
 * sends the records that the common helpers build, cuts the received bytes into records and keeps
 * them in order of arrival. Bytes are read only inside ReadUntil, so a test sends first and then
 * waits for a condition on what has been collected. The collection is never cleared, so a later
 * count includes the records of earlier steps.
 */
#include "common/CardRecord.h"
#include "player/Mpeg4HeaderParser.h"
#include "sim/SimCardServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A plain client: sends records and collects the replies split into records.
class Client {
public:
    // The result is kept in a member for the test to check, since gtest's ASSERT macros cannot be
    // used in a constructor.
    explicit Client(uint16_t port) : socket_(platform::Socket::Tcp()) {
        connected_ = socket_.Connect(htonl(INADDR_LOOPBACK), port, 5000ms);
    }
    bool connected_ = false;
    // A failed ASSERT returns from this method only; the calling test runs on to its next step.
    void Send(const std::string& record) { ASSERT_EQ(socket_.SendAll(record, 5000ms), platform::IoStatus::Ok); }
    // Reads until `done` holds for the records so far (hang bound 10 s).
    template <typename Done>
    bool ReadUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        char chunk[65536];
        // The condition is tested before each read, so a call whose records are already there
        // returns at once. A chunk is split completely before the next test, so more records than
        // asked for may be present.
        while (!done(records_)) {
            if (std::chrono::steady_clock::now() > end) return false;
            size_t got = 0;
            // Waits in slices of one second, so that the overall limit is looked at even when
            // nothing arrives.
            const auto status = socket_.ReceiveSome(chunk, sizeof chunk, &got, 1000ms);
            if (status == platform::IoStatus::TimedOut) continue;
            if (status != platform::IoStatus::Ok) return done(records_);
            for (size_t at = 0; at < got;) {
                // Append returns how many bytes it took, which may be fewer than offered; the
                // finished records are drawn before the rest is offered. A record cut off at the
                // chunk's end stays in the splitter for the next read.
                at += splitter_.Append(chunk + at, got - at);
                while (auto r = splitter_.Next()) records_.emplace_back(*r);
            }
        }
        return true;
    }
    std::vector<std::string> records_;

private:
    platform::Socket socket_;
    common::CCardRecordSplitter splitter_;
};

int Count(const std::vector<std::string>& records, int code) {
    int n = 0;
    for (const auto& r : records) n += common::CardRecordCode(r) == code ? 1 : 0;
    return n;
}

}  // namespace

TEST(SimCardServer, LoginLiveVideoAndSoundThenStop) {
    sim::SimCardOptions options;
    options.liveFlatOut = true;
    sim::CSimCardServer server(options);
    ASSERT_TRUE(server.Start());
    Client client(server.Port());
    ASSERT_TRUE(client.connected_);
    client.Send(common::CardLoginRecord("admin", "admin"));
    ASSERT_TRUE(client.ReadUntil([](auto& r) { return r.size() >= 2; }));
    EXPECT_EQ(client.records_[0], "201^32^0^0^0");
    EXPECT_EQ(client.records_[1], "236^0");
    client.Send(common::CardChannelRecord(103, 5));
    client.Send(common::CardChannelRecord(108, 5));
    ASSERT_TRUE(client.ReadUntil([](auto& r) { return Count(r, 206) >= 30 && Count(r, 211) >= 30; }));
    // The first picture carries a fixed-rate layer header: 25 per second.
    std::string first;
    for (const auto& r : client.records_)
        if (common::CardRecordCode(r) == 206) {
            // Copied into a string of its own, as the layer parser reads it after the loop.
            first = std::string(common::ParseCardLiveData(r)->payload);
            EXPECT_EQ(common::ParseCardLiveData(r)->channel, 5);
            break;
        }
    player::Mpeg4LayerInfo layer;
    ASSERT_TRUE(player::CMpeg4HeaderParser::ParseLayer(reinterpret_cast<const std::uint8_t*>(first.data()),
                                                       first.size(), layer));
    EXPECT_EQ(layer.width, 352);
    EXPECT_EQ(layer.height, 288);
    EXPECT_TRUE(layer.fixedRate);
    // The rate is ticks per second over ticks per picture: 25 over 1 and 25000 over 1000 both give
    // 25. The lower bound of 1 prevents a division by zero.
    EXPECT_EQ(layer.timeIncrementResolution / std::max(1, layer.fixedTimeIncrement), 25);
    for (const auto& r : client.records_)
        if (common::CardRecordCode(r) == 211) {
            EXPECT_EQ(common::ParseCardLiveData(r)->payload.size(), 640u);
        }

    client.Send(common::CardChannelRecord(109, 5));
    client.Send(common::CardChannelRecord(104, 5));
    // The server lists requests in order of arrival: the login, then 103, then 108. The two stop
    // requests may not have been handled yet, so only three entries are required.
    const auto records = server.Records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1], "103^5");
}

TEST(SimCardServer, DayMapAndRecordedMinutes) {
    // Fixes the zone before the server starts, so that the minutes in the text and the epoch
    // seconds below agree on any machine.
    setenv("TZ", "UTC0", 1);
    tzset();
    sim::CSimCardServer server;
    ASSERT_TRUE(server.Start());
    Client client(server.Port());
    client.Send(common::CardLoginRecord("admin", "admin"));
    client.Send(common::CardDayQueryRecord(2, "2024-05-01"));
    ASSERT_TRUE(client.ReadUntil([](auto& r) { return Count(r, 208) == 1; }));
    const auto map = common::ParseCardDayMap(client.records_.back());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->channel, 2);
    // The map has two characters a minute, so minute 7 * 60 + 59 = 479 starts at character 958.
    // The six characters are "00", "10" and "10".
    EXPECT_EQ(map->map.substr(479 * 2, 6), "001010");  // 07:59 no, 08:00 and 08:01 yes
    EXPECT_EQ(map->map.substr(489 * 2, 4), "1000");    // 08:09 yes, 08:10 no

    // 08:03 is recorded: 50 pictures with sound, then 235 and 237 for id 2.
    const std::int64_t t = 1714550400 + 3 * 60;
    client.Send(common::CardPlayFromRecord(107, 2, "2024-05-01-08-03", 2, t));
    client.Send(common::CardPlayFromRecord(106, 2, "2024-05-01-08-03", 2, t));
    ASSERT_TRUE(client.ReadUntil([](auto& r) { return Count(r, 237) == 1; }));
    EXPECT_EQ(Count(client.records_, 209), 50);
    EXPECT_EQ(Count(client.records_, 210), 50);
    // 237 ends the wait as the last record, so the 235 is the one before it.
    EXPECT_EQ(common::ParseCardPieceEnd(client.records_[client.records_.size() - 2])->id, 2);
    EXPECT_EQ(server.RecordedPictures(), 50);
    // 10:00 is not: only the two ends.
    client.Send(common::CardPlayFromRecord(106, 2, "2024-05-01-10-00", 3, 1714557600));
    ASSERT_TRUE(client.ReadUntil([](auto& r) { return Count(r, 237) == 2; }));
    // The count still includes the first request, so an unchanged 50 means that 10:00 added no
    // picture.
    EXPECT_EQ(Count(client.records_, 209), 50);
}

TEST(SimCardServer, RefusedLoginAndSplitRecords) {
    sim::CSimCardServer server;
    sim::SimCardFaults faults;
    faults.splitRecords = true;
    // Set before Start, so that the faults are in place for the first reply.
    server.SetFaults(faults);
    ASSERT_TRUE(server.Start());
    Client wrong(server.Port());
    wrong.Send(common::CardLoginRecord("admin", "nope"));
    ASSERT_TRUE(wrong.ReadUntil([](auto& r) { return r.size() >= 2; }));
    EXPECT_EQ(wrong.records_[0], "203^1");
    wrong.Send(common::CardChannelRecord(103, 0));  // ignored without a login
    // A second connection to the same server: the refusal must concern only the client that gave
    // the wrong password.
    Client right(server.Port());
    right.Send(common::CardLoginRecord("admin", "admin"));
    right.Send(common::CardChannelRecord(103, 1));
    ASSERT_TRUE(right.ReadUntil([](auto& r) { return Count(r, 206) >= 3; }));
    EXPECT_EQ(right.records_[0], "201^32^0^0^0");
    EXPECT_EQ(Count(wrong.records_, 206), 0);
}
