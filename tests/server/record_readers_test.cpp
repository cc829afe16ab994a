// The record file readers on small .av fixtures built piece by piece, the way
// the recorder writes them (configuration, pieces as received, index trailer).

#include "server/AvFrameReader.h"
#include "server/JpegFrameReader.h"
#include "server/RawFileReader.h"
#include "tests/server/AvFixture.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using common::StreamFrameHeader;
using server::RecordFrame;
using servertest::AvFixture;
namespace frame = server::record_frame;

// One unit of a fixture as a reader should answer it.
struct Unit {
    int type;      // record_frame type
    int label;     // which frame it is (the second payload byte after the start code)
};

// The label of a frame: the byte after the start code's type bytes.
int LabelOf(const RecordFrame& f) {
    if (f.type == frame::kNothing) return -1;
    const std::uint8_t* payload = f.data + 16;
    if (f.type == frame::kAudio) return payload[1];
    return payload[5];
}

StreamFrameHeader HeaderOf(const RecordFrame& f) { return StreamFrameHeader::Decode(f.data); }

// key 1 with 24 predicted (labels 101..124), key 2 with 3 predicted (201..203),
// two seconds apart; audio after key 1 and after predicted 101.
AvFixture TwoGroups() {
    AvFixture av;
    av.Config();
    av.Picture(true, 1);
    av.Audio(50);
    for (int i = 1; i <= 24; ++i) {
        av.Picture(false, 100 + i);
        if (i == 1) av.Audio(51);
    }
    av.Advance(2);
    av.Picture(true, 2);
    for (int i = 1; i <= 3; ++i) av.Picture(false, 200 + i);
    return av;
}

std::vector<std::pair<int, int>> Drain(server::CRecordFileReader& reader, int mode, int wrap, bool backwards,
                                       int limit = 64) {
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < limit; ++i) {
        RecordFrame f;
        const bool ok = backwards ? reader.PreviousFrame(f, mode, wrap) : reader.NextFrame(f, mode, wrap);
        EXPECT_TRUE(ok);
        got.emplace_back(f.type, LabelOf(f));
        if (f.type == frame::kNothing) break;
    }
    return got;
}

TEST(AvFrameReader, AssemblesFramesFromPiecesWithTheirFlags) {
    servertest::TempDir dir;
    AvFixture av;
    av.Config();
    av.Picture(true, 1, 2500);  // three pieces
    av.Picture(false, 2);
    const std::string path = av.Write(dir, "a.av");
    server::CAvFrameReader reader;
    ASSERT_TRUE(reader.Open(path));
    RecordFrame f;
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kConfig);
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kKey);
    EXPECT_EQ(f.length, 16u + 2500u);
    auto header = HeaderOf(f);
    EXPECT_EQ(header.PayloadLength(), 2500u);
    EXPECT_EQ(header.flags & 0xE001u, 0xC001u);  // bits 0, 14, 15; not 13
    EXPECT_EQ(f.data[16 + 1024], 0x55);          // the second piece follows the first
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kPredicted);
    EXPECT_EQ(HeaderOf(f).flags & 0xE001u, 0xE001u);
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kNothing);
    EXPECT_EQ(f.length, 16u);
    EXPECT_TRUE(HeaderOf(f).HasMagic());
    EXPECT_EQ(HeaderOf(f).PayloadLength(), 0u);
}

TEST(AvFrameReader, TrailerAndScanGiveTheSameIndex) {
    servertest::TempDir dir;
    const AvFixture av = TwoGroups();
    server::CAvFrameReader withTrailer, scanned;
    ASSERT_TRUE(withTrailer.Open(av.Write(dir, "t.av", true)));
    ASSERT_TRUE(scanned.Open(av.Write(dir, "s.av", false)));
    EXPECT_EQ(withTrailer.Index(), av.Index().entries);
    EXPECT_EQ(scanned.Index(), av.Index().entries);
    EXPECT_EQ(scanned.FirstTime(), 1000u);
    EXPECT_EQ(scanned.LastTime(), 1002u);
    EXPECT_TRUE(scanned.HasIndex());
}

