// The frame queues: admission rules, drops, wrap-around and the blocking
// writer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "player/ABuffer.h"
#include "player/VBuffer2.h"

namespace {

using player::CABuffer;
using player::CVBuffer2;
using player::FrameRecord;
namespace ft = player::frame_type;

constexpr std::size_t kRing = 2u << 20;
constexpr std::size_t kLargest = 256u << 10;

// Writes `length` bytes at the write position and pushes them as `type`.
void PushFrame(player::CBuffer& queue, FrameRecord& writer, std::uint32_t type, std::uint32_t length,
               std::uint8_t fill = 0x5A) {
    std::memset(writer.data, fill, length);
    writer.type = type;
    writer.length = length;
    queue.Push(writer);
}

std::vector<std::uint32_t> PopTypes(player::CBuffer& queue) {
    std::vector<std::uint32_t> types;
    FrameRecord r;
    while (queue.Pop(r)) types.push_back(r.type);
    return types;
}

TEST(VBuffer2, AdmissionRules) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> pushed;
        std::vector<std::uint32_t> popped;
        int keyFrames;  // after the pushes
    };
    const Case cases[] = {
        {"key and non-key frames wait for a configuration", {17, 18, 18}, {}, -1},
        {"JPEG pictures and end records pass at once", {80, 17, 1}, {80, 1}, -1},
        {"after a configuration", {16, 17, 18, 18}, {16, 17, 18, 18}, 1},
        {"non-key frames need a key frame", {16, 18, 17, 18}, {16, 17, 18}, 1},
        {"group and user data pass once configured", {20, 16, 20, 21}, {16, 20, 21}, 0},
        // A file's loop or an AVI repeating its configuration loses no picture.
        {"a new configuration keeps what is queued", {16, 17, 18, 16, 17}, {16, 17, 18, 16, 17}, 2},
        {"type 0 is ignored", {16, 0, 17}, {16, 17}, 1},
        {"19 counts as non-key", {16, 17, 19}, {16, 17, 19}, 1},
    };
    for (const Case& c : cases) {
        CVBuffer2 queue;
        ASSERT_TRUE(queue.Init(kRing, kLargest, false));
        FrameRecord writer;
        queue.GetWritePos(writer);
        for (const std::uint32_t type : c.pushed) PushFrame(queue, writer, type, 1000);
        EXPECT_EQ(queue.KeyFrameCount(), c.keyFrames) << c.name;
        EXPECT_EQ(PopTypes(queue), c.popped) << c.name;
    }
}

