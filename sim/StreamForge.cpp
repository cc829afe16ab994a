/*
 * Builds an artificial camera stream, one picture interval at a time. NextFrame encodes a
 * generated picture, splits the configuration record off a key picture, makes the audio up to the
 * interval's end, pads the picture towards the bit rate and cuts it into pieces; Forge repeats
 * this. Picture, sample and byte totals run on from call to call, and lengths are worked out from
 * these totals so that rounding does not add up. Nothing is locked, so one forge belongs to one
 * thread at a time.
 */
#include "sim/StreamForge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/G711.h"
#include "sim/G726Encoder.h"
#include "sim/JpegEncoder.h"
#include "sim/Mpeg4Encoder.h"

namespace sim {

namespace ff = common::frame_flags;

namespace {

// Offset of the next start code (00 00 01) at or after `from`; size if none.
std::size_t NextStartCode(const std::vector<std::uint8_t>& b, std::size_t from) {
    // Written as i + 3 <= size so that short buffers do not underflow; a start past the end simply
    // gives size.
    for (std::size_t i = from; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    }
    return b.size();
}

}  // namespace

std::vector<std::uint8_t> ForgedPiece::Bytes() const {
    std::vector<std::uint8_t> out(common::kStreamFrameHeaderSize + payload.size());
    header.Encode(out.data());
    std::copy(payload.begin(), payload.end(), out.begin() + common::kStreamFrameHeaderSize);
    return out;
}

CStreamForge::CStreamForge(const ForgeOptions& options) : options_(options) {
    const auto size = common::FrameResolutionTable(options.resolutionIndex);
    // The later code relies on these limits: fps and maxPiece are divisors, keyInterval is a
    // modulus, and a maxPiece of 0 would keep CutFrame from advancing.
    if (!size || options.fps <= 0 || options.fps > 31 || options.keyInterval <= 0 || options.maxPiece == 0) {
        throw std::invalid_argument("unusable forge options");
    }
    width_ = size->width;
    height_ = size->height;
    if (options.video == ForgeOptions::Video::Mpeg4) {
        mpeg4_ = std::make_unique<CMpeg4Encoder>(width_, height_, options.fps);
        if (!mpeg4_->IsOpen()) throw std::runtime_error("xvidcore encoder could not be created");
    }
    if (options.audio == common::AudioCoding::G726) g726_ = std::make_unique<CG726Encoder>(options.g726Bits);
}

// Defined here because the header only declares the two encoder classes, and unique_ptr needs them
// complete to delete them.
CStreamForge::~CStreamForge() = default;

std::uint32_t CStreamForge::TimeOf(int index) const {
    // Whole seconds only: at 25 fps pictures 0 to 24 share startTime and picture 25 is one second
    // later.
    return options_.startTime + static_cast<std::uint32_t>(index / options_.fps);
}

common::StreamFrameHeader CStreamForge::ConfigHeader(std::uint32_t length, std::uint32_t time) const {
    common::StreamFrameHeader h;
    h.SetKind(0);
    h.SetAudioCoding(static_cast<std::uint32_t>(options_.audio));
    h.SetPayloadLength(length);
    h.SetFrameRate(static_cast<std::uint32_t>(options_.fps));
    h.SetResolutionIndex(options_.resolutionIndex);
    // The record is never cut, so its one piece is both the first and the last.
    h.SetFlag(ff::kFrameStart | ff::kLastPiece, true);
    if (options_.audio == common::AudioCoding::G726) {
        h.SetAudioRateCode(static_cast<std::uint32_t>(options_.g726Bits - 2));
        h.SetFlag(ff::kG726Packing, options_.g726SecondPacking);
    }
    h.time = time;
    return h;
}

std::vector<ForgedPiece> CStreamForge::CutFrame(const std::uint8_t* bytes, std::size_t size, bool key,
                                                std::uint32_t baseFlags, std::uint32_t time, std::size_t maxPiece) {
    std::vector<ForgedPiece> pieces;
    // 2500 bytes with a maxPiece of 1024 give pieces of 1024, 1024 and 452. An empty frame gives
    // no piece at all.
    for (std::size_t at = 0; at < size; at += maxPiece) {
        const std::size_t n = size - at < maxPiece ? size - at : maxPiece;
        ForgedPiece p;
        p.header.SetKind(0);
        p.header.SetPayloadLength(static_cast<std::uint32_t>(n));
        // Assigned before the SetFlag calls, whose bits it would otherwise overwrite.
        p.header.flags = baseFlags;
        p.header.SetFlag(ff::kNonKey, !key);
        p.header.SetFlag(ff::kFrameStart, at == 0);
        p.header.SetFlag(ff::kLastPiece, at + n == size);
        p.header.time = time;
        p.payload.assign(bytes + at, bytes + at + n);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::vector<std::uint8_t> CStreamForge::Audio(int samples) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples));
    for (auto& s : pcm) {
        // The running sample count keeps both tones continuous from one interval to the next, at
        // 8000 samples a second. Their amplitudes add up to 10000 at most, well within 16 bits.
        const double t = static_cast<double>(audioSamples_++) / 8000.0;
        s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 1800 * t));
    }
    switch (options_.audio) {
    case common::AudioCoding::G711: {
        std::vector<std::uint8_t> out(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = common::LinearToMuLaw(pcm[i]);
        return out;
    }
    case common::AudioCoding::G726:
        return g726_->EncodePacked(pcm.data(), pcm.size());
    case common::AudioCoding::Pcm16: {
        std::vector<std::uint8_t> out(pcm.size() * 2);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            out[2 * i] = static_cast<std::uint8_t>(pcm[i]);
            // Low byte first; -2 becomes FE FF.
            out[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(pcm[i]) >> 8);
        }
        return out;
    }
    case common::AudioCoding::None:
        break;
    }
    return {};
}

