// File sources on small record files made here: the order of the frames they
// hand to the player for forward, looping, seeking and reverse play, the
// index built in the background for files without a usable trailer, bad
// files, AVI and JPEG files from ffmpeg, and the file times.

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "platform/QueueReceiver.h"
#include "player/ABuffer.h"
#include "player/AvFileSource.h"
#include "player/AviFileSource.h"
#include "player/LocalFileSource.h"
#include "player/PlayerMessages.h"
#include "player/RecordFileTimes.h"
#include "player/VBuffer2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

using namespace player;
namespace fs = std::filesystem;

namespace {

// The time of the configuration record and of the first group; the expected times in the tests are
// offsets from it.
constexpr std::uint32_t kStart = 1700000000;

// The frames of a group, and the sound between them, all carry the group's one time.
struct Group {
    std::uint32_t time;  // of its key frame
    int frames;          // key frame included
};

// Adds one record, the encoded header followed by its payload, at the end of the file image.
void AppendPiece(std::vector<std::uint8_t>& out, std::uint32_t kind, std::uint32_t flags, std::uint32_t time,
                 const std::vector<std::uint8_t>& payload) {
    common::StreamFrameHeader h;
    h.SetKind(kind);
    h.flags = flags;
    h.time = time;
    h.SetPayloadLength(static_cast<std::uint32_t>(payload.size()));
    const auto bytes = h.Encode();
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), payload.begin(), payload.end());
}

