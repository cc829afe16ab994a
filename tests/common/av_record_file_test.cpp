// The .av trailer, its reader's checks and the file probe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "tests/common/FailingSync.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::ScratchFolder;
using media_test::WriteBytes;

// Gives one record of 16 + length bytes. The buffer gets its full size first, filled with 0x42,
// and the header is then encoded over its first 16 bytes, so Piece(20, ...) is 36 bytes long. The
// offsets expected below are sums of such sizes.
std::vector<std::uint8_t> Piece(std::uint32_t length, std::uint32_t flags, std::uint32_t time) {
    common::StreamFrameHeader h;
    h.SetPayloadLength(length);
    h.flags = flags;
    h.time = time;
    std::vector<std::uint8_t> out(16 + length, 0x42);
    h.Encode(out.data());
    return out;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AvRecordFile, TrailerRoundTripAndLayout) {
    common::AvIndex index;
    index.startTime = 1000;
    index.lastTime = 1009;
    index.entries = {{36, 3, 0}, {1200, 65535, 2}, {5000, 0, 2}};
    std::vector<std::uint8_t> file = Join({Piece(20, 0, 1000), Piece(100, 0xC000, 1000)});
    const std::size_t records = file.size();
    common::AppendAvTrailer(file, index);
    // The 30 fixed bytes are the 10 of BEGININDEX, the 8 of ENDINDEX and 12 between the entries
    // and the end mark; with three entries that makes 54. The checks below address bytes by these
    // places.
    ASSERT_EQ(file.size() - records, 8 * 3 + 30u);
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(records), file.begin() + static_cast<long>(records) + 10),
              "BEGININDEX");
    EXPECT_EQ(std::string(file.end() - 8, file.end()), "ENDINDEX");
    // Entry 1 at offset 8: offset 1200 (B0 04 00 00), count FFFF, seconds 2.
    const std::uint8_t entry1[8] = {0xB0, 0x04, 0, 0, 0xFF, 0xFF, 0x02, 0x00};
    // BEGININDEX takes bytes 0 to 9 of the trailer and entry 0 takes bytes 10 to 17, so entry 1
    // starts at 18.
    EXPECT_TRUE(std::equal(entry1, entry1 + 8, file.begin() + static_cast<long>(records) + 18));

    ScratchFolder dir("av");
    // Entry offsets must lie before the trailer: make the records long enough.
    file.insert(file.begin() + static_cast<long>(records), 6000, 0);
    // The records take 36 + 116 = 152 bytes, and with the 6000 zeros the trailer starts at 6152,
    // behind the highest entry offset of 5000.
    WriteBytes(dir.File("a.av"), file);
    const auto read = common::ReadAvIndex(dir.File("a.av"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->entries, index.entries);
    EXPECT_EQ(read->startTime, 1000u);
    EXPECT_EQ(read->lastTime, 1009u);
}

