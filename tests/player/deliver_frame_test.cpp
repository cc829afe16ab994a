// Frame delivery: assembly of pieces into frames, configuration records,
// format notifications and the one bound every source keeps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>
#include <random>
#include <vector>

#include "platform/Clock.h"
#include "platform/QueueReceiver.h"
#include "player/PlayerMessages.h"
#include "player/Recorder.h"
#include "sim/StreamForge.h"
#include "common/AvRecordFile.h"
#include "tests/common/MediaTools.h"
#include "tests/player/StreamFeed.h"

namespace {

using player_test::CFeedSource;
using player_test::Drain;
using player_test::Popped;
namespace ff = common::frame_flags;
namespace ft = player::frame_type;

// Feeds stream pieces through a source into a video and an audio queue and checks the records that
// come out. The fixture opens two non-blocking rings, with largest records of 256 KiB and 8 KiB,
// and connects a source that shares them and a state block with the tests. A test feeds pieces,
// drains the queues and compares records, counters and stored formats. Further on, a source thread
// is stopped while its push waits, and a long random run checks that a popped record stays
// unchanged until the next pop while recordings are written alongside.
class DeliverFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(video.Init(2u << 20, 256u << 10, false));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));
        source.Connect();
    }

    // The two start codes take eight bytes, so length must be at least that. The rest is filled
    // with last, which lets a test tell two configurations apart.
    std::vector<std::uint8_t> Config(std::size_t length = 20, std::uint8_t last = 0x11) {
        std::vector<std::uint8_t> c(length, last);
        const std::uint8_t start[8] = {0, 0, 1, 0, 0, 0, 1, 0x20};
        std::copy(start, start + 8, c.begin());
        return c;
    }
    std::vector<std::uint8_t> Picture(std::size_t length, std::uint8_t code = 0xB6, std::uint8_t fill = 0x33) {
        std::vector<std::uint8_t> p(length, fill);
        p[0] = 0;
        p[1] = 0;
        p[2] = 1;
        p[3] = code;
        return p;
    }

    platform::ManualClock clock{std::time_t{1234567}};
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    // Declared last, because it is built from the members above and must be destroyed before them.
    CFeedSource source{state, video, audio, nullptr, clock};
};

// Three seconds of a forged camera stream reach the queues as whole frames.
TEST_F(DeliverFrameTest, ForgedStreamArrivesFrameByFrame) {
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CStreamForge forge(options);
    std::vector<Popped> frames, sound;
    std::vector<std::uint8_t> expected;
    std::vector<std::vector<std::uint8_t>> expectedFrames;
    for (int i = 0; i < 75; ++i) {
        // Rebuilds the frames a receiver should see: a starting piece closes what is still open,
        // and a last piece closes its own frame. The expectation comes from the pieces themselves,
        // so delivery is not measured by its own logic.
        for (const sim::ForgedPiece& piece : forge.NextFrame()) {
            if (piece.header.IsVideo()) {
                if (piece.header.IsFrameStart() && !expected.empty()) {
                    expectedFrames.push_back(expected);
                    expected.clear();
                }
                expected.insert(expected.end(), piece.payload.begin(), piece.payload.end());
                if (piece.header.IsLastPiece()) {
                    expectedFrames.push_back(expected);
                    expected.clear();
                }
            }
            ASSERT_TRUE(source.Feed(piece));
            // Draining after each piece keeps the queues nearly empty, so no record is lost for
            // lack of room.
            for (auto& p : Drain(video)) frames.push_back(std::move(p));
            for (auto& p : Drain(audio)) sound.push_back(std::move(p));
        }
    }
    ASSERT_EQ(frames.size(), expectedFrames.size());
    int configs = 0, keys = 0, others = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bytes, expectedFrames[i]) << i;
        if (frames[i].type == ft::kConfig) {
            ++configs;
            EXPECT_EQ(frames[i].time, 8u);  // the resolution index
        } else {
            // The forge sends a configuration ahead of each key picture, so a key follows one and
            // a non-key picture does not. This relies on the first frame being a configuration, or
            // i - 1 would go below 0.
            EXPECT_EQ(frames[i].type, frames[i - 1].type == ft::kConfig ? ft::kKey : ft::kNonKey) << i;
            EXPECT_EQ(frames[i].rate, 25);
            (frames[i].type == ft::kKey ? keys : others)++;
        }
    }
    EXPECT_EQ(configs, 3);
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(others, 72);
    // The format record first (no bytes), then 320 mu-law bytes a picture.
    ASSERT_EQ(sound.size(), 3u + 75u);
    // Of the 78 records, three are format records without bytes, one for each configuration.
    EXPECT_EQ(sound[0].type, 65u);
    EXPECT_TRUE(sound[0].bytes.empty());
    std::size_t audioBytes = 0;
    for (const Popped& s : sound) {
        EXPECT_EQ(s.type, 65u);
        audioBytes += s.bytes.size();
    }
    EXPECT_EQ(audioBytes, 75u * 320u);
    EXPECT_EQ(state.audioCodingRule.load(), 2);
    EXPECT_EQ(state.audioBitRule.load(), 8);
    EXPECT_EQ(source.FirstTime(), options.startTime);
    // Picture 74 is the last, and 74 / 25 is 2 whole seconds after the start.
    EXPECT_EQ(source.LastTime(), options.startTime + 2);
    EXPECT_EQ(state.droppedPieces.load(), 0u);
}

