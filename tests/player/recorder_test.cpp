// The recorder: .av files with their index, naming and rotation, the
// pre-alarm list, and .avi output checked with ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "common/AvRecordFile.h"
#include "common/AviReader.h"
#include "platform/Clock.h"
#include "platform/QueueReceiver.h"
#include "player/RecordConverter.h"
#include "player/Recorder.h"
#include "sim/SimCameraHttp.h"
#include "player/PlayerMessages.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"
#include "tests/player/StreamFeed.h"

namespace {

using media_test::ReadBytes;
using media_test::RunCommand;
using media_test::ScratchFolder;
using player_test::CFeedSource;
namespace ff = common::frame_flags;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ASSERT_TRUE(video.Init(2u << 20, 256u << 10, false));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));
        source.Connect();
        state.hostWindow = host.Id();
        state.recFileTimeExt = false;
    }
    // Feeds pieces, draining the queues as the players would.
    void Feed(const std::vector<sim::ForgedPiece>& pieces) {
        for (const auto& piece : pieces) {
            ASSERT_TRUE(source.Feed(piece));
            player_test::Drain(video);
            player_test::Drain(audio);
        }
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::map<std::uint32_t, std::vector<std::string>> Messages() {
        std::map<std::uint32_t, std::vector<std::string>> out;
        host.Pump();
        for (const auto& m : messages) {
            const auto* text = m.payload.As<std::string>();
            if (text == nullptr) {
                ADD_FAILURE() << "message " << m.number << " carries no text";
                continue;
            }
            out[m.number].push_back(*text);
        }
        return out;
    }

    ScratchFolder dir{"recorder"};
    std::vector<platform::Message> messages;
    platform::QueueReceiver host{[this](const platform::Message& m) {
        messages.push_back(m);
        return 0;
    }};
    platform::ManualClock clock{std::time_t{1700000000}};
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    player::CRecorder recorder{state, clock};
    CFeedSource source{state, video, audio, &recorder, clock};
};

// Reads the records of an .av file up to its trailer.
std::vector<common::StreamFrameHeader> Records(const std::vector<std::uint8_t>& file, std::size_t end,
                                               std::vector<std::size_t>* offsets = nullptr) {
    std::vector<common::StreamFrameHeader> out;
    std::size_t at = 0;
    while (at + 16 <= end) {
        const auto h = common::StreamFrameHeader::Decode(file.data() + at);
        if (!h.HasMagic()) break;
        if (offsets) offsets->push_back(at);
        out.push_back(h);
        at += 16 + h.PayloadLength();
    }
    EXPECT_EQ(at, end) << "records do not end where the trailer begins";
    return out;
}

TEST_F(RecorderTest, TenSecondsWithKeyFramesEveryTwoSeconds) {
    sim::ForgeOptions options;
    options.keyInterval = 50;  // 2 s at 25 fps
    sim::CStreamForge forge(options);
    state.SetRecordFileName(dir.File("cam.av"));
    state.recordingActive = true;
    const auto pieces = forge.Forge(10.0);
    Feed(pieces);
    recorder.Close();

    ASSERT_EQ(Files(), std::vector<std::string>{"cam.av"});
    const std::string path = dir.File("cam.av");
    const auto index = common::ReadAvIndex(path);
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->entries.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(index->entries[i].seconds, i == 0 ? 0 : 2) << i;
        EXPECT_EQ(index->entries[i].nonKeyCount, 49) << i;
    }
    EXPECT_EQ(index->startTime, options.startTime);
    EXPECT_EQ(index->lastTime, options.startTime + 9);
    EXPECT_EQ(common::ProbeAvFile(path), options.startTime);

    const auto file = ReadBytes(path);
    const std::size_t trailer = 8 * 5 + 30;
    std::vector<std::size_t> offsets;
    const auto records = Records(file, file.size() - trailer, &offsets);
    // The configuration record with the start time, then every piece but the
    // configuration pieces, as received.
    std::vector<sim::ForgedPiece> expected;
    for (const auto& p : pieces) {
        if (!(p.header.IsVideo() && common::IsConfigRecord(p.payload.data(), p.payload.size()))) expected.push_back(p);
    }
    ASSERT_EQ(records.size(), expected.size() + 1);
    EXPECT_EQ(records[0].PayloadLength(), 19u);
    EXPECT_EQ(records[0].time, options.startTime);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(records[i + 1], expected[i].header) << i;
        ASSERT_TRUE(std::equal(expected[i].payload.begin(), expected[i].payload.end(),
                               file.begin() + static_cast<long>(offsets[i + 1] + 16)));
    }
    // Every entry points at a key frame's first piece; the file ends on a last piece.
    for (const auto& e : index->entries) {
        const auto h = common::StreamFrameHeader::Decode(file.data() + e.offset);
        EXPECT_TRUE(h.HasMagic() && h.IsKeyFrameStart());
    }
    auto lastVideo = std::find_if(records.rbegin(), records.rend(), [](auto& h) { return h.IsVideo(); });
    EXPECT_TRUE(lastVideo->IsLastPiece());
    const auto sent = Messages();
    EXPECT_EQ(sent.at(player::kMsgPlayerRecordStarted), std::vector<std::string>{path});
    EXPECT_EQ(sent.at(player::kMsgPlayerRecordFinished), std::vector<std::string>{path});
    EXPECT_FALSE(state.recordingActive.load());  // without time stamps one file ends the recording
    EXPECT_TRUE(state.RecordFileName().empty());
}

