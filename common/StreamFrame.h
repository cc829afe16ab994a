#pragma once
// The camera stream piece: a 16-byte header followed by its payload. Every
// stream, every .av record file and the record-server stream is a sequence of
// these, so every field and bit below is relied on by several programs.
//
//   offset  size  word  content
//        0     4     0  magic 0xA5010000 (bytes 00 00 01 A5)
//        4     4     1  bits 0-1 kind (0 video, 1 audio), bits 2-3 audio
//                       coding (configuration record), bits 8-31 payload length
//        8     4     2  flags (bit table below)
//       12     4     3  time, seconds since 1970 UTC; 0 means "now"
//
// Flag word: bits 2-6 frame rate, 8-11 resolution index, 13 non-key,
// 14 frame start, 15 last piece, 16 G.726 packing selector, 17-18 audio rate
// code, 24-25 frame-rate correction, 31 display-rate correction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace common {

inline constexpr std::uint32_t kStreamFrameMagic = 0xA5010000u;
inline constexpr std::size_t kStreamFrameHeaderSize = 16;
// Cameras cut frames into pieces of at most this many payload bytes.
inline constexpr std::uint32_t kMaxCameraPiece = 1024;
// The payload length field holds 24 bits.
inline constexpr std::uint32_t kMaxPayloadLength = 0xFFFFFFu;
// A stored configuration payload holds at most this many bytes.
inline constexpr std::size_t kMaxConfigPayload = 128;

enum class PieceKind : std::uint32_t { Video = 0, Audio = 1, Kind2 = 2, Kind3 = 3 };

// Audio coding of a configuration record (word 1 bits 2-3).
enum class AudioCoding : std::uint32_t { G726 = 0, G711 = 1, Pcm16 = 2, None = 3 };

namespace frame_flags {
inline constexpr std::uint32_t kRateShift = 2, kRateMask = 0x1Fu << kRateShift;
inline constexpr std::uint32_t kResolutionShift = 8, kResolutionMask = 0xFu << kResolutionShift;
inline constexpr std::uint32_t kNonKey = 1u << 13;
inline constexpr std::uint32_t kFrameStart = 1u << 14;
inline constexpr std::uint32_t kLastPiece = 1u << 15;
inline constexpr std::uint32_t kG726Packing = 1u << 16;
inline constexpr std::uint32_t kAudioRateShift = 17, kAudioRateMask = 0x3u << kAudioRateShift;
inline constexpr std::uint32_t kRateCorrectionMask = 0x3u << 24;
inline constexpr std::uint32_t kDisplayRateCorrection = 1u << 31;
}  // namespace frame_flags

struct StreamFrameHeader {
    std::uint32_t magic = kStreamFrameMagic;
    std::uint32_t lengthKind = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;

    // Reads 16 little-endian bytes (no check of the magic: see HasMagic).
    static StreamFrameHeader Decode(const std::uint8_t* bytes);
    static std::optional<StreamFrameHeader> Decode(std::span<const std::uint8_t> bytes);
    void Encode(std::uint8_t* out) const;
    std::array<std::uint8_t, kStreamFrameHeaderSize> Encode() const;

    bool HasMagic() const { return magic == kStreamFrameMagic; }

    std::uint32_t Kind() const { return lengthKind & 0x3u; }
    bool IsAudio() const { return Kind() == static_cast<std::uint32_t>(PieceKind::Audio); }
    bool IsVideo() const { return Kind() == static_cast<std::uint32_t>(PieceKind::Video); }
    std::uint32_t AudioCodingBits() const { return (lengthKind >> 2) & 0x3u; }
    std::uint32_t PayloadLength() const { return lengthKind >> 8; }

    void SetKind(std::uint32_t kind) { lengthKind = (lengthKind & ~0x3u) | (kind & 0x3u); }
    void SetAudioCoding(std::uint32_t coding) { lengthKind = (lengthKind & ~0xCu) | ((coding & 0x3u) << 2); }
    // Lengths above 24 bits do not fit the field and are cut to it.
    void SetPayloadLength(std::uint32_t length) {
        lengthKind = (lengthKind & 0xFFu) | ((length & kMaxPayloadLength) << 8);
    }

