// Source grammars, session modes and the small tables of the DVR control,
// under the mended rules (whole channel numbers, case-kept record paths,
// refused remote names).

#include <gtest/gtest.h>

#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSource.h"

using namespace dravon;

// Case is ignored, and when a source holds two of the words the order of the checks decides: vdata
// wins over ldata, and ldata over rmtp, wherever they stand in the text.
TEST(DvrSource, WordsAndSessionModes) {
    EXPECT_EQ(SourceWordOf("http://h/VDATA1.v ldata"), DvrSourceWord::Vdata);
    EXPECT_EQ(SourceWordOf("http://h/ldata1 1 2.v rmtp"), DvrSourceWord::Ldata);
    EXPECT_EQ(SourceWordOf("rmtp://h/a:1"), DvrSourceWord::Rmtp);
    EXPECT_EQ(SourceWordOf("/home/x/a.264"), DvrSourceWord::None);
    struct Row {
        DvrSourceWord word;
        int type0, type1, type2;
    } rows[] = {{DvrSourceWord::Vdata, 0, 6, 2},
                {DvrSourceWord::Ldata, 1, 7, 3},
                {DvrSourceWord::None, 11, -1, 12},
                {DvrSourceWord::Rmtp, 21, -1, 22}};
    // -1 means that no session exists for the pair. Type 1 has it for file and server play, and
    // types outside 0 to 2 have it for every word.
    for (const auto& row : rows) {
        EXPECT_EQ(SessionModeFor(row.word, 0), row.type0);
        EXPECT_EQ(SessionModeFor(row.word, 1), row.type1);
        EXPECT_EQ(SessionModeFor(row.word, 2), row.type2);
        EXPECT_EQ(SessionModeFor(row.word, 3), -1);
        EXPECT_EQ(SessionModeFor(row.word, -1), -1);
    }
}

TEST(DvrSource, ParsingTable) {
    struct Row {
        const char* source;
        DvrSourceWord word;
        int deviceType;
        bool valid;
        const char* host;
        int port, channel;
        std::int64_t start, end;
        const char* path;
    } rows[] = {
        {"http://10.1.2.3/vdata3.v", DvrSourceWord::Vdata, 0, true, "10.1.2.3", 9000, 3, 0, 0, ""},
        {"http://10.1.2.3/vdata3.v", DvrSourceWord::Vdata, 1, true, "10.1.2.3", 8670, 3, 0, 0, ""},
        {"  HTTP://192.168.1.10:9100/VDATA7.v", DvrSourceWord::Vdata, 2, true, "192.168.1.10", 9100, 7, 0, 0, ""},
        {"http://h:9000/vdata9.v", DvrSourceWord::Vdata, 0, false, "", 0, 0, 0, 0, ""},   // 0..7 only
        {"http://h:9000/vdata9.v", DvrSourceWord::Vdata, 1, true, "h", 9000, 9, 0, 0, ""},
        {"http://h:9000/vdata16.v", DvrSourceWord::Vdata, 1, false, "", 0, 0, 0, 0, ""},
        {"http://h:9000/vdatax.v", DvrSourceWord::Vdata, 0, false, "", 0, 0, 0, 0, ""},
        {"http://h:9000/ldata12 100 200.v", DvrSourceWord::Ldata, 1, true, "h", 9000, 12, 100, 200, ""},
        {"http://h:9000/ldata12 100 200.v", DvrSourceWord::Ldata, 0, false, "", 0, 0, 0, 0, ""},
        {"http://h:9000/ldata1 100 200.v", DvrSourceWord::Ldata, 0, true, "h", 9000, 1, 100, 200, ""},
        {"http://h/ldata2 1700000000 1700003600.v", DvrSourceWord::Ldata, 2, true, "h", 9000, 2, 1700000000,
         1700003600, ""},
        {"http://h:9000/ldata1 1x0 200.v", DvrSourceWord::Ldata, 0, false, "", 0, 0, 0, 0, ""},
        {"http://h:99999/vdata1.v", DvrSourceWord::Vdata, 0, false, "", 0, 0, 0, 0, ""},
        {"rmtp://srv:10001/D:\\rec\\A.264:3", DvrSourceWord::Rmtp, 0, true, "srv", 10001, 3, 0, 0, "D:\\rec\\A.264"},
        {"rmtp://srv/Rec/Cam1/a.264:3", DvrSourceWord::Rmtp, 2, true, "srv", 9000, 3, 0, 0, "Rec/Cam1/a.264"},
        {"rmtp://srv", DvrSourceWord::Rmtp, 0, false, "", 0, 0, 0, 0, ""},
        {"rmtp://srv/a.264:x", DvrSourceWord::Rmtp, 0, false, "", 0, 0, 0, 0, ""},
    };
    for (const auto& row : rows) {
        // The word is passed in rather than found again, so each row must name the one that fits
        // its source. The device type decides the default port, 9000 for types 0 and 2 but 8670
        // for type 1, and the channel limit: type 0 refuses 9 while type 1 takes it and refuses
        // 16.
        const DvrSource parsed = ParseDvrSource(row.source, row.word, row.deviceType);
        SCOPED_TRACE(row.source);
        EXPECT_EQ(parsed.valid, row.valid);
        // The other fields of a refused source are not compared, so the zeros and empty strings in
        // those rows are filler and promise nothing about the parser's output.
        if (!row.valid) continue;
        EXPECT_EQ(parsed.host, row.host);
        EXPECT_EQ(parsed.port, row.port);
        EXPECT_EQ(parsed.channel, row.channel);
        EXPECT_EQ(parsed.start, row.start);
        EXPECT_EQ(parsed.end, row.end);
        // The record path keeps its case and its backslashes. The last colon splits off the
        // channel, so the colon after the drive letter in D:\rec\A.264:3 stays in the path.
        EXPECT_EQ(parsed.recordPath, row.path);
    }
}