TEST(AvRecordFile, IndexReaderRefusesDamagedTrailers) {
    common::AvIndex index;
    index.startTime = 1;
    index.lastTime = 2;
    index.entries = {{0, 1, 0}, {16, 1, 2}};
    std::vector<std::uint8_t> good = Piece(200, 0, 1);
    common::AppendAvTrailer(good, index);

    auto withCount = [&](std::uint32_t count) {
        std::vector<std::uint8_t> f = good;
        const std::size_t at = f.size() - 20;
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(count >> (8 * i));
        return f;
    };
    // fromEnd is 1 for the last byte; 0 would write past the vector. With two entries BEGININDEX
    // starts 8 * 2 + 30 = 46 bytes from the end, which is how its first letter is reached.
    auto changed = [&](std::size_t fromEnd, std::uint8_t b) {
        std::vector<std::uint8_t> f = good;
        f[f.size() - fromEnd] = b;
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
    };
    // With a count of 3 the trailer would have to start 54 bytes from the end, inside the payload,
    // where no BEGININDEX stands. Eight times 0x7FFFFFFF does not fit in 32 bits, so that case
    // also covers a size that could wrap. The 20-byte tail has a full count and end mark but is
    // shorter than the 30 fixed bytes.
    const Case cases[] = {
        {"good", good, true},
        {"count far beyond the file", withCount(0x7FFFFFFFu), false},
        {"count one too many", withCount(3), false},
        {"count zero", withCount(0), false},
        {"bad ENDINDEX", changed(1, 'Y'), false},
        {"bad BEGININDEX", changed(8 * 2 + 30, 'b'), false},
        {"only a tail", std::vector<std::uint8_t>(good.end() - 20, good.end()), false},
        {"no trailer", Piece(50, 0, 1), false},
        {"empty", {}, false},
    };
    ScratchFolder dir("avbad");
    for (const Case& c : cases) {
        WriteBytes(dir.File("x.av"), c.bytes);
        EXPECT_EQ(common::ReadAvIndex(dir.File("x.av")).has_value(), c.ok) << c.name;
    }
    // An entry pointing into the trailer is refused.
    common::AvIndex bad = index;
    bad.entries[1].offset = 5000;
    std::vector<std::uint8_t> f = Piece(200, 0, 1);
    common::AppendAvTrailer(f, bad);
    WriteBytes(dir.File("y.av"), f);
    EXPECT_FALSE(common::ReadAvIndex(dir.File("y.av")).has_value());
    // Entries at the trailer's first byte and at the last byte before it; a
    // well-formed trailer without entries.
    const std::vector<std::uint8_t> body = Piece(200, 0, 1);
    // The body is 216 bytes, so offset 216 is the B of BEGININDEX and 215 the last byte before it.
    // No 16-byte header fits at 215 and it is still accepted: the reader tests where an entry
    // points, not whether a record stands there.
    for (const auto& [offset, ok] : {std::pair{static_cast<std::uint32_t>(body.size()), false},
                                     std::pair{static_cast<std::uint32_t>(body.size() - 1), true}}) {
        bad.entries[1].offset = offset;
        f = body;
        common::AppendAvTrailer(f, bad);
        WriteBytes(dir.File("z.av"), f);
        EXPECT_EQ(common::ReadAvIndex(dir.File("z.av")).has_value(), ok) << offset;
    }
    common::AvIndex none = index;
    // Here BEGININDEX lies exactly 30 bytes from the end, where a count of zero puts it, unlike in
    // the case above with the count overwritten. The refusal therefore comes from having no
    // entries, not from a misplaced mark.
    none.entries.clear();
    f = body;
    common::AppendAvTrailer(f, none);
    WriteBytes(dir.File("n.av"), f);
    EXPECT_FALSE(common::ReadAvIndex(dir.File("n.av")).has_value());
    EXPECT_FALSE(common::ReadAvIndex(dir.File("missing.av")).has_value());
}

// The expected time is the 9 of the second record, not the 7 of the config. The limits apply to
// payload lengths: 128 for the first record and 1024 for the second are still accepted, and one
// byte more gives nullopt.
TEST(AvRecordFile, ProbeGivesTheSecondRecordsTime) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> time;
    };
    auto badMagic = Piece(20, 0, 7);
    badMagic[3] = 0xA6;
    const Case cases[] = {
        {"config and piece", Join({Piece(20, 0, 7), Piece(1024, 0xC000, 9)}), 9u},
        {"only the config", Piece(20, 0, 7), std::nullopt},
        {"config of 129 bytes", Join({Piece(129, 0, 7), Piece(10, 0xC000, 9)}), std::nullopt},
        {"config of 128 bytes", Join({Piece(128, 0, 7), Piece(10, 0xC000, 9)}), 9u},
        {"piece over 1024", Join({Piece(20, 0, 7), Piece(1025, 0xC000, 9)}), std::nullopt},
        {"bad magic", Join({badMagic, Piece(10, 0, 9)}), std::nullopt},
    };
    ScratchFolder dir("probe");
    for (const Case& c : cases) {
        WriteBytes(dir.File("p.av"), c.bytes);
        EXPECT_EQ(common::ProbeAvFile(dir.File("p.av")), c.time) << c.name;
    }
}

}  // namespace

namespace crash {

using common::frame_flags::kFrameStart;
using common::frame_flags::kLastPiece;
using common::frame_flags::kNonKey;

std::vector<std::uint8_t> Config(std::uint32_t time) {
    std::vector<std::uint8_t> out = Piece(19, 0, time);
    const std::uint8_t vol[8] = {0, 0, 1, 0, 0, 0, 1, 0x20};
    std::copy(vol, vol + 8, out.begin() + 16);
    return out;
}

// Piece has no parameter for the kind, so its header is decoded, given kind 1 and encoded over
// itself. The record is 56 bytes.
std::vector<std::uint8_t> Audio(std::uint32_t time) {
    std::vector<std::uint8_t> out = Piece(40, 0, time);
    common::StreamFrameHeader h = common::StreamFrameHeader::Decode(out.data());
    h.SetKind(1);
    h.Encode(out.data());
    return out;
}

int OpenRw(const std::string& path) { return ::open(path.c_str(), O_RDWR); }

}  // namespace crash

