// The stream piece header, its derived tables and the configuration forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/StreamFrame.h"

namespace {

using common::StreamFrameHeader;
namespace ff = common::frame_flags;

// The sixteen bytes form four little-endian words: the magic, 0x00040009, the flags and the time.
// In the second word the kind sits in the low bits, the coding two bits higher and the length from
// the next byte up, so 1 + (2 << 2) + (1024 << 8) is written as 09 00 04 00.
TEST(StreamFrameHeader, WireBytesAndFields) {
    StreamFrameHeader h;
    h.SetKind(1);
    h.SetAudioCoding(2);
    h.SetPayloadLength(1024);
    // The rate is (0x79 & 0x7C) >> 2 = 30. The lowest bit of 0x79 belongs to no accessor, yet it
    // has to come through Encode unchanged.
    h.flags = 0x8000C079u;  // rate 30, frame start, last piece, display correction
    h.time = 0x01020304u;
    const auto bytes = h.Encode();
    const std::uint8_t expected[16] = {0x00, 0x00, 0x01, 0xA5, 0x09, 0x00, 0x04, 0x00,
                                       0x79, 0xC0, 0x00, 0x80, 0x04, 0x03, 0x02, 0x01};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
    const StreamFrameHeader back = StreamFrameHeader::Decode(bytes.data());
    EXPECT_EQ(back, h);
    EXPECT_TRUE(back.HasMagic());
    EXPECT_TRUE(back.IsAudio());
    EXPECT_EQ(back.AudioCodingBits(), 2u);
    EXPECT_EQ(back.PayloadLength(), 1024u);
    EXPECT_EQ(back.FrameRate(), 30u);
    EXPECT_TRUE(back.IsFrameStart());
    EXPECT_TRUE(back.IsLastPiece());
    EXPECT_FALSE(back.IsNonKey());
    EXPECT_TRUE(back.HasDisplayRateCorrection());
    // The span form knows its length and answers fifteen bytes with an empty optional. The pointer
    // form above has no length to check, so its caller must supply sixteen bytes.
    EXPECT_FALSE(StreamFrameHeader::Decode(std::span<const std::uint8_t>(bytes.data(), 15)).has_value());
}

// Each row sets the bits of one field and expects zero or false from the others, so a mask that is
// too wide or a shift that is off fails in a row that names the flags in hex.
TEST(StreamFrameHeader, EachFlagBitReadsAlone) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t rate, resolution, packing, audioRate;
        bool nonKey, start, last, correction, display;
    };
    // Multi-bit fields are filled to their maximum: 0x7C >> 2 = 31, 0xF00 >> 8 = 15, 0x60000 >> 17
    // = 3. The rate correction spans two bits, and either one alone must report it. The last row
    // is the exact complement of the rows above, whose union is 0x8307EF7C.
    const Case cases[] = {
        {0x0000007Cu, 31, 0, 0, 0, false, false, false, false, false},
        {0x00000F00u, 0, 15, 0, 0, false, false, false, false, false},
        {0x00002000u, 0, 0, 0, 0, true, false, false, false, false},
        {0x00004000u, 0, 0, 0, 0, false, true, false, false, false},
        {0x00008000u, 0, 0, 0, 0, false, false, true, false, false},
        {0x00010000u, 0, 0, 1, 0, false, false, false, false, false},
        {0x00060000u, 0, 0, 0, 3, false, false, false, false, false},
        {0x01000000u, 0, 0, 0, 0, false, false, false, true, false},
        {0x02000000u, 0, 0, 0, 0, false, false, false, true, false},
        {0x80000000u, 0, 0, 0, 0, false, false, false, false, true},
        // bits the player does not read
        {0x7CF81083u, 0, 0, 0, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        StreamFrameHeader h;
        h.flags = c.flags;
        EXPECT_EQ(h.FrameRate(), c.rate) << std::hex << c.flags;
        EXPECT_EQ(h.ResolutionIndex(), c.resolution) << std::hex << c.flags;
        EXPECT_EQ(h.G726Packing(), c.packing) << std::hex << c.flags;
        EXPECT_EQ(h.AudioRateCode(), c.audioRate) << std::hex << c.flags;
        EXPECT_EQ(h.IsNonKey(), c.nonKey) << std::hex << c.flags;
        EXPECT_EQ(h.IsFrameStart(), c.start) << std::hex << c.flags;
        EXPECT_EQ(h.IsLastPiece(), c.last) << std::hex << c.flags;
        EXPECT_EQ(h.HasRateCorrection(), c.correction) << std::hex << c.flags;
        EXPECT_EQ(h.HasDisplayRateCorrection(), c.display) << std::hex << c.flags;
    }
}

