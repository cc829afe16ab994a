// Motion regions, the camera's block mask, the MOTION line layouts and the
// GPIO alarm lines.

#include "player/MotionRegions.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdlib>
#include <random>

using namespace player;

// Edit takes points in client pixels and stores them on a 720 x 576 picture, so this 704-wide
// client area shows the horizontal scaling while y passes through unchanged.
TEST(MotionRegionsTest, MouseDragAndClickEditTheSelectedRegion) {
    CMotionRegions regions;
    EXPECT_FALSE(regions.Edit(CMotionRegions::Mouse::Down, 10, 10, 704, 576));  // not editing
    regions.BeginEdit(0xFF);
    regions.SelectEdit(4);
    regions.SelectEdit(16);  // out of range: stays 4
    EXPECT_EQ(regions.EditIndex(), 4);
    // While the button is down the region is in state 1, being drawn; it turns to state 2 only
    // when the button comes up after a move.
    regions.Edit(CMotionRegions::Mouse::Down, 500, 400, 704, 576);
    EXPECT_EQ(regions.Region(4).state, 1);
    regions.Edit(CMotionRegions::Mouse::Move, 300, 200, 704, 576);
    const auto stored = regions.Edit(CMotionRegions::Mouse::Up, 100, 50, 704, 576);
    // ASSERT rather than EXPECT, because the next lines dereference the result and must not run on
    // an empty one.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, 4);
    // The drag ran from bottom right to top left, so the corners come back sorted. In x, 100 * 720
    // / 704 = 102.3 is cut to 102 and 500 * 720 / 704 = 511.4 to 511.
    EXPECT_EQ(stored->second, (MotionRegion{2, 102, 50, 511, 400}));
    EXPECT_EQ(regions.Region(4), stored->second);

    // A click without a move clears the region; outside points are limited.
    regions.Edit(CMotionRegions::Mouse::Down, 200, 200, 704, 576);
    const auto cleared = regions.Edit(CMotionRegions::Mouse::Up, 200, 200, 704, 576);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->second, MotionRegion{});
    regions.Edit(CMotionRegions::Mouse::Down, -50, -50, 704, 576);
    regions.Edit(CMotionRegions::Mouse::Up, 9999, 9999, 704, 576);
    // The limits are those of the picture, not of the client area: -50 becomes 0, and 9999 becomes
    // 720 across and 576 down.
    EXPECT_EQ(regions.Region(4), (MotionRegion{2, 0, 0, 720, 576}));
    EXPECT_FALSE(regions.Edit(CMotionRegions::Mouse::Down, 1, 1, 0, 576));  // no client area

    // Ending drops a region still being drawn.
    regions.SelectEdit(5);
    regions.Edit(CMotionRegions::Mouse::Down, 10, 10, 704, 576);
    // The return value tells whether an edit was in progress: true here, and false for the second
    // call below, when the index is already back at -1.
    EXPECT_TRUE(regions.EndEdit());
    EXPECT_EQ(regions.Region(5).state, 0);
    EXPECT_EQ(regions.EditIndex(), -1);
    EXPECT_FALSE(regions.EndEdit());
}

