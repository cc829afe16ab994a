// The .av to AVI conversion: the MPEG-4 rewriter bit for bit on hand-made
// headers, and whole streams (xvidcore through the forge, ffmpeg's own
// encoder) converted and read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/backup/AvToAviConverter.h"
#include "client/backup/Mpeg4Rewriter.h"
#include "common/AviReader.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::ReadBytes;
using media_test::RunCommand;
using media_test::ScratchFolder;

// Builds a bit string most significant bit first.
class Bits {
  public:
    // Writes the low count bits of value, highest first, and opens a new byte whenever the last
    // one is full. Put(5, 3) on an empty string sets bits 101 at the top of the first byte, giving
    // 0xA0 with 3 bits used.
    Bits& Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    // The stream's own stuffing: a 0, then 1s to the byte (a whole 0x7F when aligned).
    Bits& Stuff() {
        // The 0 goes in even when the string is aligned, so at least one bit is added. With 3 bits
        // used, the rest of the byte becomes 01111.
        Put(0, 1);
        while (used_ != 0) Put(1, 1);
        return *this;
    }
    // Unlike Stuff it adds nothing to a string that is already aligned.
    Bits& PadOnes() {
        while (used_ != 0) Put(1, 1);
        return *this;
    }
    std::vector<std::uint8_t> Take() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    // Bits taken in the last byte, 0 to 7; 0 means the next bit opens a new byte.
    int used_ = 0;
};

// A version-2 layer of 320x240, time resolution 25 (5-bit increments), with
// or without the newpred fields; `asWritten` gives what the rewriter makes of it.
std::vector<std::uint8_t> Layer(bool newpred, bool asWritten) {
    // Without newpred the fields take 117 bits, filled up to 15 bytes. With it they take 120, so
    // the input's stuffing adds a whole byte and makes 16, while the expected output is back at
    // 15.
    Bits b;
    b.Put(0x00000120, 32).Put(0, 1).Put(1, 8).Put(1, 1).Put(2, 4).Put(1, 3).Put(1, 4).Put(0, 1);
    b.Put(0, 2).Put(1, 1).Put(25, 16).Put(1, 1).Put(0, 1);
    b.Put(1, 1).Put(320, 13).Put(1, 1).Put(240, 13).Put(1, 1);
    // The two-bit field is sprite_enable, 0 here; the sprite case further down differs from this
    // layer at that place.
    b.Put(0, 1).Put(1, 1).Put(0, 2).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 1);
    // The written layer must say that newpred is off, or a decoder would look for identifiers the
    // pictures no longer carry.
    b.Put(asWritten ? 0 : newpred, 1);
    if (newpred && !asWritten) b.Put(1, 2).Put(1, 1);
    b.Put(0, 1).Put(0, 1);
    // The last byte differs even without newpred: three bits are left over, 011 in the input and
    // 111 in the expected output.
    return asWritten ? b.PadOnes().Take() : b.Stuff().Take();
}