TEST_F(DeliverFrameTest, NothingButJpegPassesBeforeAConfiguration) {
    // No configuration has been delivered yet, and a decoder cannot start without one, so Feed
    // succeeds but the picture does not reach the queue.
    ASSERT_TRUE(source.Feed(Picture(500), 0, ff::kLastPiece));                // key frame: waits
    ASSERT_TRUE(source.Feed(Picture(500), 0, ff::kNonKey | ff::kLastPiece));  // non-key frame
    std::vector<std::uint8_t> jpeg(700, 0x44);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    ASSERT_TRUE(source.Feed(jpeg, 0, ff::kFrameStart | ff::kLastPiece));
    const auto popped = Drain(video);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].type, ft::kJpeg);
    EXPECT_EQ(popped[0].bytes, jpeg);
}

TEST_F(DeliverFrameTest, FormatChangesAreReportedButNotTheFirst) {
    std::vector<platform::Message> got;
    platform::QueueReceiver host([&](const platform::Message& m) {
        got.push_back(m);
        return 0;
    });
    // The receiver's callback runs inside Pump, so got changes only there and the checks have to
    // pump first.
    state.hostWindow = host.Id();
    state.controlWindow = 77;
    common::StreamFrameHeader config;
    config.SetPayloadLength(20);
    config.SetResolutionIndex(8);
    config.SetAudioCoding(0);
    config.SetAudioRateCode(2);
    auto feedConfig = [&](common::StreamFrameHeader h) { ASSERT_TRUE(source.Feed(h, Config().data())); };
    feedConfig(config);  // first: stored silently
    feedConfig(config);  // the same: silent
    host.Pump();
    EXPECT_TRUE(got.empty());
    // Each stored value is the header's plus one: resolution index 8 gives 9, coding 0 gives 1 and
    // rate code 2 gives 3.
    EXPECT_EQ(state.formatValues[0].load(), 9);
    EXPECT_EQ(state.formatValues[1].load(), 1);
    EXPECT_EQ(state.formatValues[2].load(), 3);
    EXPECT_EQ(state.audioCodingRule.load(), 1);
    EXPECT_EQ(state.audioBitRule.load(), 3);
    config.SetResolutionIndex(2);
    feedConfig(config);
    host.Pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, player::kMsgPlayerFormatChanged);
    EXPECT_EQ(got[0].sender, 77u);
    const auto* values = got[0].payload.As<std::array<std::int32_t, 3>>();
    ASSERT_NE(values, nullptr);
    // Just the resolution changed, from index 8 to 2, yet the message carries all three values.
    EXPECT_EQ(*values, (std::array<std::int32_t, 3>{3, 1, 3}));
    const auto sound = Drain(audio);
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.back().type, 34u);  // G.726, rate code 2: 32 kbit/s
}