// A file the server made beforehand (pre-allocated) is written from its start
// without being emptied first, and cut to what was written when it closes.
TEST_F(RecorderTest, APreparedFileIsWrittenFromItsStartAndCutAtTheEnd) {
    const std::string path = dir.File("prepared.av");
    constexpr off_t kPrepared = 8 << 20;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, kPrepared), 0);
        ::close(fd);
    }
    sim::CStreamForge forge(sim::ForgeOptions{});
    state.SetRecordFileName(path);
    state.recordingActive = true;
    Feed(forge.Forge(3.0));
    struct stat whileOpen{};
    ASSERT_EQ(::stat(path.c_str(), &whileOpen), 0);
    EXPECT_GE(whileOpen.st_size, kPrepared) << "the prepared file was emptied when the recording opened it";
    recorder.Close();

    const auto index = common::ReadAvIndex(path);
    ASSERT_TRUE(index.has_value()) << "no trailer at the end of the file";
    EXPECT_EQ(common::ProbeAvFile(path), sim::ForgeOptions{}.startTime);
    const auto file = ReadBytes(path);
    ASSERT_LT(file.size(), static_cast<std::size_t>(kPrepared));
    Records(file, file.size() - (8 * index->entries.size() + 30));
}

TEST_F(RecorderTest, TimeStampedFilesRotateAtTheKeyFrameAfterTheLimit) {
    sim::ForgeOptions options;
    options.keyInterval = 50;
    sim::CStreamForge forge(options);
    state.SetRecordFileName(dir.File("cam.av"));
    state.recFileTimeExt = true;
    state.recordDuration = 4;
    state.recordingActive = true;
    Feed(forge.Forge(10.0));
    recorder.Close();
    // 1700000000 is 2023-11-14 22:13:20 UTC.
    const std::vector<std::string> names = {"cam-2023-11-14-22-13-20.av", "cam-2023-11-14-22-13-24.av",
                                            "cam-2023-11-14-22-13-28.av"};
    ASSERT_EQ(Files(), names);
    const std::size_t entries[] = {2, 2, 1};
    for (std::size_t f = 0; f < 3; ++f) {
        const auto index = common::ReadAvIndex(dir.File(names[f]));
        ASSERT_TRUE(index.has_value()) << names[f];
        EXPECT_EQ(index->entries.size(), entries[f]) << names[f];
        EXPECT_EQ(index->startTime, options.startTime + 4 * f);  // no group of pictures is lost
        EXPECT_EQ(index->entries[0].seconds, 0);
    }
    const auto sent = Messages();
    EXPECT_EQ(sent.at(player::kMsgPlayerRecordStarted).size(), 3u);
    EXPECT_EQ(sent.at(player::kMsgPlayerRecordFinished).size(), 3u);
    EXPECT_TRUE(state.recordingActive.load());  // with time stamps the recording goes on
}

