// Capture-card server client against the minimal simulated card server.

#include "server/device/CardServerClient.h"
#include "sim/SimCardServer.h"

#include <gtest/gtest.h>

namespace {

using server::CardChannelList;
using server::CCardServerClient;
using sim::CSimCardServer;

// Gives each test its own simulated card server and a client that is connected but not logged in,
// so the test picks the account. The server is declared first and so destroyed last, after the
// client connected to it.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(card_.Start());
        ASSERT_TRUE(client_.ConnectHost("127.0.0.1", card_.Port(), 10));
    }
    CSimCardServer card_;
    CCardServerClient client_;
};

TEST_F(CardTest, LogsInAndListsChannelsWithNamesOutsideAscii) {
    card_.SetChannels({{0, "Eingang"}, {1, "Caf\xC3\xA9_\xE5\x85\xA5\xE5\x8F\xA3"}});
    ASSERT_TRUE(client_.Login("admin", "admin"));
    CardChannelList list;
    ASSERT_TRUE(client_.ListChannels(list));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.ids[0], 0);
    EXPECT_EQ(list.ids[1], 1);
    EXPECT_EQ(list.names[0], "Eingang");
    EXPECT_EQ(list.names[1], "Caf\xC3\xA9_\xE5\x85\xA5\xE5\x8F\xA3");
    EXPECT_EQ(card_.Records(), (std::vector<std::string>{"101^admin^admin", "102"}));
}

TEST_F(CardTest, WrongPasswordFails) { EXPECT_FALSE(client_.Login("admin", "nope")); }

TEST_F(CardTest, AccountsThatWouldBreakTheRecordAreRefusedUnsent) {
    // Each value holds a mark the records use themselves: the ^ between fields, the $$boundary
    // that ends a reply, or a line break.
    for (const char* bad : {"a^b", "a$$boundary", "a\r\n102", "a\nb"}) {
        EXPECT_FALSE(client_.Login(bad, "admin")) << bad;
        EXPECT_FALSE(client_.Login("admin", bad)) << bad;
    }
    EXPECT_TRUE(client_.Login("admin", "admin"));
    // Eight refusals leave no record, and the same connection still takes the good login.
    EXPECT_EQ(card_.Records(), std::vector<std::string>{"101^admin^admin"});
}

TEST_F(CardTest, KeepsTheAnnouncedCountButStoresAtMost32) {
    std::vector<std::pair<int, std::string>> channels;
    for (int i = 0; i < 40; ++i) channels.emplace_back(100 + i, "ch" + std::to_string(i));
    card_.SetChannels(channels);
    ASSERT_TRUE(client_.Login("admin", "admin"));
    CardChannelList list;
    ASSERT_TRUE(client_.ListChannels(list));
    // The count is what the server announced, not how many entries were filled, so a loop over the
    // list must also stop at the array's end. Ids start at 100, hence 131 at index 31.
    EXPECT_EQ(list.count, 40);
    EXPECT_EQ(list.ids[31], 131);
    EXPECT_EQ(list.names[31], "ch31");
}

TEST_F(CardTest, ListReplies) {
    ASSERT_TRUE(client_.Login("admin", "admin"));
    struct {
        const char* reply;
        bool ok;
        int count;
        // Leading id^name^number triples that get stored. In the first case 0^a^1 is kept, x is no
        // id, and the valid 2^c^1 behind it is never reached.
        int parsed;
    } cases[] = {
        {"102^3^0^a^1^x^b^1^2^c^1$$boundary\r\n", true, 3, 1},  // stops at the triple that does not parse
        {"102^2^0^a^1$$boundary\r\n", true, 2, 1},              // fewer triples than announced
        {"102^0$$boundary\r\n", true, 0, 0},
        {"hello^2$$boundary\r\n", false, 0, 0},
        {"102$$boundary\r\n", false, 0, 0},
        {"102^-2^0^a^1$$boundary\r\n", false, 0, 0},  // no count of channels
    };
    for (const auto& c : cases) {
        card_.SetRawListReply(c.reply);
        CardChannelList list;
        // Marker values: a refused reply must leave the caller's list as it was, while an accepted
        // one must clear old names, even with a count of 0.
        list.count = -7;
        list.names[0] = "untouched";
        EXPECT_EQ(client_.ListChannels(list), c.ok) << c.reply;
        if (!c.ok) {
            EXPECT_EQ(list.count, -7) << c.reply;
            EXPECT_EQ(list.names[0], "untouched") << c.reply;
            continue;
        }
        EXPECT_EQ(list.count, c.count) << c.reply;
        for (int i = 0; i < c.parsed; ++i) EXPECT_FALSE(list.names[static_cast<size_t>(i)].empty()) << c.reply;
        EXPECT_TRUE(list.names[static_cast<size_t>(c.parsed)].empty()) << c.reply;
    }
}

TEST_F(CardTest, SingleLineLoginWaitsForTheTimeOutAndFails) {
    card_.SetSingleLineLogin(true);
    // Connects again with a limit of 1 in place of the fixture's 10, to keep the wait short.
    ASSERT_TRUE(client_.ConnectHost("127.0.0.1", card_.Port(), 1));
    EXPECT_FALSE(client_.Login("admin", "admin"));
}

TEST(CardKey, NeedsNoConnection) {
    CCardServerClient client;
    EXPECT_FALSE(client.ConnectHost("127.0.0.1", 70000, 1));  // refused, but host and port are kept
    std::string key;
    ASSERT_TRUE(client.GetDeviceKey(key));
    // 70000 - 65536 = 4464.
    EXPECT_EQ(key, "ZORMAC127.0.0.1:4464");  // the port as a 16-bit number
}

}  // namespace