TEST(DvrRules, PrivateAddressesAndResolution) {
    struct Row {
        const char* host;
        int isPrivate;
    } rows[] = {{"10.0.0.0", 1},       {"10.255.255.255", 1}, {"9.255.255.255", 0},  {"11.0.0.0", 0},
                {"172.16.0.0", 1},     {"172.31.255.255", 1}, {"172.32.0.0", 0},     {"172.15.255.255", 0},
                {"192.168.0.0", 1},    {"192.168.255.255", 1}, {"192.169.0.1", 0},   {"192.167.255.255", 0},
                {"dvr.example.com", 0}, {"", 0},               {"192.168.1", 0}};
    // The rows sit on both edges of the three private ranges: 10.x.x.x, 172.16 to 172.31 and
    // 192.168.x.x. Names, the empty string and an address of three parts count as not private.
    for (const auto& row : rows) EXPECT_EQ(IsPrivateAddress(row.host), row.isPrivate) << row.host;
    // The value is in network byte order, read here as a little-endian number: 192 = C0 is the
    // lowest byte, then 168 = A8, 1 = 01, and 20 = 14 on top.
    EXPECT_EQ(ResolveHost("192.168.1.20"), 0x1401A8C0u);
    // This address has the same bits as the error value of inet_addr, and the result is 0 rather
    // than 0xFFFFFFFF.
    EXPECT_EQ(ResolveHost("255.255.255.255"), 0u);
    EXPECT_EQ(ResolveHost("localhost"), 0x0100007Fu);
}