TEST_F(RecorderTest, FilesStartedInTheSameSecondKeepTheirOwnNames) {
    state.SetRecordFileName(dir.File("cam.avi"));  // the suffix is replaced
    state.recFileTimeExt = true;
    state.recordingActive = true;
    sim::ForgeOptions first;
    first.keyInterval = 10;
    sim::ForgeOptions second = first;
    second.resolutionIndex = 0;  // another format: the file ends
    Feed(sim::CStreamForge(first).Forge(0.8));
    Feed(sim::CStreamForge(second).Forge(0.8));
    recorder.Close();
    const auto names = Files();
    ASSERT_EQ(names, (std::vector<std::string>{"cam-2023-11-14-22-13-20-1.av", "cam-2023-11-14-22-13-20.av"}));
    for (const auto& name : names) {
        const auto index = common::ReadAvIndex(dir.File(name));
        ASSERT_TRUE(index.has_value()) << name;
        EXPECT_EQ(index->entries.size(), 2u) << name;
    }
}

TEST_F(RecorderTest, AFileEndsOnAWholeFrame) {
    sim::ForgeOptions options;
    options.keyInterval = 5;
    sim::CStreamForge forge(options);
    state.SetRecordFileName(dir.File("cut"));
    state.recordingActive = true;
    Feed(forge.Forge(0.4));  // frames 0-9: key frames 0 and 5
    // The next key frame's first piece only, then the recording stops.
    auto next = forge.NextFrame();
    ASSERT_TRUE(next[1].header.IsKeyFrameStart());
    ASSERT_FALSE(next[1].header.IsLastPiece());
    Feed({next[0], next[1]});
    recorder.Close();
    const auto index = common::ReadAvIndex(dir.File("cut.av"));
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->entries.size(), 2u);  // not the cut key frame
    const auto file = ReadBytes(dir.File("cut.av"));
    const auto records = Records(file, file.size() - (8 * 2 + 30));
    auto lastVideo = std::find_if(records.rbegin(), records.rend(), [](auto& h) { return h.IsVideo(); });
    EXPECT_TRUE(lastVideo->IsLastPiece());
    EXPECT_EQ(index->lastTime, options.startTime);  // frames 0-9 all lie in the first second
}

// A crash may cost the second in progress, no more: committed frames reach
// the file once the oldest of them waited a second, far below the 1 MiB block.
TEST_F(RecorderTest, WholeFramesReachTheFileWithinASecond) {
    sim::CStreamForge forge{sim::ForgeOptions{}};
    state.SetRecordFileName(dir.File("slow"));
    state.recordingActive = true;
    Feed(forge.Forge(0.4));
    const std::string path = dir.File("slow.av");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "less than a second and far less than a block: buffered";
    clock.Advance(std::chrono::milliseconds(1000));
    const auto frame = forge.NextFrame();
    Feed(frame);  // its last piece commits it, a second after the first commit
    const auto size = std::filesystem::file_size(path);
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 1u << 20);
    const auto bytes = ReadBytes(path);
    const auto records = Records(bytes, bytes.size());
    EXPECT_TRUE(records.back().IsLastPiece()) << "only whole frames";
    recorder.Close();
}

TEST_F(RecorderTest, NoKeyFrameNoFile) {
    sim::ForgeOptions options;
    options.keyInterval = 100;
    sim::CStreamForge forge(options);
    forge.NextFrame();  // the key frame goes by before recording starts
    state.SetRecordFileName(dir.File("none.av"));
    state.recordingActive = true;
    Feed(forge.Forge(1.0));
    recorder.Close();
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RecorderTest, PauseWaitsForTheNextKeyFrame) {
    sim::ForgeOptions options;
    options.keyInterval = 10;
    sim::CStreamForge forge(options);
    state.SetRecordFileName(dir.File("pause.av"));
    state.recordingActive = true;
    Feed(forge.Forge(0.6));  // frames 0-14
    state.recordPause = true;
    Feed(forge.Forge(0.2));  // 15-19 are not recorded
    state.recordPause = false;
    Feed(forge.Forge(0.4));  // 20-29: resumes at key frame 20
    recorder.Close();
    const auto index = common::ReadAvIndex(dir.File("pause.av"));
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->entries.size(), 3u);
    EXPECT_EQ(index->entries[1].nonKeyCount, 4);  // 11-14
    EXPECT_EQ(index->entries[2].nonKeyCount, 9);
}

