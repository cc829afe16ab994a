#pragma once
// Decodes the audio frames of the DVR stream format to 16-bit PCM through the
// SDK's voice decoder (mu-law, 8000 Hz, mono).

#include <cstdint>
#include <span>
#include <vector>

#include "outside/dvr/BraxDvrMedia.h"

namespace dravon {

class CDvrAudioDecoder {
public:
    CDvrAudioDecoder();
    // Appends the decoded samples to `pcm` (little-endian bytes); false when
    // the decoder refuses the frame.
    bool Decode(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& pcm);

private:
    HI_VOICE_STATE state_{};
    bool ready_ = false;
};

}  // namespace dravon