// A writer killed mid-frame leaves whole frames, a cut piece and the zeros
// of its preallocation: the repair keeps exactly the whole frames.
TEST(AvRecordFile, RepairCutsAfterTheLastWholeFrameAndAppendsTheTrailer) {
    using namespace crash;
    // The records add up to 35 + 1016 + 316 + 216 + 56 + 116 + 116 + 916 + 56 = 2843 bytes and
    // hold five frames, two key and three non-key. The frame of 501 has no last piece and still
    // counts, because the next frame's start closes it.
    const std::vector<std::uint8_t> whole =
        Join({Config(500), Piece(1000, kFrameStart, 500), Piece(300, kLastPiece, 500),          // key, 2 pieces
              Piece(200, kFrameStart | kNonKey | kLastPiece, 500), Audio(500),                   // non-key, audio
              Piece(100, kFrameStart | kNonKey, 501), Piece(100, kFrameStart | kNonKey | kLastPiece, 502),  // no last piece, ends at next start
              Piece(900, kFrameStart | kLastPiece, 503), Audio(503)});
    const std::vector<std::uint8_t> torn = Join({Piece(1000, kFrameStart | kNonKey, 504)});  // last piece never came
    std::vector<std::uint8_t> file = Join({whole, torn});
    const std::vector<std::uint8_t> next = Piece(1000, 0, 504);
    // These 400 bytes are the 16-byte header and 384 of 1000 payload bytes, so the header promises
    // 616 bytes that were never written.
    file.insert(file.end(), next.begin(), next.begin() + 400);  // its next piece, cut inside the payload
    file.insert(file.end(), 64 * 1024, 0);                     // preallocated zeros

    ScratchFolder dir("repair");
    const std::string path = dir.File("r.av");
    WriteBytes(path, file);
    const int fd = OpenRw(path);
    ASSERT_GE(fd, 0);
    common::AvRecordScan scan;
    ASSERT_TRUE(common::RepairAvFile(fd, scan));
    EXPECT_EQ(scan.wholeFrames, 5u);
    EXPECT_EQ(scan.wholeFramesEnd, whole.size());
    // The zeros behind the cut piece read as the rest of its payload; only the frame rule cuts it.
    EXPECT_EQ(scan.wholeRecordsEnd, whole.size() + torn.size() + next.size());
    const auto tail = common::ReadRecordTail(fd);
    ::close(fd);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->firstTime, 500u);
    EXPECT_EQ(tail->lastTime, 503u);

    const auto index = common::ReadAvIndex(path);
    ASSERT_TRUE(index.has_value());
    // The last key frame and the audio behind it are the final 916 and 56 bytes, so the frame
    // starts at 2843 - 972 = 1871.
    const std::uint32_t secondKey = static_cast<std::uint32_t>(whole.size() - 916 - 56);
    // The second number of an entry counts the non-key frames up to the next key frame, three
    // after the first and none after the second. The third is the seconds since the start, 503 -
    // 500 = 3.
    EXPECT_EQ(index->entries, (std::vector<common::AvIndexEntry>{{35, 3, 0}, {secondKey, 0, 3}}));
    EXPECT_EQ(media_test::ReadBytes(path).size(), whole.size() + 30 + 16);
}

// A file that ends exactly where its last frame ends keeps that frame
// through the scan and the repair.
TEST(AvRecordFile, ALastFrameEndingAtTheFileEndIsKept) {
    using namespace crash;
    // In the first two cases nothing follows the last frame, so no later start can close it and
    // its own last-piece flag must be enough.
    const std::vector<std::uint8_t> key = Join({Config(600), Piece(800, kFrameStart | kLastPiece, 600)});
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t frames, lastTime;
    } cases[] = {
        {"one-piece key frame last", key, 1, 600},
        {"two-piece frame last", Join({key, Piece(300, kFrameStart | kNonKey, 601), Piece(20, kLastPiece, 601)}), 2, 601},
        {"audio after the last frame", Join({key, Piece(300, kFrameStart | kNonKey | kLastPiece, 602), Audio(602)}), 2,
         602},
    };
    ScratchFolder dir("repair");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("end.av");
        WriteBytes(path, c.bytes);
        const int fd = OpenRw(path);
        ASSERT_GE(fd, 0);
        const common::AvRecordScan scanned = common::ScanAvRecords(fd, c.bytes.size());
        EXPECT_EQ(scanned.wholeFrames, c.frames);
        EXPECT_EQ(scanned.wholeFramesEnd, c.bytes.size());
        EXPECT_EQ(scanned.wholeRecordsEnd, c.bytes.size());
        common::AvRecordScan scan;
        ASSERT_TRUE(common::RepairAvFile(fd, scan));
        EXPECT_EQ(scan.wholeFrames, c.frames);
        const auto tail = common::ReadRecordTail(fd);
        ::close(fd);
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(tail->lastTime, c.lastTime);
        const auto bytes = media_test::ReadBytes(path);
        // std::equal gets no end for the second range, so a shorter file has to stop the test
        // before it is read past its end.
        ASSERT_GE(bytes.size(), c.bytes.size());
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), bytes.begin())) << "every byte kept, the trailer after";
        const auto index = common::ReadAvIndex(path);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(index->entries.size(), 1u) << "the key frame";
    }
}