// Pre-recording keeps at least the pre-record time before the alarm, starts
// at a key frame, and waits for one instead of switching itself off.
TEST_F(RecorderTest, PreAlarmStartsAtAKeyFrameBeforeTheAlarm) {
    sim::ForgeOptions options;
    options.keyInterval = 25;  // a key frame each second
    sim::CStreamForge forge(options);
    forge.Forge(0.5);  // pre-recording is switched on inside a group of pictures
    state.enableAlarmPreRecord = true;
    state.alarmPreRecordTime = 3;
    Feed(forge.Forge(0.4));  // non-key pieces and audio: still waiting
    EXPECT_TRUE(state.enableAlarmPreRecord.load());
    EXPECT_EQ(recorder.PreAlarmPieces(), 0u);
    Feed(forge.Forge(7.1));  // up to 8 s of stream
    EXPECT_GT(recorder.PreAlarmPieces(), 0u);
    const std::uint32_t alarm = forge.TimeOf(forge.PicturesMade() - 1);
    state.SetRecordFileName(dir.File("alarm.av"));
    state.enableAlarmPreRecord = false;
    state.recordingActive = true;
    Feed(forge.Forge(1.0));
    recorder.Close();
    const auto index = common::ReadAvIndex(dir.File("alarm.av"));
    ASSERT_TRUE(index.has_value());
    EXPECT_LE(index->startTime, alarm - 3);
    EXPECT_GE(index->startTime, alarm - 4);
    EXPECT_EQ(index->entries[0].offset, 16u + 19u);  // the first record is the key frame
    EXPECT_EQ(index->entries.size(), index->lastTime - index->startTime + 1);  // one a second, none lost
    // Over-long pieces cannot be kept: pre-recording ends.
    state.recordingActive = false;
    state.enableAlarmPreRecord = true;
    Feed(forge.Forge(1.0));
    EXPECT_GT(recorder.PreAlarmPieces(), 0u);
    ASSERT_TRUE(source.Feed(std::vector<std::uint8_t>(2000, 1), 0, ff::kNonKey));
    EXPECT_FALSE(state.enableAlarmPreRecord.load());
    EXPECT_EQ(recorder.PreAlarmPieces(), 0u);
}

// The pre-record time is kept to the second: the list starts at the key frame
// exactly that old, and times above 30 s are held at 30.
TEST_F(RecorderTest, PreAlarmSpanIsThePreRecordTimeHeldAt30Seconds) {
    struct Case {
        int preRecord;
        std::uint32_t span;
    };
    const Case cases[] = {{3, 3}, {30, 30}, {45, 30}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preRecord);
        sim::ForgeOptions options;
        options.fps = 5;
        options.keyInterval = 5;  // a key frame on every whole second
        options.audio = common::AudioCoding::None;  // 5 fps audio pieces would be too long to keep
        options.startTime += static_cast<std::uint32_t>(1000 * n);
        sim::CStreamForge forge(options);
        state.enableAlarmPreRecord = true;
        state.alarmPreRecordTime = c.preRecord;
        Feed(forge.Forge(40.0));
        const std::uint32_t alarm = forge.TimeOf(forge.PicturesMade() - 1);
        const std::string name = "span" + std::to_string(n++) + ".av";
        state.SetRecordFileName(dir.File(name));
        state.enableAlarmPreRecord = false;
        state.recordingActive = true;
        Feed(forge.Forge(1.0));
        recorder.Close();
        const auto index = common::ReadAvIndex(dir.File(name));
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(index->startTime, alarm - c.span);
    }
}

