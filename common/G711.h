#pragma once
// ITU-T G.711 companding, both laws. Decoding gives 16-bit linear samples.

#include <cstdint>

namespace common {

std::int16_t MuLawToLinear(std::uint8_t code);
std::int16_t AlawToLinear(std::uint8_t code);
// For the talk-back path: a 16-bit linear sample to a mu-law byte.
std::uint8_t LinearToMuLaw(std::int16_t sample);

}  // namespace common