// A file scanned while it grows: going on from an earlier scan of any
// shorter part of it, cut anywhere (inside a header, a payload, a frame of
// two pieces, a frame without its last piece, audio, zeros), gives what a
// scan of the whole length gives.
TEST(AvRecordFile, AScanGoneOnFromAnEarlierOneEqualsAWholeScan) {
    using namespace crash;
    // The key frame of 70000 lies 69500 seconds after the start, more than the 65535 that an
    // entry's two bytes of seconds can hold. Both ways of scanning must agree on such an entry
    // too.
    std::vector<std::uint8_t> file =
        Join({Config(500), Piece(1000, kFrameStart, 500), Piece(300, kLastPiece, 500), Audio(500),
              Piece(200, kFrameStart | kNonKey | kLastPiece, 500), Piece(100, kFrameStart | kNonKey, 501),
              Piece(100, kFrameStart | kNonKey | kLastPiece, 502), Piece(900, kFrameStart | kLastPiece, 70000),
              Piece(50, kFrameStart | kNonKey | kLastPiece, 70001), Audio(70001),
              Piece(1000, kFrameStart | kNonKey, 70002)});
    file.insert(file.end(), 4096, 0);
    ScratchFolder dir("grow");
    const std::string path = dir.File("g.av");
    WriteBytes(path, file);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto same = [](const common::AvRecordScan& a, const common::AvRecordScan& b) {
        return a.wholeRecordsEnd == b.wholeRecordsEnd && a.wholeFramesEnd == b.wholeFramesEnd &&
               a.wholeFrames == b.wholeFrames && a.lastKeyTime == b.lastKeyTime &&
               a.index.startTime == b.index.startTime && a.index.lastTime == b.index.lastTime &&
               a.index.entries == b.index.entries;
    };
    // Counts the pairs whose earlier scan already held a whole frame. The first frame ends at
    // offset 1367; an earlier scan shorter than that has hardly any state to hand on and proves
    // little.
    std::size_t resumed = 0;
    // The steps 37 and 53 share no factor, so the two cuts fall at varying distances from each
    // other and from the record borders. At 371 they meet, which covers going on with nothing new
    // to read.
    for (std::uint64_t later = 1; later <= file.size(); later += 37) {
        const common::AvRecordScan whole = common::ScanAvRecords(fd, later);
        for (std::uint64_t earlier = 0; earlier <= later; earlier += 53) {
            const common::AvRecordScan before = common::ScanAvRecords(fd, earlier);
            resumed += before.wholeFrames != 0 ? 1 : 0;
            EXPECT_TRUE(same(common::ScanAvRecords(fd, later, before), whole)) << earlier << " then " << later;
        }
    }
    ::close(fd);
    EXPECT_GT(resumed, 100u) << "most cases go on from a whole frame";
}

// A repair whose flush to the disk fails is reported as failed.
TEST(AvRecordFile, RepairReportsAFailedFlush) {
    using namespace crash;
    const std::vector<std::uint8_t> bytes = Join({Config(700), Piece(400, kFrameStart | kLastPiece, 700)});
    ScratchFolder dir("repair");
    const std::string path = dir.File("sync.av");
    WriteBytes(path, bytes);
    const int fd = OpenRw(path);
    ASSERT_GE(fd, 0);
    common::AvRecordScan scan;
    media_test::SyncFails() = true;
    // This is an EXPECT because a failed ASSERT would leave the function here, with the switch
    // still on for later tests and the descriptor open.
    EXPECT_FALSE(common::RepairAvFile(fd, scan));
    media_test::SyncFails() = false;
    ::close(fd);
}

TEST(AvRecordFile, RepairRefusesAFileWithoutAWholeFrame) {
    using namespace crash;
    ScratchFolder dir("repair");
    for (const auto& bytes : {Join({Config(7), Piece(500, kFrameStart, 7)}), Join({Config(7)}),
                              std::vector<std::uint8_t>(4096, 0)}) {
        const std::string path = dir.File("e.av");
        WriteBytes(path, bytes);
        const int fd = OpenRw(path);
        common::AvRecordScan scan;
        EXPECT_FALSE(common::RepairAvFile(fd, scan));
        ::close(fd);
        // The repair has to find out that there is no whole frame before it cuts or appends, or it
        // would destroy what the file still has.
        EXPECT_EQ(media_test::ReadBytes(path), bytes) << "left as it was";
    }
}
