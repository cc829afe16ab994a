#pragma once
// G.726 encoding for simulated cameras: the adaptive quantiser of the
// recommendation on top of the one decoder state machine in common/, so the
// encoder's reconstruction is exactly what a receiver decodes.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/G726Decoder.h"

namespace sim {

class CG726Encoder {
public:
    // 2, 3, 4 or 5 bits a code.
    explicit CG726Encoder(int bitsPerCode);

    int CodeBits() const { return bits_; }
    // One 16-bit linear sample to one code.
    int Encode(std::int16_t sample);
    // Samples to codes packed as cameras pack them: big-endian 32-bit words,
    // most significant first, 3- and 5-bit codes in the upper 30 bits. Only
    // whole words are produced; leftover samples are dropped.
    std::vector<std::uint8_t> EncodePacked(const std::int16_t* samples, std::size_t count);

private:
    int bits_;
    std::unique_ptr<common::CG726Decoder> state_;
};

}  // namespace sim
