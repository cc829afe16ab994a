#pragma once
// Forges camera streams for simulated cameras and tests: MPEG-4 Part 2
// pictures (xvidcore) or JPEG pictures (libjpeg), with G.711 or G.726 audio,
// cut into stream pieces of at most 1024 payload bytes, as cameras send them.
//
// MPEG-4 streams start each group of pictures with a configuration record
// piece (the VO and VOL headers, 19 or 20 bytes) unless `combinedConfig` asks
// for the other camera form, in which the key picture's first piece begins
// with the visual object sequence code and holds headers and picture together.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/StreamFrame.h"

namespace sim {

class CMpeg4Encoder;
class CG726Encoder;

struct ForgedPiece {
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;

    // Header and payload as they travel.
    std::vector<std::uint8_t> Bytes() const;
};

struct ForgeOptions {
    enum class Video { Mpeg4, Jpeg };
    Video video = Video::Mpeg4;
    std::uint32_t resolutionIndex = 8;  // 320 x 240
    int fps = 25;
    int keyInterval = 50;  // pictures from one key picture to the next
    std::uint32_t startTime = 1700000000;
    common::AudioCoding audio = common::AudioCoding::G711;
    int g726Bits = 4;
    bool g726SecondPacking = false;
    std::size_t maxPiece = common::kMaxCameraPiece;
    bool combinedConfig = false;
    // Above 0: the stream is filled up to about this many kbit a second
    // (headers and audio included) with user data after MPEG-4 pictures or
    // comment segments in JPEG pictures; pictures larger than the share of a
    // picture interval are left as they are.
    int bitrateKbit = 0;
};

class CStreamForge {
public:
    explicit CStreamForge(const ForgeOptions& options);
    ~CStreamForge();
    CStreamForge(const CStreamForge&) = delete;
    CStreamForge& operator=(const CStreamForge&) = delete;

    // The pieces of the next picture interval: a configuration record before
    // a key picture, the picture's pieces, and that interval's audio.
    std::vector<ForgedPiece> NextFrame();
    // The pieces of `seconds` of stream.
    std::vector<ForgedPiece> Forge(double seconds);

    // The configuration record's header for a payload of `length` bytes:
    // frame rate, resolution index and the audio fields.
    common::StreamFrameHeader ConfigHeader(std::uint32_t length, std::uint32_t time) const;
    // Stream time of picture `index`.
    std::uint32_t TimeOf(int index) const;
    int PicturesMade() const { return index_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Cuts one frame into pieces of at most `maxPiece` bytes: the first piece
    // has the frame-start flag, the last the last-piece flag, every piece of a
    // predicted frame the non-key flag.
    static std::vector<ForgedPiece> CutFrame(const std::uint8_t* bytes, std::size_t size, bool key,
                                             std::uint32_t baseFlags, std::uint32_t time, std::size_t maxPiece);

private:
    static constexpr std::size_t kMinPadding = 16;

    std::vector<std::uint8_t> Audio(int samples);
    // Filler bytes that bring the stream up to the chosen bit rate after a
    // picture interval of `unpadded` bytes.
    std::size_t PaddingFor(std::size_t unpadded) const;
    void Pad(std::vector<std::uint8_t>& picture, std::size_t bytes) const;

    ForgeOptions options_;
    int width_ = 0;
    int height_ = 0;
    int index_ = 0;
    std::uint64_t audioSamples_ = 0;
    std::uint64_t bytesForged_ = 0;
    std::unique_ptr<CMpeg4Encoder> mpeg4_;
    std::unique_ptr<CG726Encoder> g726_;
};

}  // namespace sim