TEST(AvFrameReader, AFileBeingWrittenIsScannedOnlyWhereItGrew) {
    servertest::TempDir dir;
    server::CRecordFileReader::ForgetScans();
    AvFixture av = TwoGroups();
    const std::string path = av.Write(dir, "growing.av", false);
    const auto scanned = [] { return server::CRecordFileReader::UnitsScanned(); };
    const auto openAndCount = [&](std::uint64_t& units) {
        server::CAvFrameReader reader;
        const auto before = scanned();
        EXPECT_TRUE(reader.Open(path));
        units = scanned() - before;
        return std::make_pair(reader.Index(), reader.LastTime());
    };
    std::uint64_t units = 0;
    EXPECT_EQ(openAndCount(units).first, av.Index().entries);
    const std::uint64_t whole = units;
    EXPECT_GT(whole, 30u);
    EXPECT_EQ(openAndCount(units).first, av.Index().entries);
    EXPECT_EQ(units, 0u) << "unchanged: nothing walked again";

    // The file grows (as the recorder appends): a predicted picture joins
    // the last group, a new group starts; the last unit is half written.
    av.Picture(false, 204);
    av.Advance(1);
    av.Picture(true, 3);
    av.Picture(false, 301);
    {
        std::string bytes = servertest::ReadFile(av.Write(dir, "whole.av", false));
        servertest::WriteFile(path, bytes.substr(0, bytes.size() - 10));  // same file, appended to
    }
    auto [index, lastTime] = openAndCount(units);
    EXPECT_EQ(units, 2u) << "only the two whole units added";
    auto expected = av.Index().entries;
    expected.back().nonKeyCount = 0;  // picture 301 is not whole yet
    EXPECT_EQ(index, expected);
    EXPECT_EQ(lastTime, 1003u);
    servertest::WriteFile(path, servertest::ReadFile(dir.File("whole.av")));
    EXPECT_EQ(openAndCount(units).first, av.Index().entries);
    EXPECT_EQ(units, 1u);

    // Another file in its place (its first unit differs): scanned whole.
    AvFixture other(5000);
    other.Config();
    other.Picture(true, 9);
    servertest::WriteFile(path, servertest::ReadFile(other.Write(dir, "other.av", false)));
    EXPECT_EQ(openAndCount(units).first, other.Index().entries);
    EXPECT_EQ(units, 2u);
}

// A file being recorded is allocated ahead: past what the recorder has
// flushed it reads as zeros. A reader close behind the recorder must play
// what was flushed after it last looked, and at the end of what is there
// answer the empty frame without losing its place.
TEST(AvFrameReader, AFileBeingRecordedPlaysOnAsTheRecorderFlushes) {
    servertest::TempDir dir;
    const std::string path = dir.File("recording.av");
    const std::string allocated(256 * 1024, '\0');
    AvFixture av;
    const auto flush = [&] {
        const std::string bytes = servertest::ReadFile(av.Write(dir, "written.av", false));
        servertest::WriteFile(path, bytes + allocated.substr(bytes.size()));
    };
    av.Config();
    av.Picture(true, 1);
    flush();
    server::CAvFrameReader reader;
    ASSERT_TRUE(reader.Open(path));
    const std::vector<std::pair<int, int>> start{{frame::kConfig, 0}, {frame::kKey, 1}, {frame::kNothing, -1}};
    EXPECT_EQ(Drain(reader, 1, 0, false), start);

    for (int i = 1; i <= 3; ++i) av.Picture(false, 100 + i);
    av.Audio(50);
    flush();
    const std::vector<std::pair<int, int>> more{
        {frame::kPredicted, 101}, {frame::kPredicted, 102}, {frame::kPredicted, 103}, {frame::kAudio, 50},
        {frame::kNothing, -1}};
    EXPECT_EQ(Drain(reader, 1, 0, false), more);

    av.Advance(1);
    av.Picture(true, 2, 2500);  // a frame of three pieces
    flush();
    const std::vector<std::pair<int, int>> next{{frame::kKey, 2}, {frame::kNothing, -1}};
    EXPECT_EQ(Drain(reader, 1, 0, false), next);
}

TEST(AvFrameReader, StepModesAndSound) {
    servertest::TempDir dir;
    const std::string path = TwoGroups().Write(dir, "m.av");
    struct Case {
        int mode;
        std::vector<int> labels;  // what NextFrame answers after the configuration
    };
    std::vector<int> all = {1, 50};
    for (int i = 1; i <= 24; ++i) {
        all.push_back(100 + i);
        if (i == 1) all.push_back(51);
    }
    for (int i : {2, 201, 202, 203}) all.push_back(i);
    std::vector<int> noSound;
    for (int label : all)
        if (label != 50 && label != 51) noSound.push_back(label);
    const Case cases[] = {
        {1, all},
        {2, noSound},
        // Mode 5: a quarter of 24 is 6, so the seventh predicted frame is the
        // last before the jump;
        // the last group has no key frame to jump to and plays whole.
        {5, {1, 101, 102, 103, 104, 105, 106, 107, 2, 201, 202, 203}},
        {4, {1, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 2, 201, 202, 203}},
    };
    for (const auto& c : cases) {
        server::CAvFrameReader reader;
        ASSERT_TRUE(reader.Open(path));
        auto got = Drain(reader, c.mode, 0, false);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().first, frame::kConfig) << "mode " << c.mode;
        std::vector<int> labels;
        for (std::size_t i = 1; i + 1 < got.size(); ++i) labels.push_back(got[i].second);
        EXPECT_EQ(labels, c.labels) << "mode " << c.mode;
        EXPECT_EQ(got.back().first, frame::kNothing) << "mode " << c.mode;
    }
}

