#pragma once
// Stream formats of our RIFF AVI 1.0 files, shared by the writer and reader.
//
// File layout written by CAviWriter:
//   RIFF 'AVI '
//     LIST 'hdrl'
//       'avih' main header (56 bytes)
//       LIST 'strl' 'strh' (56 bytes) 'strf' BITMAPINFOHEADER (40 bytes)    video
//       LIST 'strl' 'strh' (56 bytes) 'strf' WAVEFORMATEX (18 bytes)        audio, optional
//     LIST 'movi'  '00dc' video chunks and '01wb' audio chunks, in arrival order
//     'idx1'       16 bytes a chunk: id, flags (0x10 key frame), offset from
//                  the 'movi' fourcc, size
// Chunks are padded to an even size; all integers little-endian.

#include <cstdint>
#include <string_view>

namespace common {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}
constexpr std::uint32_t FourCC(std::string_view s) {
    return s.size() == 4 ? FourCC(s[0], s[1], s[2], s[3]) : 0;
}

inline constexpr std::uint32_t kAviMainHeaderSize = 56;
inline constexpr std::uint32_t kAviStreamHeaderSize = 56;
inline constexpr std::uint32_t kAviBitmapHeaderSize = 40;
inline constexpr std::uint32_t kAviWaveFormatSize = 18;
inline constexpr std::uint32_t kAviIndexEntrySize = 16;
inline constexpr std::uint32_t kAviKeyFrameFlag = 0x10;

struct AviVideoFormat {
    std::uint32_t handler = 0;      // strh fccHandler, e.g. "DIVX" or "MJPG"
    std::uint32_t compression = 0;  // biCompression, e.g. "DX50" or "JPEG"
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rate = 25000;  // frames a second = rate / scale
    std::uint32_t scale = 1000;
};

struct AviAudioFormat {
    std::uint16_t formatTag = 1;  // PCM
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSecond = 8000;
    std::uint16_t bitsPerSample = 16;

    std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(channels * bitsPerSample / 8); }
};

}  // namespace common
