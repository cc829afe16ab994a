// The stream forge: pieces as cameras send them, and streams that ffmpeg
// decodes without a message.

#include <gtest/gtest.h>
#include <xvid.h>

#include <algorithm>

#include <cstdio>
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
    // The planes follow each other: 352 * 288 = 101376 brightness bytes, then two chroma planes of
    // 176 * 144 = 25344 bytes each.
    const std::uint8_t* cb = pic.data() + kW * kH;
    const std::uint8_t* cr = cb + (kW / 2) * (kH / 2);
    for (int bar = 0; bar < 7; ++bar) {
        SCOPED_TRACE(bar);
        // Samples well away from the bar edges, where rounding could pick the neighbour: bar 0 is
        // read at column 25, bar 6 at column 326.
        const int x = (2 * bar + 1) * kW / 14;  // the bar's middle
        // Rows 0, 96 and 190. The bars end at row 192, and 190 still falls in their last chroma
        // row, 95.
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
            // Row 240 is the middle of the lower third. Only the studio-range values for white,
            // 235, and black, 16, may occur there.
            if (p[(kH * 5 / 6) * kW + x] == 235) columns.push_back(x);
            else EXPECT_EQ(p[(kH * 5 / 6) * kW + x], 16);
        }
        EXPECT_EQ(p[(kH - 1) * kW], 16);
        return columns;
    };
    const auto first = boxColumns(0), second = boxColumns(1);
    ASSERT_FALSE(first.empty());
    // Equal widths mean that the box is cut off at neither edge, so the larger first column is a
    // real move to the right.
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
        // Sound is left out before the picture checks, so a sound piece between two pieces of a
        // picture does not disturb inFrame.
        if (p.header.IsAudio()) {
            audioBytes += p.payload.size();
            continue;
        }
        if (common::IsMpeg4ConfigRecord(p.payload.data(), p.payload.size())) {
            ++configs;
            EXPECT_EQ(p.header.ResolutionIndex(), 8u);
            // The coding bits are zero in this record although the stream has sound; the format
            // has to come from AudioFormatOf.
            EXPECT_EQ(p.header.AudioCodingBits(), 0u);
            EXPECT_EQ(common::AudioFormatOf(p.header).formatCode, 49);  // 24 kbit/s, second packing
            continue;
        }
        // The start flag must be set exactly when no picture is open, which rules out both a
        // missing last piece and a second start.
        EXPECT_EQ(p.header.IsFrameStart(), !inFrame);
        if (p.header.IsFrameStart()) (p.header.IsNonKey() ? nonKeys : keys)++;
        EXPECT_EQ(p.header.FrameRate(), 25u);
        inFrame = !p.header.IsLastPiece();
    }
    // Two seconds at 25 per second are 50 pictures. Key pictures fall on 0, 10, 20, 30 and 40,
    // each with a configuration record, which leaves 45 others.
    EXPECT_EQ(configs, 5);
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(nonKeys, 45);
    // 16000 samples make 1600 words of 4 bytes, 6400 bytes in all; ten 3-bit codes use 30 of a
    // word's 32 bits.
    EXPECT_EQ(audioBytes, 2u * 8000u / 10u * 4u);  // 10 codes a 4-byte word
}

TEST(StreamForge, VideoDecodesWithFfmpegAtTheChosenBitRate) {
    ScratchFolder dir("forge");
    struct Case {
        sim::ForgeOptions::Video video;
        const char* format;
        const char* file;
        int kbit;  // 0: as coded
    };
    for (const Case c : {Case{sim::ForgeOptions::Video::Mpeg4, "m4v", "v.m4v", 0},
                         Case{sim::ForgeOptions::Video::Jpeg, "mjpeg", "v.mjpeg", 0},
                         Case{sim::ForgeOptions::Video::Jpeg, "mjpeg", "p.mjpeg", 8000}}) {
        SCOPED_TRACE(c.file);
        sim::ForgeOptions options;
        options.video = c.video;
        // Without sound the joined payloads are a plain video stream that ffmpeg can read from a
        // file.
        options.audio = common::AudioCoding::None;
        options.bitrateKbit = c.kbit;
        sim::CStreamForge forge(options);
        std::vector<std::uint8_t> es;
        std::size_t streamBytes = 0;
        for (const auto& p : forge.Forge(2.0)) {
            es.insert(es.end(), p.payload.begin(), p.payload.end());
            // The piece headers belong to the bit rate but not to the elementary stream, so they
            // are counted here and kept out of es.
            streamBytes += common::kStreamFrameHeaderSize + p.payload.size();
        }
        const double kbit = static_cast<double>(streamBytes) * 8 / 2.0 / 1000;
        std::printf("%s: %.0f kbit/s over 2 s of stream (asked %d)\n", c.file, kbit, c.kbit);
        // Only a case with a rate has limits to meet: 8000 allows 6800 to 9200 kbit/s.
        if (c.kbit > 0) {
            EXPECT_GT(kbit, c.kbit * 0.85);
            EXPECT_LT(kbit, c.kbit * 1.15);
        }
        WriteBytes(dir.File(c.file), es);
        // With -count_frames ffprobe decodes the stream to fill nb_read_frames, so the 50 below
        // are pictures read, not a number taken from a header.
        const auto probe = RunCommand(std::string("ffprobe -v error -count_frames -show_entries stream=width,height,"
                                                  "nb_read_frames -of default=nw=1 -f ") + c.format + " " +
                                      dir.File(c.file));
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find("width=320"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("nb_read_frames=50"), std::string::npos) << probe.output;
        // The null output decodes all pictures and throws them away; only messages about damaged
        // data remain to be seen.
        const auto decode = RunCommand(std::string("ffmpeg -v error -f ") + c.format + " -i " + dir.File(c.file) +
                                       " -f null -");
        EXPECT_EQ(decode.output, "") << c.format;
    }
}