TEST(AvFrameReader, WrapAtTheEndAndBackwardsPlay) {
    servertest::TempDir dir;
    const std::string path = TwoGroups().Write(dir, "w.av");
    server::CAvFrameReader reader;
    ASSERT_TRUE(reader.Open(path));
    auto forward = Drain(reader, 2, 0, false);
    ASSERT_EQ(forward.back().first, frame::kNothing);
    RecordFrame f;
    ASSERT_TRUE(reader.NextFrame(f, 2, 1));  // wrap: the first key frame
    EXPECT_EQ(LabelOf(f), 1);

    // Backwards from the end: the last key frame met leads to the one before
    // it, whose predicted frames follow in file order; meeting the key frame
    // after them again at position 1 is the start: the empty frame with wrap
    // 0, the file's last key frame with wrap 1. Sound never comes backwards.
    for (int wrap : {0, 1}) {
        server::CAvFrameReader back;
        ASSERT_TRUE(back.Open(path));
        Drain(back, 1, 0, false);
        std::vector<int> labels;
        for (int i = 0; i < 26; ++i) {
            ASSERT_TRUE(back.PreviousFrame(f, 1, wrap));
            labels.push_back(LabelOf(f));
        }
        std::vector<int> expected = {1};
        for (int i = 1; i <= 24; ++i) expected.push_back(100 + i);
        expected.push_back(wrap == 0 ? -1 : 2);
        EXPECT_EQ(labels, expected) << "wrap " << wrap;
    }
}

TEST(AvFrameReader, SeekByTime) {
    servertest::TempDir dir;
    AvFixture av = TwoGroups();
    av.Advance(3);
    av.Picture(true, 3);
    const std::string path = av.Write(dir, "k.av");
    server::CAvFrameReader reader;
    ASSERT_TRUE(reader.Open(path));
    RecordFrame f;
    ASSERT_TRUE(reader.Seek(f, 4));  // before any configuration: reads on
    EXPECT_EQ(f.type, frame::kConfig);
    // Key frames at 0, 2 and 5 s: the first at or after the wanted time;
    // beyond the last, the first.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {5, 3}, {6, 1}, {1000, 1}};
    for (const auto& [seconds, label] : cases) {
        ASSERT_TRUE(reader.Seek(f, seconds));
        EXPECT_EQ(LabelOf(f), label) << seconds << " s";
    }
}

TEST(AvFrameReader, BrokenAndOversizedUnitsAndEmptyIndexAnswerTheEmptyFrame) {
    servertest::TempDir dir;
    AvFixture av;
    av.Config();
    av.Picture(false, 7);              // no key frame: an empty index
    av.RawPiece(3 * 1024 * 1024, 16);  // longer than the reader's buffer
    const std::string path = av.Write(dir, "b.av", false);
    server::CAvFrameReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.Index().empty());
    RecordFrame f;
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kConfig);
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(LabelOf(f), 7);
    ASSERT_TRUE(reader.NextFrame(f, 1, 1));  // wrap without an entry
    EXPECT_EQ(f.type, frame::kNothing);
    ASSERT_TRUE(reader.Seek(f, 0));
    EXPECT_EQ(f.type, frame::kNothing);
    ASSERT_TRUE(reader.PreviousFrame(f, 1, 1));
    EXPECT_EQ(f.type, frame::kNothing);
}

TEST(RecordFileReader, OpenRefusesWhatIsNoRegularFileAndLongPaths) {
    servertest::TempDir dir;
    server::CAvFrameReader reader;
    EXPECT_FALSE(reader.Open(dir.File("missing.av")));
    EXPECT_FALSE(reader.Open(dir.Path()));
    EXPECT_FALSE(reader.Open(std::string(260, 'a')));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(server::CreateRecordFileReader(2), nullptr);
    EXPECT_NE(server::CreateRecordFileReader(1), nullptr);
    EXPECT_NE(server::CreateRecordFileReader(17), nullptr);
    EXPECT_NE(server::CreateRecordFileReader(18), nullptr);
}

