/*
 * Turns 16-bit linear samples into G.726 codes by quantising the difference between each sample
 * and the decoder's prediction. The decoder state supplies prediction and step size, and every
 * code is fed back into it, so samples must be encoded once each and in order. EncodePacked runs
 * Encode over whole 32-bit words, and the state carries over from call to call.
 */
#include "sim/G726Encoder.h"

#include <cstdlib>
#include <stdexcept>

namespace sim {

namespace {

constexpr int kQuant16[1] = {261};
constexpr int kQuant24[3] = {8, 218, 331};
constexpr int kQuant32[7] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kQuant40[15] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};

// Number of bits in value, at most 15: 0 gives 0, 5 gives 3.
int Quan(int value) {
    int i = 0;
    while (i < 15 && value >= (1 << i)) ++i;
    return i;
}

}  // namespace

CG726Encoder::CG726Encoder(int bitsPerCode) : bits_(bitsPerCode), state_(common::MakeG726Decoder(bitsPerCode)) {
    if (!state_) throw std::invalid_argument("G.726 codes have 2 to 5 bits");
}

int CG726Encoder::Encode(std::int16_t sample) {
    const int sl = sample >> 2;  // 14-bit input
    const int d = sl - state_->SignalEstimate();
    const int y = state_->StepSize();
    const int dqm = std::abs(d);
    const int exp = Quan(dqm >> 1);
    const int mant = ((dqm << 7) >> exp) & 0x7F;
    // Base-2 logarithm of the difference in 1/128 steps, less the scaled step size: d = 100 gives
    // exp 6, mant 72, so 840 - (y >> 2).
    const int dln = (exp << 7) + mant - (y >> 2);
    const int* table = nullptr;
    int size = 0;
    switch (bits_) {
    case 2: table = kQuant16; size = 1; break;
    case 3: table = kQuant24; size = 3; break;
    case 4: table = kQuant32; size = 7; break;
    default: table = kQuant40; size = 15; break;
    }
    int i = 0;
    while (i < size && dln >= table[i]) ++i;
    int code;
    if (bits_ == 2) {
        code = d < 0 ? 3 - i : i;  // 16 kbit/s has no zero level
    } else if (d < 0) {
        code = (size << 1) + 1 - i;
    } else {
        // Level 0 shares the all-ones code with the negative side, so code 0 isn't produced here;
        // with 4 bits, positive levels give 1 to 7 and negative ones 14 down to 8.
        code = i == 0 ? (size << 1) + 1 : i;
    }
    // Adapts the state for the next sample, so it must come after the estimate and step size are
    // read.
    state_->Decode(code);
    return code;
}

std::vector<std::uint8_t> CG726Encoder::EncodePacked(const std::int16_t* samples, std::size_t count) {
    const std::size_t perWord = static_cast<std::size_t>(32 / bits_);
    std::vector<std::uint8_t> out;
    out.reserve(count / perWord * 4);
    for (std::size_t k = 0; k + perWord <= count; k += perWord) {
        std::uint32_t word = 0;
        for (std::size_t j = 0; j < perWord; ++j) {
            word |= static_cast<std::uint32_t>(Encode(samples[k + j])) << (32 - bits_ * static_cast<int>(j + 1));
        }
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(word >> s));
    }
    return out;
}

}  // namespace sim