TEST_F(DeliverFrameTest, ConfigurationInsideAFrameFlushesTheFrameFirst) {
    ASSERT_TRUE(source.Feed(Config(20), 0, ff::kLastPiece));
    // Flags 0 mean a key picture, since kNonKey is not set, and an unfinished one, since
    // kLastPiece is not. Its bytes wait in the ring, and the Drain below takes just the
    // configuration.
    ASSERT_TRUE(source.Feed(Picture(600), 0, 0));  // a frame without its last piece
    Drain(video);
    const std::uint8_t* frameStart = source.video.data;
    // This piece has no last-piece flag either, but a configuration is complete in one piece and
    // is pushed at once.
    ASSERT_TRUE(source.Feed(Config(20, 0x22), 0, 0));
    // The unfinished frame goes into the queue first, and the player's queue
    // keeps it in front of the new configuration.
    const auto popped = Drain(video);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0].type, ft::kKey);
    EXPECT_EQ(popped[0].bytes, Picture(600));
    EXPECT_EQ(popped[1].type, ft::kConfig);
    EXPECT_EQ(popped[1].bytes, Config(20, 0x22));
    // The frame was pushed, so the configuration lies behind its 600 bytes.
    EXPECT_EQ(source.video.data, frameStart + 600 + 20);
}

TEST_F(DeliverFrameTest, CombinedConfigurationAndPictureAreSplit) {
    sim::ForgeOptions separate;
    sim::ForgeOptions combined;
    combined.combinedConfig = true;
    // Both forges share their other options, so they code the same picture, and the separate form
    // serves as the yardstick for how the joint one must be cut.
    const auto plain = sim::CStreamForge(separate).NextFrame();
    const auto joint = sim::CStreamForge(combined).NextFrame();
    ASSERT_EQ(joint[0].payload[3], 0xB0);
    for (const auto& piece : joint) ASSERT_TRUE(source.Feed(piece));
    const auto popped = Drain(video);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0].type, ft::kConfig);
    // The configuration a camera sends alone, then the encoder's user data
    // up to the picture start.
    ASSERT_GE(popped[0].bytes.size(), plain[0].payload.size());
    EXPECT_TRUE(std::equal(plain[0].payload.begin(), plain[0].payload.end(), popped[0].bytes.begin()));
    EXPECT_EQ(popped[0].bytes[plain[0].payload.size() + 3], 0xB2);
    EXPECT_EQ(popped[1].type, ft::kKey);
    std::vector<std::uint8_t> picture;
    for (std::size_t i = 1; i < plain.size() && plain[i].header.IsVideo(); ++i) {
        picture.insert(picture.end(), plain[i].payload.begin(), plain[i].payload.end());
    }
    EXPECT_EQ(popped[1].bytes, picture);
    // Exactly from the object start to the picture start: nothing of the
    // picture, nothing of the headers in between lost.
    std::vector<std::uint8_t> jointFrame;
    for (std::size_t i = 0; i < joint.size() && joint[i].header.IsVideo(); ++i) {
        jointFrame.insert(jointFrame.end(), joint[i].payload.begin(), joint[i].payload.end());
    }
    ASSERT_GT(jointFrame.size(), picture.size());
    // Both forms end in the same picture bytes, so the difference in length is what stands in
    // front of the picture.
    const std::size_t pictureStart = jointFrame.size() - picture.size();
    std::size_t objectStart = 0;
    // There is no break, so the last match before the picture wins. The frame opens with 00 00 01
    // B0, which is why the result cannot be 0.
    for (std::size_t i = 0; i + 3 < pictureStart; ++i) {
        if (jointFrame[i] == 0 && jointFrame[i + 1] == 0 && jointFrame[i + 2] == 1 && jointFrame[i + 3] == 0) objectStart = i;
    }
    ASSERT_GT(objectStart, 0u);
    EXPECT_EQ(popped[0].bytes, std::vector<std::uint8_t>(jointFrame.begin() + static_cast<std::ptrdiff_t>(objectStart),
                                                         jointFrame.begin() + static_cast<std::ptrdiff_t>(pictureStart)));

    // Without a picture start after the object start the piece stays whole.
    std::vector<std::uint8_t> noPicture = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0, 5, 6, 7, 8, 9, 10, 11};
    // The object start sits at index 5 but no 00 00 01 B6 follows it, so there is no place to cut.
    ASSERT_TRUE(source.Feed(noPicture, 0, ff::kLastPiece));
    const auto whole = Drain(video);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].type, ft::kKey);
    EXPECT_EQ(whole[0].bytes, noPicture);
}

