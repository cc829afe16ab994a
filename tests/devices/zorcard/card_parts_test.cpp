// Tables for the pieces of the card library that need no server.
#include "devices/zorcard/CardAviExporter.h"
#include "devices/zorcard/CardPlaybackSessions.h"
#include "devices/zorcard/CardRecordFiles.h"
#include "devices/zorcard/CardRenderer.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "devices/zorcard/CardSource.h"
#include "devices/zorcard/CardTiming.h"
#include "devices/zorcard/Mpeg4Chunker.h"
#include "sim/Mpeg4Encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace zorcard;
using namespace std::chrono_literals;

// The mode depends on the word in the path and on the zorCard flag together: vdata1 is kModeLive
// without the flag and kModeNone with it, while pldata1 has a mode on either side. Letter case
// does not matter, and an empty source or unknown word gives kModeNone.
TEST(CardSource, ModesAndFields) {
    struct Case {
        const char* source;
        bool zorCard;
        int mode;
    };
    const Case modes[] = {
        {"http://h:1/vdata1.v", false, kModeLive},        {"http://h/pldata1 5 6.v", false, kModePlayback},
        {"http://h/cdata0.v", false, kModeMultiLive},     {"http://h/pdata0 1.v", false, kModeMultiPlayback},
        {"HTTP://H/VDATA1.V", false, kModeLive},          {"http://h/ddata1.v", true, kModeChannelLive},
        {"http://h/pldata1 5 6.v", true, kModeChannelPlayback}, {"http://h/ssdata1 5 6.v", true, kModeChannelRecord},
        {"", false, kModeNone},                           {"http://h/xdata1.v", false, kModeNone},
        {"http://h/vdata1.v", true, kModeNone},
    };
    for (const auto& c : modes) EXPECT_EQ(CardModeOf(c.source, c.zorCard), c.mode) << c.source;

    struct Fields {
        const char* source;
        const char* word;
        const char* host;
        int port, channel;
        std::int64_t first, second;
    };
    // A missing port and port 0 both give 5566. The host comes out in lower case with leading
    // blanks skipped, numbers not given are 0, and channel 40 falls back to 0. Looking for ldata
    // in pldata6 finds it inside the longer word.
    const Fields fields[] = {
        {"http://10.0.0.5/vdata3.v", "vdata", "10.0.0.5", 5566, 3, 0, 0},
        {"http://card:6000/vdata12.v", "vdata", "card", 6000, 12, 0, 0},
        {"  http://Card:0/cdata0.v", "cdata", "card", 5566, 0, 0, 0},
        {"http://h:7000/pdata2 9.v", "pdata", "h", 7000, 2, 9, 0},
        {"http://h:7000/ssdata4 1714550400 1714550760.v", "ssdata", "h", 7000, 4, 1714550400, 1714550760},
        {"http://h:7000/ldata5 100 200.v", "ldata", "h", 7000, 5, 100, 200},
        {"http://h:7000/pldata6 100 200.v", "ldata", "h", 7000, 6, 100, 200},
        {"http://h/vdata40.v", "vdata", "h", 5566, 0, 0, 0},
    };
    for (const auto& f : fields) {
        const CardSourceInfo info = ParseCardSource(f.source, f.word);
        EXPECT_EQ(info.host, f.host) << f.source;
        EXPECT_EQ(info.port, f.port) << f.source;
        EXPECT_EQ(info.channel, f.channel) << f.source;
        EXPECT_EQ(info.first, f.first) << f.source;
        EXPECT_EQ(info.second, f.second) << f.source;
    }
}