std::size_t CStreamForge::PaddingFor(std::size_t unpadded) const {
    if (options_.bitrateKbit <= 0) return 0;
    // Bytes the stream should have reached by the end of this picture
    // interval; whatever the coded pictures leave short is filled up.
    const std::uint64_t due = static_cast<std::uint64_t>(options_.bitrateKbit) * 125u *
                              static_cast<std::uint64_t>(index_) / static_cast<std::uint64_t>(options_.fps);
    // 125 is the number of bytes in a kbit, and index_ already counts the current picture. At 1000
    // kbit and 25 fps, 5000 bytes are due after the first one; with 3000 unpadded, 2000 are
    // missing. As totals are compared, an oversized picture is made up for by less padding later.
    const std::uint64_t reached = bytesForged_ + unpadded;
    // Skips small gaps and also keeps the unsigned subtraction below from wrapping.
    if (due <= reached + kMinPadding) return 0;
    std::uint64_t missing = due - reached;
    // Every further piece costs a header too.
    missing -= missing / options_.maxPiece * common::kStreamFrameHeaderSize;
    return static_cast<std::size_t>(missing);
}

void CStreamForge::Pad(std::vector<std::uint8_t>& picture, std::size_t bytes) const {
    if (bytes == 0) return;
    if (options_.video == ForgeOptions::Video::Jpeg) {
        // Comment segments right after the start-of-image marker.
        std::vector<std::uint8_t> segments;
        // Each segment spends 4 bytes on marker and length, and the length counts itself and the
        // body, so 65533 is the largest body that fits 16 bits. For 2000 bytes the body is 1996
        // and the length 1998, stored as 07 CE. A rest below 5 bytes is dropped.
        while (bytes >= 5) {
            const std::size_t body = std::min<std::size_t>(bytes - 4, 65533);
            const std::size_t length = body + 2;
            segments.push_back(0xFF);
            segments.push_back(0xFE);
            segments.push_back(static_cast<std::uint8_t>(length >> 8));
            segments.push_back(static_cast<std::uint8_t>(length));
            segments.insert(segments.end(), body, 0x5A);
            bytes -= body + 4;
        }
        if (picture.size() >= 2) picture.insert(picture.begin() + 2, segments.begin(), segments.end());
        return;
    }
    // User data after the picture: decoders stop at the end of the picture's
    // macroblocks, and the picture still starts the payload.
    if (bytes < 5) return;
    static constexpr std::uint8_t kUserData[4] = {0, 0, 1, 0xB2};
    picture.insert(picture.end(), kUserData, kUserData + 4);
    // The filler byte is not zero, so it cannot form a start code.
    picture.insert(picture.end(), bytes - 4, 0x5A);
}

