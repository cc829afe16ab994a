// The RIFF AVI writer and reader, with ffprobe as the independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/AviReader.h"
#include "common/AviWriter.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::ReadBytes;
using media_test::RunCommand;
using media_test::ScratchFolder;
using media_test::WriteBytes;

// The seed shifts the pattern, so frames made with different seeds differ and a mixed-up read
// shows. Values wrap at 256; seed 0 gives 0, 7, 14 and so on.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

common::AviVideoFormat Dx50() {
    common::AviVideoFormat v;
    v.handler = common::FourCC("DIVX");
    v.compression = common::FourCC("DX50");
    v.width = 352;
    v.height = 288;
    // The frame rate is rate over scale: 25000 / 1000 = 25 per second.
    v.rate = 25000;
    v.scale = 1000;
    return v;
}

TEST(AviFile, WriteReadBackAndProbe) {
    ScratchFolder dir("avi");
    const std::string path = dir.File("a.avi");
    std::vector<std::vector<std::uint8_t>> frames, audio;
    {
        common::CAviWriter writer;
        ASSERT_TRUE(writer.Open(path, Dx50(), common::AviAudioFormat{}));
        for (int i = 0; i < 10; ++i) {
            // The lengths run from 101 to 551 in steps of 50, so every one is odd. RIFF pads odd
            // chunks to an even size; the reader must leave the pad byte out of the data and still
            // find the next chunk.
            frames.push_back(Bytes(101 + 50 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(i)));
            ASSERT_TRUE(writer.WriteVideo(frames.back().data(), frames.back().size()));
            if (i % 2 == 0) {
                audio.push_back(Bytes(640, static_cast<std::uint8_t>(100 + i)));
                ASSERT_TRUE(writer.WriteAudio(audio.back().data(), audio.back().size()));
            }
        }
        const std::uint8_t odd[3] = {1, 2, 3};  // a half sample is cut
        // A sample is two bytes, so 2 of the 3 bytes are stored and the call still succeeds. This
        // makes a sixth audio chunk after the five of 640 bytes.
        ASSERT_TRUE(writer.WriteAudio(odd, 3));
        audio.push_back({1, 2});
        EXPECT_EQ(writer.VideoFrames(), 10u);
        ASSERT_TRUE(writer.Close());
    }
    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.Video().has_value());
    EXPECT_EQ(reader.Video()->handler, common::FourCC("DIVX"));
    EXPECT_EQ(reader.Video()->compression, common::FourCC("DX50"));
    EXPECT_EQ(reader.Video()->width, 352);
    EXPECT_EQ(reader.Video()->rate / reader.Video()->scale, 25u);
    // This is the frame count written in the header, a value separate from the number of chunks
    // the reader found, which is checked below.
    EXPECT_EQ(reader.VideoLengthHeader(), 10u);
    ASSERT_TRUE(reader.Audio().has_value());
    EXPECT_EQ(reader.Audio()->samplesPerSecond, 8000u);
    ASSERT_EQ(reader.VideoFrameCount(), frames.size());
    ASSERT_EQ(reader.AudioChunkCount(), audio.size());
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(reader.ReadVideo(i, got));
        EXPECT_EQ(got, frames[i]) << i;
        // WriteVideo was called without its third argument, so a frame is marked as a key frame by
        // default.
        EXPECT_TRUE(reader.VideoChunks()[i].keyFrame);
    }
    for (std::size_t i = 0; i < audio.size(); ++i) {
        ASSERT_TRUE(reader.ReadAudio(i, got));
        EXPECT_EQ(got, audio[i]) << i;
    }
    EXPECT_FALSE(reader.ReadVideo(10, got));

    // ffprobe fills in nb_read_packets only with -count_packets, which makes it read through the
    // chunks and not just the headers.
    const auto probe = RunCommand("ffprobe -v error -count_packets -show_entries "
                                  "stream=codec_type,codec_tag_string,width,height,sample_rate,channels,nb_read_packets "
                                  "-of default=nw=1 " + path);
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_type=video"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("codec_tag_string=DX50"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=352"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_packets=10"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("codec_type=audio"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("sample_rate=8000"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
}