// length goes in as the room in the buffer and comes out as the bytes read, so it must be set
// again before each Read. Reading an empty ring returns -1 with length 0.
TEST(CardRingBuffer, ReadsWritesWrapsAndDrops) {
    CardRingBuffer ring;
    ASSERT_EQ(ring.Init(kLiveVideoRing), 0);
    std::vector<std::uint8_t> hundred(100, 7), out(4096);
    ASSERT_EQ(ring.Write(hundred.data(), hundred.size()), 0);
    std::size_t length = out.size();
    EXPECT_EQ(ring.Read(out.data(), &length), 0);
    EXPECT_EQ(length, 100u);
    length = out.size();
    EXPECT_EQ(ring.Read(out.data(), &length), -1);
    EXPECT_EQ(length, 0u);

    std::vector<std::uint8_t> big(600000);
    // Multiplying by 31 runs through all 256 byte values before repeating, so data shifted by a
    // few bytes fails the comparisons below.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    // The block is larger than the ring: Write returns -1 yet keeps the first kLiveVideoRing bytes
    // and drops the rest, as the reads below confirm.
    EXPECT_EQ(ring.Write(big.data(), big.size()), -1);
    EXPECT_EQ(ring.Size(), kLiveVideoRing);
    // Read part, write across the end, read everything back in order.
    std::vector<std::uint8_t> got(300000);
    length = got.size();
    ASSERT_EQ(ring.Read(got.data(), &length), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));
    ASSERT_EQ(ring.Write(big.data(), 1000), 0);
    std::vector<std::uint8_t> rest(kLiveVideoRing);
    length = rest.size();
    ASSERT_EQ(ring.Read(rest.data(), &length), 0);
    ASSERT_EQ(length, kLiveVideoRing - 300000 + 1000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + (kLiveVideoRing - 300000), big.begin() + 300000));
    EXPECT_TRUE(std::equal(rest.begin() + (kLiveVideoRing - 300000), rest.begin() + static_cast<long>(length),
                           big.begin()));

    // A reset drops what was stored: only what is written after it is read.
    ASSERT_EQ(ring.Write(big.data(), 5000), 0);
    ring.Reset();
    EXPECT_EQ(ring.Size(), 0u);
    ASSERT_EQ(ring.Write(hundred.data(), hundred.size()), 0);
    length = out.size();
    ASSERT_EQ(ring.Read(out.data(), &length), 0);
    EXPECT_EQ(length, 100u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, hundred.begin()));
}

