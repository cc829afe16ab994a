// The stream forge: pieces as cameras send them, and streams that ffmpeg
// decodes without a message.

#include <gtest/gtest.h>

#include <vector>

#include "common/StreamFrame.h"
#include "sim/Mpeg4Encoder.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::RunCommand;
using media_test::ScratchFolder;
using media_test::WriteBytes;

TEST(StreamForge, PictureIsColourBarsOverAMovingBox) {
    constexpr int kW = 352, kH = 288;
    struct Sample {
        std::uint8_t y, cb, cr;
    };
    // 75 % bars, studio range: white, yellow, cyan, green, magenta, red, blue.
    const Sample bars[7] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                            {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};
    const auto pic = sim::SyntheticPicture(kW, kH, 3);
    ASSERT_EQ(pic.size(), static_cast<std::size_t>(kW * kH * 3 / 2));
    const std::uint8_t* cb = pic.data() + kW * kH;
    const std::uint8_t* cr = cb + (kW / 2) * (kH / 2);
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        const int x = (2 * bar + 1) * kW / 14;  // the bar's middle
        for (int y : {0, kH / 3, kH * 2 / 3 - 2}) {
            EXPECT_EQ(pic[y * kW + x], bars[bar].y);
            EXPECT_EQ(cb[(y / 2) * (kW / 2) + x / 2], bars[bar].cb);
            EXPECT_EQ(cr[(y / 2) * (kW / 2) + x / 2], bars[bar].cr);
        }
    }
    // The lower third: black with a white box that moves between pictures.
    auto boxColumns = [&](int index) {
        const auto p = sim::SyntheticPicture(kW, kH, index);
        std::vector<int> columns;
        for (int x = 0; x < kW; ++x) {
            if (p[(kH * 5 / 6) * kW + x] == 235) columns.push_back(x);
            else EXPECT_EQ(p[(kH * 5 / 6) * kW + x], 16);
        }
        EXPECT_EQ(p[(kH - 1) * kW], 16);
        return columns;
    };
    const auto first = boxColumns(0), second = boxColumns(1);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GT(second.front(), first.front());
}

TEST(StreamForge, PiecesAndFlagsAsCamerasSendThem) {
    sim::ForgeOptions options;
    options.keyInterval = 10;
    options.audio = common::AudioCoding::G726;
    options.g726Bits = 3;
    options.g726SecondPacking = true;
    sim::CStreamForge forge(options);
    const auto pieces = forge.Forge(2.0);
    int configs = 0, keys = 0, nonKeys = 0;
    std::size_t audioBytes = 0;
    bool inFrame = false;
    for (const auto& p : pieces) {
        ASSERT_TRUE(p.header.HasMagic());
        ASSERT_LE(p.payload.size(), common::kMaxCameraPiece);
        ASSERT_EQ(p.header.PayloadLength(), p.payload.size());
        if (p.header.IsAudio()) {
            audioBytes += p.payload.size();
            continue;
        }
        if (common::IsMpeg4ConfigRecord(p.payload.data(), p.payload.size())) {
            ++configs;
            EXPECT_EQ(p.header.ResolutionIndex(), 8u);
            EXPECT_EQ(p.header.AudioCodingBits(), 0u);
            EXPECT_EQ(common::AudioFormatOf(p.header).formatCode, 49);  // 24 kbit/s, second packing
            continue;
        }
        EXPECT_EQ(p.header.IsFrameStart(), !inFrame);
        if (p.header.IsFrameStart()) (p.header.IsNonKey() ? nonKeys : keys)++;
        EXPECT_EQ(p.header.FrameRate(), 25u);
        inFrame = !p.header.IsLastPiece();
    }
    EXPECT_EQ(configs, 5);
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(nonKeys, 45);
    EXPECT_EQ(audioBytes, 2u * 8000u / 10u * 4u);  // 10 codes a 4-byte word
}

TEST(StreamForge, VideoDecodesWithFfmpeg) {
    ScratchFolder dir("forge");
    struct Case {
        sim::ForgeOptions::Video video;
        const char* format;
        const char* file;
    };
    for (const Case c : {Case{sim::ForgeOptions::Video::Mpeg4, "m4v", "v.m4v"},
                         Case{sim::ForgeOptions::Video::Jpeg, "mjpeg", "v.mjpeg"}}) {
        sim::ForgeOptions options;
        options.video = c.video;
        options.audio = common::AudioCoding::None;
        sim::CStreamForge forge(options);
        std::vector<std::uint8_t> es;
        for (const auto& p : forge.Forge(2.0)) es.insert(es.end(), p.payload.begin(), p.payload.end());
        WriteBytes(dir.File(c.file), es);
        const auto probe = RunCommand(std::string("ffprobe -v error -count_frames -show_entries stream=width,height,"
                                                  "nb_read_frames -of default=nw=1 -f ") + c.format + " " +
                                      dir.File(c.file));
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find("width=320"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("nb_read_frames=50"), std::string::npos) << probe.output;
        const auto decode = RunCommand(std::string("ffmpeg -v error -f ") + c.format + " -i " + dir.File(c.file) +
                                       " -f null -");
        EXPECT_EQ(decode.output, "") << c.format;
    }
}

}  // namespace
