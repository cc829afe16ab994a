#pragma once
// MPEG-4 Part 2 (simple profile) encoding through xvidcore, for simulated
// cameras and tests: I420 pictures in, elementary-stream pictures out. Key
// pictures carry the VOS/VO/VOL headers in front of the picture.

#include <cstdint>
#include <vector>

namespace sim {

class CMpeg4Encoder {
public:
    CMpeg4Encoder(int width, int height, int fps);
    // A fixed rate of rateBase / rateIncrement pictures per second (25 / 2
    // for 12.5).
    CMpeg4Encoder(int width, int height, int rateBase, int rateIncrement);
    ~CMpeg4Encoder();
    CMpeg4Encoder(const CMpeg4Encoder&) = delete;
    CMpeg4Encoder& operator=(const CMpeg4Encoder&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    // Encodes one I420 picture (width x height luma, then U and V at half
    // size); `key` forces a key picture. False when the encoder fails.
    bool Encode(const std::uint8_t* i420, bool key, std::vector<std::uint8_t>& out);

private:
    void* handle_ = nullptr;
    int width_;
    int height_;
};

// A synthetic I420 picture (studio range): seven equal 75 % colour bars
// (white, yellow, cyan, green, magenta, red, blue, left to right) over the
// upper two thirds, and in the black lower third a white box that moves
// with `index`.
std::vector<std::uint8_t> SyntheticPicture(int width, int height, int index);

}  // namespace sim
