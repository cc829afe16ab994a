// The .av trailer, its reader's checks and the file probe.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::ScratchFolder;
using media_test::WriteBytes;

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
    ASSERT_EQ(file.size() - records, 8 * 3 + 30u);
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(records), file.begin() + static_cast<long>(records) + 10),
              "BEGININDEX");
    EXPECT_EQ(std::string(file.end() - 8, file.end()), "ENDINDEX");
    // Entry 1 at offset 8: offset 1200 (B0 04 00 00), count FFFF, seconds 2.
    const std::uint8_t entry1[8] = {0xB0, 0x04, 0, 0, 0xFF, 0xFF, 0x02, 0x00};
    EXPECT_TRUE(std::equal(entry1, entry1 + 8, file.begin() + static_cast<long>(records) + 18));

    ScratchFolder dir("av");
    // Entry offsets must lie before the trailer: make the records long enough.
    file.insert(file.begin() + static_cast<long>(records), 6000, 0);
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
    for (const auto& [offset, ok] : {std::pair{static_cast<std::uint32_t>(body.size()), false},
                                     std::pair{static_cast<std::uint32_t>(body.size() - 1), true}}) {
        bad.entries[1].offset = offset;
        f = body;
        common::AppendAvTrailer(f, bad);
        WriteBytes(dir.File("z.av"), f);
        EXPECT_EQ(common::ReadAvIndex(dir.File("z.av")).has_value(), ok) << offset;
    }
    common::AvIndex none = index;
    none.entries.clear();
    f = body;
    common::AppendAvTrailer(f, none);
    WriteBytes(dir.File("n.av"), f);
    EXPECT_FALSE(common::ReadAvIndex(dir.File("n.av")).has_value());
    EXPECT_FALSE(common::ReadAvIndex(dir.File("missing.av")).has_value());
}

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
