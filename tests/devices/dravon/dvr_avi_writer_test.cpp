// The AVI converter on record files of the simulated DVR: ffprobe and ffmpeg
// read its output, an interrupted conversion resumes into the same bytes as an
// uninterrupted one, and files it did not finish are never resumed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/DvrStream.h"
#include "devices/dravon/DvrAviWriter.h"
#include "sim/SimDvr.h"

using namespace dravon;

namespace {

// A file that can't be opened gives an empty vector, not an error, so a missing output shows up as
// a failed size or content check in the caller.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard error is merged into the output and the exit status is dropped, so callers judge a
// command by its text alone: an empty string means it ran and reported nothing.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Little-endian, as RIFF stores its numbers: bytes 01 02 00 00 give 0x201, or 513. There is no
// bounds check, so at + 3 must lie inside the buffer.
std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Feeds bytes in uneven pieces, as a download delivers them.
void Feed(CDvrAviWriter& writer, const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to) {
    std::size_t piece = 977;
    for (std::size_t at = from; at < to;) {
        const std::size_t n = std::min(piece, to - at);
        // A fatal failure here leaves only Feed; the calling test carries on and fails at its
        // later checks.
        ASSERT_TRUE(writer.Append(data.data() + at, n));
        at += n;
        // The sizes run 977, 6840, 7881, 15168 and so on, within 1 to 40000, so pieces are never
        // empty and the loop always advances.
        piece = piece * 7 % 40000 + 1;
    }
}

// The fixture is built anew for each test, so every test gets its own copy of the record in
// content_ and an empty folder.
class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("dravon_avi_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        sim::SimDvrOptions options;
        options.recordFrames = 40;
        options.keyInterval = 10;
        sim::CSimDvr dvr(options);
        content_ = *dvr.RecordFile("/mnt/rec/ch02_20240115_0600.nvr");
        // Garbage between chunks is skipped, not converted.
        const std::vector<std::uint8_t> garbage(37, 0xA5);
        // The product is zero, so the garbage goes in at 512, directly behind the stream header
        // and ahead of the first chunk.
        content_.insert(content_.begin() + 512 + 8000 * 0, garbage.begin(), garbage.end());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Path(const char* name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    std::vector<std::uint8_t> content_;
};

}  // namespace

TEST_F(AviWriterTest, ConvertedFileReadsInFfprobeAndFfmpeg) {
    CDvrAviWriter writer;
    const std::string path = Path("whole.avi");
    ASSERT_TRUE(writer.Open(path, 2));
    EXPECT_FALSE(writer.Resumed());
    Feed(writer, content_, 0, content_.size());
    // Skipped bytes count as consumed too: the total includes the 37 bytes of garbage.
    EXPECT_EQ(writer.InputConsumed(), content_.size());
    EXPECT_EQ(writer.SkippedBytes(), 37u);
    EXPECT_EQ(writer.VideoFrames(), 40u);
    EXPECT_EQ(writer.AudioChunks(), 40u);
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(std::filesystem::exists(path + ".indx"));

    const auto avi = ReadFile(path);
    // The size field of the "movi" list also counts the four bytes of its tag, hence the 4 taken
    // off; chunk data starts at 512.
    const std::uint32_t dataBytes = Read32(avi, 504) - 4;
    EXPECT_EQ(Read32(avi, 4), 512 + dataBytes + 16 * 80);  // RIFF size: 80 chunks
    // The index adds an 8-byte header and 16 bytes for each of 40 pictures and 40 audio chunks.
    // The RIFF size above is 8 less than the file size because it leaves out its own tag and size
    // field.
    EXPECT_EQ(avi.size(), 512 + dataBytes + 8 + 16 * 80);
    EXPECT_EQ(Read32(avi, 24 + 8 + 24), 2u);  // streams
    EXPECT_EQ(std::string(avi.begin() + 512 + dataBytes, avi.begin() + 516 + dataBytes), "idx1");

    const std::string probe = RunCommand("ffprobe -v error -count_packets -show_entries "
                                         "stream=codec_name,nb_read_packets,sample_rate,width,height -of csv=p=0 " +
                                         path);
    EXPECT_EQ(probe, "h264,352,288,40\npcm_s16le,8000,40\n");
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + path + " -f null -"), "");

    // The index: every entry points at its chunk's header (offsets from the
    // "movi" tag), chunks start on even offsets (odd ones are padded), and
    // the first chunk is a picture (no audio before it).
    const std::size_t idx1 = 512 + dataBytes;
    std::uint64_t pcmBytes = 0;
    for (std::size_t at = idx1 + 8; at + 16 <= avi.size(); at += 16) {
        const std::string tag(avi.begin() + long(at), avi.begin() + long(at) + 4);
        // The "movi" tag sits at 508, so an entry offset of 4 means the first chunk, at 512.
        const std::size_t chunk = 508 + Read32(avi, at + 8);
        ASSERT_LT(chunk + 8, avi.size());
        EXPECT_EQ(chunk % 2, 0u) << tag;
        EXPECT_EQ(std::string(avi.begin() + long(chunk), avi.begin() + long(chunk) + 4), tag);
        // Both sizes are the payload's own length.
        EXPECT_EQ(Read32(avi, chunk + 4), Read32(avi, at + 12));
        if (at == idx1 + 8) {
            EXPECT_EQ(tag, "00dc");
        }
        if (tag == "01wb") pcmBytes += Read32(avi, at + 12);
    }
    // The audio stream's length is in samples, as ffprobe reads the header.
    ASSERT_GT(pcmBytes, 0u);
    // Samples are 16-bit, so the byte total is halved.
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a -show_entries stream=nb_frames -of csv=p=0 " + path),
              std::to_string(pcmBytes / 2) + "\n");
}