    std::uint32_t FrameRate() const { return (flags & frame_flags::kRateMask) >> frame_flags::kRateShift; }
    std::uint32_t ResolutionIndex() const {
        return (flags & frame_flags::kResolutionMask) >> frame_flags::kResolutionShift;
    }
    bool IsNonKey() const { return (flags & frame_flags::kNonKey) != 0; }
    bool IsFrameStart() const { return (flags & frame_flags::kFrameStart) != 0; }
    bool IsLastPiece() const { return (flags & frame_flags::kLastPiece) != 0; }
    bool IsKeyFrameStart() const { return IsFrameStart() && !IsNonKey(); }
    std::uint32_t G726Packing() const { return (flags & frame_flags::kG726Packing) ? 1u : 0u; }
    std::uint32_t AudioRateCode() const {
        return (flags & frame_flags::kAudioRateMask) >> frame_flags::kAudioRateShift;
    }
    bool HasRateCorrection() const { return (flags & frame_flags::kRateCorrectionMask) != 0; }
    bool HasDisplayRateCorrection() const { return (flags & frame_flags::kDisplayRateCorrection) != 0; }

    void SetFrameRate(std::uint32_t fps) {
        flags = (flags & ~frame_flags::kRateMask) | ((fps << frame_flags::kRateShift) & frame_flags::kRateMask);
    }
    void SetResolutionIndex(std::uint32_t index) {
        flags = (flags & ~frame_flags::kResolutionMask) |
                ((index << frame_flags::kResolutionShift) & frame_flags::kResolutionMask);
    }
    void SetAudioRateCode(std::uint32_t code) {
        flags = (flags & ~frame_flags::kAudioRateMask) |
                ((code << frame_flags::kAudioRateShift) & frame_flags::kAudioRateMask);
    }
    void SetFlag(std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

    // The rate used for pacing: the frame rate, cut to 9/10 (above 15 fps)
    // or 8/10 when a frame-rate correction bit is set.
    std::uint32_t PacingRate() const;

    bool operator==(const StreamFrameHeader&) const = default;
};

// What the player derives from a configuration record's audio fields.
struct AudioFormat {
    int codingRule = 0;  // AudioCodingRule: 1 G.726, 2 G.711, 3 PCM, 0 none
    int bitRule = 0;     // AudioBitRule: bits a code or a sample
    int formatCode = 0;  // the format code handed to the audio decoder
};
AudioFormat AudioFormatOf(const StreamFrameHeader& config);

// Audio format codes (the type of an audio record).
namespace audio_format {
inline constexpr int kNone = 0;
inline constexpr int kG726First = 32;   // 32-35: G.726 rate code 1-4, first packing
inline constexpr int kG726Second = 48;  // 48-51: the same, second packing
inline constexpr int kPcm16 = 64;
inline constexpr int kMuLaw = 65;
inline constexpr int kALaw = 66;
// Bits per G.726 code (2-5) for a format code, 0 when it is not G.726.
int G726Bits(int formatCode);
}  // namespace audio_format

// Width and height of a resolution index; nullopt outside the ten rows.
struct FrameSize {
    int width = 0;
    int height = 0;
};
std::optional<FrameSize> FrameResolutionTable(std::uint32_t index);
// The inverse: resolution index + 1 for a size, 11 for 160x120 (no row),
// 0 when none matches.
int FrameResolutionCode(int width, int height);

// Configuration records: the MPEG-4 form (19 or 20 bytes beginning with the
// video object and video object layer start codes) and the wrapped form
// (61 or 62 bytes beginning 00 00 00 01 67).
bool IsMpeg4ConfigRecord(const std::uint8_t* payload, std::size_t length);
bool IsWrappedConfigRecord(const std::uint8_t* payload, std::size_t length);
inline bool IsConfigRecord(const std::uint8_t* payload, std::size_t length) {
    return IsMpeg4ConfigRecord(payload, length) || IsWrappedConfigRecord(payload, length);
}

// Replaces a wrapped configuration record by the MPEG-4 configuration it
// carries (written over the start of `record`); returns its length, 0 when
// the record holds none. Only the first 128 bytes are looked at.
std::size_t UnwrapConfigRecord(std::uint8_t* record, std::size_t length);

}  // namespace common
