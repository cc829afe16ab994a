// Record file times and the start-up repair of records whose writer died.

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"
#include "common/StreamFrame.h"
#include "server/AdoConnection.h"
#include "server/AdoRecordset.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/RecordFileTimes.h"
#include "server/RecordIndex.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>

using namespace server;
using servertest::TempDir;
using common::frame_flags::kFrameStart;
using common::frame_flags::kLastPiece;
using common::frame_flags::kNonKey;

namespace {

// Returns header and payload as one string, so a length of 1000 gives 1016 bytes. The whole buffer
// is filled first and Encode then writes over its front, which is why the string must have its
// full size before Encode gets the pointer.
std::string Piece(std::uint32_t length, std::uint32_t flags, std::uint32_t time, std::uint32_t kind = 0) {
    common::StreamFrameHeader h;
    h.SetKind(kind);
    h.SetPayloadLength(length);
    h.flags = flags;
    h.time = time;
    std::string out(16 + length, '\x42');
    h.Encode(reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

std::string Config(std::uint32_t time) {
    std::string out = Piece(19, 0, time);
    // Offset 16 is the first payload byte, so the encoded header stays intact and the record keeps
    // its 16 + 19 = 35 bytes. The explicit length 8 is needed because the literal begins with a
    // NUL and would otherwise make an empty string.
    out.replace(16, 8, std::string("\0\0\1\0\0\0\1\x20", 8));
    return out;
}

// Config record, then `seconds` seconds of one key and two non-key frames a second.
std::string Frames(std::uint32_t start, int seconds) {
    std::string out = Config(start);
    for (int s = 0; s < seconds; ++s) {
        // Each second adds 1016 + 516 + 416 + 56 + 416 = 2420 bytes, so three seconds with the
        // config record make 35 + 7260 = 7295. The key frame is split in two pieces and only the
        // second has kLastPiece, which lets the tests break off a file between them.
        const std::uint32_t t = start + static_cast<std::uint32_t>(s);
        out += Piece(1000, kFrameStart, t) + Piece(500, kLastPiece, t);
        out += Piece(400, kFrameStart | kNonKey | kLastPiece, t) + Piece(40, 0, t, 1);
        out += Piece(400, kFrameStart | kNonKey | kLastPiece, t);
    }
    return out;
}

TEST(RecordFileTimes, TailScanAndSmallFiles) {
    TempDir dir;
    const std::uint32_t t0 = 1712400000;
    std::vector<std::uint8_t> tailed(3000, 0);
    // The file's last 16 bytes carry the start and end as little-endian 32-bit values, here 0x10
    // and 0x20, followed by the marker text. With this tail present the reader is expected to
    // report the full 3000 bytes as the size.
    const std::uint8_t tail[16] = {0x10, 0, 0, 0, 0x20, 0, 0, 0, 'E', 'N', 'D', 'I', 'N', 'D', 'E', 'X'};
    std::copy(tail, tail + 16, tailed.end() - 16);
    servertest::WriteFile(dir.File("dvr.264"), std::string(tailed.begin(), tailed.end()));
    // Three whole seconds, then the first piece of a key frame whose last piece never comes, then
    // 100 stray bytes: 7295 + 1016 + 100 = 8411. The times must stop at t0 + 2, the last whole
    // frame, while the size still counts the lone piece and comes to 8311.
    const std::string torn = Frames(t0, 3) + Piece(1000, kFrameStart, t0 + 3) + std::string(100, 'z');
    servertest::WriteFile(dir.File("torn.av"), torn);
    servertest::WriteFile(dir.File("torn.avs"), torn);
    servertest::WriteFile(dir.File("torn.mp4"), torn);
    servertest::WriteFile(dir.File("small.av"), Frames(t0, 3).substr(0, 2048));
    servertest::WriteFile(dir.File("junk.av"), std::string(5000, 'j'));

    struct Case {
        const char* name;
        bool read;
        CRecordIndex::FileTimes expected;
    };
    const std::int64_t records = static_cast<std::int64_t>(torn.size() - 100);  // the last whole piece's end
    // The three torn files hold the same bytes, so the different result for .mp4 comes from the
    // extension alone: no times, and the size of the file as it is. For junk.av the read succeeds
    // with zeros, which callers must tell apart from a read that fails.
    const Case cases[] = {
        {"dvr.264", true, {0x10, 0x20, 3000}},
        {"torn.av", true, {t0, t0 + 2, records}},
        {"torn.avs", true, {t0, t0 + 2, records}},
        {"torn.mp4", true, {0, 0, static_cast<std::int64_t>(torn.size())}},
        {"small.av", false, {-1, -1, -1}},  // 2048 bytes: not read
        {"junk.av", true, {0, 0, 0}},
        {"missing.av", false, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        // The -1 values show that a failed read leaves the caller's times untouched.
        CRecordIndex::FileTimes times{-1, -1, -1};
        EXPECT_EQ(GetRecordFileTimes(dir.File(c.name), times), c.read) << c.name;
        EXPECT_EQ(times.start, c.expected.start) << c.name;
        EXPECT_EQ(times.end, c.expected.end) << c.name;
        EXPECT_EQ(times.size, c.expected.size) << c.name;
    }
}

class RecordRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        // The index reads file times through this function, so the repair tests run with the real
        // reader that the first test checks by itself.
        index.SetFileTimesFunction(&GetRecordFileTimes);
    }

    struct RowState {
        bool present = false;
        std::string start, end;
        std::int32_t size = 0;
    };
    // A failed query and a missing row both come back with present false, so a test that expects a
    // row asserts present before it looks at the other fields.
    RowState Row(const std::string& path) {
        RowState state;
        CAdoRecordset rs(db);
        if (!rs.Open("SELECT REC_StartTime, REC_EndTime, REC_Size FROM REC_RecordInfor WHERE REC_FilePath = ?",
                     {path}) ||
            rs.IsEOF()) {
            return state;
        }
        state.present = true;
        rs.GetFieldString("REC_StartTime", state.start);
        rs.GetFieldString("REC_EndTime", state.end);
        rs.GetFieldLong("REC_Size", state.size);
        return state;
    }

    // Members are built in this order and destroyed in reverse: db and clock must exist before
    // index is built from them, and dir goes last, after the connection to the database file
    // inside it.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{1712400000};
    CRecordIndex index{db, clock};
};

// kill -9 in the middle of a frame or chunk, with the file preallocated: the
// rows of dead recordings are completed from their files, or go with them.
TEST_F(RecordRepairTest, UnfinishedRowsAreRepairedFromTheirFiles) {
    const std::uint32_t t0 = 1712400000;  // 2024-04-06 10:40:00 UTC
    const std::string whole = Frames(t0, 4);
    const std::string killed = dir.File("killed.av");
    // The frame at t0 + 4 has a complete first piece, but its second is cut to 300 of 916 bytes.
    // The repair has to drop both pieces along with the zeros, not just the broken one.
    servertest::WriteFile(killed, whole + Piece(1000, kFrameStart, t0 + 4) + Piece(900, 0, t0 + 4).substr(0, 300) +
                                      std::string(100000, '\0'));
    const std::string empty = dir.File("empty.av");
    // The only frame here lacks its last piece, so nothing is worth keeping although the config
    // record and one piece are complete.
    servertest::WriteFile(empty, Config(t0) + Piece(1000, kFrameStart, t0) + std::string(5000, '\0'));
    const std::string gone = dir.File("gone.av");
    const std::string finished = dir.File("finished.av");
    // This text is no valid record, so a repair that touched the file by mistake would show up as
    // changed or missing content.
    servertest::WriteFile(finished, "kept as it is");
    // A DVR record: the stream header, three whole chunks, one cut inside its
    // payload, then the zeros of the preallocated file.
    const auto header = common::MakeDvrHeader(common::DvrStreamInfo{});
    const std::vector<std::uint8_t> picture(700, 0x5A), sound(320, 0x33);
    std::string chunks;
    for (const auto& chunk : {common::MakeDvrVideoChunk(1, true, picture), common::MakeDvrAudioChunk(1, sound),
                              common::MakeDvrVideoChunk(1, false, picture)})
        chunks.append(chunk.begin(), chunk.end());
    const auto cut = common::MakeDvrVideoChunk(1, false, picture);
    const std::string dvrHead(header.begin(), header.end());
    const std::string dvr = dir.File("dvr.264");
    servertest::WriteFile(dvr, dvrHead + chunks + std::string(cut.begin(), cut.begin() + 300) + std::string(200000, '\0'));
    const timeval modified[2] = {{t0 + 9, 0}, {t0 + 9, 0}};  // last written 9 s after its start
    // The time is set after the file is written, because writing would replace it with the present
    // time. It is the source of the end time expected below for the DVR record.
    ASSERT_EQ(::utimes(dvr.c_str(), modified), 0);
    const std::string dvrTorn = dir.File("torn.264");
    servertest::WriteFile(dvrTorn, dvrHead + std::string(cut.begin(), cut.begin() + 300) + std::string(5000, '\0'));
    const std::string dvrJunk = dir.File("junk.264");
    servertest::WriteFile(dvrJunk, std::string(3000, 'd'));

    for (const std::string& path : {killed, empty, gone, finished}) {
        ASSERT_TRUE(index.InsertRecordInfo(0, "00:0F:7C:01:02:03", path, 1));
    }
    for (const std::string& path : {dvr, dvrTorn, dvrJunk}) {
        ASSERT_TRUE(index.InsertRecordInfo(1, "00:0F:7C:01:02:03", path, 4));  // starts at the clock's t0
    }
    // Giving this row an end time takes it out of the repair. Of the seven rows inserted, six are
    // left unfinished.
    ASSERT_TRUE(db.Execute("UPDATE REC_RecordInfor SET REC_StartTime = ?, REC_EndTime = ? WHERE REC_FilePath = ?",
                           {std::string("2024-04-06 09:00:00"), std::string("2024-04-06 09:10:00"), finished}));

    // The count covers rows that are completed and rows that are removed: killed and dvr are
    // repaired, while empty, gone, dvrTorn and dvrJunk are dropped.
    EXPECT_EQ(index.RepairUnfinishedRecords(), 6);

    const RowState k = Row(killed);
    ASSERT_TRUE(k.present);
    EXPECT_EQ(k.start, "2024-04-06 10:40:00");
    EXPECT_EQ(k.end, "2024-04-06 10:40:03");  // the last whole frame's second
    const auto bytes = servertest::ReadFile(killed);
    EXPECT_EQ(static_cast<std::size_t>(k.size), bytes.size());
    EXPECT_EQ(bytes.substr(0, whole.size()), whole);
    // The four seconds take 35 + 4 * 2420 = 9715 bytes and the trailer 30 + 32 = 62, so the file
    // shrinks from 111031 bytes to 9777. The row must hold this final size, trailer included.
    EXPECT_EQ(bytes.size(), whole.size() + 30 + 8 * 4) << "cut after the last whole frame, trailer of 4 key frames";
    const auto trailer = common::ReadAvIndex(killed);
    ASSERT_TRUE(trailer.has_value());
    EXPECT_EQ(trailer->entries.size(), 4u);
    // Entry 1 is the key frame at t0 + 1. The piece of kind 1 between its two non-key frames is
    // not counted.
    EXPECT_EQ(trailer->entries[1].nonKeyCount, 2);

    EXPECT_FALSE(Row(empty).present);
    EXPECT_FALSE(std::filesystem::exists(empty)) << "no whole frame: the file goes with its row";
    EXPECT_FALSE(Row(gone).present) << "a row without its file goes";
    EXPECT_EQ(Row(finished).end, "2024-04-06 09:10:00");
    EXPECT_EQ(servertest::ReadFile(finished), "kept as it is");
    // The DVR record keeps its whole chunks and gets the tail the time
    // reader takes: from its start to its last write.
    const RowState d = Row(dvr);
    ASSERT_TRUE(d.present);
    EXPECT_EQ(d.start, "2024-04-06 10:40:00");
    EXPECT_EQ(d.end, "2024-04-06 10:40:09");
    const std::string repairedDvr = servertest::ReadFile(dvr);
    ASSERT_EQ(repairedDvr.size(), dvrHead.size() + chunks.size() + common::kRecordTailSize);
    EXPECT_EQ(repairedDvr.substr(0, dvrHead.size() + chunks.size()), dvrHead + chunks);
    EXPECT_EQ(d.size, static_cast<std::int32_t>(repairedDvr.size()));
    CRecordIndex::FileTimes times;
    // Reading the repaired file back shows that the new tail is one the time reader accepts, with
    // the same times as the row.
    ASSERT_TRUE(GetRecordFileTimes(dvr, times));
    EXPECT_EQ(times.start, t0);
    EXPECT_EQ(times.end, t0 + 9);
    for (const std::string& path : {dvrTorn, dvrJunk}) {
        EXPECT_FALSE(Row(path).present) << path;
        EXPECT_FALSE(std::filesystem::exists(path)) << "no whole chunk: the file goes with its row";
    }

    // Nothing is left to repair; a second run changes nothing.
    EXPECT_EQ(index.RepairUnfinishedRecords(), 0);
    // This query goes to the database file itself and not through the fixture's connection, so it
    // also shows that the repair reached the file.
    EXPECT_EQ(servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName),
                                  "SELECT COUNT(*) FROM REC_RecordInfor WHERE REC_EndTime IS NULL"),
              "0\n");
}

}  // namespace