TEST_F(DeliverFrameTest, FramesWithoutLastPieceEndAtTheNextStartOrTheBound) {
    ASSERT_TRUE(source.Feed(Config(), 0, ff::kLastPiece));
    ASSERT_TRUE(source.Feed(Picture(1000), 0, 0));
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(800, 7), 0, 0));
    EXPECT_EQ(Drain(video).size(), 1u);  // only the configuration so far
    // The start code at the head of this piece ends the open frame of 1000 + 800 bytes. The new
    // 100 bytes stay open and count in the loop below.
    ASSERT_TRUE(source.Feed(Picture(100), 0, ff::kNonKey));
    auto popped = Drain(video);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].type, ft::kKey);
    EXPECT_EQ(popped[0].bytes.size(), 1800u);
    // 1024-byte pieces of one long frame: pushed when within 1024 of 256 KiB.
    int pieces = 0;
    // The queue is drained before each feed, so pieces counts the feeds up to the one that caused
    // the push. The limit of 1000 ends the loop if no push comes.
    while (Drain(video).empty() && pieces < 1000) {
        ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(1024, 9), 0, ff::kNonKey));
        ++pieces;
    }
    // After 254 pieces the frame has 260196 bytes, below 261120; the 255th brings it to 261220.
    EXPECT_EQ(pieces, 255);  // 100 + 255 x 1024 bytes passes 256 KiB - 1024
}

TEST_F(DeliverFrameTest, TimeZeroIsNowAndPiecesOverTheBoundAreDropped) {
    ASSERT_TRUE(source.Feed(Config(), 0, ff::kLastPiece, 0));
    ASSERT_TRUE(source.Feed(Picture(200 * 1024), 0, 0, 0));
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(100 * 1024, 1), 0, 0, 0));  // over 256 KiB
    EXPECT_EQ(state.droppedPieces.load(), 1u);
    // Dropping one piece gives up the whole frame, so the 200 KiB already stored never come out.
    // The rest of that frame is passed over without being counted as a drop.
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(1000, 1), 0, ff::kLastPiece, 0));  // continues nothing
    ASSERT_TRUE(source.Feed(Picture(300), 0, ff::kLastPiece, 0));
    const auto popped = Drain(video);
    ASSERT_EQ(popped.size(), 2u);  // the configuration and the last picture
    EXPECT_EQ(popped[1].bytes.size(), 300u);
    EXPECT_EQ(popped[1].time, 1234567u);
    EXPECT_EQ(source.FirstTime(), 1234567u);
    // Audio: up to the audio ring's largest record; kinds 2 and 3 are dropped.
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(8192, 1), 1, 0));
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(8193, 1), 1, 0));
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(10, 1), 2, 0));
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(10, 1), 3, 0));
    // These are one video piece, the 8193-byte audio piece and kinds 2 and 3. The received total
    // still holds all nine pieces with 16 header bytes each, 325069 bytes.
    EXPECT_EQ(state.droppedPieces.load(), 4u);
    const auto sound = Drain(audio);
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.back().bytes.size(), 8192u);
    // Dropped pieces were received all the same.
    EXPECT_EQ(state.receivedBytes.load(), 20u + 200 * 1024 + 100 * 1024 + 1000 + 300 + 8192 + 8193 + 10 + 10 + 9 * 16);
}

// The bound is the largest record itself: a frame of exactly that size is
// taken whole, one byte more drops the piece that would pass it.
TEST_F(DeliverFrameTest, AFrameOfExactlyTheLargestRecordIsTaken) {
    const std::size_t largest = video.LargestRecord();
    ASSERT_TRUE(source.Feed(Config(), 0, ff::kLastPiece));
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        const auto dropped = state.droppedPieces.load();
        ASSERT_TRUE(source.Feed(Picture(200 * 1024), 0, ff::kFrameStart));
        // Fills the frame to the bound exactly, or one byte past it: with a bound of 262144, this
        // piece has 57344 or 57345 bytes.
        ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(largest - 200 * 1024 + extra, 4), 0, ff::kLastPiece));
        const auto popped = Drain(video);
        if (extra == 0) {
            ASSERT_EQ(popped.size(), 2u);  // the configuration, then the frame
            EXPECT_EQ(popped[1].bytes.size(), largest);
            EXPECT_EQ(state.droppedPieces.load(), dropped);
        } else {
            EXPECT_EQ(state.droppedPieces.load(), dropped + 1);
            for (const auto& p : popped) EXPECT_LT(p.bytes.size(), largest + 1);
        }
    }
}