// A picture with the newpred identifiers (when `newpred`), then its data.
std::vector<std::uint8_t> Picture(int type, bool newpred, bool asWritten) {
    Bits b;
    b.Put(0x000001B6, 32).Put(static_cast<std::uint32_t>(type), 2).Put(0, 1).Put(1, 1).Put(3, 5).Put(1, 1).Put(1, 1);
    // An identifier is 3 bits wider than the time increment, so 5 + 3 = 8 here. With the flag and
    // the marker the block is 18 bits, no whole number of bytes, so what follows has to be shifted
    // bit by bit and cannot be copied as bytes.
    if (newpred && !asWritten) b.Put(0x55, 8).Put(1, 1).Put(0x22, 8).Put(1, 1);
    b.Put(0, 3).Put(5, 5).Put(0xDEAD, 16).Put(0x5, 3);
    b.Stuff();
    return asWritten ? b.PadOnes().Take() : b.Take();
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream in pieces of the given size, the last one shorter if need be. piece must not be
// 0, or the loop would never advance.
std::vector<client::CMpeg4Rewriter::Picture> Rewrite(const std::vector<std::uint8_t>& stream, std::size_t piece,
                                                     client::CMpeg4Rewriter& rewriter) {
    for (std::size_t at = 0; at < stream.size(); at += piece)
        rewriter.Push(stream.data() + at, std::min(piece, stream.size() - at));
    // A picture ends where the next start code begins; the last one has none after it and is
    // completed here.
    rewriter.Finish();
    return rewriter.TakePictures();
}

TEST(Mpeg4Rewriter, DropsNewpredAndKeepsEverythingElseAtAnyPieceSize) {
    const std::vector<std::uint8_t> visualObject = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00};
    for (const bool newpred : {false, true}) {
        // The order is P, I, P, so one picture comes before the first key picture and one after
        // it.
        const auto input = Join({visualObject, Layer(newpred, false), Picture(1, newpred, false),
                                 Picture(0, newpred, false), Picture(1, newpred, false)});
        const auto firstChunk = Join({visualObject, Layer(newpred, true), Picture(0, newpred, true)});
        // Sizes 1 and 3 split the four-byte start codes over several pushes; 1024 takes the whole
        // stream in one.
        for (const std::size_t piece : {1u, 3u, 7u, 1024u}) {
            SCOPED_TRACE(testing::Message() << "newpred " << newpred << " piece " << piece);
            client::CMpeg4Rewriter rewriter;
            const auto pictures = Rewrite(input, piece, rewriter);
            EXPECT_FALSE(rewriter.Ended());
            EXPECT_EQ(rewriter.NewpredDropped(), newpred);
            EXPECT_EQ(rewriter.Width(), 320);
            EXPECT_EQ(rewriter.Height(), 240);
            ASSERT_EQ(pictures.size(), 3u);
            // The P picture before the first I picture is parsed, not written;
            // the headers before it go out with the I picture.
            EXPECT_FALSE(pictures[0].written);
            EXPECT_TRUE(pictures[0].bytes.empty());
            EXPECT_EQ(pictures[1].codingType, 0);
            EXPECT_EQ(pictures[1].bytes, firstChunk);
            EXPECT_EQ(pictures[2].codingType, 1);
            // No headers here: they went out once, with the key picture.
            EXPECT_EQ(pictures[2].bytes, Picture(1, newpred, true));
        }
    }
}