TEST(AviFile, ReaderSurvivesCutAndDamagedFiles) {
    ScratchFolder dir("avicut");
    const std::string path = dir.File("a.avi");
    {
        common::CAviWriter writer;
        ASSERT_TRUE(writer.Open(path, Dx50(), std::nullopt));
        for (int i = 0; i < 20; ++i) {
            const auto f = Bytes(300, static_cast<std::uint8_t>(i));
            ASSERT_TRUE(writer.WriteVideo(f.data(), f.size()));
        }
        EXPECT_FALSE(writer.WriteAudio(nullptr, 0));  // no audio stream
        ASSERT_TRUE(writer.Close());
    }
    const auto whole = ReadBytes(path);
    // One reader opens several files in turn, so each Open has to replace what the one before it
    // left; frames of the cut file must not add to the 20 of the damaged one.
    common::CAviReader reader;
    // Cut inside the chunks: the index is gone, the scan finds the whole chunks.
    WriteBytes(dir.File("cut.avi"), std::vector<std::uint8_t>(whole.begin(), whole.begin() + 1500));
    ASSERT_TRUE(reader.Open(dir.File("cut.avi")));
    // A chunk is 8 + 300 = 308 bytes, so 1500 bytes hold four at most, out of the 20 written.
    EXPECT_GT(reader.VideoFrameCount(), 0u);
    EXPECT_LT(reader.VideoFrameCount(), 20u);
    // Every index entry made to point far away: the index is refused, the scan used.
    auto damaged = whole;
    // The index is the last thing in the file, with 16 bytes per entry: id, flags, offset and
    // size, four bytes each. Byte 11 is the top byte of the little-endian offset, so 0x7F puts it
    // above two billion. The frame data stay untouched, which is why the scan still finds 20.
    const std::size_t idx = whole.size() - 20 * 16;
    for (std::size_t e = 0; e < 20; ++e) damaged[idx + e * 16 + 11] = 0x7F;
    WriteBytes(dir.File("damaged.avi"), damaged);
    ASSERT_TRUE(reader.Open(dir.File("damaged.avi")));
    EXPECT_EQ(reader.VideoFrameCount(), 20u);
    // Not a RIFF file at all.
    WriteBytes(dir.File("junk.avi"), Bytes(100, 0));
    EXPECT_FALSE(reader.Open(dir.File("junk.avi")));
    EXPECT_FALSE(reader.Open(dir.File("missing.avi")));
    // A writer refuses an unusable format.
    common::CAviWriter writer;
    common::AviVideoFormat none = Dx50();
    none.width = 0;
    EXPECT_FALSE(writer.Open(dir.File("b.avi"), none, std::nullopt));
}


// Index entries without a stream number ('rec ' lists of interleaving
// writers, 'JUNK') belong to no stream, also when the file has no audio.
TEST(AviFile, IndexEntriesWithoutAStreamAreNoAudio) {
    ScratchFolder dir("avirec");
    const std::string made = dir.File("ffmpeg.avi");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -c:v mpeg4 "
                           "-f avi " + made).status, 0);
    auto bytes = ReadBytes(made);
    // Append a 'rec ' entry to idx1 (ffmpeg writes it last) that repeats the
    // first entry's place, and grow the RIFF and idx1 sizes to match.
    ASSERT_GE(bytes.size(), 64u);
    std::size_t idx1 = 0;
    // The search starts behind the 12-byte RIFF header and does not stop at a match. The same four
    // letters may also occur in picture data, and since the index comes last, the last match is
    // the one wanted.
    for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
        if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                       "idx1"))
            idx1 = i;
    ASSERT_NE(idx1, 0u) << "no idx1 in ffmpeg's file";
    auto le32 = [&](std::size_t at) {
        // The top byte is widened to unsigned before its shift; as an int, a value of 0x80 or more
        // would overflow.
        return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    const std::uint32_t indexSize = le32(idx1 + 4);
    // This is what lets the new entry simply go at the end of the file; with another chunk behind
    // the index it would land outside it.
    ASSERT_EQ(idx1 + 8 + indexSize, bytes.size()) << "idx1 is not the last chunk";
    std::vector<std::uint8_t> entry(bytes.begin() + static_cast<std::ptrdiff_t>(idx1 + 8),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(idx1 + 8 + 16));
    // The offset and size stay those of a real chunk, so nothing but the id can make the reader
    // leave the entry out.
    std::copy_n("rec ", 4, entry.begin());
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    put32(idx1 + 4, indexSize + 16);
    put32(4, le32(4) + 16);
    WriteBytes(dir.File("rec.avi"), bytes);

    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(dir.File("rec.avi")));
    EXPECT_FALSE(reader.HasAudio());
    // Still five: the added entry repeats a video chunk's place but must not count as a picture
    // either.
    EXPECT_EQ(reader.VideoFrameCount(), 5u);
    EXPECT_EQ(reader.AudioChunkCount(), 0u);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(reader.ReadAudio(0, out));
}

}  // namespace

