// The cameras a relay may reach: parsing of the host's list and matching.

#include <gtest/gtest.h>

#include "relay/common/CameraAllowList.h"

namespace {

TEST(CameraAllowList, NothingIsAllowedUntilSet) {
    relay::CCameraAllowList list;
    EXPECT_FALSE(list.Allows("127.0.0.1", 80));
}

TEST(CameraAllowList, ParsesAndMatches) {
    relay::CCameraAllowList list;
    ASSERT_EQ(list.Set(" 127.0.0.1:8080, Cam-1.example:80 ,10.0.0.5:554"), 3);
    struct Case {
        const char* host;
        int port;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", 8080, true},  {"127.0.0.1", 8081, false}, {"cam-1.EXAMPLE", 80, true},
        {"10.0.0.5", 554, true},    {"10.0.0.6", 554, false},   {"127.0.0.1 ", 8080, false},
        {"", 80, false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Allows(c.host, c.port), c.allowed) << c.host << ":" << c.port;
}

TEST(CameraAllowList, BadEntryLeavesTheListAsItWas) {
    relay::CCameraAllowList list;
    ASSERT_EQ(list.Set("127.0.0.1:80"), 1);
    for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "host:8x", "a b:80", "127.0.0.1:80,,x:1",
                            ":80", "h/x:80"}) {
        EXPECT_EQ(list.Set(bad), -1) << bad;
        EXPECT_TRUE(list.Allows("127.0.0.1", 80)) << bad;
    }
    // Empty text is a valid list of no entries, so it returns 0 and clears.
    EXPECT_EQ(list.Set(""), 0);
    EXPECT_FALSE(list.Allows("127.0.0.1", 80));
}

}  // namespace