// Bytes of the recorder's AVI that ffprobe forgives: the main header's stream
// count, a 20-byte configuration cut to 19 with its last byte rewritten, and
// the picture bits stripped to match.
TEST_F(RecorderTest, AviHeaderCountAndTrimmedConfiguration) {
    const std::uint32_t format = (25u << 2) | (8u << 8);  // 25 fps, 320 x 240
    std::vector<std::uint8_t> config = {0, 0, 1, 0, 0, 0, 1, 0x20};
    while (config.size() < 20) config.push_back(static_cast<std::uint8_t>(0x40 + config.size()));
    const std::vector<std::uint8_t> picture = {0, 0, 1, 0xB6, 0x20, 0xFF, 0xFF, 0xFF, 0xAA, 0x00};
    const std::vector<std::uint8_t> stripped = {0, 0, 1, 0xB6, 0x20, 0xFF, 0xFD, 0x50, 0x07};
    state.SetRecordFileName(dir.File("trim.av"));
    state.sourceType = 4;
    state.saveAvi = true;
    state.recordingActive = true;
    ASSERT_TRUE(source.Feed(config, 0, format | ff::kFrameStart | ff::kLastPiece, 1700000000));
    ASSERT_TRUE(source.Feed(picture, 0, format | ff::kFrameStart | ff::kLastPiece, 1700000000));
    // Enough pictures that the file is not dropped as empty.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(source.Feed(picture, 0, format | ff::kFrameStart | ff::kLastPiece | ff::kNonKey, 1700000000));
    player_test::Drain(video);
    recorder.Close();

    ASSERT_EQ(Files(), std::vector<std::string>{"trim.avi"});
    const auto file = ReadBytes(dir.File("trim.avi"));
    const std::string text(file.begin(), file.end());
    const std::size_t avih = text.find("avih");
    ASSERT_NE(avih, std::string::npos);
    ASSERT_GE(file.size(), avih + 8 + 28);
    const std::uint8_t* streams = file.data() + avih + 8 + 24;
    EXPECT_EQ(streams[0] | streams[1] << 8 | streams[2] << 16 | streams[3] << 24, 2) << "video and the audio stream";

    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(dir.File("trim.avi")));
    ASSERT_EQ(reader.VideoFrameCount(), 17u);
    std::vector<std::uint8_t> first, second;
    ASSERT_TRUE(reader.ReadVideo(0, first));
    ASSERT_TRUE(reader.ReadVideo(16, second));
    std::vector<std::uint8_t> expected(config.begin(), config.begin() + 19);
    expected[18] = 0x60;
    expected.insert(expected.end(), stripped.begin(), stripped.end());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, stripped);
}

// A record file whose camera repeats its configuration before each key
// picture: the AVI holds the pictures only, the key flags on the I pictures.
TEST(ToAvi, RepeatedConfigurationsAreNoPictures) {
    ScratchFolder dir{"to_avi"};
    sim::ForgeOptions options;
    options.keyInterval = 25;
    const sim::SimStreamContent content = sim::CSimCameraHttp::ForgeFramed(options, 100);
    std::string record = content.head;
    for (const std::string& frame : content.frames) record += frame;
    std::size_t configs = 0;  // repeated ones, after the head's
    for (std::size_t at = content.head.size(); at + 16 <= record.size();) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data()) + at;
        const auto h = common::StreamFrameHeader::Decode(bytes);
        if (h.IsVideo() && common::IsConfigRecord(bytes + 16, h.PayloadLength())) ++configs;
        at += 16 + h.PayloadLength();
    }
    ASSERT_EQ(configs, 4u) << "the fixture repeats the configuration at every key picture";
    {
        std::ofstream out(dir.File("clip.av"), std::ios::binary);
        out << record;
    }
    ASSERT_TRUE(player::ConvertRecordToAvi(dir.File("clip.av"), dir.File("clip.avi")));

    const auto bytes = ReadBytes(dir.File("clip.avi"));
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    const std::size_t movi = text.find("movi");
    std::size_t keys = 0, pictures = 0;
    for (std::size_t at = idx1 + 8; at + 16 <= bytes.size(); at += 16) {
        if (text.compare(at, 4, "00dc") != 0) continue;
        ++pictures;
        if ((bytes[at + 4] & 0x10) != 0) ++keys;
        // Offsets count from the "movi" tag; every picture after the first
        // (which carries the configuration) starts with a picture start code.
        const std::size_t chunk = movi + (bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 |
                                          static_cast<std::size_t>(bytes[at + 11]) << 24);
        ASSERT_LT(chunk + 12, bytes.size());
        const std::string pictureStart("\0\0\1\xB6", 4);
        if (pictures > 1) {
            EXPECT_EQ(text.compare(chunk + 8, 4, pictureStart), 0) << "picture " << pictures;
        }
    }
    EXPECT_EQ(pictures, 100u);
    EXPECT_EQ(keys, 4u);
    const auto decode = RunCommand("ffmpeg -v error -nostdin -ss 2.5 -i " + dir.File("clip.avi") + " -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "") << decode.output;
}

