// Bit ranges of the motion mask grid.

#include <gtest/gtest.h>

#include <vector>

#include "player/SetBitRange.h"

namespace {

TEST(SetBitRange, TableOfRanges) {
    struct Case {
        int first, last;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 0, {0x01, 0x00, 0x00}},
        {3, 9, {0xF8, 0x03, 0x00}},
        {8, 23, {0x00, 0xFF, 0xFF}},
        {20, 40, {0x00, 0x00, 0xF0}},  // cut at the end of the bytes
        {5, 4, {0x00, 0x00, 0x00}},    // empty range
        {-3, 1, {0x03, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(3, 0);
        player::SetBitRange(c.last, bytes, c.first);
        EXPECT_EQ(bytes, c.bytes) << c.first << ".." << c.last;
    }
}

}  // namespace
