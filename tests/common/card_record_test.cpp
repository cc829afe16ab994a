/*
 * Checks the text records of the card protocol: how requests are built, how a byte stream is cut
 * into records and how their fields are parsed. A record is a row of fields with carets between
 * them, closed by $$boundary, CR and LF. The splitter tests alternate Append and Drain, because
 * the splitter's buffer is bounded and taking records out makes room in it. Where a drop counter
 * is handed to the splitter, it shows whether missing records were thrown away or are still
 * incomplete.
 */
#include "common/CardRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace common;

namespace {

std::string Rec(const std::string& body) { return body + std::string(kCardTerminator); }

std::vector<std::string> Drain(CCardRecordSplitter& splitter) {
    std::vector<std::string> records;
    while (auto record = splitter.Next()) records.emplace_back(*record);
    return records;
}

}  // namespace

TEST(CardRecordFormat, RequestsAreByteExact) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {CardLoginRecord("admin", "secret"), "101^admin^secret$$boundary\r\n"},
        {CardListRecord(), "102$$boundary\r\n"},
        {CardChannelRecord(103, 12), "103^12$$boundary\r\n"},
        {CardChannelRecord(109, 0), "109^0$$boundary\r\n"},
        {CardChannelValueRecord(161, 3, 45), "161^3^45$$boundary\r\n"},
        {CardDayQueryRecord(2, "2024-05-01"), "105^2^2024-05-01$$boundary\r\n"},
        {CardPlayFromRecord(107, 2, "2024-05-01-08-00", 1, 1714550400),
         "107^2^2024-05-01-08-00^1\t1714550400$$boundary\r\n"},
        {CardStopRecord(164, 5, 3), "164^5^3$$boundary\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CardRecordFormat, AccountsThatWouldChangeTheRecordAreRefused) {
    for (const char* bad : {"a^b", "a$$boundary\r\nb", "a\nb", "a\rb", "tab\tbed"}) {
        // Some of these texts would change how the record is split: a caret adds a field and the
        // terminator ends the record early. The empty string is the refusal, and user name and
        // password are held to the same rule.
        EXPECT_EQ(CardLoginRecord(bad, "pw"), "") << bad;
        EXPECT_EQ(CardLoginRecord("user", bad), "") << bad;
    }
    EXPECT_EQ(CardLoginRecord(std::string("nul\0x", 5), "pw"), "");
    // Cut at 255 bytes without splitting a character: 127 two-byte letters
    // fit (254 bytes), the 128th does not.
    std::string longUser;
    for (int i = 0; i < 200; ++i) longUser += "\xC3\xA9";
    const std::string record = CardLoginRecord(longUser, "pw");
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record, Rec("101^" + longUser.substr(0, 254) + "^pw"));
    // One-byte letters use the full 255 bytes, which shows that the 254 above comes from the
    // character border and not from a lower limit.
    EXPECT_EQ(CardLoginRecord(std::string(300, 'u'), "pw"), Rec("101^" + std::string(255, 'u') + "^pw"));
}

TEST(CardRecordFormat, PtzTypesMapToCodes) {
    const int want[16] = {156, 110, 111, 112, 113, 116, 117, 156, 114, 115, 156, 161, 163, 162, 168, 169};
    for (int type = 0; type < 16; ++type) EXPECT_EQ(CardPtzCode(type), want[type]) << type;
    EXPECT_EQ(CardPtzCode(14, false), 156);
    EXPECT_EQ(CardPtzCode(15, false), 156);
    EXPECT_EQ(CardPtzCode(-3), 156);
    // Type 7 gives code 156 and type 12 gives 163, and of these two records the second alone
    // carries the 9: the value is left out for codes that take none. Type 14 with false falls back
    // to 156, as an unknown type does.
    EXPECT_EQ(CardPtzRecord(4, 7, 9), "156^4$$boundary\r\n");
    EXPECT_EQ(CardPtzRecord(4, 10, 9), "156^4$$boundary\r\n");
    EXPECT_EQ(CardPtzRecord(4, 12, 9), "163^4^9$$boundary\r\n");
    EXPECT_EQ(CardPtzRecord(4, 1, 9), "110^4$$boundary\r\n");
    EXPECT_EQ(CardPtzRecord(4, 14, 9, false), "156^4$$boundary\r\n");
}