// A record file: configuration, then per group a key frame and non-key
// frames (one piece each, marked with group and frame number) with an audio
// piece after each (marked the same); the index trailer when asked.
std::vector<std::uint8_t> MakeAvFile(const std::vector<Group>& groups, bool trailer,
                                     common::AvIndex* indexOut = nullptr) {
    namespace ff = common::frame_flags;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> config = {0, 0, 1, 0, 0, 0, 1, 0x20, 8, 0xC8, 0x0D, 0x10, 0x58, 0x24, 0x1A, 0x1F, 0x0A, 0x21, 0x63};
    common::StreamFrameHeader c;
    AppendPiece(out, 0, 25u << 2, kStart, config);
    // Built along with the bytes, so a test can ask for the true index even when the file is
    // written without a trailer.
    common::AvIndex index;
    index.startTime = kStart;
    std::uint32_t previous = kStart;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (int f = 0; f < groups[g].frames; ++f) {
            const bool key = f == 0;
            if (key) {
                common::AvIndexEntry e;
                // Taken before the key frame is appended, so the offset points at the header of
                // that record.
                e.offset = static_cast<std::uint32_t>(out.size());
                e.nonKeyCount = static_cast<std::uint16_t>(groups[g].frames - 1);
                // The distance from the key frame before, not from the start of the file: kGroups
                // gives 0, 30, 30, 30.
                e.seconds = static_cast<std::uint16_t>(groups[g].time - previous);
                previous = groups[g].time;
                index.entries.push_back(e);
            }
            // Bytes 5 and 6 carry the group and frame number. Drain reads them back to check the
            // order.
            std::vector<std::uint8_t> payload = {0, 0, 1, 0xB6, static_cast<std::uint8_t>(key ? 0x00 : 0x40),
                                                 static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(f)};
            payload.resize(64, 0x55);
            // A frame is a single piece here, so it carries both the start and the last-piece
            // flag.
            AppendPiece(out, 0, (25u << 2) | ff::kFrameStart | ff::kLastPiece | (key ? 0 : ff::kNonKey),
                        groups[g].time, payload);
            std::vector<std::uint8_t> sound(160, 0xFF);
            sound[0] = static_cast<std::uint8_t>(g);  // marked like the pictures
            sound[1] = static_cast<std::uint8_t>(f);
            AppendPiece(out, 1, 0, groups[g].time, sound);
            index.lastTime = groups[g].time;
        }
    }
    if (trailer) common::AppendAvTrailer(out, index);
    // Handed out whether or not the trailer was written.
    if (indexOut != nullptr) *indexOut = index;
    return out;
}

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// a source opens it.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a scratch folder, a window that notes the message numbers, and the two queues a
// source writes to. The test itself plays the part of the player by emptying them.
class FileSourceTest : public ::testing::Test {
protected:
    FileSourceTest() : window_([this](const platform::Message& m) {
                           numbers_.push_back(m.number);
                           return std::int64_t{0};
                       }) {
        // The process number keeps test runs going on at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("file_sources_test." + std::to_string(::getpid()));
        fs::create_directories(dir_);
        state_.controlWindow.store(window_.Id());
        state_.hostWindow.store(window_.Id());
        // These are blocking queues: the source waits when they are full instead of losing frames,
        // so a test can expect the exact order.
        EXPECT_TRUE(video_.Init(2 << 20, 256 << 10, true));
        EXPECT_TRUE(audio_.Init(64 << 10, 8 << 10, true));
    }
    // The source is stopped before its files and queues go. The error code keeps a failed removal
    // from throwing inside a destructor.
    ~FileSourceTest() override {
        if (source_) source_->Stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The frames (group, frame) the source hands over until the end of the
    // stream or `limit` frames; audio is drained on the way.
    std::vector<std::pair<int, int>> Drain(std::size_t limit = 1000, int* configs = nullptr) {
        std::vector<std::pair<int, int>> frames;
        // If the end of the stream does not come, the frames gathered so far are returned after 20
        // s and the comparison fails, rather than the test hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        FrameRecord r;
        while (std::chrono::steady_clock::now() < until && frames.size() < limit) {
            FrameRecord a;
            // A full sound queue would hold up the source, and the pictures would stop with it.
            while (audio_.Pop(a)) {
            }
            if (!video_.Pop(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (r.type == frame_type::kEndOfStream) break;
            if (r.type == frame_type::kConfig && configs != nullptr) ++*configs;
            // The length check covers bytes 5 and 6, which hold the two marks.
            if ((r.type == frame_type::kKey || r.type == frame_type::kNonKey) && r.length >= 7)
                frames.emplace_back(r.data[5], r.data[6]);
        }
        window_.Pump();
        return frames;
    }
    // Pumps first, because posted messages reach numbers_ only that way.
    bool Heard(std::uint32_t number) {
        window_.Pump();
        return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
    }
    // Only makes the source; the caller starts it. The object stays in place when its pointer
    // moves to source_, so the reference remains good until the next source replaces it.
    CAvFileSource& PlayAv(const fs::path& path) {
        auto source = std::make_unique<CAvFileSource>(state_, video_, audio_, nullptr, path.string());
        CAvFileSource& ref = *source;
        source_ = std::move(source);
        return ref;
    }
    // Spells out the expected order from group and frame count: {0, 3} becomes (0,0), (0,1),
    // (0,2).
    static std::vector<std::pair<int, int>> Frames(std::initializer_list<std::pair<int, int>> groups) {
        std::vector<std::pair<int, int>> out;
        for (const auto& [g, n] : groups)
            for (int f = 0; f < n; ++f) out.emplace_back(g, f);
        return out;
    }

    fs::path dir_;
    platform::QueueReceiver window_;
    std::vector<std::uint32_t> numbers_;
    // The source works on the state and the queues, so they are declared before it and destroyed
    // after it.
    DataPathState state_;
    CVBuffer2 video_;
    CABuffer audio_;
    std::unique_ptr<CStreamSource> source_;
};

// Four groups 30 s apart. The last key frame is 90 s after the start, which is the length the
// tests expect.
const std::vector<Group> kGroups = {{kStart, 3}, {kStart + 30, 3}, {kStart + 60, 3}, {kStart + 90, 3}};

}  // namespace

TEST_F(FileSourceTest, PlaysForwardAndTellsTheControl) {
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, true));
    CAvFileSource& source = PlayAv(dir_ / "a.av");
    ASSERT_TRUE(source.Start());
    EXPECT_EQ(Drain(), Frames({{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(Heard(kMsgPlayerCanRewind));
    EXPECT_TRUE(Heard(kMsgPlayerFileBegin));
    EXPECT_EQ(source.FirstTime(), kStart);
    // With the index at hand, the index word is the time of the last frame.
    EXPECT_EQ(source.IndexWord(), kStart + 90);
}

TEST_F(FileSourceTest, JumpSeeksByTheEntriesSeconds) {
    // Entries of 0, 30, 30, 30 seconds: 70 lands on the fourth. The first
    // key picture, queued before the jump was taken, goes with it, unless
    // the reader took it first; nothing else of the first group is read.
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, true));
    // The key frames lie at 0, 30, 60 and 90 s, and 90 is the first that reaches 70. The target is
    // stored before Start so that the reader meets it at the beginning.
    state_.jumpTarget.store(70);
    ASSERT_TRUE(PlayAv(dir_ / "a.av").Start());
    auto frames = Drain();
    if (!frames.empty() && frames.front() == std::pair<int, int>{0, 0}) frames.erase(frames.begin());
    EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {3, 2}}));
    // Taking the jump sets the target back to -1, so it is not carried out twice.
    EXPECT_EQ(state_.jumpTarget.load(), -1);
}