// A sink that keeps what was sent.
class KeepingSink : public server::RecordStreamSink {
public:
    bool Send(const std::uint8_t* data, std::size_t length) override {
        units.emplace_back(data, data + length);
        return true;
    }
    bool Streaming() const override { return true; }
    std::vector<std::vector<std::uint8_t>> units;
};

TEST(AvFrameReader, StreamRangeSendsOneConfigurationAndTheWindowPlusOne) {
    servertest::TempDir dir;
    std::vector<std::string> paths;
    for (int file = 0; file < 3; ++file) {
        AvFixture av(1000 + 100 * static_cast<std::uint32_t>(file));
        av.Config();
        for (int second = 0; second < 5; ++second) {
            av.Picture(true, file * 10 + second);
            av.Advance(1);
        }
        paths.push_back(av.Write(dir, "f" + std::to_string(file) + ".av"));
    }
    server::CAvFrameReader reader;
    KeepingSink sink;
    for (const auto& path : paths) {
        ASSERT_TRUE(reader.Open(path));
        reader.StreamRange(1102, 1203, sink);
    }
    std::vector<int> got;  // -2 for a configuration unit, else the picture label
    for (const auto& unit : sink.units) {
        ASSERT_GE(unit.size(), 22u);
        got.push_back(unit[19] == 0 ? -2 : unit[21]);
    }
    // File 0 lies before the window, yet its configuration goes first and
    // the same stream's later ones never again. File 1: 1102-1104; file 2:
    // 1200-1203 and the first unit after the window (1204).
    EXPECT_EQ(got, (std::vector<int>{-2, 12, 13, 14, 20, 21, 22, 23, 24}));
}

// A stream whose picture size changes and changes back: each change sends
// the configuration of the new size, the return to the first size included
// (without it the client would decode the last file at the middle size).
TEST(AvFrameReader, StreamRangeSendsTheConfigurationOfEachNewPictureSize) {
    servertest::TempDir dir;
    std::vector<std::string> paths;
    const int streams[] = {3, 5, 3};
    for (int file = 0; file < 3; ++file) {
        AvFixture av(1000 + 100 * static_cast<std::uint32_t>(file), streams[file]);
        av.Config();
        av.Picture(true, file * 10);
        av.Advance(1);
        av.Config();  // the same size again: a duplicate
        av.Picture(true, file * 10 + 1);
        paths.push_back(av.Write(dir, "s" + std::to_string(file) + ".av"));
    }
    server::CAvFrameReader reader;
    KeepingSink sink;
    for (const auto& path : paths) {
        ASSERT_TRUE(reader.Open(path));
        reader.StreamRange(1000, 1300, sink);
    }
    std::vector<int> got;  // -(stream) for a configuration unit, else the picture label
    for (const auto& unit : sink.units) {
        ASSERT_GE(unit.size(), 22u);
        const auto header = common::StreamFrameHeader::Decode(unit.data());
        got.push_back(unit[19] == 0 ? -static_cast<int>(header.ResolutionIndex()) : unit[21]);
    }
    EXPECT_EQ(got, (std::vector<int>{-3, 0, 1, -5, 10, 11, -3, 20, 21}));
}

// One file whose picture size changes (stream 3, then 5 from 1005) before
// the window starts: the stream opens with the configuration of the pictures
// it sends, not with the file's first one, both when the index lets the
// reader jump to the key before the window and when it reads its way there.
TEST(AvFrameReader, StreamRangeOpensWithTheConfigurationOfThePicturesItSends) {
    servertest::TempDir dir;
    AvFixture av(1000);
    av.Config();
    for (int second = 0; second < 10; ++second) {
        if (second == 5) {
            av.SetStream(5);
            av.Config();
        }
        av.Audio(second);
        av.Picture(true, second);
        av.Advance(1);
    }
    struct Case {
        std::int64_t start;
        bool trailer;
        std::vector<int> sent;  // -(stream) for a configuration, 100 + label for audio, else the picture label
    };
    const Case cases[] = {
        {1007, true, {-5, 107, 7, 108, 8, 109}},
        {1007, false, {-5, 107, 7, 108, 8, 109}},
        {1003, true, {-3, 103, 3, 104, 4, -5, 105, 5, 106, 6, 107, 7, 108, 8, 109}},
        {1003, false, {-3, 103, 3, 104, 4, -5, 105, 5, 106, 6, 107, 7, 108, 8, 109}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.trailer ? " with its index" : " without an index"));
        const std::string path = av.Write(dir, c.trailer ? "t.av" : "w.av", c.trailer);
        server::CAvFrameReader reader;
        KeepingSink sink;
        ASSERT_TRUE(reader.Open(path));
        reader.StreamRange(c.start, 1008, sink);
        std::vector<int> got;
        for (const auto& unit : sink.units) {
            ASSERT_GE(unit.size(), 18u);
            const auto header = common::StreamFrameHeader::Decode(unit.data());
            if (!header.IsVideo()) got.push_back(100 + unit[17]);
            else if (unit[19] == 0) got.push_back(-static_cast<int>(header.ResolutionIndex()));
            else got.push_back(unit[21]);
        }
        EXPECT_EQ(got, c.sent);
    }
}

