// The DVR stream format: header fields per channel, chunk walking with its
// skipping rules, and the record-file trailer.

#include <gtest/gtest.h>

#include <numeric>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"

using namespace common;

// Builds headers, chunks and trailers with the Make functions and reads them back, so writer and
// reader are checked against each other. Fixed offsets and byte values pin the layout where a
// matching mistake on both sides would otherwise pass. Chunks are joined into one stream for
// CDvrChunkReader, whose Next returns them in order and whose counters show what was passed over.
// The trailer goes through a real file because ReadRecordTail takes a descriptor.
TEST(DvrStream, HeaderFieldsPerChannelAndAudio) {
    DvrStreamInfo info;
    info.frameRate = 12;
    info.resolutionCode = 3;
    info.audioBitRate = 0;
    const auto header = MakeDvrHeader(info);
    ASSERT_EQ(header.size(), 512u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(header[40 * c + 101], 12);
        EXPECT_EQ(header[40 * c + 102], 3);
    }
    EXPECT_EQ(header[56], 1);
    EXPECT_EQ(header[57], 16);
    // The shift binds before the or, so this reads low byte first: 0x40 | 0x1F << 8 = 0x1F40 =
    // 8000.
    EXPECT_EQ(header[64] | header[65] << 8, 8000);

    auto changed = header;
    changed[40 * 2 + 101] = 0xE0 | 7;  // only the low 5 bits are the rate
    changed[40 * 2 + 102] = 0;
    const auto read = ReadDvrHeader(changed, 2);
    EXPECT_EQ(read.frameRate, 7);
    EXPECT_EQ(DvrResolution(read.resolutionCode).width, 720);
    // 128000 is 8000 x 16 x 1, the values checked above at bytes 64, 57 and 56.
    EXPECT_EQ(read.audioBitRate, 128000u);  // 0 in the header: computed
    // Channel 1 has its own 40-byte block, so the edits to channel 2 must not show here.
    EXPECT_EQ(ReadDvrHeader(changed, 1).frameRate, 12);
    EXPECT_EQ(DvrResolution(9).width, 0);
}

TEST(DvrStream, ChunksWalkedWithPaddingExtensionsAndGarbage) {
    std::vector<std::uint8_t> stream;
    auto add = [&](const std::vector<std::uint8_t>& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };
    std::vector<std::uint8_t> payload(13);
    std::iota(payload.begin(), payload.end(), std::uint8_t(1));
    const std::vector<std::uint8_t> extension = {0xEE, 0xEE, 0xEE};
    add(MakeDvrVideoChunk(1, true, payload, extension));
    add({'x', '9', '0', 'd'});                          // garbage
    add(MakeDvrAudioChunk(2, std::vector<std::uint8_t>(7, 0x55), 3));
    // A video head claiming more than any chunk can hold is corrupt.
    auto bogus = MakeDvrVideoChunk(0, false, payload);
    // Low byte first this is 0x00100001, or 1048577, while the real payload is still 13 bytes.
    bogus[8] = 0x01; bogus[9] = 0x00; bogus[10] = 0x10; bogus[11] = 0x00;  // 1 MiB
    add(bogus);
    add(MakeDvrVideoChunk(3, false, std::vector<std::uint8_t>(1, 0x42)));

    CDvrChunkReader reader(stream);
    auto first = reader.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, DvrChunkKind::Video);
    EXPECT_EQ(first->channel, 1);
    EXPECT_TRUE(first->keyFrame);
    EXPECT_EQ(first->size, 40u);  // 24 + 3 + 13 rounded up to 8
    EXPECT_EQ(std::vector<std::uint8_t>(first->payload.begin(), first->payload.end()), payload);
    auto audio = reader.Next();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->kind, DvrChunkKind::Audio);
    EXPECT_EQ(audio->channel, 2);
    EXPECT_EQ(audio->audioCodeDigit, 3);
    EXPECT_EQ(audio->payload.size(), 7u);
    EXPECT_EQ(audio->size, 16u);
    auto last = reader.Next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->channel, 3);
    EXPECT_FALSE(last->keyFrame);
    EXPECT_EQ(last->payload[0], 0x42);
    EXPECT_FALSE(reader.Next());
    // The rejected chunk is skipped whole, 40 bytes with its padding, so 44 in all; its payload
    // must not be taken for a chunk. Consumed counts skipped bytes too.
    EXPECT_EQ(reader.SkippedBytes(), 4u + bogus.size());
    EXPECT_EQ(reader.Consumed(), stream.size());
}

TEST(DvrStream, IncompleteChunkWaitsAndLargeChunksKeepTheirLength) {
    // 70000 bytes: a 16-bit step would wrap and land inside the payload.
    std::vector<std::uint8_t> big(70000, 0x30);
    auto chunk = MakeDvrVideoChunk(0, true, big);
    const auto after = MakeDvrAudioChunk(0, std::vector<std::uint8_t>(4, 1));
    std::vector<std::uint8_t> stream(chunk);
    stream.insert(stream.end(), after.begin(), after.end());

    // Cuts of 10 and 23 end inside the 24-byte head, the last one byte before the chunk is
    // complete. Consumed must stay 0, so that a caller can retry from the same position once more
    // bytes have arrived.
    for (std::size_t cut : {std::size_t(10), std::size_t(23), chunk.size() - 1}) {
        CDvrChunkReader partial(std::span<const std::uint8_t>(stream).first(cut));
        EXPECT_FALSE(partial.Next()) << cut;
        EXPECT_EQ(partial.Consumed(), 0u) << cut;
    }
    CDvrChunkReader reader(stream);
    auto video = reader.Next();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->payload.size(), 70000u);
    auto audio = reader.Next();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->kind, DvrChunkKind::Audio);
    // Nothing skipped proves that the reader stepped straight from the video chunk to the audio
    // one, instead of finding it by searching through the payload.
    EXPECT_EQ(reader.SkippedBytes(), 0u);
}

TEST(DvrStream, TrailerReadByTheRecordTailReader) {
    const auto trailer = MakeDvrTrailer(1000, 1600);
    // Two 32-bit times, low byte first (1000 = 0x03E8, 1600 = 0x0640), then the eight-letter mark.
    const std::vector<std::uint8_t> expected = {0xE8, 0x03, 0, 0, 0x40, 0x06, 0, 0, 'E', 'N', 'D', 'I', 'N', 'D', 'E', 'X'};
    EXPECT_EQ(trailer, expected);
    const auto path = std::filesystem::temp_directory_path() / ("dvr_trailer_" + std::to_string(getpid()));
    std::vector<std::uint8_t> file(700, 7);
    file.insert(file.end(), trailer.begin(), trailer.end());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto tail = ReadRecordTail(fd);
    ::close(fd);
    std::filesystem::remove(path);
    // Checked only after the close and the remove, so a failure here leaves no descriptor or file
    // behind.
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->firstTime, 1000u);
    EXPECT_EQ(tail->lastTime, 1600u);
}
