#pragma once
// Audio of camera streams to 16-bit linear PCM (8000 samples a second, mono,
// little-endian), by the audio format code of the stream's configuration:
// 32-35 / 48-51 G.726 at 2-5 bits a code (the two packings decode alike),
// 64 linear PCM, 65 G.711 mu-law, 66 G.711 A-law, anything else silence.
//
// G.726 codes are read from big-endian 32-bit words, most significant bits
// first: 16 codes of 2 bits or 8 of 4 bits fill a word; 10 codes of 3 bits or
// 6 of 5 bits fill its upper 30 bits and the lowest 2 bits carry nothing. An
// incomplete word at the end of the input is not used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/G726Decoder.h"

namespace common {

// The decoding state of one audio stream; every player or converter owns
// its own. A change of format code restarts it.
struct AudioDecodeState {
    int formatCode = -1;
    std::unique_ptr<CG726Decoder> g726;
    // Samples of a G.726 word that did not fit the last output.
    std::array<std::int16_t, 16> carry{};
    std::size_t carryCount = 0;
    std::size_t carryPos = 0;

    void Reset();
};

// Decodes `in` into `out`. On entry `outBytes` is the space at `out`, on
// return the bytes written. Returns the input bytes consumed: PCM copies
// min(space, input); G.711 decodes min(space / 2, input) bytes; G.726 decodes
// whole words while there is room (a word whose samples do not all fit is
// consumed and its rest kept for the next call); any other format fills the
// whole space with silence and consumes all input.
std::size_t DecodeAudio(std::uint8_t* out, std::size_t& outBytes, const std::uint8_t* in, std::size_t inBytes,
                        int formatCode, AudioDecodeState& state);

}  // namespace common
