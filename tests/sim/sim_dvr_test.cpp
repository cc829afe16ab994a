// The simulated DVR's streams: its H.264 is decoded by ffmpeg into exactly the
// source picture (I_PCM is lossless), and its record files walk as chunks.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/DvrStream.h"
#include "outside/dvr/PcmH264.h"
#include "sim/SimDvr.h"

namespace {

// The process id keeps test processes that run at the same time from sharing files.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sim_dvr_" + std::to_string(getpid()) + "_" + name)).string();
}

std::string RunCommand(const std::string& command) {
    std::string output;
    // Error output is merged into the result, so an empty string means that the command had
    // nothing to report. A failed popen returns a text and therefore fails such a check too.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The stream of a live channel for `frames` frames, read as the SDK reads it.
std::vector<std::uint8_t> LiveStream(sim::CSimDvr& dvr, int channel, int frames) {
    // Each read gives one frame, and the first also brings the 512-byte header in front of it, so
    // the result starts with that header and callers skip it before reading chunks.
    EXPECT_EQ(dvr.StartLive(channel), 0);
    std::vector<std::uint8_t> stream, piece;
    for (int i = 0; i < frames; ++i) {  // the first piece carries the header
        EXPECT_GT(dvr.ReadLive(channel, piece), 0);
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    return stream;
}

}  // namespace

TEST(SimDvr, LiveVideoDecodesToTheSourcePictureWithFfmpeg) {
    sim::SimDvrOptions options;
    options.keyInterval = 5;
    sim::CSimDvr dvr(options);
    const auto stream = LiveStream(dvr, 3, 12);
    // Makes sure that there is something after the header, as the subspan below must not start
    // past the end.
    ASSERT_GT(stream.size(), 512u);
    EXPECT_EQ(common::ReadDvrHeader(stream, 3).resolutionCode, 2);

    common::CDvrChunkReader reader(std::span<const std::uint8_t>(stream).subspan(512));
    std::vector<std::uint8_t> h264;
    int video = 0, audio = 0, keys = 0;
    outside::dvr::CPcmH264Decoder decoder;
    while (auto chunk = reader.Next()) {
        if (chunk->kind == common::DvrChunkKind::Video) {
            ++video;
            keys += chunk->keyFrame;
            h264.insert(h264.end(), chunk->payload.begin(), chunk->payload.end());
            // The project's decoder gets each payload as it comes, while h264 gathers the same
            // bytes for ffmpeg, so both judge the same stream.
            EXPECT_TRUE(decoder.Decode(chunk->payload));
        } else {
            ++audio;
            ASSERT_GE(chunk->payload.size(), 4u);
            // The third byte gives the length of the sound after a 4-byte head, in units of two
            // bytes: 80 stands for a payload of 164 bytes.
            EXPECT_EQ(chunk->payload[2] * 2 + 4u, chunk->payload.size());
        }
    }
    // The reader had to pass over nothing, so the chunks follow each other without gaps.
    EXPECT_EQ(reader.SkippedBytes(), 0u);
    EXPECT_EQ(video, 12);
    EXPECT_EQ(audio, 12);
    // With a key interval of 5, frames 0, 5 and 10 of the twelve are key frames.
    EXPECT_EQ(keys, 3);
    const auto source = dvr.SourcePicture(3);
    EXPECT_EQ(decoder.Picture(), source);
    EXPECT_EQ(decoder.Errors(), 0);

    const std::string in = TempPath("live.h264"), out = TempPath("live.yuv");
    // The temporary stream object is destroyed at the end of this statement, which flushes and
    // closes the file before ffmpeg opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(h264.data()), std::streamsize(h264.size()));
    // At the error level ffmpeg prints nothing for a stream it accepts, so the text is compared
    // with the empty string. The full-range pixel format keeps the samples comparable byte by byte
    // with the source.
    const std::string messages =
        RunCommand("ffmpeg -nostdin -v error -y -f h264 -i " + in + " -f rawvideo -pix_fmt yuvj420p " + out);
    EXPECT_EQ(messages, "");
    std::ifstream decoded(out, std::ios::binary);
    std::vector<std::uint8_t> frames((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>());
    // Needed before the loop, whose offsets assume twelve whole pictures.
    ASSERT_EQ(frames.size(), source.size() * 12);
    for (int f = 0; f < 12; ++f)
        EXPECT_TRUE(std::equal(source.begin(), source.end(), frames.begin() + std::ptrdiff_t(f * source.size())))
            << "frame " << f;
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

TEST(SimDvr, DecoderRefusesGarbageAndLossIsReported) {
    outside::dvr::CPcmH264Decoder decoder;
    // Start codes with damaged data behind them; the second input has no start code at all. Each
    // refusal adds one error and leaves no picture.
    const std::vector<std::uint8_t> noise = {0, 0, 1, 0x65, 0xFF, 0x12, 0, 0, 1, 0x41, 0x9A};
    EXPECT_FALSE(decoder.Decode(noise));
    EXPECT_FALSE(decoder.Decode(std::vector<std::uint8_t>(40, 0xAB)));
    EXPECT_EQ(decoder.Errors(), 2);
    EXPECT_FALSE(decoder.HasPicture());

    sim::CSimDvr dvr;
    std::vector<std::uint8_t> piece;
    ASSERT_EQ(dvr.StartLive(0), 0);
    EXPECT_GT(dvr.ReadLive(0, piece), 0);
    // ReadLive has three outcomes here: above zero for data, below zero once when the stream is
    // lost, then zero while the channel is stopped.
    dvr.LoseStream(0);
    EXPECT_LT(dvr.ReadLive(0, piece), 0);
    EXPECT_EQ(dvr.ReadLive(0, piece), 0);  // stopped until started again
    EXPECT_NE(dvr.StartLive(8), 0);        // 8 channels: 0..7
}

TEST(SimDvr, RecordFilesListedAndWalkable) {
    sim::CSimDvr dvr;
    std::uint32_t mask = 0;
    ASSERT_EQ(dvr.Calendar(2024, 2, mask), 0);
    // Bit 0 is the first day of the month, so 29 days fill bits 0 to 28.
    EXPECT_EQ(mask, (1u << 29) - 1);  // leap February
    // The fields run second, minute, hour, day, month, with the month counted from 0 and the year
    // from 1900: 15, 0, 124 is 15 January 2024, as in the file name below.
    HI_SEARCH_TIME start{0, 0, 0, 15, 0, 124, 0, 0, 0}, end{59, 59, 23, 15, 0, 124, 0, 0, 0};
    std::vector<HI_SEARCH_ENTRY> entries;
    // Channels are chosen by a bit mask; bit 2 selects channel 2.
    ASSERT_EQ(dvr.Search(1u << 2, start, end, entries), 0);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[1].name, "/mnt/rec/ch02_20240115_0600.nvr");
    EXPECT_EQ(entries[1].startHour, 6);
    const auto content = dvr.RecordFile(entries[1].name);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), entries[1].size);
    common::CDvrChunkReader reader(std::span<const std::uint8_t>(*content).subspan(512));
    int video = 0;
    while (auto chunk = reader.Next()) video += chunk->kind == common::DvrChunkKind::Video;
    EXPECT_EQ(video, 50);
    // The chunks have to end exactly at the end of the file, with no cut-off chunk left over.
    EXPECT_EQ(reader.Consumed(), content->size() - 512);
    EXPECT_FALSE(dvr.RecordFile("/mnt/rec/../etc/passwd"));
}