TEST(VBuffer2, DroppedKeyFrameDropsItsNonKeyFrames) {
    CVBuffer2 queue(4);  // at most 4 records
    ASSERT_TRUE(queue.Init(kRing, kLargest, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    // config + 3 frames fill the queue (5 records with the consumer's copy).
    for (const std::uint32_t type : {16u, 17u, 18u, 18u}) PushFrame(queue, writer, type, 100);
    EXPECT_EQ(queue.Count(), 5u);
    PushFrame(queue, writer, 17, 100);  // over max count: dropped, count reset
    EXPECT_EQ(queue.KeyFrameCount(), 0);
    FrameRecord r;
    ASSERT_TRUE(queue.Pop(r));  // the configuration
    ASSERT_TRUE(queue.Pop(r));  // the first key frame
    PushFrame(queue, writer, 18, 100);  // belongs to the dropped key frame
    EXPECT_EQ(queue.Count(), 3u);
    PushFrame(queue, writer, 17, 100);
    PushFrame(queue, writer, 18, 100);
    EXPECT_EQ(PopTypes(queue), (std::vector<std::uint32_t>{18, 18, 17, 18}));
}

TEST(VBuffer2, ClearKeepsTheNewestConfiguration) {
    CVBuffer2 queue;
    ASSERT_TRUE(queue.Init(kRing, kLargest, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    for (const std::uint32_t type : {16u, 17u, 18u}) PushFrame(queue, writer, type, 100);
    FrameRecord r;
    ASSERT_TRUE(queue.Pop(r));
    EXPECT_EQ(r.type, 16u);
    queue.Clear();  // the configuration is the consumer's front record: all after it go
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue.KeyFrameCount(), 0);
    PushFrame(queue, writer, 16, 20);
    PushFrame(queue, writer, 17, 100);
    PushFrame(queue, writer, 18, 100);
    queue.Clear();  // keeps the front and the new configuration
    EXPECT_EQ(PopTypes(queue), (std::vector<std::uint32_t>{16}));
}

// Frames written through a small ring wrap around, are never written over
// the record the consumer holds, and a full ring drops the frame.
TEST(VBuffer2, WrapsAndNeverOverwritesTheHeldFrame) {
    constexpr std::size_t ring = 4096, largest = 1024;
    CVBuffer2 queue(1000);
    ASSERT_TRUE(queue.Init(ring, largest, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    const std::uint8_t* base = queue.RingBase();
    PushFrame(queue, writer, 16, 20, 1);
    FrameRecord held;
    ASSERT_TRUE(queue.Pop(held));
    std::uint8_t fill = 2;
    int dropped = 0, wrapped = 0;
    for (int i = 0; i < 400; ++i) {
        const std::uint8_t* before = writer.data;
        const std::size_t count = queue.Count();
        PushFrame(queue, writer, i % 5 == 0 ? 17 : 18, 700, fill);
        if (queue.Count() == count) ++dropped;
        if (writer.data < before) ++wrapped;
        ASSERT_GE(writer.data, base);
        ASSERT_LE(writer.data + largest, base + ring);
        // The held record is untouched.
        for (std::uint32_t k = 0; k < held.length; ++k) ASSERT_EQ(held.data[k], held.type == 16 ? 1 : held.time) << i;
        if (i % 3 == 2) {
            FrameRecord next;
            if (queue.Pop(next)) {
                held = next;
                held.time = held.data[0];  // remember the fill of the frame we hold
            }
        }
        fill = static_cast<std::uint8_t>(fill == 250 ? 2 : fill + 1);
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(wrapped, 0);
}

// The room checks at their exact limits: a write position always has a
// largest record of room before the ring's end and before the frame the
// consumer holds, and not one byte more is needed.
TEST(VBuffer2, WrapRoomIsCheckedToTheByte) {
    constexpr std::size_t ring = 4096, largest = 1024;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;  // pushed first (a configuration, then key frames)
        int pops;                           // then taken by the consumer, which holds the last
        std::vector<std::uint32_t> after;   // then these key frames; the last one is judged
        bool admitted;
        std::size_t next;  // the write position afterwards, from the ring's start
    };
    const Case cases[] = {
        {"exactly a largest record left before the end", {1024, 1024}, 0, {1024}, true, 3072},
        {"wraps: the held frame starts exactly a largest record in", {1024, 1024, 1024}, 2, {1}, true, 0},
        {"cannot wrap: the held frame starts one byte short", {1, 1024, 1024}, 2, {1024}, false, 2049},
        {"wraps once the held frame is far enough in", {1, 1024, 1024}, 3, {1024}, true, 0},
        {"wrapped writer, gap to the held frame exactly a largest record", {1000, 1000, 1000}, 3, {1000, 976}, true,
         976},
        {"wrapped writer, one byte short of the held frame", {1000, 1000, 1000}, 3, {1000, 977}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVBuffer2 queue(1000);
        ASSERT_TRUE(queue.Init(ring, largest, false));
        const std::uint8_t* base = queue.RingBase();
        FrameRecord writer;
        queue.GetWritePos(writer);
        for (std::size_t i = 0; i < c.before.size(); ++i) PushFrame(queue, writer, i == 0 ? 16 : 17, c.before[i]);
        FrameRecord held;
        for (int i = 0; i < c.pops; ++i) ASSERT_TRUE(queue.Pop(held));
        for (std::size_t i = 0; i + 1 < c.after.size(); ++i) PushFrame(queue, writer, 17, c.after[i]);
        const std::size_t count = queue.Count();
        PushFrame(queue, writer, 17, c.after.back());
        EXPECT_EQ(queue.Count() == count + 1, c.admitted);
        EXPECT_EQ(static_cast<std::size_t>(writer.data - base), c.next);
        // The next frame may fill a largest record there without touching the held one.
        EXPECT_LE(writer.data + largest, base + ring);
        if (held.data != nullptr) {
            EXPECT_TRUE(writer.data + largest <= held.data || writer.data >= held.data + held.length);
        }
    }
}

// A key frame is taken while the list (with the consumer's record) is below
// the queue's most records, so the last one admitted makes it exactly full;
// non-key frames of an admitted key frame may still follow up to it.
TEST(VBuffer2, KeyFrameAdmittedUpToExactlyTheMaxCount) {
    CVBuffer2 queue(4);
    ASSERT_TRUE(queue.Init(kRing, kLargest, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    PushFrame(queue, writer, 16, 100);  // the consumer's copy and the configuration: 2
    PushFrame(queue, writer, 17, 100);
    PushFrame(queue, writer, 17, 100);  // 3 before: admitted, exactly 4
    EXPECT_EQ(queue.Count(), 4u);
    EXPECT_EQ(queue.KeyFrameCount(), 2);
    PushFrame(queue, writer, 18, 100);  // non-key at exactly the max: admitted
    EXPECT_EQ(queue.Count(), 5u);
    PushFrame(queue, writer, 17, 100);  // over: dropped
    EXPECT_EQ(queue.Count(), 5u);
    EXPECT_EQ(queue.KeyFrameCount(), 0);
}

TEST(VBuffer2, GetWritePosWaitsForConfigurationAgain) {
    CVBuffer2 queue;
    ASSERT_TRUE(queue.Init(kRing, kLargest, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    EXPECT_EQ(writer.data, queue.RingBase());
    for (const std::uint32_t type : {16u, 17u, 18u}) PushFrame(queue, writer, type, 100);
    FrameRecord r;
    ASSERT_TRUE(queue.Pop(r));
    queue.GetWritePos(writer);  // reconnection: everything but the held record goes
    EXPECT_EQ(writer.data, r.data + r.length);
    EXPECT_EQ(writer.length, 0u);
    EXPECT_EQ(queue.KeyFrameCount(), -1);
    PushFrame(queue, writer, 17, 100);
    EXPECT_TRUE(PopTypes(queue).empty());
}

TEST(VBuffer2, InitRefusesUnusableSizes) {
    CVBuffer2 queue;
    EXPECT_FALSE(queue.Init(2048, 1024, false));  // under three largest records
    EXPECT_FALSE(queue.Init(4096, 0, false));
    EXPECT_TRUE(queue.Init(3072, 1024, false));
    FrameRecord outside;
    std::uint8_t elsewhere[16];
    outside.data = elsewhere;
    outside.length = 16;
    outside.type = 1;
    queue.Push(outside);  // bytes that are not in the ring are never listed
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(ABuffer, DropsWhileMoreThanMaxCountAreQueued) {
    CABuffer queue(3);
    ASSERT_TRUE(queue.Init(64u << 10, 8u << 10, false));
    FrameRecord writer;
    queue.GetWritePos(writer);
    for (int i = 0; i < 6; ++i) PushFrame(queue, writer, 65, 320);
    // Admitted while no more than 3 were queued: 2 (first, with its copy), 3, 4.
    EXPECT_EQ(queue.Count(), 4u);
    FrameRecord r;
    int popped = 0;
    while (queue.Pop(r)) {
        EXPECT_EQ(r.type, 65u);  // the format code stays
        EXPECT_EQ(r.length, 320u);
        ++popped;
    }
    EXPECT_EQ(popped, 3);
}

// A jump keeps only the record the audio player holds (its bytes are not
// written over), with or without records queued behind it; nothing queued
// before the jump is popped after it, and the writer goes on at once.
TEST(ABuffer, DropForJumpKeepsOnlyTheHeldRecord) {
    for (const int queuedBehind : {0, 1, 5}) {
        SCOPED_TRACE(queuedBehind);
        CABuffer queue;
        ASSERT_TRUE(queue.Init(64u << 10, 8u << 10, false));
        FrameRecord writer;
        queue.GetWritePos(writer);
        PushFrame(queue, writer, 65, 4000, 0xA0);
        for (int i = 0; i < queuedBehind; ++i) PushFrame(queue, writer, 65, 4000, static_cast<std::uint8_t>(0xA1 + i));
        FrameRecord held;
        ASSERT_TRUE(queue.Pop(held));
        EXPECT_FALSE(queue.DroppedSincePop());
        writer.type = 65;
        queue.DropForJump(writer);
        EXPECT_TRUE(queue.DroppedSincePop());
        EXPECT_EQ(writer.length, 0u);
        EXPECT_EQ(writer.type, 0u);  // the source puts its format back
        // Enough after the jump to wrap the ring past the held record.
        std::uint8_t heldFill = 0xA0;
        for (int i = 0; i < 40; ++i) {
            const auto fill = static_cast<std::uint8_t>(0xB0 + i % 8);
            PushFrame(queue, writer, 66, 4000, fill);
            for (std::uint32_t k = 0; k < held.length; ++k) ASSERT_EQ(held.data[k], heldFill) << i << " " << k;
            ASSERT_TRUE(queue.Pop(held));
            EXPECT_FALSE(queue.DroppedSincePop());
            ASSERT_EQ(held.type, 66u);
            ASSERT_EQ(held.data[0], fill) << i;  // the one pushed after the jump, not one from before
            heldFill = fill;
        }
    }
}

// A blocking queue stalls its writer at ring / largest records (video) or
// half that (audio) until the consumer pops; Release() frees it for a stop.
TEST(BlockingQueues, WriterStallsUntilPopOrRelease) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Init(kRing, kLargest, true));
    FrameRecord writer;
    video.GetWritePos(writer);
    PushFrame(video, writer, 16, 20);
    for (int i = 0; i < 5; ++i) PushFrame(video, writer, 17, 100);
    EXPECT_EQ(video.Count(), 7u);  // the configuration twice and 5 frames
    std::atomic<bool> done{false};
    std::thread source([&] {
        FrameRecord w = writer;
        PushFrame(video, w, 17, 100);  // 8 records: waits
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    FrameRecord r;
    ASSERT_TRUE(video.Pop(r));  // below 8 again: the writer goes on
    source.join();
    EXPECT_TRUE(done.load());

    CABuffer audio;
    ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, true));
    FrameRecord aw;
    audio.GetWritePos(aw);
    for (int i = 0; i < 2; ++i) PushFrame(audio, aw, 65, 100);  // 3 records: below 4
    std::atomic<bool> stopped{false};
    std::thread audioSource([&] {
        PushFrame(audio, aw, 65, 100);  // 4 records: waits
        PushFrame(audio, aw, 65, 100);  // released: no more waiting
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());
    const auto start = std::chrono::steady_clock::now();
    audio.Release();  // the source stops while nobody pops
    audioSource.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
