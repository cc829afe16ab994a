#pragma once
// Bit ranges of the motion mask grid: bit n is bit n mod 8 (lowest first) of
// byte n / 8.

#include <cstdint>
#include <span>

namespace player {

// Sets bits first..last inclusive; bits beyond the bytes are left alone.
void SetBitRange(int lastBit, std::span<std::uint8_t> bytes, int firstBit);

}  // namespace player
