// The DVR queries of the control against simulated DVRs: what is passed to
// the SDKs (call log), calendar months, searches of both families with paging,
// channel counts and both MAC formats. TZ is pinned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "devices/dravon/DvrQueries.h"
#include "outside/dvr/DvrBackend.h"
#include "sim/SimDvr.h"

using namespace dravon;

namespace {

// Each test starts with no registered devices and an empty call log. Simulated DVRs are registered
// by host and port, and a query reaches one only if its address matches both.
class DvrQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // POSIX zone text: one hour ahead of UTC (the sign is reversed there), summer time from
        // the last Sunday of March to the last Sunday of October. tzset makes the C library take
        // up the new value.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        outside::dvr::ClearRegistry();
        // The result is dropped on purpose: calls left over from an earlier test would upset the
        // exact log sizes and indices checked below.
        outside::dvr::TakeCallLog();
    }
    void TearDown() override { outside::dvr::ClearRegistry(); }
    std::shared_ptr<sim::CSimDvr> Add(const std::string& host, int port, sim::SimDvrOptions options = {}) {
        auto dvr = std::make_shared<sim::CSimDvr>(options);
        outside::dvr::RegisterDevice(host, port, dvr);
        return dvr;
    }
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // does not scan the whole line.
    static bool Has(const std::vector<std::string>& log, const std::string& prefix) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // Tests copy this address and change single fields, so each case differs from a working one in
    // just the named respect.
    DvrAddress address_{"192.168.1.20", 9000, 9000, "admin", "admin"};
};

}  // namespace