TEST_F(AviWriterTest, InterruptedConversionResumesToTheSameBytes) {
    CDvrAviWriter whole;
    ASSERT_TRUE(whole.Open(Path("whole.avi"), 2));
    Feed(whole, content_, 0, content_.size());
    ASSERT_TRUE(whole.Close());

    // The first cut falls 51 bytes past the header and garbage (512 + 37 = 549), the last one 5
    // bytes before the end of the input.
    for (std::size_t cut : {std::size_t(600), std::size_t(100001), content_.size() - 5}) {
        SCOPED_TRACE(cut);
        const std::string path = Path("resumed.avi");
        // Without this, the finished file of the previous round would be resumed by the first
        // writer.
        std::filesystem::remove(path);
        CDvrAviWriter first;
        ASSERT_TRUE(first.Open(path, 2));
        Feed(first, content_, 0, cut);
        const std::uint64_t consumed = first.InputConsumed();
        EXPECT_LE(consumed, cut);
        ASSERT_TRUE(first.Close());

        CDvrAviWriter second;
        ASSERT_TRUE(second.Open(path, 2));
        EXPECT_TRUE(second.Resumed());
        EXPECT_EQ(second.InputConsumed(), consumed);
        // Feeding restarts at the consumed count, not at the cut: input the first writer took but
        // had not consumed must be given again.
        Feed(second, content_, std::size_t(second.InputConsumed()), content_.size());
        ASSERT_TRUE(second.Close());
        EXPECT_TRUE(ReadFile(path) == ReadFile(Path("whole.avi")));
    }
}

TEST_F(AviWriterTest, UnfinishedOrForeignFilesStartAfresh) {
    const std::string path = Path("foreign.avi");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"short", std::vector<std::uint8_t>(100, 1)},
        {"not RIFF", std::vector<std::uint8_t>(5000, 0)},
        {"stream header only", std::vector<std::uint8_t>(content_.begin(), content_.begin() + 4096)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before Open looks at it.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        CDvrAviWriter writer;
        ASSERT_TRUE(writer.Open(path, 2));
        EXPECT_FALSE(writer.Resumed());
        EXPECT_EQ(writer.InputConsumed(), 0u);
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(std::filesystem::file_size(path), 0u);  // no stream header: no AVI headers
    }
    // A finished AVI whose state block lies about its sizes.
    CDvrAviWriter writer;
    ASSERT_TRUE(writer.Open(path, 2));
    Feed(writer, content_, 0, content_.size());
    ASSERT_TRUE(writer.Close());
    auto avi = ReadFile(path);
    // Flipping one bit is sure to change the count, while the file's length and all its other
    // bytes stay as Close left them. Open therefore has to compare the state block with the file
    // and not just find it present.
    avi[400 + 68] ^= 0x10;  // chunk data bytes
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(avi.data()), std::streamsize(avi.size()));
    CDvrAviWriter again;
    ASSERT_TRUE(again.Open(path, 2));
    EXPECT_FALSE(again.Resumed());
    again.Close();
}
