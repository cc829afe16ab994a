/*
 * Splits a byte stream at its start codes, found by one shared scan for 00 00 01 that also
 * requires the code byte behind the prefix. A unit ends at the first header or picture code after
 * its own picture, so headers stay with the picture they precede.
 */
#include "devices/zorcard/Mpeg4Chunker.h"

namespace zorcard {

namespace {

constexpr std::uint8_t kVop = 0xB6;

// Start codes that begin a new unit once a picture has been seen.
bool StartsUnit(std::uint8_t code) {
    return code == kVop || code == 0xB0 || code == 0xB3 || code == 0xB5 || code <= 0x2F;
}

// Position of the next start code prefix 00 00 01 at or after from.
std::size_t FindStart(const std::uint8_t* data, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 3 < size; ++i) {
        // A third byte above 1 rules out a prefix at this position and the next two, so the scan
        // moves on by three.
        if (data[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
}

}  // namespace

std::size_t NextMpeg4Unit(const std::uint8_t* data, std::size_t size, bool atEnd) {
    bool sawPicture = false;
    for (std::size_t at = FindStart(data, size, 0); at < size; at = FindStart(data, size, at + 3)) {
        const std::uint8_t code = data[at + 3];
        if (sawPicture && StartsUnit(code)) return at;
        if (code == kVop) sawPicture = true;
    }
    return atEnd ? size : 0;
}

bool Mpeg4UnitHasLayer(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = FindStart(data, size, 0); at < size; at = FindStart(data, size, at + 3)) {
        const std::uint8_t code = data[at + 3];
        if (code >= 0x20 && code <= 0x2F) return true;
        if (code == kVop) return false;
    }
    return false;
}

int Mpeg4UnitPictureType(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = FindStart(data, size, 0); at < size; at = FindStart(data, size, at + 3)) {
        // The type is the top two bits after the picture code: 0x40 gives 1.
        if (data[at + 3] == kVop) return at + 4 < size ? data[at + 4] >> 6 : -1;
    }
    return -1;
}

}  // namespace zorcard