// A file-like source on blocking queues stalls when nobody pops; stopping it
// wakes the waiting push and joins the thread.
class CLoopSource final : public player::CStreamSource {
public:
    using CStreamSource::CStreamSource;
    // Run uses delivered, a member of this class, so the thread must end before the members are
    // destroyed; a Stop in the base destructor would come too late.
    ~CLoopSource() override { Stop(); }
    int Run() override {
        player::FrameRecord video, audio;
        GetWritePos(video, audio);
        sim::ForgeOptions options;
        options.keyInterval = 5;
        sim::CStreamForge forge(options);
        while (Running()) {
            for (const auto& piece : forge.NextFrame()) {
                common::StreamFrameHeader h = piece.header;
                // A null target means the piece is not taken, so it is neither copied nor
                // delivered, though still counted. Otherwise the payload must be in place before
                // DeliverFrame, which may push it and move the write position.
                std::uint8_t* target = PieceTarget(h, video, audio);
                if (target != nullptr) std::memcpy(target, piece.payload.data(), piece.payload.size());
                // False ends the thread; this is the way out when Stop wakes a push that waits for
                // room.
                if (target != nullptr && !DeliverFrame(h, video, audio)) return 0;
                ++delivered;
            }
        }
        return 0;
    }
    std::atomic<int> delivered{0};
};