// The audio player has not kept up: the source waits with sound of the
// first group queued when the jump comes. That sound is not played after the
// jump; the sound of the group jumped to is, all of it.
TEST_F(FileSourceTest, JumpDropsTheSoundQueuedBeforeIt) {
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, true));
    ASSERT_TRUE(PlayAv(dir_ / "a.av").Start());
    // A blocking audio queue stops its writer at half of ring / largest.
    const std::size_t stalled = audio_.FullCount() / 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (audio_.Count() < stalled && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // At this count the source is held in the sound queue, so the jump below is sure to find old
    // sound waiting.
    ASSERT_EQ(audio_.Count(), stalled);
    state_.jumpTarget.store(70);
    FrameRecord held;
    ASSERT_TRUE(audio_.Pop(held));  // the audio player takes one: the source goes on
    // This loop only looks. Sound taken out here would be missing from the list compared at the
    // end.
    while (!audio_.DroppedSincePop() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(audio_.DroppedSincePop());  // the jump was taken
    std::vector<std::pair<int, int>> sound;
    bool ended = false;
    FrameRecord r;
    while (!ended && std::chrono::steady_clock::now() < until) {
        while (audio_.Pop(r))
            if (r.length >= 2) sound.emplace_back(r.data[0], r.data[1]);
        bool any = false;
        // The pictures are emptied too, though only their end mark matters: a full picture queue
        // would stop the source before the last sound.
        while (video_.Pop(r)) {
            any = true;
            ended = ended || r.type == frame_type::kEndOfStream;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ended);
    // The last sound may have been queued after the sound queue was last emptied and before the
    // end mark was seen, so it is emptied once more.
    while (audio_.Pop(r))
        if (r.length >= 2) sound.emplace_back(r.data[0], r.data[1]);
    // Exactly the three sounds of the fourth group: none from before the jump and none of its own
    // missing.
    EXPECT_EQ(sound, Frames({{3, 3}}));
    EXPECT_EQ(state_.jumpTarget.load(), -1);
}

TEST_F(FileSourceTest, JumpBeyondTheLastEntryIsIgnored) {
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, true));
    // The entries add up to 90 s, so 500 is reached by none of them and the file plays from the
    // start.
    state_.jumpTarget.store(500);
    ASSERT_TRUE(PlayAv(dir_ / "a.av").Start());
    EXPECT_EQ(Drain(), Frames({{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

// Reverse play goes back group by group, but the frames inside a group keep their forward order,
// since a non-key frame needs the ones before it for decoding.
TEST_F(FileSourceTest, ReversePlayFromTheEndGivesEachGroupOnceLastFirst) {
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, true));
    state_.fileSpeed.store(-1);
    state_.jumpToEnd.store(true);
    ASSERT_TRUE(PlayAv(dir_ / "a.av").Start());
    EXPECT_EQ(Drain(), Frames({{3, 3}, {2, 3}, {1, 3}, {0, 3}}));
}

// Playing from the end needs the index at once, and without a trailer it is only built in the
// background after the start, so Start refuses.
TEST_F(FileSourceTest, ReverseFromTheEndNeedsATrailer) {
    WriteFile(dir_ / "a.av", MakeAvFile(kGroups, false));
    state_.jumpToEnd.store(true);
    EXPECT_FALSE(PlayAv(dir_ / "a.av").Start());
}

TEST_F(FileSourceTest, LoopStartsAgainWithTheConfiguration) {
    WriteFile(dir_ / "a.av", MakeAvFile({{kStart, 2}, {kStart + 2, 2}}, true));
    state_.playbackLoop.store(true);
    ASSERT_TRUE(PlayAv(dir_ / "a.av").Start());
    int configs = 0;
    // The configuration at each restart clears what the queue still held
    // (the queue's rule for a new configuration), so only the restarts and
    // the order within a pass are certain.
    const auto frames = Drain(12, &configs);
    EXPECT_GE(configs, 2);
    EXPECT_GE(std::count(frames.begin(), frames.end(), std::make_pair(0, 0)), 2);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Pairs compare by group and then by frame, so the order must rise except where a new pass
        // begins at (0,0). Gaps are allowed.
        if (frames[i] != std::make_pair(0, 0)) {
            EXPECT_LT(frames[i - 1], frames[i]) << i;
        }
    }
}

// Plays the same recording with no trailer, with an offset outside the file and with an offset
// inside a record. All three must play in full and end up with the same index.
TEST_F(FileSourceTest, IndexIsBuiltInTheBackgroundWhenTheTrailerIsMissingOrWrong) {
    common::AvIndex truth;
    const auto plain = MakeAvFile(kGroups, false, &truth);
    // A trailer whose second entry points past the file, and one whose entry
    // lies off a record header.
    common::AvIndex outside = truth, off = truth;
    // An offset of 1 GiB lies far behind the end of this small file.
    outside.entries[1].offset = 1u << 30;
    off.entries[2].offset += 3;
    std::vector<std::vector<std::uint8_t>> files = {plain, plain, plain};
    common::AppendAvTrailer(files[1], outside);
    common::AppendAvTrailer(files[2], off);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        // Forgets the messages of the round before, so the check for the rewind message is about
        // this file.
        numbers_.clear();
        ASSERT_TRUE(video_.Init(2 << 20, 256 << 10, true));
        ASSERT_TRUE(audio_.Init(64 << 10, 8 << 10, true));
        const fs::path path = dir_ / ("b" + std::to_string(i) + ".av");
        WriteFile(path, files[i]);
        CAvFileSource& source = PlayAv(path);
        ASSERT_TRUE(source.Start());
        EXPECT_EQ(Drain(), Frames({{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
        // The index may be finished later than the playing. An index word of 0 means it is not
        // there yet, and the wait gives it at least two seconds.
        for (int n = 0; n < 2000 && source.IndexWord() == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(source.IndexWord(), kStart + 90);
        // Compares offsets, frame counts and seconds of the entries, so the built index must equal
        // the one noted while the file was made.
        EXPECT_EQ(source.Index(), truth.entries);
        EXPECT_TRUE(Heard(kMsgPlayerCanRewind));
        source.Stop();
    }
}

TEST_F(FileSourceTest, FileThatIsNoRecordFileIsRefused) {
    // Only the configuration record: the probe wants a record after it.
    auto only = MakeAvFile({}, false);
    WriteFile(dir_ / "c.av", only);
    EXPECT_FALSE(PlayAv(dir_ / "c.av").Start());
    EXPECT_TRUE(Heard(kMsgPlayerBadFile));
    // A file that cannot be opened makes Start fail as well.
    EXPECT_FALSE(PlayAv(dir_ / "missing.av").Start());
}

// Checks the length and the start time against a small Python script that reads the bytes on its
// own, so an error in the program's reading is not repeated in the expected value.
TEST_F(FileSourceTest, FileTimesMatchAnOutsideReading) {
    WriteFile(dir_ / "t.av", MakeAvFile(kGroups, true));
    WriteFile(dir_ / "u.av", MakeAvFile(kGroups, false));
    // The end time found backwards runs before the start: no length.
    auto backwards = MakeAvFile({{kStart, 1}, {kStart - 10, 1}}, false);
    WriteFile(dir_ / "v.av", backwards);
    // These bytes hold no record header at all, so no time can be found.
    WriteFile(dir_ / "w.av", std::vector<std::uint8_t>(3000, 0x11));
    // The script skips the first record by its length and takes the start from the header after
    // it. The end stands before the ENDINDEX mark or, without one, in the last picture record,
    // found by searching backwards past the sound records.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n=struct.unpack('<I',d[4:8])[0]>>8\n"
        "start=struct.unpack('<I',d[28+n:32+n])[0]\n"
        "if d[-8:]==b'ENDINDEX':\n"
        "  end=struct.unpack('<I',d[-12:-8])[0]\n"
        "else:\n"
        "  p=d.rfind(b'\\x00\\x00\\x01\\xa5')\n"
        "  while d[p+4]&3: p=d.rfind(b'\\x00\\x00\\x01\\xa5',0,p)\n"
        "  end=struct.unpack('<I',d[p+12:p+16])[0]\n"
        "print(end-start, start)\n";
    std::ofstream(dir_ / "times.py") << script;
    for (const char* name : {"t.av", "u.av"}) {
        const std::string command = "python3 " + (dir_ / "times.py").string() + " " + (dir_ / name).string();
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        long long seconds = -1, start = -1;
        // Both numbers must be read; this fails when Python is missing or the script stops with an
        // error.
        EXPECT_EQ(std::fscanf(pipe, "%lld %lld", &seconds, &start), 2);
        ::pclose(pipe);
        EXPECT_EQ(AvFileSeconds((dir_ / name).string()).value_or(-1), seconds) << name;
        EXPECT_EQ(common::ProbeAvFile((dir_ / name).string()).value_or(0), start) << name;
        // Without this line a script and a function that both failed would agree on -1 and pass.
        EXPECT_EQ(seconds, 90);
    }
    EXPECT_FALSE(AvFileSeconds((dir_ / "v.av").string()).has_value());
    EXPECT_FALSE(AvFileSeconds((dir_ / "w.av").string()).has_value());
    EXPECT_FALSE(AvFileSeconds((dir_ / "none.av").string()).has_value());
}

// Needs ffmpeg on the path. It makes one second of a test picture at 25 fps, once as MPEG-4 in an
// AVI file and once as a plain row of JPEG pictures.
TEST_F(FileSourceTest, AviAndJpegFilesFromFfmpegPlay) {
    const fs::path avi = dir_ / "f.avi";
    const fs::path jpg = dir_ / "f.mjpg";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=1 -c:v mpeg4 -g 10 -vtag DX50 " +
        avi.string() + " && ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=1 -c:v mjpeg -f mjpeg " +
        jpg.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    {
        source_ = std::make_unique<CAviFileSource>(state_, video_, audio_, nullptr, avi.string());
        ASSERT_TRUE(source_->Start());
        int configs = 0;
        FrameRecord r;
        int pictures = 0, keys = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            FrameRecord a;
            while (audio_.Pop(a)) {
            }
            if (!video_.Pop(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (r.type == frame_type::kEndOfStream) break;
            if (r.type == frame_type::kConfig) ++configs;
            if (r.type == frame_type::kKey) ++keys;
            if (r.type == frame_type::kKey || r.type == frame_type::kNonKey) ++pictures;
        }
        EXPECT_EQ(configs, 1);  // once, though every key frame repeats it
        EXPECT_EQ(pictures, 25);
        // A key frame at least every 10 pictures puts them at 0, 10 and 20 of the 25.
        EXPECT_EQ(keys, 3);
        EXPECT_TRUE(Heard(kMsgPlayerFileBegin));
        EXPECT_EQ(AviFileSeconds(avi.string()), 1);
        source_->Stop();
    }
    {
        // A stopped source released the queues; each Play starts them anew.
        ASSERT_TRUE(video_.Init(2 << 20, 256 << 10, true));
        ASSERT_TRUE(audio_.Init(64 << 10, 8 << 10, true));
        source_ = std::make_unique<CLocalFileSource>(state_, video_, audio_, nullptr, jpg.string());
        ASSERT_TRUE(source_->Start());
        FrameRecord r;
        int pictures = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (!video_.Pop(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (r.type == frame_type::kEndOfStream) break;
            if (r.type == frame_type::kJpeg) {
                ++pictures;
                // A JPEG picture begins with FF D8 and ends with FF D9, so these four checks show
                // that the file was cut exactly between pictures.
                EXPECT_EQ(r.data[0], 0xFF);
                EXPECT_EQ(r.data[1], 0xD8);
                EXPECT_EQ(r.data[r.length - 2], 0xFF);
                EXPECT_EQ(r.data[r.length - 1], 0xD9);
            }
        }
        EXPECT_EQ(pictures, 25);
    }
}

TEST(AviConfigTest, ConfigurationEndsAtTheFirstPicture) {
    // A configuration longer than 19 bytes is kept whole.
    std::vector<std::uint8_t> frame(40, 0x11);
    frame[0] = 0, frame[1] = 0, frame[2] = 1, frame[3] = 0xB0;
    // The start code of the first picture begins at byte 27, so the configuration is the 27 bytes
    // before it.
    frame[27] = 0, frame[28] = 0, frame[29] = 1, frame[30] = 0xB6;
    EXPECT_EQ(CAviFileSource::ConfigLength(frame.data(), frame.size()), 27u);
    // With the picture's start code gone there is no end to find, and the length is 0 rather than
    // the whole frame.
    frame[30] = 0xB5;
    EXPECT_EQ(CAviFileSource::ConfigLength(frame.data(), frame.size()), 0u);
}