// Decodes joined pictures (configuration records included) with xvidcore into
// I420; empty when a picture does not decode.
std::vector<std::vector<std::uint8_t>> DecodeXvid(const std::vector<std::vector<std::uint8_t>>& units, int w, int h) {
    xvid_gbl_init_t init{};
    // xvidcore checks the version field of the structures it is given, so each one is zeroed and
    // then stamped before its call.
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    // The decoder is created without a size. w and h only lay out the output buffers, so they must
    // match the size coded in the stream.
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return {};
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& unit : units) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * 3 / 2));
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<std::uint8_t*>(unit.data());
        frame.length = static_cast<int>(unit.size());
        frame.output.csp = XVID_CSP_PLANAR;
        frame.output.plane[0] = out.data();
        frame.output.plane[1] = out.data() + w * h;
        // The planes lie one after another as in I420: for 320 by 240, Cb starts at 76800 and Cr
        // at 96000.
        frame.output.plane[2] = out.data() + w * h * 5 / 4;
        frame.output.stride[0] = w;
        frame.output.stride[1] = frame.output.stride[2] = w / 2;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        // An error ends the loop with break, not return, so that the decoder is still destroyed;
        // the result then holds only the pictures decoded before it.
        if (xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats) < 0) break;
        // The type is above zero only for a coded picture. A unit with nothing but configuration
        // gives none, so there can be fewer pictures than units.
        if (stats.type > 0) pictures.push_back(std::move(out));
    }
    xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    return pictures;
}

// Video payloads joined per picture (configuration records on their own).
std::vector<std::vector<std::uint8_t>> VideoUnits(const std::vector<sim::ForgedPiece>& pieces, std::size_t* bytes) {
    std::vector<std::vector<std::uint8_t>> units;
    *bytes = 0;
    for (const auto& p : pieces) {
        *bytes += common::kStreamFrameHeaderSize + p.payload.size();
        // Comes after the byte count, because the bit rate covers the sound as well.
        if (!p.header.IsVideo()) continue;
        // Opens a new unit, and the line below relies on one being there: the first video piece
        // must carry the start flag.
        if (p.header.IsFrameStart()) units.emplace_back();
        units.back().insert(units.back().end(), p.payload.begin(), p.payload.end());
    }
    return units;
}

TEST(StreamForge, Mpeg4PaddedToABitRateDecodesToTheSamePictures) {
    sim::ForgeOptions options;
    options.audio = common::AudioCoding::G711;
    sim::CStreamForge plain(options);
    // The two forges differ in the bit rate alone, so any difference between their pictures comes
    // from the padding.
    options.bitrateKbit = 1500;
    sim::CStreamForge padded(options);
    std::size_t plainBytes = 0, paddedBytes = 0;
    const auto plainUnits = VideoUnits(plain.Forge(2.0), &plainBytes);
    const auto paddedUnits = VideoUnits(padded.Forge(2.0), &paddedBytes);
    const double kbit = static_cast<double>(paddedBytes) * 8 / 2.0 / 1000;
    std::printf("MPEG-4 with G.711: %.0f kbit/s as coded, %.0f kbit/s padded (asked 1500)\n",
                static_cast<double>(plainBytes) * 8 / 2.0 / 1000, kbit);
    // The rate includes sound and piece headers; 1500 allows 1275 to 1725 kbit/s.
    EXPECT_GT(kbit, 1500 * 0.85);
    EXPECT_LT(kbit, 1500 * 1.15);
    // Each picture is the coded one followed by user data without a start code in it.
    ASSERT_EQ(plainUnits.size(), paddedUnits.size());
    for (std::size_t i = 0; i < plainUnits.size(); ++i) {
        const auto& a = plainUnits[i];
        const auto& b = paddedUnits[i];
        ASSERT_GE(b.size(), a.size());
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << i;
        // A picture may go without padding; one that has it needs at least the four bytes of the
        // user data start code.
        if (b.size() == a.size()) continue;
        ASSERT_GE(b.size() - a.size(), 4u);
        EXPECT_TRUE(b[a.size()] == 0 && b[a.size() + 1] == 0 && b[a.size() + 2] == 1 && b[a.size() + 3] == 0xB2) << i;
        // A start code begins with two zero bytes, so without such a pair the decoder cannot take
        // the filling for the start of something else.
        for (std::size_t k = a.size() + 4; k + 1 < b.size(); ++k) ASSERT_FALSE(b[k] == 0 && b[k + 1] == 0) << i;
    }
    const auto plainPictures = DecodeXvid(plainUnits, 320, 240);
    const auto paddedPictures = DecodeXvid(paddedUnits, 320, 240);
    // Compared with the full count first, as two equally short results would also pass the
    // comparison below.
    EXPECT_EQ(plainPictures.size(), 50u);
    EXPECT_TRUE(paddedPictures == plainPictures);
}

}  // namespace