TEST(StreamFrameHeader, PacingRateCorrection) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t correction;
        std::uint32_t pacing;
    };
    // The rows fit a cut of a tenth above rate 15 and of a fifth from 15 down, rounded down: 25
    // gives 22.5 and so 22, 15 gives 12, and 1 gives 0.8 and so 0. A caller that divides by the
    // pacing rate must therefore expect zero. With correction 0 the rate stays as it is.
    const Case cases[] = {{30, 0, 30}, {30, 1, 27}, {25, 2, 22}, {16, 3, 14}, {15, 1, 12}, {5, 1, 4}, {1, 1, 0}};
    for (const Case& c : cases) {
        StreamFrameHeader h;
        h.SetFrameRate(c.rate);
        // OR is enough here because the header is fresh and its correction bits are still zero; on
        // a used header the old bits would mix with the new.
        h.flags |= c.correction << 24;
        EXPECT_EQ(h.PacingRate(), c.pacing) << c.rate << "/" << c.correction;
    }
}

TEST(AudioFormat, CodingToFormatCode) {
    struct Case {
        std::uint32_t coding, packing, rateCode;
        int codingRule, bitRule, formatCode, g726Bits;
    };
    // For coding 0 the format code is 32 plus the rate code, or 48 plus it with the packing flag,
    // and the sample width is the rate code plus 2: packing 1 with rate code 3 gives 51 and 5
    // bits. Codings 1 and 2 give fixed codes even when packing or rate are set, and coding 3
    // yields zeros.
    const Case cases[] = {
        {0, 0, 0, 1, 1, 32, 2}, {0, 0, 1, 1, 2, 33, 3}, {0, 0, 2, 1, 3, 34, 4}, {0, 0, 3, 1, 4, 35, 5},
        {0, 1, 0, 1, 1, 48, 2}, {0, 1, 3, 1, 4, 51, 5}, {1, 1, 3, 2, 8, 65, 0}, {2, 0, 0, 3, 16, 64, 0},
        {3, 1, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        StreamFrameHeader h;
        h.SetAudioCoding(c.coding);
        h.SetFlag(ff::kG726Packing, c.packing != 0);
        h.SetAudioRateCode(c.rateCode);
        const common::AudioFormat f = common::AudioFormatOf(h);
        EXPECT_EQ(f.codingRule, c.codingRule) << c.coding;
        EXPECT_EQ(f.bitRule, c.bitRule) << c.coding;
        EXPECT_EQ(f.formatCode, c.formatCode) << c.coding;
        EXPECT_EQ(common::audio_format::G726Bits(f.formatCode), c.g726Bits) << c.formatCode;
    }
}

TEST(FrameResolutionTable, RowsAndInverse) {
    const int rows[10][2] = {{352, 288}, {720, 288}, {720, 576}, {352, 240}, {720, 240},
                             {720, 480}, {176, 144}, {640, 480}, {320, 240}, {1024, 1024}};
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto size = common::FrameResolutionTable(i);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, rows[i][0]);
        EXPECT_EQ(size->height, rows[i][1]);
        // The code is the table index plus one, which leaves 0 free to mean an unknown size: 352 x
        // 288 is row 0 and code 1.
        EXPECT_EQ(common::FrameResolutionCode(rows[i][0], rows[i][1]), static_cast<int>(i) + 1);
    }
    EXPECT_FALSE(common::FrameResolutionTable(10).has_value());
    EXPECT_FALSE(common::FrameResolutionTable(15).has_value());
    // 160 x 120 has a code but no row, since index 10 was just shown to be empty. The two
    // functions are inverses for the ten listed sizes only.
    EXPECT_EQ(common::FrameResolutionCode(160, 120), 11);
    EXPECT_EQ(common::FrameResolutionCode(1280, 720), 0);
}