TEST(CardRecordFormat, DayAndMinuteTextsAreLocal) {
    // The zone is spelled out as a rule, one hour ahead of UTC and two in summer, so the result
    // does not depend on the machine's own zone. tzset makes the change take effect.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // 2024-05-01 06:05:00 UTC is 08:05 summer time.
    EXPECT_EQ(CardDayText(1714543500), "2024-05-01");
    EXPECT_EQ(CardMinuteText(1714543500), "2024-05-01-08-05");
}

TEST(CardRecordSplitter, SplitsCoalescedAndSplitRecords) {
    CCardDropCounter drops;
    CCardRecordSplitter splitter(&drops);
    const std::string two = Rec("201^32^0^0^0") + Rec("202^1");
    splitter.Append(two.data(), two.size());
    EXPECT_EQ(Drain(splitter), (std::vector<std::string>{"201^32^0^0^0", "202^1"}));

    // One record split inside its terminator, over three reads.
    const std::string one = Rec("206^3^payload");
    splitter.Append(one.data(), 10);
    EXPECT_TRUE(Drain(splitter).empty());
    // The record is 13 + 12 = 25 bytes. Reads of 10, 10 and 5 cut it right after $$bound, so the
    // first part of a terminator has to wait for its rest.
    splitter.Append(one.data() + 10, one.size() - 15);
    EXPECT_TRUE(Drain(splitter).empty());
    splitter.Append(one.data() + one.size() - 5, 5);
    EXPECT_EQ(Drain(splitter), (std::vector<std::string>{"206^3^payload"}));
    EXPECT_EQ(drops.Total(), 0u);
    EXPECT_EQ(splitter.Buffered(), 0u);
}

TEST(CardRecordSplitter, BinaryPayloadKeepsCaretsAndLineBreaks) {
    CCardRecordSplitter splitter;
    // The payload has two near misses of the terminator, one with letters lacking and one with CR
    // but no LF. A search that loses its place after a partial match would fail here.
    std::string payload = "a^b\r\nc$$bound\r\n$$boundary\rX";
    payload += std::string("\0\xff^", 3);
    const std::string bytes = Rec("206^1^" + payload);
    // Byte by byte: the terminator is found across every possible cut.
    std::vector<std::string> records;
    for (char c : bytes) {
        splitter.Append(&c, 1);
        for (auto& r : Drain(splitter)) records.push_back(r);
    }
    ASSERT_EQ(records.size(), 1u);
    const auto data = ParseCardLiveData(records[0]);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->channel, 1);
    EXPECT_EQ(std::string(data->payload), payload);
}

TEST(CardRecordSplitter, OversizedRecordsAreDroppedWithoutOverrun) {
    CCardDropCounter drops;
    CCardRecordSplitter splitter(&drops);
    // A record of 102401 bytes with its terminator is dropped; the one after
    // it still comes through.
    const std::string big = Rec("206^0^" + std::string(kCardMaxRecord + 1 - 6 - kCardTerminator.size(), 'x'));
    ASSERT_EQ(big.size(), kCardMaxRecord + 1);
    const std::string stream = big + Rec("202^1");
    std::vector<std::string> records;
    for (size_t at = 0; at < stream.size();) {
        const size_t room = splitter.FreeSpace();
        // Stops the test if a drained splitter has no room; Append could then take nothing and the
        // loop would never end.
        ASSERT_GT(room, 0u);
        ASSERT_LE(room, kCardMaxRecord);
        at += splitter.Append(stream.data() + at, stream.size() - at);
        for (auto& r : Drain(splitter)) records.push_back(r);
    }
    EXPECT_EQ(records, (std::vector<std::string>{"202^1"}));
    EXPECT_EQ(drops.Get(CardDrop::Oversized), 1u);

    // Exactly 102400 bytes is still taken.
    const std::string limit = Rec("206^0^" + std::string(kCardMaxRecord - 6 - kCardTerminator.size(), 'y'));
    ASSERT_EQ(limit.size(), kCardMaxRecord);
    ASSERT_EQ(splitter.Append(limit.data(), limit.size()), limit.size());
    EXPECT_EQ(Drain(splitter).size(), 1u);

    // 300 KB without a terminator: the buffer never takes more than it holds,
    // drops its front when full, and a record after the next terminator is
    // read again.
    drops.Reset();
    std::string junk(300 * 1024, 'j');
    size_t taken = 0;
    while (taken < junk.size()) {
        taken += splitter.Append(junk.data() + taken, junk.size() - taken);
        EXPECT_TRUE(Drain(splitter).empty());
        EXPECT_LE(splitter.Buffered(), kCardReceiveBuffer);
    }
    EXPECT_GE(drops.Get(CardDrop::Oversized), 1u);
    // The bare terminator closes the junk. What is left of the junk must not come out as a record,
    // and the one after it must arrive whole.
    const std::string tail = Rec("") + Rec("235^0^1");
    splitter.Append(tail.data(), tail.size());
    EXPECT_EQ(Drain(splitter), (std::vector<std::string>{"235^0^1"}));
}

