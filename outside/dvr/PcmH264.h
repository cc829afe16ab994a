#pragma once
// Decoder of the H.264 the simulated DVRs make: Annex-B access units whose
// IDR pictures are all I_PCM macroblocks and whose P pictures skip every
// macroblock. Anything else is refused (counted as a decode error), so a
// garbled stream never yields a picture.

#include <cstdint>
#include <span>
#include <vector>

namespace outside::dvr {

class CPcmH264Decoder {
public:
    // Decodes one access unit; true when it produced (or repeated) a picture.
    bool Decode(std::span<const std::uint8_t> accessUnit);
    bool HasPicture() const { return !picture_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Planar 4:2:0: luma, Cb, Cr.
    const std::vector<std::uint8_t>& Picture() const { return picture_; }
    int Errors() const { return errors_; }
    int Pictures() const { return pictures_; }

private:
    bool DecodeSps(std::span<const std::uint8_t> rbsp);
    bool DecodeIdr(std::span<const std::uint8_t> rbsp);
    int widthMbs_ = 0;
    int heightMbs_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> picture_;
    int errors_ = 0;
    int pictures_ = 0;
};

}  // namespace outside::dvr
