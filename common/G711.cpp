/*
 * Converts single samples between 8-bit G.711 codes and linear values by shifts alone, without
 * tables or state.
 */
#include "common/G711.h"

namespace common {

std::int16_t MuLawToLinear(std::uint8_t code) {
    // Codes are stored inverted: 0xFF becomes 0 and decodes to 132 - 132 = 0, while 0x00 decodes
    // to -32124.
    const unsigned u = static_cast<std::uint8_t>(~code);
    const unsigned segment = (u >> 4) & 7u;
    const int magnitude = static_cast<int>((((u & 0x0Fu) << 3) + 132u) << segment) - 132;
    return static_cast<std::int16_t>((u & 0x80u) ? -magnitude : magnitude);
}

std::int16_t AlawToLinear(std::uint8_t code) {
    const unsigned a = code ^ 0x55u;
    const unsigned segment = (a >> 4) & 7u;
    const unsigned mantissa = a & 0x0Fu;
    const int magnitude = segment != 0 ? static_cast<int>((2 * mantissa + 33u) << (segment + 2))
                                       : static_cast<int>((2 * mantissa + 1u) << 3);
    return static_cast<std::int16_t>((a & 0x80u) ? magnitude : -magnitude);
}

std::uint8_t LinearToMuLaw(std::int16_t sample) {
    constexpr int kClip = 8159;  // 14-bit magnitude limit
    int value = sample >> 2;
    unsigned mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > kClip) value = kClip;
    value += 33;  // bias in the 14-bit domain
    unsigned segment = 0;
    while (segment < 8 && value > (0x40 << segment) - 1) ++segment;
    // A clipped value plus the bias is 8192, one past segment 7, and takes the largest code: 0x80,
    // or 0x00 when negative.
    if (segment >= 8) return static_cast<std::uint8_t>(0x7Fu ^ mask);
    // Sample 1000 becomes 250 + 33 = 283, segment 3, code 0x31 and byte 0xCE.
    const unsigned code = (segment << 4) | ((static_cast<unsigned>(value) >> (segment + 1)) & 0x0Fu);
    return static_cast<std::uint8_t>(code ^ mask);
}

}  // namespace common
