/*
 * Converts encoded audio to little-endian 16-bit samples, choosing the path by format code.
 * AudioDecodeState holds what must outlive a call: the format code, the G.726 decoder and samples
 * that found no room. A caller passes the same state for the same stream and offers unconsumed
 * input again.
 */
#include "common/DecodeAudio.h"

#include <cstring>

#include "common/G711.h"
#include "common/StreamFrame.h"

namespace common {

namespace {

void PutSample(std::uint8_t* out, std::int16_t sample) {
    const auto v = static_cast<std::uint16_t>(sample);
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void AudioDecodeState::Reset() {
    formatCode = -1;
    g726.reset();
    carryCount = carryPos = 0;
}

std::size_t DecodeAudio(std::uint8_t* out, std::size_t& outBytes, const std::uint8_t* in, std::size_t inBytes,
                        int formatCode, AudioDecodeState& state) {
    const std::size_t space = outBytes;
    outBytes = 0;
    // A new format drops the old decoder and its waiting samples before anything is written, so
    // they cannot mix into the new sound.
    if (formatCode != state.formatCode) {
        state.Reset();
        state.formatCode = formatCode;
    }
    if (formatCode == audio_format::kPcm16) {
        const std::size_t n = space < inBytes ? space : inBytes;
        if (n != 0) std::memcpy(out, in, n);
        outBytes = n;
        return n;
    }
    if (formatCode == audio_format::kMuLaw || formatCode == audio_format::kALaw) {
        const std::size_t n = space / 2 < inBytes ? space / 2 : inBytes;
        const bool mu = formatCode == audio_format::kMuLaw;
        for (std::size_t i = 0; i < n; ++i) PutSample(out + 2 * i, mu ? MuLawToLinear(in[i]) : AlawToLinear(in[i]));
        outBytes = 2 * n;
        return n;
    }
    const int bits = audio_format::G726Bits(formatCode);
    if (bits == 0) {
        if (space != 0) std::memset(out, 0, space);
        outBytes = space;
        return inBytes;
    }
    if (!state.g726) state.g726 = MakeG726Decoder(bits);
    const std::size_t maxSamples = space / 2;
    std::size_t written = 0;
    // Waiting samples go out first to keep their order. If some remain, the output is full and the
    // word loop does not run, so its reset of the carry loses nothing.
    while (written < maxSamples && state.carryPos < state.carryCount) {
        PutSample(out + 2 * written++, state.carry[state.carryPos++]);
    }
    const int perWord = 32 / bits;  // 16, 10, 8 or 6: 3 and 5 bits leave the lowest 2 bits unused
    const std::uint32_t mask = (1u << bits) - 1u;
    std::size_t used = 0;
    while (written < maxSamples && inBytes - used >= 4) {
        const std::uint32_t word = (static_cast<std::uint32_t>(in[used]) << 24) |
                                   (static_cast<std::uint32_t>(in[used + 1]) << 16) |
                                   (static_cast<std::uint32_t>(in[used + 2]) << 8) | in[used + 3];
        used += 4;
        state.carryCount = state.carryPos = 0;
        for (int k = 0; k < perWord; ++k) {
            // With 3 bits the shifts run 29, 26 and so on down to 2; with 4 bits they run from 28
            // down to 0.
            const int shift = 32 - bits * (k + 1);
            const auto sample = static_cast<std::int16_t>(state.g726->Decode(static_cast<int>((word >> shift) & mask)));
            if (written < maxSamples) {
                PutSample(out + 2 * written++, sample);
            } else {
                // With room for 5 samples, a word of 8 codes writes 5 and keeps 3. The whole word
                // is decoded at once because its input bytes are already counted as used.
                state.carry[state.carryCount++] = sample;
            }
        }
    }
    outBytes = 2 * written;
    return used;
}

}  // namespace common
