// Date and time texts of device requests, read in local time.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/DateTimeText.h"

namespace {

// Feeds ParseDateTimeText a table of texts with TZ set to UTC, then one more under CET-1;
// malformed texts must give 0, which the epoch itself also gives.
TEST(ParseDateTimeText, TableOfTexts) {
    ::setenv("TZ", "UTC", 1);
    struct Case {
        const char* text;
        std::time_t time;
    };
    const Case cases[] = {
        {"2023-11-14 22:13:20", 1700000000},
        {"2023-1-2 3:4:5", 1672628645},
        {"1970-01-01 00:00:00", 0},
        {"2023-11-14T22:13:20", 0},  // separator missing
        {"2023-11-14 22:13", 0},
        {"2023/11/14 22:13:20", 0},
        {"", 0},
        {"2023-11-14 22:13:20 trailing", 1700000000},
        {"99999999999-1-1 0:0:0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(common::ParseDateTimeText(c.text), c.time) << c.text;
    ::setenv("TZ", "CET-1", 1);
    // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC: 23:13:20 local is 22:13:20
    // UTC.
    EXPECT_EQ(common::ParseDateTimeText("2023-11-14 23:13:20"), 1700000000);
}

}  // namespace
