#include "platform/FixedText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using platform::FixedText;

TEST(FixedText, CutsAtCharacterBoundary) {
    struct Case {
        const char* text;
        std::size_t fieldSize;
        const char* stored;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 8, "abcdefg"},            // field size - 1 bytes, then the zero
        {"abcdef\xC3\xA9", 8, "abcdef"},       // 2-byte character at the edge
        {"abcde\xC3\xA9", 8, "abcde\xC3\xA9"},  // fits exactly
        {"abcde\xE2\x82\xAC", 8, "abcde"},     // 3-byte, one byte short
        {"abcd\xE2\x82\xAC", 8, "abcd\xE2\x82\xAC"},
        {"abcdef\xE2\x82\xAC", 8, "abcdef"},   // 3-byte, two bytes short
        {"abcd\xF0\x9F\x98\x80", 8, "abcd"},   // 4-byte, one short
        {"abcde\xF0\x9F\x98\x80", 8, "abcde"},
        {"abcdef\xF0\x9F\x98\x80", 8, "abcdef"},
        {"abc\xF0\x9F\x98\x80", 8, "abc\xF0\x9F\x98\x80"},
        {"\xC3\xA9", 2, ""},
        {"x", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<char, 16> guard{};
        guard.fill('#');
        std::span<char> field(guard.data(), c.fieldSize);
        std::size_t n = FixedText::Write(field, c.text);
        EXPECT_EQ(n, std::strlen(c.stored));
        EXPECT_EQ(std::string(guard.data(), n), c.stored);
        for (std::size_t i = n; i < c.fieldSize; ++i) EXPECT_EQ(guard[i], '\0') << i;
        for (std::size_t i = c.fieldSize; i < guard.size(); ++i) EXPECT_EQ(guard[i], '#') << i;
        EXPECT_EQ(FixedText::Read(std::span<const char>(field)), c.stored);
    }
}

TEST(FixedText, FiftyByteNameKeepsFortyNineBytes) {
    char name[50];
    std::memset(name, 'x', sizeof name);
    std::string longName(60, 'v');
    EXPECT_EQ(FixedText::Write(name, longName), 49u);
    EXPECT_EQ(name[49], '\0');
    EXPECT_EQ(FixedText::Read(name), std::string(49, 'v'));

    std::array<std::uint8_t, 6> bytes{};
    EXPECT_EQ(FixedText::Write(bytes, std::string_view("ab\0cd", 5)), 2u);  // stops at an embedded zero
    EXPECT_EQ(FixedText::Read(bytes), "ab");
    EXPECT_EQ(FixedText::Write(std::span<char>(), "abc"), 0u);
}

TEST(FixedText, ReadNeverPassesTheField) {
    // A field without any zero is read to its end only.
    const char record[] = {'a', 'b', 'c', 'd', 'X', 'Y', '\0'};
    EXPECT_EQ(FixedText::Read(std::span<const char>(record, 4)), "abcd");
    EXPECT_EQ(FixedText::Read(std::span<const char>(record, 0)), "");
    const char early[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(FixedText::Read(early), "a");
}

}  // namespace
