// The one frame queue as the HTTP relay uses it: a small ring that reaches
// every wrap and drop branch, the relay's key-frame rules beside the
// player's, and one writer against one reader.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "relay/common/VBuffer2.h"

namespace {

using relay::CBuffer;
using relay::CVBuffer2;
using relay::FrameRecord;
using relay::KeyFrameRules;

// Writes `length` bytes of `fill` at the write position and pushes them.
bool PushUnit(CBuffer& queue, FrameRecord& writer, std::uint32_t type, std::uint32_t length, std::uint8_t fill = 1) {
    std::memset(writer.data, fill, length);
    writer.type = type;
    writer.length = length;
    return queue.Push(writer);
}

std::vector<std::uint32_t> PopTypes(CBuffer& queue) {
    std::vector<std::uint32_t> types;
    FrameRecord r;
    while (queue.Pop(r)) types.push_back(r.type);
    return types;
}

// 64-byte ring, 16-byte reserve: each step names the branch it takes.
TEST(RelayQueue, SmallRingTakesEveryWrapAndDropBranch) {
    CBuffer queue(1000);
    ASSERT_TRUE(queue.Init(64, 16, false));
    const std::uint8_t* base = queue.RingBase();
    FrameRecord w;
    queue.GetWritePos(w);
    ASSERT_EQ(w.data, base);

    // Empty list: the unit goes in twice (placeholder and unit).
    ASSERT_TRUE(PushUnit(queue, w, 51, 10));
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(w.data, base + 10);
    FrameRecord r;
    ASSERT_TRUE(queue.Pop(r));  // the placeholder goes, the unit is held
    EXPECT_EQ(r.data, base);
    EXPECT_FALSE(queue.Pop(r));  // nothing new: the queue is empty
    EXPECT_EQ(queue.Count(), 0u);

    // Empty again: a unit that leaves less than a reserve before the end
    // moves the next write position to the start.
    queue.GetWritePos(w);
    EXPECT_EQ(w.data, base);
    ASSERT_TRUE(PushUnit(queue, w, 51, 16));  // [0,16)
    ASSERT_TRUE(queue.Pop(r));                // held: [0,16)
    ASSERT_TRUE(PushUnit(queue, w, 51, 16));  // F <= W, room before the end: [16,32)
    ASSERT_TRUE(PushUnit(queue, w, 51, 16));  // [32,48): 16 left, next stays at 48
    EXPECT_EQ(w.data, base + 48);
    // F <= W, no reserve after it and the held unit begins at the ring's
    // start: dropped, the write position stays.
    EXPECT_FALSE(PushUnit(queue, w, 51, 8));
    EXPECT_EQ(queue.Count(), 3u);
    EXPECT_EQ(w.data, base + 48);
    EXPECT_EQ(queue.Dropped(), 1u);

    // Once the held unit is at least a reserve from the start, the write
    // position wraps.
    ASSERT_TRUE(queue.Pop(r));  // held: [16,32)
    EXPECT_EQ(r.data, base + 16);
    ASSERT_TRUE(PushUnit(queue, w, 51, 8));  // [48,56): next wraps to the start
    EXPECT_EQ(w.data, base);
    // F > W: kept while a reserve remains before the held unit...
    ASSERT_TRUE(queue.Pop(r));  // held: [32,48)
    ASSERT_TRUE(PushUnit(queue, w, 51, 8));  // [0,8): 24 bytes before 32
    EXPECT_EQ(w.data, base + 8);
    // ...and dropped when it would not.
    const std::size_t before = queue.Count();
    EXPECT_FALSE(PushUnit(queue, w, 51, 10));  // 8+10+16 > 32
    EXPECT_EQ(queue.Count(), before);
    EXPECT_EQ(w.data, base + 8);
    EXPECT_EQ(queue.Dropped(), 2u);

    // A unit longer than the reserve is never listed: a write position only
    // promises a reserve of room.
    PushUnit(queue, w, 51, 8);
    EXPECT_EQ(w.data, base + 16);
    w.length = 17;
    w.type = 51;
    queue.Push(w);
    EXPECT_EQ(w.data, base + 16);
    EXPECT_EQ(queue.Dropped(), 3u);
}

// The two rule sets differ only in the key-picture admission and in what a
// dropped key picture does to a queue still waiting for its VOL.
TEST(RelayQueue, KeyFrameRulesOfRelayAndPlayer) {
    struct Case {
        const char* name;
        KeyFrameRules rules;
        std::vector<std::uint32_t> pushed;
        std::vector<std::uint32_t> popped;
        int count;
    };
    const Case cases[] = {
        // Without a VOL a dropped key picture lets the relay's next key
        // picture through; the player keeps waiting for a configuration.
        {"relay: key at -1 dropped, next key kept", KeyFrameRules::Relay, {17, 18, 17, 18}, {17, 18}, 1},
        {"player: key at -1 dropped, stays -1", KeyFrameRules::Player, {17, 18, 17, 18}, {}, -1},
        {"relay: audio passes at -1", KeyFrameRules::Relay, {51, 18, 20, 21}, {51}, -1},
        {"relay: VOL then pictures", KeyFrameRules::Relay, {16, 17, 18, 18}, {16, 17, 18, 18}, 1},
        {"relay: JPEG ignores the counter", KeyFrameRules::Relay, {80, 80}, {80, 80}, -1},
        // The player admits a key picture only while its count is at most
        // ring / largest (8 here): the tenth is dropped (count 0) and the
        // eleventh starts again. The relay goes by its record limit alone.
        {"player: the tenth key picture is dropped", KeyFrameRules::Player,
         {16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}, {16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}, 1},
        {"relay: key pictures by the limit alone", KeyFrameRules::Relay,
         {16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}, {16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}, 11},
        // A configuration again: the relay starts over at it (the player
        // keeps its queue: see the player's queue tests).
        {"relay: a configuration starts over", KeyFrameRules::Relay, {16, 17, 18, 16, 17}, {16, 17}, 1},
    };
    for (const Case& c : cases) {
        CVBuffer2 queue(CVBuffer2::kRelayMaxCount, c.rules);
        ASSERT_TRUE(queue.Init(2u << 20, 256u << 10, false));
        FrameRecord w;
        queue.GetWritePos(w);
        for (const std::uint32_t type : c.pushed) PushUnit(queue, w, type, 100);
        EXPECT_EQ(queue.KeyFrameCount(), c.count) << c.name;
        EXPECT_EQ(PopTypes(queue), c.popped) << c.name;
    }
}

// Clear keeps the queue up to its newest configuration; the pictures after it
// are gone, so a picture that needs them is refused until a key picture.
TEST(RelayQueue, AfterClearPicturesWaitForAKeyPicture) {
    for (const KeyFrameRules rules : {KeyFrameRules::Relay, KeyFrameRules::Player}) {
        CVBuffer2 queue(CVBuffer2::kRelayMaxCount, rules);
        ASSERT_TRUE(queue.Init(2u << 20, 256u << 10, false));
        FrameRecord w;
        queue.GetWritePos(w);
        for (const std::uint32_t type : {16u, 17u, 18u, 18u}) PushUnit(queue, w, type, 100);
        queue.Clear();
        EXPECT_EQ(queue.KeyFrameCount(), 0);
        for (const std::uint32_t type : {18u, 18u, 17u, 18u}) PushUnit(queue, w, type, 100);
        EXPECT_EQ(PopTypes(queue), (std::vector<std::uint32_t>{16, 17, 18}));
        EXPECT_EQ(queue.Dropped(), 2u);
    }
}

TEST(RelayQueue, DroppedPictureWaitsForTheNextKeyAndPopCountsDown) {
    CVBuffer2 queue(CVBuffer2::kRelayMaxCount, KeyFrameRules::Relay);
    ASSERT_TRUE(queue.Init(64, 16, false));
    FrameRecord w, r;
    queue.GetWritePos(w);
    PushUnit(queue, w, 16, 8);
    PushUnit(queue, w, 17, 8);
    PushUnit(queue, w, 17, 8);
    EXPECT_EQ(queue.KeyFrameCount(), 2);
    ASSERT_TRUE(queue.Pop(r));  // placeholder out, VOL held
    ASSERT_TRUE(queue.Pop(r));  // a key picture taken: 2 -> 1
    EXPECT_EQ(r.type, 17u);
    EXPECT_EQ(queue.KeyFrameCount(), 1);
    ASSERT_TRUE(queue.Pop(r));  // never below 1 by Pop
    EXPECT_EQ(queue.KeyFrameCount(), 1);
    // Fill the ring until a P picture is dropped: the counter drops to 0 and
    // every picture waits for a key picture.
    while (queue.KeyFrameCount() != 0) PushUnit(queue, w, 18, 16);
    const std::size_t queued = queue.Count();
    while (queue.Pop(r)) {
    }
    PushUnit(queue, w, 18, 8);
    EXPECT_EQ(queue.Count(), 0u) << queued;
    PushUnit(queue, w, 17, 8);
    PushUnit(queue, w, 18, 8);
    EXPECT_EQ(PopTypes(queue), (std::vector<std::uint32_t>{17, 18}));
}

// A new VOL drops what is queued but never the unit the reader is sending.
TEST(RelayQueue, VolKeepsTheUnitBeingSent) {
    CVBuffer2 queue(CVBuffer2::kRelayMaxCount, KeyFrameRules::Relay);
    ASSERT_TRUE(queue.Init(64, 16, false));
    FrameRecord w, held;
    queue.GetWritePos(w);
    PushUnit(queue, w, 16, 8, 0xA1);
    PushUnit(queue, w, 17, 8, 0xB2);
    ASSERT_TRUE(queue.Pop(held));  // the VOL
    ASSERT_TRUE(queue.Pop(held));  // the key picture, being sent
    PushUnit(queue, w, 18, 8, 0xC3);
    PushUnit(queue, w, 16, 8, 0xD4);  // a new VOL
    for (int i = 0; i < 6; ++i) PushUnit(queue, w, 17, 8, 0xE5);  // would reuse freed room
    for (std::uint32_t k = 0; k < held.length; ++k) ASSERT_EQ(held.data[k], 0xB2) << k;
    FrameRecord r;
    ASSERT_TRUE(queue.Pop(r));
    EXPECT_EQ(r.type, 16u);  // the P picture before it is gone
}

// A jump: the held picture's bytes and an unread VOL stay (the pictures
// after the jump need it), everything else queued goes with the picture
// being gathered; the reader learns its held picture is from before it.
TEST(PlayerQueue, JumpDropsWhatWasQueuedButTheHeldPictureAndAnUnreadVol) {
    for (const bool volUnread : {false, true}) {
        SCOPED_TRACE(volUnread ? "VOL unread" : "VOL read");
        CVBuffer2 queue;
        ASSERT_TRUE(queue.Init(256, 16, false));
        FrameRecord w, held;
        queue.GetWritePos(w);
        PushUnit(queue, w, 16, 8, 0xA1);
        PushUnit(queue, w, 17, 8, 0xB2);
        if (!volUnread) {
            ASSERT_TRUE(queue.Pop(held));  // the VOL
            ASSERT_TRUE(queue.Pop(held));  // the key picture, being shown
        }
        PushUnit(queue, w, 18, 8, 0xC3);
        PushUnit(queue, w, 17, 8, 0xC4);
        std::memset(w.data, 0xC5, 4);  // a picture half gathered
        w.length = 4;
        EXPECT_FALSE(queue.DroppedSincePop());
        queue.DropForJump(w);
        EXPECT_TRUE(queue.DroppedSincePop());
        EXPECT_EQ(w.length, 0u);
        // A P picture before the new key picture cannot be decoded.
        PushUnit(queue, w, 18, 8, 0xD1);
        PushUnit(queue, w, 17, 8, 0xD2);
        PushUnit(queue, w, 18, 8, 0xD3);
        for (std::uint32_t k = 0; k < held.length; ++k) ASSERT_EQ(held.data[k], 0xB2) << k;
        std::vector<std::uint8_t> fills;
        FrameRecord r;
        while (queue.Pop(r)) fills.push_back(r.data[0]);
        EXPECT_FALSE(queue.DroppedSincePop());
        EXPECT_EQ(fills, volUnread ? (std::vector<std::uint8_t>{0xA1, 0xD2, 0xD3}) : (std::vector<std::uint8_t>{0xD2, 0xD3}));
    }
}

// One writer and one reader; every unit carries its serial and a checksum
// that the reader checks. Run under ThreadSanitizer with the thread tests.
TEST(RelayQueue, WriterAndReaderStress) {
    CVBuffer2 queue(CVBuffer2::kRelayMaxCount, KeyFrameRules::Relay);
    ASSERT_TRUE(queue.Init(64u << 10, 4096, false));
    constexpr std::uint32_t kUnits = 100000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        FrameRecord w;
        queue.GetWritePos(w);
        for (std::uint32_t serial = 0; serial < kUnits; ++serial) {
            const std::uint32_t length = 8 + (serial * 7919u) % 4000u;
            std::memcpy(w.data, &serial, 4);
            std::uint32_t sum = 0;
            for (std::uint32_t i = 8; i < length; ++i) {
                w.data[i] = static_cast<std::uint8_t>(serial + i);
                sum += w.data[i];
            }
            std::memcpy(w.data + 4, &sum, 4);
            w.length = length;
            w.type = 51;
            queue.Push(w);
        }
        done = true;
    });
    std::uint32_t received = 0, last = 0;
    bool first = true;
    FrameRecord r;
    while (!done.load() || queue.Count() > 1) {
        if (!queue.Pop(r)) {
            std::this_thread::yield();
            continue;
        }
        std::uint32_t serial = 0, sum = 0, expected = 0;
        std::memcpy(&serial, r.data, 4);
        std::memcpy(&sum, r.data + 4, 4);
        for (std::uint32_t i = 8; i < r.length; ++i) expected += r.data[i];
        ASSERT_EQ(sum, expected) << serial;
        ASSERT_TRUE(first || serial > last) << serial;  // order kept, drops allowed
        first = false;
        last = serial;
        ++received;
    }
    writer.join();
    EXPECT_GT(received, 0u);
    EXPECT_EQ(received + queue.Dropped(), kUnits);
}

}  // namespace
