// The simulated cameras' G.726 encoder round-trips through the player's
// decoder with the quality each rate should give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/DecodeAudio.h"
#include "common/StreamFrame.h"
#include "sim/G726Encoder.h"

namespace {

// Runs a two-second signal through the simulator's G.726 encoder and the player's decoder, once
// for each code size from 2 to 5 bits. Tones builds that input from a sweep rising from 300 to
// 1100 Hz and a steady 1250 Hz tone, whose sum stays within 9000 and so never clips. The decoded
// samples are compared one by one with the input, and the signal-to-noise ratio must beat the
// minimum for that code size.
std::vector<std::int16_t> Tones(std::size_t n) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        s[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * (300 + 200 * t) * t) +
                                         3000 * std::sin(2 * M_PI * 1250 * t));
    }
    return s;
}

TEST(G726Encoder, RoundTripQualityByRate) {
    const auto input = Tones(16000);
    const double minimum[] = {0, 0, 10.0, 16.0, 22.0, 27.0};  // dB by bits a code
    for (int bits = 2; bits <= 5; ++bits) {
        sim::CG726Encoder encoder(bits);
        const auto packed = encoder.EncodePacked(input.data(), input.size());
        // Codes do not straddle 32-bit words: 5 bits give 6 codes a word with 2 bits left over.
        // 16000 samples then fill 2666 words, or 10664 bytes, and the last 4 samples are left out.
        const std::size_t perWord = static_cast<std::size_t>(32 / bits);
        ASSERT_EQ(packed.size(), input.size() / perWord * 4);
        std::vector<std::uint8_t> pcm(input.size() * 2);
        // Passes the buffer's capacity in and holds the number of decoded bytes afterwards.
        std::size_t written = pcm.size();
        common::AudioDecodeState state;
        common::DecodeAudio(pcm.data(), written, packed.data(), packed.size(),
                            common::audio_format::kG726First + bits - 2, state);
        ASSERT_EQ(written / 2, input.size() / perWord * perWord);
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < written / 2; ++i) {
            const auto out = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
            signal += static_cast<double>(input[i]) * input[i];
            noise += (static_cast<double>(out) - input[i]) * (static_cast<double>(out) - input[i]);
        }
        const double snr = 10 * std::log10(signal / noise);
        std::printf("G.726 %d bits round trip: %.1f dB\n", bits, snr);
        EXPECT_GT(snr, minimum[bits]) << bits;
    }
}

}  // namespace