// Live rates are in hundredths of a picture per second and playback rates in tenths: 30000 / 1001
// = 29.97 gives 2997, and 25 / 2 = 12.5 gives 125.
TEST(CardTiming, LiveAndPlaybackRatesSpeedsAndWaits) {
    EXPECT_EQ(LiveRate(25, 1), 2500);
    EXPECT_EQ(LiveRate(0, 0), 2500);  // missing numbers count as 25 and 1
    EXPECT_EQ(LiveRate(30000, 1001), 2997);
    EXPECT_EQ(PlaybackRate(25, 2), 125);

    CCardLiveTiming live;
    live.SetRate(25, 1);
    EXPECT_DOUBLE_EQ(live.PeriodMs(), 40.0);
    EXPECT_DOUBLE_EQ(live.ShortestWaitMs(), 32.0);
    // Time is passed in rather than read from a clock, so the waits are exact and moments can come
    // out of order.
    const auto t0 = TimingClock::time_point{} + 1000s;
    // The waits fit pictures due every 40 ms from t0. The third is due at 80 ms: 5 ms remain at
    // 75, raised to 32. The fourth is due at 120: 110 ms remain at 10, cut to 40. The fifth is due
    // at 160: 30 ms remain at 130, raised to 32.
    EXPECT_EQ(live.NextWait(t0), 0us);                 // the first picture at once
    EXPECT_EQ(live.NextWait(t0), 40000us);             // on time: one period
    EXPECT_EQ(live.NextWait(t0 + 75ms), 32000us);      // late: at least the shortest wait
    EXPECT_EQ(live.NextWait(t0 + 10ms), 40000us);      // early: at most one period
    EXPECT_EQ(live.NextWait(t0 + 130ms), 32000us);

    const int steps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
    // Steps 1 to 6 climb from normal speed (index 6) to 32× (index 11), steps 7 to 10 go down from
    // index 5 to 2, and steps 0 and 11, outside the range, give normal speed.
    const int speeds[] = {6, 7, 8, 9, 10, 11, 5, 4, 3, 2, 6, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(SpeedIndexOfStep(steps[i]), speeds[i]) << steps[i];

    CCardPlaybackTiming playback;
    playback.SetRate(25, 1);  // 250 tenths
    // Speed indices 2 (1/16×) to 11 (32×); the rate stays within 10..10000.
    const int rates[] = {15, 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000};
    for (int s = 2; s <= 11; ++s) {
        playback.SetSpeedIndex(s);
        EXPECT_EQ(playback.EffectiveRate(), rates[s - 2]) << s;
    }
    playback.SetRate(250, 1);  // 2500 tenths: 32× would be 80000
    playback.SetSpeedIndex(11);
    EXPECT_EQ(playback.EffectiveRate(), 10000);
    playback.SetRate(25, 1);
    playback.SetSpeedIndex(6);
    bool second = false;
    EXPECT_EQ(playback.NextWait(t0, &second), 0us);
    // The clock stands still at t0, so each wait is the picture's whole distance from the start, i
    // × 40 ms. Unlike the live timing it is not held to one period.
    for (int i = 1; i < 25; ++i) {
        EXPECT_EQ(playback.NextWait(t0, &second), std::chrono::microseconds(40000LL * i));
        EXPECT_FALSE(second);
    }
    // This is the 26th call: one at 0, 24 in the loop, then this one, which lies 25 × 40 ms = 1 s
    // after the start.
    playback.NextWait(t0, &second);
    EXPECT_TRUE(second);  // 25 pictures: one second of video
}

// The ending .jpg is recognised in upper case too, but .jpeg is not and gets .jpg added. Pictures
// 528 wide are saved 704 wide with the height doubled, while 352×288 stays. Speed indices 0 and 12
// have no text.
TEST(CardRenderer, SpeedTextsAndSnapshotNamesAndSizes) {
    EXPECT_EQ(SpeedText(6), "1X");
    EXPECT_EQ(SpeedText(1), "1/32X");
    EXPECT_EQ(SpeedText(11), "32X");
    EXPECT_EQ(SpeedText(0), "");
    EXPECT_EQ(SpeedText(12), "");
    EXPECT_EQ(SnapshotPath("/a/B.JPG"), "/a/B.JPG");
    EXPECT_EQ(SnapshotPath("/a/b"), "/a/b.jpg");
    EXPECT_EQ(SnapshotPath("/a/b.jpeg"), "/a/b.jpeg.jpg");
    int w = 0, h = 0;
    SnapshotSize(528, 288, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(704, 576));
    SnapshotSize(528, 240, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(704, 480));
    SnapshotSize(352, 288, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(352, 288));
    // A file that cannot be written reports false.
    const std::vector<std::uint32_t> pixels(16 * 8, 0xFF808080u);
    EXPECT_FALSE(WriteJpeg("/nonexistent-folder/x.jpg", pixels.data(), 16, 8, 16, 8));
}

// A known ending is swapped and an unknown one is kept: asked for .ma4, a.MV4 becomes a.ma4, but
// asked for .mv4, a.avi becomes a.avi.mv4. RecordPathOf does turn .avi into .mv4.
TEST(CardRecordNames, PairsAndPaths) {
    EXPECT_EQ(CardRecordFileName("/r/a", ".mv4"), "/r/a.mv4");
    EXPECT_EQ(CardRecordFileName("/r/a.MV4", ".ma4"), "/r/a.ma4");
    EXPECT_EQ(CardRecordFileName("/r/a.avi", ".mv4"), "/r/a.avi.mv4");
    EXPECT_EQ(RecordPathOf("/r/x.AVI"), "/r/x.mv4");
    EXPECT_EQ(RecordPathOf("/r/x.mp4"), "/r/x.mp4");
    std::string video, sound;
    CardRecordPair("/r/x.MV4", &video, &sound);
    EXPECT_EQ(video, "/r/x.MV4");
    EXPECT_EQ(sound, "/r/x.ma4");
    CardRecordPair("/r/x.ma4", &video, &sound);
    EXPECT_EQ(video, "/r/x.mv4");
    EXPECT_EQ(sound, "/r/x.ma4");
    // sound still holds /r/x.ma4 from the call before, so the empty result shows that it is
    // cleared when the ending is neither of the pair.
    CardRecordPair("/r/x.bin", &video, &sound);
    EXPECT_EQ(video, "/r/x.bin");
    EXPECT_EQ(sound, "");
}

// The encoder's own sizes are the expected cuts. Pictures 0 and 3 are key pictures: they carry the
// layer header and type 0, the others no header and type 1.
TEST(Mpeg4Chunker, CutsOneUnitPerPictureWithHeadersInFront) {
    sim::CMpeg4Encoder encoder(64, 48, 25);
    std::vector<std::uint8_t> stream;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> picture;
        ASSERT_TRUE(encoder.Encode(sim::SyntheticPicture(64, 48, i).data(), i % 3 == 0, picture));
        sizes.push_back(picture.size());
        stream.insert(stream.end(), picture.begin(), picture.end());
    }
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        // The last argument tells that the stream ends here. Otherwise a unit ends where the next
        // one begins, so only picture 5 needs it.
        const std::size_t unit = NextMpeg4Unit(stream.data() + at, stream.size() - at, i == 5);
        ASSERT_EQ(unit, sizes[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(Mpeg4UnitHasLayer(stream.data() + at, unit), i % 3 == 0) << i;
        EXPECT_EQ(Mpeg4UnitPictureType(stream.data() + at, unit), i % 3 == 0 ? 0 : 1) << i;
        at += unit;
    }
    // The last picture has no end until the stream ends.
    EXPECT_EQ(NextMpeg4Unit(stream.data() + at - sizes[5], sizes[5], false), 0u);
}