TEST(ConfigRecord, RecognisedForms) {
    // The eight leading bytes are what identifies this form; the 0x11 filler just brings the
    // record to a length that is accepted.
    std::vector<std::uint8_t> mpeg4 = {0, 0, 1, 0, 0, 0, 1, 0x20};
    mpeg4.resize(20, 0x11);
    std::vector<std::uint8_t> wrapped = {0, 0, 0, 1, 0x67};
    wrapped.resize(62, 0x22);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
        bool mpeg4, wrapped;
    };
    // Takes the vector by value, so each changed row starts from the intact record.
    auto changed = [](std::vector<std::uint8_t> v, std::size_t at, std::uint8_t b) {
        v[at] = b;
        return v;
    };
    // The shortest accepted lengths are 19 for the plain form and 61 for the wrapped one. The
    // length passed may be smaller than the vector, never larger, so the checks are driven by the
    // argument and not by the data behind it.
    const Case cases[] = {
        {mpeg4, 20, true, false},  {mpeg4, 19, true, false},   {mpeg4, 18, false, false},
        {changed(mpeg4, 7, 0x21), 20, false, false},
        {changed(mpeg4, 2, 0), 20, false, false}, {wrapped, 62, false, true}, {wrapped, 61, false, true},
        {wrapped, 60, false, false}, {changed(wrapped, 4, 0x68), 62, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::IsMpeg4ConfigRecord(c.bytes.data(), c.length), c.mpeg4) << c.length;
        EXPECT_EQ(common::IsWrappedConfigRecord(c.bytes.data(), c.length), c.wrapped) << c.length;
    }
}

TEST(ConfigRecord, UnwrapTakesThePayloadOfTheSeiUnit) {
    // 00 00 00 01 67 ... then a unit 00 00 00 01 06 with type 5, size 19 and
    // the configuration, escaped with emulation-prevention bytes.
    const std::vector<std::uint8_t> payload = {0, 0, 1, 0, 0, 0, 1, 0x20, 0x08, 0xC8, 0x0D,
                                               0x40, 0x40, 0x40, 0x50, 0x40, 0x00, 0x00, 0x01};
    // Thirteen bytes lead up to the type byte 5 and the size 19. The size counts payload bytes
    // before escaping, not the bytes that follow on the wire.
    std::vector<std::uint8_t> record = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 0, 1, 0x06, 0x05, 19};
    int zeros = 0;
    for (const std::uint8_t b : payload) {
        // An escape goes in before a byte of 0 to 3 that follows two zeros, and the zero count
        // then restarts. The run 00 00 00 01 becomes 00 00 03 00 01: after the escape only one
        // zero has been counted, so the 01 needs none.
        if (zeros >= 2 && b <= 3) {
            record.push_back(0x03);
            zeros = 0;
        }
        record.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    ASSERT_GT(record.size(), 15u + payload.size());  // escapes were needed
    record.resize(62, 0x80);
    // The payload is unwrapped in place: it is moved to the start of the record and its length
    // returned, so the wrapped bytes are gone afterwards.
    const std::size_t n = common::UnwrapConfigRecord(record.data(), record.size());
    ASSERT_EQ(n, payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), record.begin()));
    EXPECT_TRUE(common::IsMpeg4ConfigRecord(record.data(), n));

    // Only 03 after two zeros is an escape: a lone 00 03 is data, 00 00 03 03
    // gives 00 00 03.
    const std::vector<std::uint8_t> unescaped = {0, 0, 1, 0, 0, 0, 1, 0x20, 0x00, 0x03, 0x11,
                                                 0x00, 0x00, 0x03, 0x22, 0x00, 0x03, 0x00, 0x03};
    std::vector<std::uint8_t> wire = {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x06, 0x05, 19,
                                      0, 0, 3, 1, 0, 0, 3, 0, 1, 0x20, 0x00, 0x03, 0x11,
                                      0x00, 0x00, 0x03, 0x03, 0x22, 0x00, 0x03, 0x00, 0x03};
    wire.resize(62, 0x80);
    ASSERT_EQ(common::UnwrapConfigRecord(wire.data(), wire.size()), unescaped.size());
    EXPECT_TRUE(std::equal(unescaped.begin(), unescaped.end(), wire.begin()));

    // A size made of a run of 255 bytes reaching past the record: nothing.
    std::vector<std::uint8_t> runaway = {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x06, 0x05, 255, 255, 10};
    // The size bytes add up to 255 + 255 + 10 = 520, far beyond the 61 bytes of the record. The
    // record has the shortest wrapped length, so it is not the length check that turns it down.
    runaway.resize(61, 0x44);
    EXPECT_EQ(common::UnwrapConfigRecord(runaway.data(), runaway.size()), 0u);
    // No 00 00 00 01 06 unit: nothing.
    std::vector<std::uint8_t> none = {0, 0, 0, 1, 0x67};
    none.resize(61, 0x44);
    EXPECT_EQ(common::UnwrapConfigRecord(none.data(), none.size()), 0u);
}

}  // namespace
