// An alarm sound file as the operator chose it: any bytes must decode without
// reading past them, into at most the kept length of 8000 Hz samples.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "client/AlarmSound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto samples = client::DecodeWaveFile(std::span<const std::uint8_t>(data, size));
    if (samples && (samples->empty() || samples->size() > static_cast<std::size_t>(client::kMaxWaveSeconds) * 8000))
        std::abort();
    return 0;
}