// Each stream holds something the rewriter must give up on. Pictures may still be listed
// afterwards, but none may be marked as written.
TEST(Mpeg4Rewriter, EndsOnWhatItCannotParse) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
    };
    // A layer whose sprite_enable (2 bits for version 2) is set.
    Bits spriteLayer;
    // The same fields as Layer up to sprite_enable, which is 1 instead of 0; the header is closed
    // right after it.
    spriteLayer.Put(0x00000120, 32).Put(0, 1).Put(1, 8).Put(1, 1).Put(2, 4).Put(1, 3).Put(1, 4).Put(0, 1);
    spriteLayer.Put(0, 2).Put(1, 1).Put(25, 16).Put(1, 1).Put(0, 1).Put(1, 1).Put(320, 13).Put(1, 1).Put(240, 13);
    spriteLayer.Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 2).Stuff();
    const std::vector<Case> cases = {
        {"picture before any layer", Join({Picture(0, false, false), Layer(false, false), Picture(0, false, false)})},
        {"sprites", Join({spriteLayer.Take(), Picture(0, false, false)})},
        {"layer cut short", Join({std::vector<std::uint8_t>{0, 0, 1, 0x20, 0x00, 0x08}, Picture(0, false, false)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client::CMpeg4Rewriter rewriter;
        const auto pictures = Rewrite(c.stream, 5, rewriter);
        EXPECT_TRUE(rewriter.Ended());
        for (const auto& p : pictures) EXPECT_FALSE(p.written);
    }
}

TEST(Mpeg4Rewriter, HeadersRepeatedBeforeAnyKeyPictureStayBounded) {
    // A camera that repeats its layer header before every P picture and
    // sends its I picture only after 5000 of them.
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 5000; ++i) {
        // Each unit has 19 bytes of headers, 4 and 15, and a picture of 9. Kept whole, the headers
        // of all 5001 units would put 95019 bytes in front of the key picture.
        const auto unit = Join({std::vector<std::uint8_t>{0, 0, 1, 0}, Layer(false, false), Picture(1, false, false)});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    const auto key = Join({std::vector<std::uint8_t>{0, 0, 1, 0}, Layer(false, false), Picture(0, false, false)});
    stream.insert(stream.end(), key.begin(), key.end());
    client::CMpeg4Rewriter rewriter;
    const auto pictures = Rewrite(stream, 1024, rewriter);
    // The P pictures are still parsed and listed, though they are not written.
    ASSERT_EQ(pictures.size(), 5001u);
    ASSERT_TRUE(pictures.back().written);
    // The 64 bytes on top leave room for the key picture itself.
    EXPECT_LE(pictures.back().bytes.size(), client::CMpeg4Rewriter::kMaxPendingHeaders + 64);
    // It still opens with a layer header.
    const std::vector<std::uint8_t> layerCode = {0, 0, 1, 0x20};
    EXPECT_NE(std::search(pictures.back().bytes.begin(), pictures.back().bytes.end(), layerCode.begin(), layerCode.end()),
              pictures.back().bytes.end());
}

// chunks and samples are the converter's own counts; completeFrames is counted by Convert from the
// piece headers, to check the audio length against.
struct Converted {
    std::uint32_t chunks = 0;
    std::uint64_t samples = 0;
    int completeFrames = 0;
};

// Converts pieces as the download client does: the first opens the file.
Converted Convert(const std::vector<sim::ForgedPiece>& pieces, const std::string& path) {
    // Needs at least one piece, as the first one is handed to Open.
    client::CAvToAviConverter converter;
    Converted out;
    EXPECT_TRUE(converter.Open(path, pieces.front().header, pieces.front().payload.data(),
                               pieces.front().payload.size()));
    // Starts at 1 because Open has already taken the payload of piece 0.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(converter.PushFrame(pieces[i].header, pieces[i].payload.data(), pieces[i].payload.size()), 0);
        // A frame counts at its last video piece, whether or not its picture is written. Config
        // records are video pieces too, but no pictures.
        if (pieces[i].header.IsVideo() && pieces[i].header.IsLastPiece() &&
            !common::IsConfigRecord(pieces[i].payload.data(), pieces[i].payload.size()))
            ++out.completeFrames;
    }
    converter.Close();
    EXPECT_FALSE(converter.IsOpen());
    // A closed converter refuses frames with -2, while its last counts can still be read below.
    EXPECT_EQ(converter.PushFrame(pieces[0].header, pieces[0].payload.data(), pieces[0].payload.size()), -2);
    out.chunks = converter.LastVideoChunks();
    out.samples = converter.LastAudioSamples();
    return out;
}

std::string Probe(const std::string& path) {
    // count_packets makes ffprobe read through the file, so nb_read_packets is what is really
    // there and not what a header claims.
    return RunCommand("ffprobe -v error -count_packets -show_entries "
                      "stream=codec_name,codec_tag_string,width,height,sample_rate,nb_read_packets,duration_ts "
                      "-of default=nw=1 " + path)
        .output;
}

void ExpectDecodesCleanly(const std::string& path) {
    // Decodes everything and throws the result away. ffmpeg can report decoding errors and still
    // exit with 0, so the output must be empty as well.
    const auto decode = RunCommand("ffmpeg -nostdin -v error -i " + path + " -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
}

TEST(AvToAviConverter, StreamOpeningOnPredictedPicturesStartsAtItsKeyPicture) {
    ScratchFolder dir("convert");
    sim::ForgeOptions options;
    options.fps = 25;
    options.keyInterval = 25;
    options.audio = common::AudioCoding::G711;
    sim::CStreamForge forge(options);
    // The opening piece of the first group, then pictures from 10 on: the
    // stream opens on P pictures; key pictures at 25, 50 and 75.
    std::vector<sim::ForgedPiece> pieces;
    for (int picture = 0; picture < 100; ++picture) {
        // Called for the skipped pictures too, so that the forge moves on and the key pictures
        // keep their places.
        auto next = forge.NextFrame();
        // The first piece of picture 0 serves as the opening piece; the rest of that picture is
        // left out.
        if (picture == 0) pieces.push_back(next.front());
        if (picture >= 10) pieces.insert(pieces.end(), next.begin(), next.end());
    }
    const std::string path = dir.File("p.avi");
    const Converted got = Convert(pieces, path);
    // Pictures 25 to 99 are 75; 10 to 24 come before the first key picture and are not written.
    EXPECT_EQ(got.chunks, 75u);
    // Audio follows the video clock: 8000 / 25 samples a complete frame.
    EXPECT_EQ(got.samples, static_cast<std::uint64_t>(got.completeFrames) * 320);

    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_EQ(reader.VideoFrameCount(), 75u);
    EXPECT_EQ(reader.Video()->rate / reader.Video()->scale, 25u);
    // Frame 0 of the file is picture 25 of the stream, so the key pictures at 25, 50 and 75 become
    // frames 0, 25 and 50.
    for (std::size_t i = 0; i < reader.VideoFrameCount(); ++i)
        EXPECT_EQ(reader.VideoChunks()[i].keyFrame, i % 25 == 0) << i;
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("codec_name=mpeg4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_tag_string=DX50"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(forge.Width())), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=75"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
    ExpectDecodesCleanly(path);
}

// A range's stream ends with the first piece after it: a key picture cut
// after its first piece is not written (it would not decode).
TEST(AvToAviConverter, StreamEndingInsideAPictureKeepsOnlyWholePictures) {
    ScratchFolder dir("convert");
    sim::ForgeOptions options;
    options.fps = 10;
    options.keyInterval = 10;
    sim::CStreamForge forge(options);
    // Two seconds at 10 pictures a second make 20, so the picture forged next, number 20, is a key
    // picture.
    std::vector<sim::ForgedPiece> pieces = forge.Forge(2.0);
    for (const auto& piece : forge.NextFrame()) {
        if (piece.header.IsVideo() && !common::IsConfigRecord(piece.payload.data(), piece.payload.size())) {
            // If the key picture fitted in one piece it would be whole, and the test would not
            // show a cut at all.
            ASSERT_FALSE(piece.header.IsLastPiece()) << "the key picture takes more than one piece";
            pieces.push_back(piece);
            // Stops after the first piece with picture data; config records before it are passed
            // over without being added.
            break;
        }
    }
    const std::string path = dir.File("cut.avi");
    EXPECT_EQ(Convert(pieces, path).chunks, 20u);
    EXPECT_NE(Probe(path).find("nb_read_packets=20"), std::string::npos) << Probe(path);
    ExpectDecodesCleanly(path);
}

// The bits are those of one coded sample; whatever their number, the file must hold 16-bit samples
// at 8000 a second.
TEST(AvToAviConverter, AudioCodingsGiveEightThousandSamplesASecond) {
    struct Case {
        common::AudioCoding coding;
        int bits;
    };
    for (const Case c : {Case{common::AudioCoding::G711, 8}, Case{common::AudioCoding::G726, 2},
                         Case{common::AudioCoding::G726, 3}, Case{common::AudioCoding::G726, 4},
                         Case{common::AudioCoding::G726, 5}}) {
        SCOPED_TRACE(testing::Message() << "coding " << static_cast<int>(c.coding) << " bits " << c.bits);
        ScratchFolder dir("audio");
        sim::ForgeOptions options;
        options.fps = 10;
        options.keyInterval = 20;
        options.resolutionIndex = 9;
        options.audio = c.coding;
        options.g726Bits = c.bits;
        sim::CStreamForge forge(options);
        const auto pieces = forge.Forge(3.0);
        const std::string path = dir.File("a.avi");
        const Converted got = Convert(pieces, path);
        EXPECT_EQ(got.chunks, 30u);
        // 3 seconds at 8000 samples a second.
        EXPECT_EQ(got.samples, 24000u);
        common::CAviReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::vector<std::uint8_t> pcm, chunk;
        for (std::size_t i = 0; i < reader.AudioChunkCount(); ++i) {
            ASSERT_TRUE(reader.ReadAudio(i, chunk));
            // The chunks are joined first, so the checks do not depend on how the converter
            // divided the audio.
            pcm.insert(pcm.end(), chunk.begin(), chunk.end());
        }
        // 24000 samples of 2 bytes each.
        ASSERT_EQ(pcm.size(), 48000u);
        // The forge's tone, not silence: decoded with the stream's own coding.
        int loud = 0;
        // Counts samples beyond 1000 on either side of zero; silence would give none.
        for (const auto s : media_test::ToSamples(pcm)) loud += (s > 1000 || s < -1000) ? 1 : 0;
        EXPECT_GT(loud, 2000);
    }
}

TEST(AvToAviConverter, NoAudioGivesAnEmptyAudioStreamAndNoPictureNoFile) {
    ScratchFolder dir("noaudio");
    sim::ForgeOptions options;
    options.fps = 10;
    options.resolutionIndex = 9;
    options.audio = common::AudioCoding::None;
    sim::CStreamForge forge(options);
    const auto pieces = forge.Forge(1.0);
    const Converted got = Convert(pieces, dir.File("v.avi"));
    EXPECT_EQ(got.chunks, 10u);
    EXPECT_EQ(got.samples, 0u);
    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(dir.File("v.avi")));
    // The audio stream is declared in the file even though no chunk was written to it.
    EXPECT_TRUE(reader.HasAudio());
    EXPECT_EQ(reader.AudioChunkCount(), 0u);
    ExpectDecodesCleanly(dir.File("v.avi"));

    // Only the opening piece and audio: no picture, no file.
    std::vector<sim::ForgedPiece> headersOnly = {pieces.front()};
    // A hand-made audio piece of 160 bytes; it must not be enough to leave a file behind.
    sim::ForgedPiece audio;
    audio.header.SetKind(1);
    audio.payload.assign(160, 0xFF);
    audio.header.SetPayloadLength(160);
    headersOnly.push_back(audio);
    // Opening still succeeds, as Convert expects; the missing picture only shows once the
    // converter is closed.
    Convert(headersOnly, dir.File("none.avi"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.avi")));
}

TEST(AvToAviConverter, FileIsCompleteOnDiskAfterACheckpoint) {
    ScratchFolder dir("checkpoint");
    const std::string path = dir.File("c.avi");
    client::CAvToAviConverter converter;
    // One header serves all pushes, with only the payload length changed. Its last-piece flag
    // stays set, so each push carries a whole picture.
    common::StreamFrameHeader header;
    header.SetFrameRate(25);
    header.SetFlag(common::frame_flags::kLastPiece, true);
    const auto opening = Join({std::vector<std::uint8_t>{0, 0, 1, 0}, Layer(false, false)});
    header.SetPayloadLength(static_cast<std::uint32_t>(opening.size()));
    ASSERT_TRUE(converter.Open(path, header, opening.data(), opening.size()));
    const auto picture = Picture(0, false, false);
    header.SetPayloadLength(static_cast<std::uint32_t>(picture.size()));
    // A failed ASSERT leaves only this lambda, not the test, which then goes on to the checks
    // below.
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(converter.PushFrame(header, picture.data(), picture.size()), 0);
    };
    // The 10001st picture makes the checkpoint (a picture is complete when
    // the next start code arrives: one more is pushed); nothing more is
    // queued until the file on disk has been read.
    push(static_cast<int>(client::CAvToAviWorker::kCheckpointChunks) + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The checkpoint is made outside this thread, which only sleeps, so the test polls for it.
    while (converter.Checkpoints() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(converter.Checkpoints(), 1);
    // Reads a copy taken while the converter still has the file open, which is the state a sudden
    // end would leave.
    media_test::WriteBytes(dir.File("copy.avi"), ReadBytes(path));
    common::CAviReader reader;
    ASSERT_TRUE(reader.Open(dir.File("copy.avi")));
    EXPECT_EQ(reader.VideoFrameCount(), client::CAvToAviWorker::kCheckpointChunks);
    // The length in the header must agree with the frames found, so the checkpoint has to bring
    // both up to date.
    EXPECT_EQ(reader.VideoLengthHeader(), client::CAvToAviWorker::kCheckpointChunks);
    EXPECT_EQ(reader.Video()->width, 320);
    // Writing goes on after it.
    push(5);
    converter.Close();
    // The one extra picture from the first push and these five make 6; Close completes the last
    // one, which no start code follows.
    EXPECT_EQ(converter.LastVideoChunks(), client::CAvToAviWorker::kCheckpointChunks + 6);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.VideoFrameCount(), client::CAvToAviWorker::kCheckpointChunks + 6);
}

TEST(AvToAviConverter, FfmpegEncodedStreamInSmallPieces) {
    ScratchFolder dir("ffmpeg");
    const std::string m4v = dir.File("x.m4v");
    // 2 seconds at 15 pictures a second make the 30 expected below. -g 10 sets the key picture
    // distance and -bf 0 leaves out B pictures.
    const auto encode = RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=15 -t 2 "
                                   "-c:v mpeg4 -g 10 -bf 0 -f m4v " + m4v);
    ASSERT_EQ(encode.status, 0) << encode.output;
    const auto stream = ReadBytes(m4v);
    std::vector<sim::ForgedPiece> pieces;
    // Cut every 1000 bytes without regard to pictures, and with no last-piece flag set, so the
    // pictures can only be found by their start codes. The first piece also carries the stream's
    // headers, which Open needs.
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        sim::ForgedPiece p;
        p.payload.assign(stream.begin() + static_cast<long>(at),
                         stream.begin() + static_cast<long>(std::min(stream.size(), at + 1000)));
        p.header.SetPayloadLength(static_cast<std::uint32_t>(p.payload.size()));
        p.header.SetFrameRate(15);
        pieces.push_back(std::move(p));
    }
    const Converted got = Convert(pieces, dir.File("f.avi"));
    EXPECT_EQ(got.chunks, 30u);
    const std::string probe = Probe(dir.File("f.avi"));
    EXPECT_NE(probe.find("width=176"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=30"), std::string::npos) << probe;
    ExpectDecodesCleanly(dir.File("f.avi"));
}

}  // namespace