std::vector<ForgedPiece> CStreamForge::NextFrame() {
    std::vector<ForgedPiece> pieces;
    // From here on index_ is the number of intervals including this one; the audio length and
    // PaddingFor use it as the interval's end.
    const int index = index_++;
    const bool key = index % options_.keyInterval == 0;
    const std::uint32_t time = TimeOf(index);
    std::uint32_t baseFlags = 0;
    {
        // A scratch header, used only to get the flag bits that carry the frame rate.
        common::StreamFrameHeader h;
        h.SetFrameRate(static_cast<std::uint32_t>(options_.fps));
        baseFlags = h.flags;
    }
    const std::vector<std::uint8_t> source = SyntheticPicture(width_, height_, index);
    std::vector<std::uint8_t> picture;
    if (options_.video == ForgeOptions::Video::Jpeg) {
        picture = EncodeJpeg(source.data(), width_, height_);
    } else {
        std::vector<std::uint8_t> coded;
        if (!mpeg4_->Encode(source.data(), key, coded)) throw std::runtime_error("xvidcore encoding failed");
        std::size_t pictureStart = 0;
        if (key && !options_.combinedConfig) {
            // Headers in front of the picture: keep the VO and VOL headers as
            // the configuration record, send the picture from its VOP on.
            std::size_t vo = coded.size();
            // Looks for 00 00 01 00. When the split succeeds, whatever stands before it, or
            // between the VOL header and the VOP, goes into neither the record nor the picture.
            for (std::size_t i = 0; i + 4 <= coded.size(); ++i) {
                if (coded[i] == 0 && coded[i + 1] == 0 && coded[i + 2] == 1 && coded[i + 3] == 0) {
                    vo = i;
                    break;
                }
            }
            // The + 4 steps over the start code just found. With vo at 0, vol at 4 and volEnd at
            // 19, the record is bytes 0 to 18.
            std::size_t vol = NextStartCode(coded, vo + 4);
            std::size_t volEnd = NextStartCode(coded, vol + 4);
            std::size_t vop = volEnd;
            while (vop < coded.size() && coded[vop + 3] != 0xB6) vop = NextStartCode(coded, vop + 4);
            // If either part was not found, no record is made and the coded data goes out whole.
            if (vo < coded.size() && vop < coded.size()) {
                std::vector<std::uint8_t> config(coded.begin() + static_cast<long>(vo),
                                                 coded.begin() + static_cast<long>(volEnd));
                ForgedPiece c;
                c.header = ConfigHeader(static_cast<std::uint32_t>(config.size()), time);
                c.payload = std::move(config);
                pieces.push_back(std::move(c));
                pictureStart = vop;
            }
        }
        picture.assign(coded.begin() + static_cast<long>(pictureStart), coded.end());
    }

    ForgedPiece audio;
    if (options_.audio != common::AudioCoding::None) {
        // Samples due by the interval's end minus those already made: at 30 fps the totals 266,
        // 533 and 800 give 266, 267 and 267.
        const auto samples = static_cast<int>((static_cast<std::uint64_t>(index_) * 8000 / static_cast<std::uint64_t>(options_.fps)) -
                                              audioSamples_);
        audio.payload = Audio(samples);
        audio.header.SetKind(1);
        audio.header.SetPayloadLength(static_cast<std::uint32_t>(audio.payload.size()));
        audio.header.time = time;
    }

    std::size_t unpadded = 0;
    for (const auto& p : pieces) unpadded += common::kStreamFrameHeaderSize + p.payload.size();
    if (!audio.payload.empty()) unpadded += common::kStreamFrameHeaderSize + audio.payload.size();
    // Rounds up to whole pieces, each with its header: 2500 bytes at 1024 a piece count three
    // headers.
    unpadded += picture.size() + (picture.size() + options_.maxPiece - 1) / options_.maxPiece * common::kStreamFrameHeaderSize;
    Pad(picture, PaddingFor(unpadded));

    // Every JPEG picture stands alone, so none gets the non-key flag.
    auto cut = CutFrame(picture.data(), picture.size(), key || options_.video == ForgeOptions::Video::Jpeg, baseFlags,
                        time, options_.maxPiece);
    pieces.insert(pieces.end(), cut.begin(), cut.end());
    if (!audio.payload.empty()) pieces.push_back(std::move(audio));
    // Counts what was really produced, padding included, as the starting point for the next
    // PaddingFor.
    for (const auto& p : pieces) bytesForged_ += common::kStreamFrameHeaderSize + p.payload.size();
    return pieces;
}

std::vector<ForgedPiece> CStreamForge::Forge(double seconds) {
    std::vector<ForgedPiece> pieces;
    // Rounds to the nearest picture, halves upwards: 0.5 seconds at 25 fps is 12.5 and gives 13.
    // Zero or negative seconds give no pieces.
    const int frames = static_cast<int>(std::lround(seconds * options_.fps));
    for (int i = 0; i < frames; ++i) {
        auto next = NextFrame();
        pieces.insert(pieces.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    }
    return pieces;
}

}  // namespace sim
