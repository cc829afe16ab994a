/*
 * Converts the 16-byte piece header between little-endian bytes and four host words, and
 * interprets audio settings, picture sizes and configuration records. Decode passes the words on
 * unjudged, so the caller tests the magic. Recognising a wrapped record and unwrapping it are
 * separate steps: UnwrapConfigRecord does not repeat the length and prefix test. No state is kept
 * between calls.
 */
#include "common/StreamFrame.h"

#include <cstring>

namespace common {

static_assert(sizeof(StreamFrameHeader) == kStreamFrameHeaderSize, "the header is four 32-bit words");

namespace {

// Shifts make the result independent of host byte order and alignment. Each byte is widened first,
// because a plain uint8_t would promote to signed int and the shift by 24 could reach its sign
// bit.
std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr FrameSize kResolutions[10] = {
    {352, 288}, {720, 288}, {720, 576}, {352, 240}, {720, 240},
    {720, 480}, {176, 144}, {640, 480}, {320, 240}, {1024, 1024},
};

}  // namespace

StreamFrameHeader StreamFrameHeader::Decode(const std::uint8_t* bytes) {
    StreamFrameHeader h;
    h.magic = ReadLe32(bytes);
    h.lengthKind = ReadLe32(bytes + 4);
    h.flags = ReadLe32(bytes + 8);
    h.time = ReadLe32(bytes + 12);
    return h;
}

// Bytes beyond the first 16 are ignored. The pointer overload has no length to test, so its
// callers must guarantee 16 readable bytes.
std::optional<StreamFrameHeader> StreamFrameHeader::Decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kStreamFrameHeaderSize) return std::nullopt;
    return Decode(bytes.data());
}

void StreamFrameHeader::Encode(std::uint8_t* out) const {
    WriteLe32(out, magic);
    WriteLe32(out + 4, lengthKind);
    WriteLe32(out + 8, flags);
    WriteLe32(out + 12, time);
}

std::array<std::uint8_t, kStreamFrameHeaderSize> StreamFrameHeader::Encode() const {
    std::array<std::uint8_t, kStreamFrameHeaderSize> out{};
    Encode(out.data());
    return out;
}

std::uint32_t StreamFrameHeader::PacingRate() const {
    const std::uint32_t rate = FrameRate();
    if (!HasRateCorrection()) return rate;
    // Integer division rounds down: 25 fps becomes 22, 16 becomes 14 and 15 becomes 12.
    return rate > 15 ? rate * 9 / 10 : rate * 8 / 10;
}

AudioFormat AudioFormatOf(const StreamFrameHeader& config) {
    AudioFormat format;
    switch (static_cast<AudioCoding>(config.AudioCodingBits())) {
    case AudioCoding::G726:
        format.codingRule = 1;
        format.bitRule = static_cast<int>(config.AudioRateCode()) + 1;
        // Packing 1 with rate code 2 gives 32 + 16 + 2 = 50, which G726Bits reads as 4 bits a
        // code.
        format.formatCode = audio_format::kG726First + 16 * static_cast<int>(config.G726Packing()) +
                            static_cast<int>(config.AudioRateCode());
        break;
    case AudioCoding::G711:
        format = {2, 8, audio_format::kMuLaw};
        break;
    case AudioCoding::Pcm16:
        format = {3, 16, audio_format::kPcm16};
        break;
    case AudioCoding::None:
        break;
    }
    return format;
}

int audio_format::G726Bits(int formatCode) {
    // 32-35 and 48-51 are 16, 24, 32 and 40 kbit/s: 2, 3, 4 and 5 bits a code.
    if (formatCode >= kG726First && formatCode <= kG726First + 3) return formatCode - kG726First + 2;
    if (formatCode >= kG726Second && formatCode <= kG726Second + 3) return formatCode - kG726Second + 2;
    return 0;
}

std::optional<FrameSize> FrameResolutionTable(std::uint32_t index) {
    if (index >= std::size(kResolutions)) return std::nullopt;
    return kResolutions[index];
}

int FrameResolutionCode(int width, int height) {
    for (std::size_t i = 0; i < std::size(kResolutions); ++i) {
        // The code is one above the table index: 720x576 sits at index 2 and returns 3, which
        // leaves 0 free for "no match".
        if (kResolutions[i].width == width && kResolutions[i].height == height) return static_cast<int>(i) + 1;
    }
    if (width == 160 && height == 120) return 11;
    return 0;
}

bool IsMpeg4ConfigRecord(const std::uint8_t* p, std::size_t length) {
    // The length test must stay first, since it keeps the byte reads inside a short payload.
    return (length == 19 || length == 20) && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0 && p[4] == 0 &&
           p[5] == 0 && p[6] == 1 && p[7] == 0x20;
}

bool IsWrappedConfigRecord(const std::uint8_t* p, std::size_t length) {
    return (length == 61 || length == 62) && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 && p[4] == 0x67;
}

std::size_t UnwrapConfigRecord(std::uint8_t* record, std::size_t length) {
    if (record == nullptr || length == 0) return 0;
    std::uint8_t copy[kMaxConfigPayload];
    std::size_t n = 0;
    const std::size_t limit = length < kMaxConfigPayload ? length : kMaxConfigPayload;
    copy[n++] = record[0];
    int zeros = record[0] == 0 ? 1 : 0;
    for (std::size_t i = 1; i < limit; ++i) {
        const std::uint8_t b = record[i];
        // A 3 after two zeros is dropped, so 00 00 03 01 becomes 00 00 01. Without this the start
        // code search and the payload size would work on escaped bytes.
        if (b == 3 && zeros >= 2) {
            zeros = 0;  // emulation-prevention byte
            continue;
        }
        copy[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    for (std::size_t i = 0; i + 5 <= n; ++i) {
        // Looks for the start code 00 00 00 01 followed by 06. Only the first such unit is tried;
        // if it is malformed, the result is 0.
        if (copy[i] != 0 || copy[i + 1] != 0 || copy[i + 2] != 0 || copy[i + 3] != 1 || copy[i + 4] != 6) continue;
        std::size_t pos = i + 5;
        if (pos >= n) return 0;
        ++pos;  // the type byte
        std::size_t size = 0;
        // The size is a run of 255 bytes plus one final byte: FF 04 means 259. As the copy holds
        // at most 128 bytes, a size with any 255 in it fails the check below.
        while (pos < n && copy[pos] == 255) {
            size += 255;
            ++pos;
        }
        if (pos >= n) return 0;
        size += copy[pos++];
        if (size == 0 || size > n - pos) return 0;  // the payload must lie inside the record
        // The size is at most n, and n is at most length, so the write stays inside the record. On
        // every return of 0 the record is left untouched.
        std::memmove(record, copy + pos, size);
        return size;
    }
    return 0;
}

}  // namespace common
