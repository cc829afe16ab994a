/*
 * Runs audio frames through the voice decoder, whose state carries over from one frame to the
 * next, and appends the samples as bytes.
 */
#include "devices/dravon/DvrAudioDecoder.h"

namespace dravon {

CDvrAudioDecoder::CDvrAudioDecoder() { ready_ = HI_VOICE_DecReset(&state_, HI_VOICE_CODEC_MULAW) == 0; }

bool CDvrAudioDecoder::Decode(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& pcm) {
    if (!ready_ || frame.empty()) return false;
    std::int16_t samples[13312];  // 26624 bytes, the largest frame the format allows
    int count = 0;
    if (HI_VOICE_DecodeFrame(&state_, frame.data(), int(frame.size()), samples, &count) != 0) return false;
    // Checked before anything is appended, so a refused frame leaves pcm unchanged.
    if (count <= 0 || count > int(sizeof samples / sizeof samples[0])) return false;
    for (int i = 0; i < count; ++i) {
        // Low byte first: sample 0x1234 becomes 34 12.
        pcm.push_back(std::uint8_t(std::uint16_t(samples[i]) & 0xFF));
        pcm.push_back(std::uint8_t(std::uint16_t(samples[i]) >> 8));
    }
    return true;
}

}  // namespace dravon