struct AviCase {
    const char* name;
    sim::ForgeOptions::Video video;
    common::AudioCoding audio;
    int g726Bits;
    const char* tag;
};

class RecorderAviTest : public RecorderTest, public ::testing::WithParamInterface<AviCase> {};

TEST_P(RecorderAviTest, FilePassesFfprobeAndDecodesCleanly) {
    const AviCase& c = GetParam();
    sim::ForgeOptions options;
    options.video = c.video;
    options.audio = c.audio;
    options.g726Bits = c.g726Bits;
    options.keyInterval = 25;
    sim::CStreamForge forge(options);
    state.SetRecordFileName(dir.File("clip.av"));
    const bool mjpeg = c.video == sim::ForgeOptions::Video::Jpeg;
    ASSERT_FALSE(HasFailure());
    state.sourceType = mjpeg ? 8 : 4;
    state.saveAvi = !mjpeg;
    state.recordingActive = true;
    auto pieces = forge.Forge(4.0);
    for (auto& p : pieces) {
        if (mjpeg && p.header.IsVideo()) {
            // The MJPEG source's current header carries the format.
            const common::StreamFrameHeader format = forge.ConfigHeader(0, 0);
            p.header.SetResolutionIndex(format.ResolutionIndex());
            p.header.SetAudioCoding(format.AudioCodingBits());
            p.header.SetAudioRateCode(format.AudioRateCode());
        }
    }
    Feed(pieces);
    recorder.Close();
    const std::string path = dir.File("clip.avi");
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto probe = RunCommand("ffprobe -v error -count_frames -show_entries "
                                  "stream=codec_type,codec_tag_string,width,height,sample_rate,channels,nb_read_frames "
                                  "-of default=nw=1 " + path);
    ASSERT_EQ(probe.status, 0) << probe.output;
    const std::string& out = probe.output;
    EXPECT_NE(out.find("codec_type=video"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << out;
    EXPECT_NE(out.find("width=320"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_frames=100"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_type=audio"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_rate=8000"), std::string::npos) << out;
    EXPECT_NE(out.find("channels=1"), std::string::npos) << out;
    const auto decode = RunCommand("ffmpeg -v error -i " + path + " -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "") << decode.output;
    // Key flags in the index on the I pictures only (one a second here; every
    // JPEG picture), so a seek to the middle of a second decodes from a key
    // frame. ffprobe's packet flags come from its own parsing, not the index:
    // the index entries are read here.
    const auto bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    std::size_t keys = 0, pictures = 0;
    for (std::size_t at = idx1 + 8; at + 16 <= bytes.size(); at += 16) {
        if (text.compare(at, 4, "00dc") != 0) continue;
        ++pictures;
        if ((bytes[at + 4] & 0x10) != 0) ++keys;
    }
    EXPECT_EQ(pictures, 100u);
    EXPECT_EQ(keys, mjpeg ? 100u : 4u);
    const auto seek = RunCommand("ffmpeg -v error -ss 2.5 -i " + path + " -frames:v 1 -f null -");
    EXPECT_EQ(seek.status, 0);
    EXPECT_EQ(seek.output, "") << seek.output;
    // Audio: 4 s of 8000 samples (an empty stream when the camera sends none).
    const auto pcm = RunCommand("ffmpeg -v error -i " + path + " -map 0:a -f s16le -acodec pcm_s16le " +
                                dir.File("audio.raw"));
    ASSERT_EQ(pcm.status, 0) << pcm.output;
    EXPECT_EQ(ReadBytes(dir.File("audio.raw")).size(), c.audio == common::AudioCoding::None ? 0u : 4u * 8000u * 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Avi, RecorderAviTest,
    ::testing::Values(AviCase{"Mpeg4MuLaw", sim::ForgeOptions::Video::Mpeg4, common::AudioCoding::G711, 0, "DX50"},
                      AviCase{"Mpeg4G726", sim::ForgeOptions::Video::Mpeg4, common::AudioCoding::G726, 4, "DX50"},
                      AviCase{"Mpeg4NoAudio", sim::ForgeOptions::Video::Mpeg4, common::AudioCoding::None, 0, "DX50"},
                      AviCase{"MjpegG726At24k", sim::ForgeOptions::Video::Jpeg, common::AudioCoding::G726, 3, "JPEG"}),
    [](const ::testing::TestParamInfo<AviCase>& param) { return std::string(param.param.name); });

// Stripping the 11 bits: byte 4 bit 5 decides where they start; the end is
// stuffed again and the picture shrinks by one or two bytes.
TEST(StripVopBitsForAvi, TableOfCases) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    const Case cases[] = {
        // bit 5 of byte 4 set: bits 46-56 go; stuffing of 1 bit (…0) becomes 4 bits.
        {{0, 0, 1, 0xB6, 0x20, 0xFF, 0xFF, 0xFF, 0xAA, 0x00},
         {0, 0, 1, 0xB6, 0x20, 0xFF, 0xFD, 0x50, 0x07}},
        // bit 5 clear: bits 45-55 go; stuffing 0111 (4 bits) becomes 7 bits.
        {{0, 0, 1, 0xB6, 0x00, 0xFF, 0xFF, 0x81, 0x87},
         {0, 0, 1, 0xB6, 0x00, 0xFC, 0x0C, 0x3F}},
        // stuffing of 6 bits or more: two bytes shorter.
        {{0, 0, 1, 0xB6, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x5F},
         {0, 0, 1, 0xB6, 0x00, 0x07, 0xFF, 0xFA}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.in;
        const std::size_t n = player::CRecorder::StripVopBitsForAvi(bytes.data(), bytes.size());
        bytes.resize(n);
        EXPECT_EQ(bytes, c.out);
    }
    std::vector<std::uint8_t> notPicture = {0, 0, 1, 0x20, 1, 2, 3, 4, 5};
    EXPECT_EQ(player::CRecorder::StripVopBitsForAvi(notPicture.data(), notPicture.size()), notPicture.size());
}

}  // namespace

TEST_F(RecorderTest, AHandOverEndsTheOldFileInFrontOfTheNextKeyFrame) {
    sim::ForgeOptions options;
    options.keyInterval = 10;
    sim::CStreamForge forge(options);
    EXPECT_FALSE(recorder.HandOver(dir.File("early.av"), 0)) << "no file open yet";
    state.SetRecordFileName(dir.File("a.av"));
    state.recordingActive = true;
    const auto pieces = forge.Forge(2.0);  // 50 pictures, key pictures at 0, 10, 20, 30, 40
    std::size_t at = 0;
    for (int pictures = 0; at < pieces.size() && pictures < 13; ++at) {
        Feed({pieces[at]});
        if (pieces[at].header.IsVideo() && pieces[at].header.IsLastPiece() &&
            !common::IsConfigRecord(pieces[at].payload.data(), pieces[at].payload.size())) {
            ++pictures;
        }
    }
    EXPECT_EQ(recorder.FirstFrameTime(), options.startTime);
    ASSERT_TRUE(recorder.HandOver(dir.File("b.av"), 0));
    // Until the key picture the new file is the current one, and empty.
    EXPECT_TRUE(recorder.HandOverPending());
    EXPECT_EQ(recorder.BytesWritten(), 0u);
    EXPECT_EQ(recorder.FirstFrameTime(), 0u);
    ASSERT_TRUE(recorder.HandOver(dir.File("c.av"), 0));  // the newest name wins
    Feed({pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces.end()});
    EXPECT_FALSE(recorder.HandOverPending());
    EXPECT_TRUE(state.recordingActive.load());
    recorder.Close();

    EXPECT_EQ(Files(), (std::vector<std::string>{"a.av", "c.av"}));
    const auto a = common::ReadAvIndex(dir.File("a.av")), c = common::ReadAvIndex(dir.File("c.av"));
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(c.has_value());
    // Pictures 0-19 in the old file, 20-49 in the new one: each once.
    ASSERT_EQ(a->entries.size(), 2u);
    ASSERT_EQ(c->entries.size(), 3u);
    for (const auto& e : a->entries) EXPECT_EQ(e.nonKeyCount, 9);
    for (const auto& e : c->entries) EXPECT_EQ(e.nonKeyCount, 9);
    EXPECT_EQ(c->startTime, options.startTime);  // picture 20 is still in the first second
    const auto m = Messages();
    EXPECT_EQ(m.at(player::kMsgPlayerRecordStarted), (std::vector<std::string>{dir.File("a.av"), dir.File("c.av")}));
    EXPECT_EQ(m.at(player::kMsgPlayerRecordFinished), (std::vector<std::string>{dir.File("a.av"), dir.File("c.av")}));
}

// A format change ends the file. The new format's pieces are held for the
// host's next file (the server starts it on the format notice), so no
// picture is lost; a host that waits too long gets no stale pieces, and a
// hand-over already asked for opens its file at the new format's first key
// frame.
TEST_F(RecorderTest, AFormatChangeHandsTheNewFormatsPicturesToTheNextFile) {
    struct Case {
        const char* name;
        bool handOver;         // a hand-over is pending when the format changes
        double hostStartsAt;   // seconds into the new format (< 0: never asked)
        bool keepsEveryPicture;
    } cases[] = {
        {"soon", false, 0.5, true},
        {"late", false, 6.5, false},
        {"handover", true, -1, true},
    };
    std::uint32_t start = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = dir.File(std::string(c.name) + "-a.av"), after = dir.File(std::string(c.name) + "-b.av");
        sim::ForgeOptions options;
        options.keyInterval = 10;
        options.startTime = start;
        sim::CStreamForge old(options);
        state.SetRecordFileName(before);
        state.recordingActive = true;
        Feed(old.Forge(1.0));
        if (c.handOver) {
            ASSERT_TRUE(recorder.HandOver(after, 0));
        }
        options.resolutionIndex = 6;
        options.startTime = start + 1;
        sim::CStreamForge resized(options);
        const auto pieces = resized.Forge(8.0);
        // The host's start lands in front of an audio piece: it must follow
        // the held pieces, not open the file ahead of them.
        std::size_t hostAt = pieces.size();
        if (c.hostStartsAt >= 0) {
            const auto due = options.startTime + static_cast<std::uint32_t>(c.hostStartsAt);
            for (hostAt = 0; hostAt < pieces.size(); ++hostAt)
                if (pieces[hostAt].header.IsAudio() && pieces[hostAt].header.time >= due &&
                    (hostAt == 0 || pieces[hostAt - 1].header.IsVideo()))
                    break;
            ASSERT_LT(hostAt, pieces.size());
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i == hostAt) {
                EXPECT_FALSE(state.recordingActive.load()) << "the format change ended the recording";
                state.SetRecordFileName(after);
                state.recordingActive = true;
            }
            Feed({pieces[i]});
        }
        EXPECT_TRUE(state.recordingActive.load());
        recorder.Close();
        state.recordingActive = false;

        const auto a = ReadBytes(before), b = ReadBytes(after);
        const auto ai = common::ReadAvIndex(before), bi = common::ReadAvIndex(after);
        ASSERT_TRUE(ai.has_value());
        ASSERT_TRUE(bi.has_value());
        const auto aRecords = Records(a, a.size() - (8 * ai->entries.size() + 30));
        const auto bRecords = Records(b, b.size() - (8 * bi->entries.size() + 30));
        ASSERT_FALSE(aRecords.empty());
        ASSERT_FALSE(bRecords.empty());
        EXPECT_EQ(aRecords[0].ResolutionIndex(), 8u);
        EXPECT_EQ(bRecords[0].ResolutionIndex(), 6u) << "the new file begins with the new configuration";
        int aPictures = 0, bPictures = 0, bAudio = 0;
        for (const auto& r : aRecords) aPictures += r.IsVideo() && r.IsFrameStart() && r.PayloadLength() > 20;
        for (const auto& r : bRecords) {
            bPictures += r.IsVideo() && r.IsFrameStart() && r.PayloadLength() > 20;
            bAudio += r.IsAudio();
        }
        EXPECT_EQ(aPictures, 25);
        ASSERT_GE(bRecords.size(), 2u);
        EXPECT_TRUE(bRecords[1].IsVideo() && bRecords[1].IsKeyFrameStart()) << "then a key picture";
        int audioPieces = 0;
        for (const auto& p : pieces) audioPieces += p.header.IsAudio();
        if (c.keepsEveryPicture) {
            EXPECT_EQ(bPictures, 200);
            EXPECT_EQ(bi->startTime, options.startTime);
            EXPECT_EQ(bAudio, audioPieces);
        } else {
            EXPECT_LT(bPictures, 200 - 5 * 25);  // the held pieces went
            EXPECT_GE(bi->startTime, options.startTime + 6);
        }
        start += 100;
    }
}