namespace {

// A copy of the file as it lies on disk now, read back whole.
struct DiskView {
    std::size_t frames = 0;
    std::uint32_t lengthHeader = 0;
    bool indexed = false;
};
// The writer may still have the file open. Reading the file separately shows what has reached it,
// not what still waits in the writer's memory, so a Checkpoint that holds bytes back is noticed.
// If the copy does not open, the view keeps its zeros and false.
DiskView ReadDiskCopy(const std::string& path, const std::string& copy) {
    WriteBytes(copy, ReadBytes(path));
    common::CAviReader reader;
    DiskView view;
    if (!reader.Open(copy)) return view;
    view.frames = reader.VideoFrameCount();
    view.lengthHeader = reader.VideoLengthHeader();
    // The index flags only I pictures here; the scan of an unindexed file
    // would flag none.
    view.indexed = !reader.VideoChunks().empty() && reader.VideoChunks().front().keyFrame &&
                   !reader.VideoChunks().back().keyFrame;
    return view;
}

}  // namespace

TEST(AviFile, CheckpointLeavesACompleteFileAndWritingGoesOn) {
    ScratchFolder dir("avicheck");
    const std::string path = dir.File("a.avi");
    common::CAviWriter writer;
    ASSERT_TRUE(writer.Open(path, Dx50(), common::AviAudioFormat{}));
    const auto write = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const auto f = Bytes(200 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
            // Frame 0 alone is a key frame, which ReadDiskCopy needs to tell an index from a scan.
            // The lengths, 200 to 212, alternate between even and odd, so padding is covered too.
            ASSERT_TRUE(writer.WriteVideo(f.data(), f.size(), i == 0));
        }
    };
    write(0, 7);
    ASSERT_TRUE(writer.Checkpoint());
    auto view = ReadDiskCopy(path, dir.File("c1.avi"));
    EXPECT_EQ(view.frames, 7u);
    EXPECT_EQ(view.lengthHeader, 7u);
    EXPECT_TRUE(view.indexed);
    // Later chunks go over the checkpoint's index; the next one writes it longer.
    write(7, 12);
    ASSERT_TRUE(writer.Checkpoint());
    view = ReadDiskCopy(path, dir.File("c2.avi"));
    EXPECT_EQ(view.frames, 12u);
    EXPECT_EQ(view.lengthHeader, 12u);
    write(12, 13);
    ASSERT_TRUE(writer.Close());
    view = ReadDiskCopy(path, dir.File("c3.avi"));
    EXPECT_EQ(view.frames, 13u);
    EXPECT_TRUE(view.indexed);
    // An independent count of 13 shows that the indexes written by the two checkpoints left
    // nothing between the chunks that ffprobe stumbles on.
    const auto probe = RunCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
                                  "-select_streams v -of default=nw=1 " + dir.File("c3.avi"));
    EXPECT_NE(probe.output.find("nb_read_packets=13"), std::string::npos) << probe.output;
}