TEST_F(DvrQueriesTest, CalendarAsksTheMonthsAroundAndPassesMasksOn) {
    Add("192.168.1.20", 9000);
    long d1 = -1, d2 = -1, d3 = -1;
    ASSERT_EQ(CDvrQueries::Calendar(0, address_, 2015, 1, d1, d2, d3), 1);
    // One bit per day, day 1 lowest: 31 set bits give 0x7FFFFFFF, 28 give 0x0FFFFFFF.
    EXPECT_EQ(d1, 0x7FFFFFFFL);  // December 2014: 31 days
    EXPECT_EQ(d2, 0x7FFFFFFFL);
    EXPECT_EQ(d3, 0x0FFFFFFFL);  // February 2015: 28 days
    const auto log = outside::dvr::TakeCallLog();
    // One open, three month queries and one close: the three months share a single connection.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "HI_DVR_NET_Open_Device 192.168.1.20 9000 9000 admin 0 (null) 10003 0");
    // The year goes out as an offset from 2000 and the month from 1, so the month before January
    // 2015 appears as 14 12.
    EXPECT_NE(log[1].find(" 14 12 0 0"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find(" 15 1 0 0"), std::string::npos) << log[2];
    EXPECT_NE(log[3].find(" 15 2 0 0"), std::string::npos) << log[3];
    EXPECT_EQ(log[4].rfind("HI_DVR_NET_Close_Device", 0), 0u);

    EXPECT_EQ(CDvrQueries::Calendar(1, address_, 2015, 1, d1, d2, d3), 0);
    // The OR is zero only if all three masks are, so a failed query must clear the values left by
    // the good one above.
    EXPECT_EQ(d1 | d2 | d3, 0);
    EXPECT_EQ(CDvrQueries::Calendar(3, address_, 2015, 1, d1, d2, d3), 0);
    DvrAddress wrong = address_;
    wrong.password = "nope";
    EXPECT_EQ(CDvrQueries::Calendar(2, wrong, 2015, 1, d1, d2, d3), 0);
    // The log shows the user name but must not carry the password, even when the login is refused.
    for (const auto& line : outside::dvr::TakeCallLog()) EXPECT_EQ(line.find("nope"), std::string::npos);
}

TEST_F(DvrQueriesTest, SearchOfTheFirstFamily) {
    Add("192.168.1.20", 9000);
    int count = -1;
    hisi_file* list = nullptr;
    ASSERT_EQ(CDvrQueries::Search(2, address_, 37, 2024, 1, 15, &count, &list), 1);  // 37 mod 32 = 5
    ASSERT_EQ(count, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[2].name, "/mnt/rec/ch05_20240115_1200.nvr");
    EXPECT_EQ(list[2].startHour, 12);
    EXPECT_EQ(list[2].value, 5u);
    EXPECT_GT(list[2].size, 100000u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    // The byte layout is part of the contract, not just the fields: entry 2 begins at byte 288 and
    // its first byte is the start hour.
    EXPECT_EQ(bytes[144 * 2], 12);  // the third entry's start hour, 144 bytes apart
    CDvrQueries::FreeList(list);
    // Null must be accepted, since a search without hits hands back a null list.
    CDvrQueries::FreeList(nullptr);
    const auto log = outside::dvr::TakeCallLog();
    EXPECT_TRUE(Has(log, "HI_DVR_NET_SearchAVFileList"));
    // The channel is sent as a bit, 1 << 5 = 32, and the date in the manner of struct tm: 2024 -
    // 1900 = 124 and January = 0, while the day stays 15. The range runs from 0:00:00 to 23:59:59.
    EXPECT_NE(log[1].find(" 32 124 0 15 0 0 0 23 59 59 0 0 3"), std::string::npos) << log[1];

    sim::SimDvrOptions none;
    none.filesPerDay = 0;
    Add("192.168.1.21", 9000, none);
    DvrAddress empty = address_;
    empty.host = "192.168.1.21";
    // A day without files is a success with count 0 and a null list. Only the unreachable host
    // below returns 0, so callers must look at the result and not at the count to tell the two
    // apart.
    ASSERT_EQ(CDvrQueries::Search(0, empty, 0, 2024, 1, 15, &count, &list), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    empty.host = "192.168.1.99";
    EXPECT_EQ(CDvrQueries::Search(0, empty, 0, 2024, 1, 15, &count, &list), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(DvrQueriesTest, NetDvr2SearchPagesThirtyFilesAsTwentyFourAndSix) {
    sim::SimDvrOptions options;
    options.family = outside::dvr::DvrFamily::NetDvr2;
    auto dvr = Add("192.168.1.20", 8670, options);
    // Local wall-clock seconds of 2024-07-15 00:00 (summer time here).
    dvr->AddNetDvrFiles(3, 1721001600, 30, 600);
    // These five lie on the same day, so a search that ignored the channel would report 35 files
    // instead of 30.
    dvr->AddNetDvrFiles(4, 1721001600, 5, 600);  // another channel
    DvrAddress netDvr = address_;
    netDvr.port = 8670;
    int count = 0;
    hisi_file* list = nullptr;
    ASSERT_EQ(CDvrQueries::Search(1, netDvr, 3, 2024, 7, 15, &count, &list), 1);
    ASSERT_EQ(count, 30);
    std::set<int> starts;
    for (int i = 0; i < count; ++i) {
        starts.insert(list[i].startHour * 3600 + list[i].startMinute * 60 + list[i].startSecond);
        // A 600-second file that starts at 00:00:00 ends on second 59, not on 00, where the next
        // file begins.
        EXPECT_EQ(list[i].endSecond, 59);
        EXPECT_EQ(list[i].name[0], 0);
    }
    CDvrQueries::FreeList(list);
    // The set drops equal starts, so 30 distinct values show that no file was returned by both
    // pages.
    EXPECT_EQ(starts.size(), 30u);
    EXPECT_EQ(*starts.begin(), 0);
    EXPECT_EQ(*starts.rbegin(), 29 * 600);
    const auto log = outside::dvr::TakeCallLog();
    std::vector<std::string> searches;
    for (const auto& line : log)
        if (line.rfind("NETDVR_recFilesSearch ", 0) == 0) searches.push_back(line);
    // The first page holds the newest 24 files, numbers 6 to 29. The second gets the remaining
    // six, and being shorter than 24 it ends the paging without a third query.
    ASSERT_EQ(searches.size(), 2u);
    // Channel 3 is sent as the bit 1 << 3 = 8. The day ends at 1721001600 + 86400 - 1 =
    // 1721087999. Both bounds are local clock time counted as if it were UTC; real midnight in
    // this zone would be 7200 seconds earlier.
    EXPECT_NE(searches[0].find(" 8 16 1721001600 1721087999 1 24"), std::string::npos) << searches[0];
    // The second query ends one second before the 24th start (newest first).
    EXPECT_NE(searches[1].find(" 8 16 1721001600 " + std::to_string(1721001600 + 6 * 600 - 1) + " 1 24"),
              std::string::npos)
        << searches[1];
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // The suffix is 12 characters long; without the size check, size() - 12 would wrap around
        // for a shorter line and substr would throw.
        return l.rfind("NETDVR_loginServer", 0) == 0 && l.size() > 12 && l.substr(l.size() - 12) == " admin zeros";
    }));
    EXPECT_TRUE(Has(log, "NETDVR_destroyDVR"));

    netDvr.password = "bad";
    EXPECT_EQ(CDvrQueries::Search(1, netDvr, 3, 2024, 7, 15, &count, &list), 0);
    EXPECT_EQ(count, 0);
    // The handle must be released after a refused login too.
    EXPECT_TRUE(Has(outside::dvr::TakeCallLog(), "NETDVR_destroyDVR"));
}

TEST_F(DvrQueriesTest, ChannelCountsAndMacFormats) {
    sim::SimDvrOptions ha4;
    ha4.modelName = "HA4-16";
    Add("192.168.1.20", 9000, ha4);
    int count = 99;
    std::string mac = "unchanged";
    // For type 0 the plain count is answered with 0 before any device is opened; the count is
    // available only together with the MAC.
    EXPECT_EQ(CDvrQueries::ChannelCount(0, address_, count), 0);
    EXPECT_TRUE(outside::dvr::TakeCallLog().empty());  // nothing opened
    ASSERT_EQ(CDvrQueries::ChannelCountAndMac(0, address_, count, mac), 1);
    // The model name holds both 4 and 16, and the 4 is the expected count.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(mac, "00-1a-2b-3c-4d-5e");

    sim::SimDvrOptions alarm;
    alarm.modelCode = 0x2079613;
    Add("192.168.1.30", 9000, alarm);
    DvrAddress second = address_;
    second.host = "192.168.1.30";
    count = 0;
    ASSERT_EQ(CDvrQueries::ChannelCount(2, second, count), 1);
    EXPECT_EQ(count, 8);
    count = 0;
    ASSERT_EQ(CDvrQueries::ChannelCountAndMac(2, second, count, mac), 1);
    EXPECT_EQ(count, 8);
    // Types 1 and 2 give the MAC in capitals with colons, type 0 in small letters with dashes.
    EXPECT_EQ(mac, "00:1A:2B:3C:4D:5E");

    sim::SimDvrOptions netDvr;
    netDvr.family = outside::dvr::DvrFamily::NetDvr2;
    netDvr.netDvrChannels = 16;
    Add("192.168.1.40", 8670, netDvr);
    DvrAddress third = address_;
    third.host = "192.168.1.40";
    third.port = 8670;
    ASSERT_EQ(CDvrQueries::ChannelCountAndMac(1, third, count, mac), 1);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(mac, "00:1A:2B:3C:4D:5E");

    DvrAddress missing = address_;
    missing.host = "10.9.9.9";
    // Marker values show that a failure leaves both outputs untouched, unlike Calendar and Search,
    // which reset theirs. An unreachable host and an unknown type behave alike.
    count = 7;
    mac = "kept";
    EXPECT_EQ(CDvrQueries::ChannelCountAndMac(0, missing, count, mac), 0);
    EXPECT_EQ(CDvrQueries::ChannelCountAndMac(5, address_, count, mac), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(mac, "kept");
}