TEST(MotionRegionsTest, StoredRegionsRepliesAndTheMask) {
    CMotionRegions regions;
    EXPECT_FALSE(regions.Set(16, 0, 0, 10, 10));
    EXPECT_FALSE(regions.Set(-1, 0, 0, 10, 10));
    // Valid indices run from 0 to 15. A rectangle without width is accepted and keeps its
    // coordinates, but its state is 0, so it adds no bit to the mask.
    EXPECT_TRUE(regions.Set(3, 100, 100, 100, 300));
    EXPECT_EQ(regions.Region(3), (MotionRegion{0, 100, 100, 100, 300}));  // empty, still stored
    EXPECT_EQ(regions.BuildMask(), MotionMask{});

    regions.Set(0, 0, 0, 720, 576);
    const MotionMask all = regions.BuildMask();
    std::size_t bits = 0;
    for (std::uint8_t b : all) bits += std::bitset<8>(b).count();
    // The mask divides 720 x 576 into 24 columns and 16 rows of 30 x 36 pixels. That makes 384
    // bits, or 48 bytes, written as 96 hexadecimal digits.
    EXPECT_EQ(bits, 384u);
    EXPECT_EQ(HexEncodeMask(all), std::string(96, 'F'));

    // Region 0 still covers the whole picture and would keep every bit set, so it has to go before
    // a small region can be checked.
    regions.Clear();
    regions.Set(1, 30, 36, 90, 71);  // columns 1..2, rows 1..1
    const MotionMask one = regions.BuildMask();
    MotionMask expected{};
    // Bits count row by row: row 1 times 24 columns plus columns 1 and 2 gives 25 and 26. The
    // right edge 90 is exclusive, otherwise column 3 would be set as well. Within a byte the
    // lowest bit comes first, so both fall into byte 3 as 0x06, the seventh and eighth digits of
    // the text.
    for (int bit : {25, 26}) expected[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(one, expected);
    EXPECT_EQ(HexEncodeMask(one).substr(0, 8), "00000006");

    // A reply carries four coordinates and no state. A real rectangle is stored with state 2,
    // while an all-zero one counts as no region.
    regions.SetFromReply(2, "10 20 300 400");
    EXPECT_EQ(regions.Region(2), (MotionRegion{2, 10, 20, 300, 400}));
    regions.SetFromReply(2, "0 0 0 0");
    EXPECT_EQ(regions.Region(2).state, 0);
    regions.SetFromReply(2, "junk");
    EXPECT_EQ(regions.Region(2).state, 0);

    // Mask text to hits: exactly 96 hexadecimal digits.
    MotionMask decoded;
    EXPECT_FALSE(HexDecodeMask(std::string(95, 'F'), decoded));
    EXPECT_FALSE(HexDecodeMask(std::string(95, 'F') + "G", decoded));
    EXPECT_TRUE(HexDecodeMask(HexEncodeMask(one), decoded));
    EXPECT_EQ(decoded, one);
    // Text of the wrong length is refused before any region is marked, which the untouched hit
    // flag of region 1 confirms.
    EXPECT_FALSE(regions.MaskToRegionHits("00"));
    EXPECT_FALSE(regions.Region(1).hit);
    EXPECT_TRUE(regions.MaskToRegionHits(HexEncodeMask(one)));
    EXPECT_TRUE(regions.Region(1).hit);
}

TEST(MotionRegionsTest, LayoutsHaveTheirBlocksInsideThePicture) {
    for (const char* word : {"PCF ", "NCF ", "PFD ", "NFD ", "PD1 ", "ND1 ", "QCF ", "QVG ", "VGA "}) {
        const MotionLayout* layout = FindMotionLayout(word);
        ASSERT_NE(layout, nullptr) << word;
        const auto points = MotionLayoutPoints(*layout);
        // The number of points must equal the block count, since a MOTION line carries one flag
        // per block and each flag needs its own position.
        EXPECT_EQ(static_cast<int>(points.size()), layout->blocks) << word;
        for (const auto& [x, y] : points) {
            EXPECT_TRUE(x >= 0 && x < layout->width && y >= 0 && y < layout->height) << word << x << "," << y;
        }
    }
    EXPECT_EQ(FindMotionLayout("XYZ "), nullptr);
    const auto vga = MotionLayoutPoints(*FindMotionLayout("VGA "));
    EXPECT_EQ(vga[9], std::make_pair(176, 16));  // the second cell (seven points) starts after nine
}

TEST(MotionRegionsTest, MotionLinesHitTheRegionsUnderActiveBlocks) {
    CMotionRegions regions;
    regions.Set(0, 0, 0, 360, 288);      // top left quarter
    regions.Set(5, 360, 288, 720, 576);  // bottom right quarter
    // PD1: 144 flags from character 15; block 0 lies at (32, 16).
    std::string flags(144, '0');
    flags[0] = '1';
    bool indicator = false;
    auto hits = regions.OnMotionLine("MOTION PD1 144 " + flags, -1, indicator);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(indicator);
    // Point (32, 16) lies inside region 0, which spans 0..360 by 0..288, and outside region 5.
    EXPECT_EQ(hits->regions, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(hits->description, "0");
    flags[143] = '1';  // the last block, at (32 + 528 + 128, 16 + 432 + 96)
    hits = regions.OnMotionLine("MOTION PD1 144 " + flags, -1, indicator);
    ASSERT_TRUE(hits);
    // The last block lies at (688, 544), inside region 5. Flag 0 is still set, so both regions are
    // listed, separated by a comma.
    EXPECT_EQ(hits->description, "0,5");

    struct Case {
        std::string line;
        bool indicator;
    };
    const Case quiet[] = {
        {"MOTION ND1 143 " + flags, false},            // wrong count
        {"MOTION PD1 144 " + flags.substr(0, 100), false},  // flags cut short
        {"MOTION XYZ 144 " + flags, false},
        {"MOTION PD1 144 " + std::string(144, '0'), true},  // an alarm without hit regions
        {"MOTION", false},
        {"MOTION 712K" + std::string(96, 'Z'), false},  // not a mask
        {"GPIO ASSERT 1 LEVEL 1", false},
    };
    for (const Case& c : quiet) {
        EXPECT_FALSE(regions.OnMotionLine(c.line, -1, indicator)) << c.line;
        // The indicator is written even when no hits are returned: the bare "MOTION" row follows
        // one that left it true and must bring it back to false.
        EXPECT_EQ(indicator, c.indicator) << c.line;
    }
    // The camera forms that carry a mask mark regions for display only.
    CMotionRegions other;
    other.Set(1, 30, 36, 90, 71);
    // The seven zeros and the 6 set bits 25 and 26, the blocks under region 1. The call still
    // returns no hits; the mark shows only in the region's hit flag and in the indicator.
    EXPECT_FALSE(other.OnMotionLine("MOTION 712K    " + std::string(7, '0') + "6" + std::string(88, '0'), -1, indicator));
    EXPECT_TRUE(indicator);
    EXPECT_TRUE(other.Region(1).hit);

    // The multi-channel form names its device channel: a line for another
    // channel leaves this channel's regions alone.
    const std::string mask = std::string(7, '0') + "6" + std::string(88, '0');
    // This side listens for channel 2. The line for channel 3 comes first, while the indicator is
    // still true from above, so the call has to clear it.
    for (const int channel : {3, 2}) {
        CMotionRegions mine;
        mine.Set(1, 30, 36, 90, 71);
        EXPECT_FALSE(mine.OnMotionLine("MOTION 68W    " + mask + " " + std::to_string(channel), 2, indicator));
        EXPECT_EQ(indicator, channel == 2) << channel;
        EXPECT_EQ(mine.Region(1).hit, channel == 2) << channel;
    }
}

TEST(MotionRegionsTest, GpioLinesGiveTheAssertedInputsAndLevels) {
    struct Case {
        const char* line;
        bool parsed;
        bool end;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> inputs;
        const char* description;
    };
    // The position of a digit is the input's number, and the levels are read at the same
    // positions. For 1010 with levels 1000, input 0 is asserted at level 1 and input 2 at level 0;
    // inputs 1 and 3 are not asserted and are left out.
    const Case cases[] = {
        {"GPIO ASSERT 0100 LEVEL 0100 GEND", true, false, {{1, 1}}, "1,1"},
        {"GPIO ASSERT 1010 LEVEL 1000 GEND", true, false, {{0, 1}, {2, 0}}, "0,1,2,0"},
        {"GPIO ASSERT 0000 LEVEL 0000 GEND", true, false, {}, ""},
        {"GPIO ALARM END", true, true, {}, ""},
        {"GPIO ASSERT 0110 LEVEL 01 GEND", false, false, {}, ""},  // levels cut short
        {"GPIO ASSERT 01 LEVEL 0x GEND", false, false, {}, ""},
        {"GPIO ASSERT 0100", false, false, {}, ""},
        {"MOTION PD1", false, false, {}, ""},
    };
    for (const Case& c : cases) {
        const auto alarm = ParseGpioLine(c.line);
        ASSERT_EQ(alarm.has_value(), c.parsed) << c.line;
        // A refused line has no record to compare, so the remaining columns of its row are not
        // used.
        if (!alarm) continue;
        EXPECT_EQ(alarm->end, c.end) << c.line;
        EXPECT_EQ(alarm->inputs, c.inputs) << c.line;
        EXPECT_EQ(alarm->description, c.description) << c.line;
    }
    EXPECT_FALSE(ParseGpioLine("GPIO ASSERT " + std::string(256, '1') + " LEVEL " + std::string(256, '1')));
}

TEST(MotionRegionsTest, HitRegionsAreDrawnInTheRegionColourForAWhile) {
    CMotionRegions regions;
    // The colour is handed over when editing begins and stays in use for drawing after the edit
    // has ended.
    regions.BeginEdit(0x0000FF);
    regions.EndEdit();
    regions.Set(0, 0, 0, 720, 576);
    regions.Set(1, 10, 10, 20, 20);
    EXPECT_TRUE(regions.TakeForDrawing(0, 100).empty());
    EXPECT_TRUE(regions.TakeForDrawing(1, 100).empty());  // only hit regions in mode 1
    // Mode 0 draws nothing, mode 1 only the hit regions, and mode 2 both stored regions even
    // without a hit.
    EXPECT_EQ(regions.TakeForDrawing(2, 100).size(), 2u);
    bool indicator = false;
    regions.OnMotionLine("MOTION PD1 144 1" + std::string(143, '0'), -1, indicator);
    const auto drawn = regions.TakeForDrawing(1, 100);
    // Only block 0 at (32, 16) is active. Region 1 ends at 20 in both directions, so it is not hit
    // and only region 0 is drawn.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].index, 0);
    EXPECT_EQ(drawn[0].color, 0x0000FFu);
    // The same second again: grey; the hit then runs out after a few seconds.
    EXPECT_EQ(regions.TakeForDrawing(1, 100)[0].color, 0xDCDCDCu);
    // Time is passed in as the second argument, so the test need not wait. The hit has to run out
    // within nine drawings, from second 102 to 118.
    for (std::uint32_t t = 102; t < 120 && regions.Region(0).hit; t += 2) regions.TakeForDrawing(1, t);
    EXPECT_FALSE(regions.Region(0).hit);
}

TEST(MotionRegionsTest, RandomEventLinesAreHandledSafely) {
    // Random lines shaped like the camera's (prefixes and lengths that reach
    // the fixed offsets), for the address sanitizer: 10^5 here, more by hand
    // with MOTION_LINES=1000000.
    CMotionRegions regions;
    regions.Set(0, 0, 0, 720, 576);
    // The fixed seed gives the same lines on every run, so a failing line can be reproduced.
    std::mt19937 random(7);
    const char* prefixes[] = {"MOTION PD1 144 ", "MOTION ND1 ", "MOTION VGA 128 ", "MOTION 68W ", "MOTION 712K",
                              "MOTION QCF 16 ", "GPIO ASSERT ", "GPIO ALARM END", "MOTION ", "GPIO "};
    const std::string alphabet = "0123456789ABCDEFZ LEVEL";
    std::size_t handled = 0;
    const char* wanted = std::getenv("MOTION_LINES");
    const int count = wanted != nullptr ? std::atoi(wanted) : 100000;
    for (int i = 0; i < count; ++i) {
        std::string line = prefixes[random() % std::size(prefixes)];
        const std::size_t extra = random() % 200;
        for (std::size_t k = 0; k < extra; ++k) line += alphabet[random() % alphabet.size()];
        bool indicator = false;
        // The channel runs from -1 to 3, so lines are tried both with and without a channel. One
        // regions object serves all lines, which lets the marks of earlier lines carry over into
        // later ones.
        if (regions.OnMotionLine(line, static_cast<int>(random() % 5) - 1, indicator)) ++handled;
        if (ParseGpioLine(line)) ++handled;
    }
    // The count is only printed. Random lines have no expected result, so the test is about
    // getting through them without a crash or a sanitizer report.
    std::printf("%d random event lines, %zu gave hits or GPIO records\n", count, handled);
}