TEST(StreamSourceStop, WakesAPushThatWaitsOnAFullQueue) {
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    ASSERT_TRUE(video.Init(2u << 20, 256u << 10, true));
    ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, true));
    CLoopSource source(state, video, audio, nullptr);
    ASSERT_TRUE(source.Start());
    // The source stalls once 8 video or 4 audio records wait.
    int last = -1;
    // Waits until two readings 20 ms apart agree, for at most 200 rounds or about 4 seconds.
    // Starting last at -1 makes the first round run.
    for (int i = 0; i < 200 && source.delivered.load() != last; ++i) {
        last = source.delivered.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(source.delivered.load(), last);
    EXPECT_LE(audio.Count(), 4u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(source.Stop(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(source.IsRunning());
}

// A million random pieces through delivery, the queues and the pre-alarm
// list: every record stays inside its ring and the record the consumer
// holds is never written over.
TEST(DeliverFrameFuzz, MillionRandomPieces) {
    player::DataPathState state;
    player::CVBuffer2 video(16);
    player::CABuffer audio(8);
    // Small rings with bounds of 8 KiB and 2 KiB make wrap-around and drops frequent, since a
    // piece may have up to 12287 bytes.
    ASSERT_TRUE(video.Init(96u << 10, 8u << 10, false));
    ASSERT_TRUE(audio.Init(16u << 10, 2u << 10, false));
    platform::ManualClock clock{std::time_t{1000}};
    player::CRecorder recorder(state, clock);
    CFeedSource source(state, video, audio, &recorder, clock);
    source.Connect();
    media_test::ScratchFolder folder("fuzz");
    state.recFileTimeExt = true;
    state.recordDuration = 5;
    // A fixed seed gives the same pieces on each run, so a failure can be repeated.
    std::mt19937 random(20261217);
    std::vector<std::uint8_t> payload(12u << 10);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    struct Held {
        player::FrameRecord record;
        std::uint64_t sum = 0;
        bool valid = false;
    };
    // Sums the length and up to 32 bytes from either end, enough to notice a neighbour writing
    // over an edge without reading whole records. An empty record touches no data.
    auto sumOf = [](const player::FrameRecord& r) {
        std::uint64_t s = r.length;
        const std::uint32_t n = r.length < 32 ? r.length : 32;
        for (std::uint32_t i = 0; i < n; ++i) s = s * 131 + r.data[i] + 7 * r.data[r.length - 1 - i];
        return s;
    };
    Held heldVideo, heldAudio;
    auto checkAndPop = [&](player::CBuffer& queue, Held& held) {
        // The record from the last pop is checked just before the next pop replaces it, so the
        // pushes in between are covered. An ASSERT leaves just this lambda, which is why the main
        // loop asks HasFatalFailure.
        if (held.valid) {
            ASSERT_EQ(sumOf(held.record), held.sum) << "held record written over";
        }
        held.valid = queue.Pop(held.record);
        if (held.valid) {
            ASSERT_GE(held.record.data, queue.RingBase());
            ASSERT_LE(held.record.data + held.record.length, queue.RingBase() + queue.RingSize());
            held.sum = sumOf(held.record);
        }
    };
    std::uint64_t pieces = 0;
    for (; pieces < 1000000; ++pieces) {
        const std::uint32_t r = random();
        common::StreamFrameHeader h;
        // One piece in 8 is audio and one in 64 has kind 2 or 3. The two conditions cannot both
        // hold, as the low three bits would have to be 0 and 1 at once.
        h.SetKind((r & 7) == 0 ? 1 : ((r & 0x3F) == 1 ? 2 + ((r >> 6) & 1) : 0));
        const std::uint32_t sizeClass = (r >> 8) & 15;
        // Twelve classes in 16 give up to 1024 bytes, three up to 4095 and one up to 12287, which
        // stays inside the 12288-byte payload.
        std::uint32_t length = sizeClass < 12 ? random() % 1025 : (sizeClass < 15 ? random() % 4096 : random() % 12288);
        h.flags = random() & 0x8300EF7Cu;
        // Half the pieces carry 0, which stands for the clock's 1000, while the others rise by a
        // second every 5000 pieces, up to 1199, so times also jump backwards.
        h.time = (r >> 12) & 1 ? 0 : 1000 + static_cast<std::uint32_t>(pieces / 5000);
        // Fresh bytes at the start, where delivery looks; the rest stays random.
        for (std::uint32_t i = 0; i < 16 && i < length; ++i) payload[i] = static_cast<std::uint8_t>(random());
        switch ((r >> 16) & 7) {
        case 0:  // picture start
            if (length >= 4) {
                payload[0] = 0, payload[1] = 0, payload[2] = 1, payload[3] = 0xB6;
            }
            break;
        case 1:  // configuration
            length = 19 + ((r >> 20) & 1);
            payload[0] = payload[1] = 0, payload[2] = 1, payload[3] = payload[4] = payload[5] = 0;
            payload[6] = 1, payload[7] = 0x20;
            break;
        case 2:  // wrapped configuration
            length = 61 + ((r >> 20) & 1);
            payload[0] = payload[1] = payload[2] = 0, payload[3] = 1, payload[4] = 0x67;
            break;
        case 3:  // combined form with inner start codes
            if (length >= 40) {
                payload[0] = payload[1] = 0, payload[2] = 1, payload[3] = 0xB0;
                // Keeps both start codes inside the piece and in order. For length 40, o is 4 to
                // 23; with o = 23, b is 27 to 35, so its last byte is at most at 38.
                const std::uint32_t o = 4 + random() % (length - 20), b = o + 4 + random() % (length - o - 8);
                payload[o] = payload[o + 1] = 0, payload[o + 2] = 1, payload[o + 3] = 0;
                payload[b] = payload[b + 1] = 0, payload[b + 2] = 1, payload[b + 3] = 0xB6;
            }
            break;
        case 4:  // JPEG
            if (length >= 2) {
                payload[0] = 0xFF, payload[1] = 0xD8;
            }
            break;
        default:
            break;
        }
        // Set after the switch, since the configuration cases choose their own length.
        h.SetPayloadLength(length);
        ASSERT_TRUE(source.Feed(h, payload.data()));
        if ((r >> 24) % 3 == 0) checkAndPop(video, heldVideo);
        if ((r >> 26) % 3 == 0) checkAndPop(audio, heldAudio);
        if ((r >> 28) == 0) source.Connect();  // a reconnection
        if (pieces % 50000 == 0) state.enableAlarmPreRecord = true;
        // Now and then a recording of the random stream, in .av and .avi.
        if (pieces % 200000 == 100000) {
            state.SetRecordFileName(folder.File("fuzz.av"));
            // Recordings start at pieces 100000, 300000 and so on up to 900000 and run for 50000
            // pieces; the second and the fourth are AVI.
            state.saveAvi = (pieces / 200000) % 2 == 1;
            state.recordingActive = true;
        } else if (pieces % 200000 == 150000) {
            // Cleared before Close, so that the pieces after this one find no recording wanted.
            state.recordingActive = false;
            recorder.Close();
        }
        if (HasFatalFailure()) return;
    }
    recorder.Close();
    EXPECT_GT(state.droppedPieces.load(), 0u);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++files;
        if (entry.path().extension() != ".av") continue;
        // Whatever came in, the records of a file are whole and its index fits.
        const auto index = common::ReadAvIndex(entry.path().string());
        if (index) {
            for (const auto& e : index->entries) EXPECT_LT(e.offset, std::filesystem::file_size(entry.path()));
        }
    }
    // An empty folder would pass the loop above without a single check.
    EXPECT_GT(files, 0u);
    std::printf("%llu pieces, %llu dropped over their bound\n", static_cast<unsigned long long>(pieces),
                static_cast<unsigned long long>(state.droppedPieces.load()));
}

}  // namespace