TEST(CardRecordParse, FieldsScanLikeTheDevice) {
    EXPECT_EQ(CardRecordCode("201^1"), 201);
    EXPECT_EQ(CardRecordCode(" 42abc"), 42);
    EXPECT_FALSE(CardRecordCode("abc"));
    EXPECT_FALSE(CardRecordCode(""));
    // The number does not fit in a 32-bit int, so there is no code.
    EXPECT_FALSE(CardRecordCode("99999999999"));

    const auto login = ParseCardLoginReply("201^1^2^3^-4");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->d, -4);
    EXPECT_FALSE(ParseCardLoginReply("201^1^2^3"));
    EXPECT_FALSE(ParseCardLoginReply("201^1^2^x^4"));

    EXPECT_FALSE(ParseCardLiveData("206^abc"));
    EXPECT_FALSE(ParseCardLiveData("206^3"));  // no payload field at all
    // The caret after the channel makes the difference: with it an empty payload is valid, without
    // it the field is absent and the parse fails.
    const auto empty = ParseCardLiveData("211^3^");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.empty());

    const auto recorded = ParseCardRecordedData("209^4^2\t77^\x01^\r\n");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->channel, 4);
    EXPECT_EQ(recorded->id, 2);
    EXPECT_EQ(recorded->n, 77);
    EXPECT_EQ(std::string(recorded->payload), "\x01^\r\n");
    EXPECT_FALSE(ParseCardRecordedData("209^4^2^77^x"));  // tab missing
    EXPECT_FALSE(ParseCardRecordedData("209^4^2\t77"));

    const auto end = ParseCardPieceEnd("235^0^9");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, 9);
    EXPECT_FALSE(ParseCardPieceEnd("235^0"));

    const std::string map(kCardDayMapLength, '0');
    const auto day = ParseCardDayMap("208^3^2024-05-01^" + map);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->channel, 3);
    EXPECT_EQ(day->month, 5);
    EXPECT_EQ(day->map, map);
    EXPECT_FALSE(ParseCardDayMap("208^3^2024-05-01^" + map.substr(1)));  // short map
    EXPECT_FALSE(ParseCardDayMap("208^3^2024-05-01^" + map + "0"));
    EXPECT_FALSE(ParseCardDayMap("208^3^2024/05/01^" + map));
}

TEST(CardRecordSplitter, RandomStreamsRunCleanAndKeepWholeRecords) {
    // Random records split at random points come out whole and in order.
    std::mt19937 random(7);
    CCardDropCounter drops;
    CCardRecordSplitter splitter(&drops);
    std::vector<std::string> sent, got;
    std::string stream;
    for (int i = 0; i < 400; ++i) {
        std::string payload(random() % 3000, '\0');
        for (auto& c : payload) c = static_cast<char>(random() % 7 == 0 ? '^' : random());
        // The format has no escape, so a payload with the terminator inside would come out in two
        // pieces and not match what was sent.
        if (payload.find("$$boundary\r\n") != std::string::npos) continue;
        sent.push_back("206^" + std::to_string(i % 32) + "^" + payload);
        stream += Rec(sent.back());
    }
    for (size_t at = 0; at < stream.size();) {
        // Reads of up to 9000 bytes against payloads of up to 2999 give both cases, several
        // records in one read and one record spread over several. The position moves by what
        // Append took, which may be less than was offered.
        const size_t chunk = std::min<size_t>(stream.size() - at, 1 + random() % 9000);
        at += splitter.Append(stream.data() + at, chunk);
        for (auto& r : Drain(splitter)) got.push_back(r);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(drops.Total(), 0u);
}
