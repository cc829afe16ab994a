/*
 * Sets an inclusive run of bits one by one after cutting both ends to the span; an empty span sets
 * none.
 */
#include "player/SetBitRange.h"

namespace player {

void SetBitRange(int lastBit, std::span<std::uint8_t> bytes, int firstBit) {
    if (firstBit < 0) firstBit = 0;
    const long limit = static_cast<long>(bytes.size()) * 8 - 1;
    const long last = lastBit > limit ? limit : lastBit;
    // Bits 6 to 9 give 0xC0 in byte 0 and 0x03 in byte 1.
    for (long n = firstBit; n <= last; ++n) bytes[static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(1u << (n % 8));
}

}  // namespace player