TEST(AvFrameReader, StreamOfAFilesEndReadsOnlyFromTheKeyFrameBeforeIt) {
    servertest::TempDir dir;
    // A minute of one key and three predicted pictures and an audio piece a
    // second, with and without its trailer (a file being written).
    AvFixture av(5000);
    av.Config();
    for (int second = 0; second < 60; ++second) {
        av.Audio(100 + second % 100);
        av.Picture(true, second);
        for (int p = 0; p < 3; ++p) av.Picture(false, 200);
        av.Advance(1);
    }
    for (const bool trailer : {true, false}) {
        const std::string path = av.Write(dir, trailer ? "t.av" : "w.av", trailer);
        server::CAvFrameReader reader;
        KeepingSink sink;
        ASSERT_TRUE(reader.Open(path));
        const auto before = server::CRecordFileReader::PiecesStreamed();
        reader.StreamRange(5058, 5058, sink);
        const auto read = server::CRecordFileReader::PiecesStreamed() - before;
        std::vector<int> got;
        for (const auto& unit : sink.units) got.push_back(unit[19] == 0 ? -2 : unit.size() == 20 ? -1 : unit[21]);
        // The configuration, second 5058 (its audio, key and three predicted
        // pictures) and the first piece after it (the audio of 5059).
        EXPECT_EQ(got, (std::vector<int>{-2, -1, 58, 200, 200, 200, -1})) << trailer;
        // The configuration, then from the key frame of 5057 on: not the
        // 300 pieces before it.
        EXPECT_LE(read, 1u + 4 + 5 + 1) << trailer;
    }
}

TEST(JpegFrameReader, EveryUnitIsAFrameAndFastPlaySkips) {
    servertest::TempDir dir;
    // Ten JPEG pieces a second apart.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 10; ++i) {
        StreamFrameHeader header;
        header.SetPayloadLength(6);
        header.time = 500 + static_cast<std::uint32_t>(i);
        const auto encoded = header.Encode();
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        for (std::uint8_t b : {0xFF, 0xD8, 0xFF, 0xE0, 0x00, static_cast<int>(i)}) bytes.push_back(b);
    }
    servertest::WriteFile(dir.File("p.avs"), std::string(bytes.begin(), bytes.end()));
    server::CJpegFrameReader reader;
    ASSERT_TRUE(reader.Open(dir.File("p.avs")));
    ASSERT_EQ(reader.Index().size(), 10u);
    EXPECT_EQ(reader.LastTime(), 509u);
    RecordFrame f;
    std::vector<int> labels;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(reader.NextFrame(f, 3, 0));  // mode 3: four pictures a step
        labels.push_back(f.type == frame::kNothing ? -1 : f.data[21]);
    }
    EXPECT_EQ(labels, (std::vector<int>{0, 4, 8, 9}));
    ASSERT_TRUE(reader.Seek(f, 3));
    EXPECT_EQ(f.data[21], 3);
    EXPECT_EQ(f.type, frame::kKey);
}

TEST(RawFileReader, HandsOutTheFileIn64KiBFrames) {
    servertest::TempDir dir;
    std::string content(65536 + 100, 'x');
    content[65536] = 'y';
    servertest::WriteFile(dir.File("r.264"), content);
    server::CRawFileReader reader;
    ASSERT_TRUE(reader.Open(dir.File("r.264")));
    RecordFrame f;
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.length, 16u + 65536u);
    EXPECT_EQ(HeaderOf(f).PayloadLength(), 65536u);
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.length, 116u);
    EXPECT_EQ(f.data[16], 'y');
    ASSERT_TRUE(reader.NextFrame(f, 1, 0));
    EXPECT_EQ(f.type, frame::kNothing);
    EXPECT_FALSE(reader.PreviousFrame(f, 1, 0));
    EXPECT_FALSE(reader.Seek(f, 0));
}

}  // namespace
