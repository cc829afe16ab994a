/*
 * Checks Base64 text and the Basic authorization value against known results, then the
 * fixed-buffer form, with the string form as its reference.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Base64.h"

namespace {

TEST(Base64, EncodeTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"a", "YQ=="},         {"ab", "YWI="},
        {"abc", "YWJj"},    {"admin:", "YWRtaW46"}, {"admin:9999", "YWRtaW46OTk5OQ=="},
        {std::string("\xff\x00\x80", 3), "/wCA"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(common::Base64Encode(input), expected) << input;
    EXPECT_EQ(common::BasicAuthorization("admin", "9999"), "Basic YWRtaW46OTk5OQ==");
}

TEST(Base64, FixedBufferTakesUpTo93CharactersWholeAndRefusesMore) {
    char out[128];
    const std::string fits(93, 'x');
    ASSERT_TRUE(common::Base64Encode(out, fits, 127));
    EXPECT_EQ(std::string(out), common::Base64Encode(fits));
    EXPECT_EQ(std::string(out).size(), 124u);
    // 96 bytes need 128 characters, one over the limit of 127, so the call fails and leaves an
    // empty string, not a cut one.
    EXPECT_FALSE(common::Base64Encode(out, std::string(96, 'x'), 127));
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
