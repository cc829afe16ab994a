#pragma once
// Real H.264 without an encoder library, for the simulated DVRs: key access
// units are SPS, PPS and an IDR picture of I_PCM macroblocks (the samples as
// they are), other access units P pictures that skip every macroblock.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class CDvrH264Writer {
public:
    // Width and height in pixels, multiples of 16.
    CDvrH264Writer(int width, int height);
    // Planar 4:2:0 picture: luma, Cb, Cr.
    std::vector<std::uint8_t> KeyFrame(std::span<const std::uint8_t> picture);
    std::vector<std::uint8_t> SkipFrame();

private:
    int widthMbs_;
    int heightMbs_;
    int frameNum_ = 0;
};

}  // namespace sim
