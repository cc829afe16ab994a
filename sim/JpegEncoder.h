#pragma once
// Baseline JPEG pictures for simulated MJPEG cameras and tests (libjpeg).

#include <cstdint>
#include <vector>

namespace sim {

// Encodes a greyscale-plus-chroma I420 picture as a 4:2:0 JPEG.
std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* i420, int width, int height, int quality = 75);

}  // namespace sim