TEST(DvrRules, ModelCodesAndPtzTables) {
    EXPECT_EQ(ChannelCountOfModel(0x2026203), 8);
    EXPECT_EQ(ChannelCountOfModel(0x1030600), 16);
    EXPECT_EQ(ChannelCountOfModel(0x2091112), 4);
    EXPECT_EQ(ChannelCountOfModel(0x2026251), 1);
    // An unknown model code gives 0, so callers must not take the result as a usable count
    // unchecked.
    EXPECT_EQ(ChannelCountOfModel(0x1234567), 0);
    struct Row {
        int type, mode0, mode2;
    } rows[] = {{1, 1, 1}, {5, 9, 9}, {8, 7, 7}, {9, 8, 8}, {11, 32, 12}, {12, 33, 13},
                {13, 35, 17}, {14, 11, 15}, {15, 36, 16}, {7, 20, 11}, {0, 20, 11}, {99, 20, 11}};
    // The rows for 7, 0 and 99 show the fallback: 20 in mode 0 and 11 in mode 2. Mode 1 gives 20
    // whatever the type.
    for (const auto& row : rows) {
        EXPECT_EQ(PtzActionCode(row.type, 0), row.mode0) << row.type;
        EXPECT_EQ(PtzActionCode(row.type, 2), row.mode2) << row.type;
        EXPECT_EQ(PtzActionCode(row.type, 1), 20) << row.type;
    }
    // The codes equal the types only from 1 to 4. After that they are crossed, such as 5 to 8 and
    // 8 to 6, and types without a command, here 7 and 10, give 0.
    const int netDvr[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 8}, {6, 9}, {8, 6}, {9, 7}, {7, 0}, {10, 0}};
    for (const auto& row : netDvr) EXPECT_EQ(NetDvrPtzCommandCode(row[0]), row[1]) << row[0];
}

TEST(DvrRules, MonthsMacsAndLocalNames) {
    const YearMonth january{2015, 1}, december{2014, 12};
    // The year must move with the month: the month before 2015-1 is 2014-12, and the one after
    // 2014-12 is 2015-1.
    EXPECT_EQ(PreviousMonth(january).year, 2014);
    EXPECT_EQ(PreviousMonth(january).month, 12);
    EXPECT_EQ(NextMonth(december).year, 2015);
    EXPECT_EQ(NextMonth(december).month, 1);
    EXPECT_EQ(NextMonth(january).month, 2);
    // The bytes 00 and fe show that leading zeros are kept and that the two formats differ in
    // letter case as well as in separator.
    const std::uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0xcc, 0x4d, 0xfe};
    EXPECT_EQ(FormatMacDashes(mac), "00-1a-2b-cc-4d-fe");
    EXPECT_EQ(FormatMacColons(mac), "00:1A:2B:CC:4D:FE");

    struct Row {
        const char* remote;
        int fileType;
        const char* expected;  // null: refused
    } rows[] = {
        {"/mnt/rec/ch01_0930.nvr", 0, "/backup/PlayBack/192.168.1.20-9000/ch01_0930.264"},
        {"/mnt/rec/ch01_0930.nvr", 1, "/backup/PlayBack/192.168.1.20-9000/ch01_0930.avi"},
        {"D:\\rec\\cam\\a.264", 0, "/backup/PlayBack/192.168.1.20-9000/a.264"},
        {"plain.264", 1, "/backup/PlayBack/192.168.1.20-9000/plain.avi"},
        {"/mnt/rec/..", 0, nullptr},
        {"/mnt/rec/.", 0, nullptr},
        {"/mnt/rec/", 0, nullptr},
        {"", 0, nullptr},
        {"/mnt/a\nb.nvr", 0, nullptr},
        {"..\\..\\etc\\passwd", 0, "/backup/PlayBack/192.168.1.20-9000/passwd"},
    };
    for (const auto& row : rows) {
        // The remote name is cut after its last slash or backslash and its extension is replaced
        // by file type, .264 for 0 and .avi for 1. The climbing path ending in passwd therefore
        // lands as a plain name in the download folder, while a last part that is empty, a dot
        // name or holds a line break is refused.
        const auto path = DownloadLocalPath("/backup/", "192.168.1.20", 9000, row.remote, row.fileType);
        if (!row.expected) {
            EXPECT_FALSE(path) << row.remote;
        } else {
            // The fatal form is needed because the next line reads the value, which a refused name
            // does not have.
            ASSERT_TRUE(path) << row.remote;
            EXPECT_EQ(*path, row.expected);
        }
    }
    // The host names a folder under PlayBack/: none that climbs out or nests.
    for (const char* host : {"..", ".", "", "a/../..", "/etc", "..\\..", "x/y"}) {
        // The remote name is a good one here, so a refusal can come only from the host.
        EXPECT_FALSE(DownloadLocalPath("/backup", host, 9000, "a.nvr", 0)) << host;
    }
}
