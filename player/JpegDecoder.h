#pragma once
// JPEG pictures (baseline and progressive) through libjpeg-turbo, delivered as
// planar 4:2:0 in the player's picture layout with full-range samples. 4:2:0
// pictures are read as raw rows without colour conversion; other samplings,
// grey pictures and RGB pictures are converted.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace player {

class CJpegDecoder {
public:
    CJpegDecoder();
    ~CJpegDecoder();
    CJpegDecoder(const CJpegDecoder&) = delete;
    CJpegDecoder& operator=(const CJpegDecoder&) = delete;

    // Reads the header of a picture. False for data that is not a JPEG we can
    // decode or whose size the player refuses; nothing is allocated for it.
    // The bytes must stay unchanged until Decode or Abort.
    bool ReadHeader(const std::uint8_t* data, std::size_t length);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Decodes the picture whose header was read into `buffer` (PictureLayout
    // of Width() x Height()). False when the data is broken; the buffer may
    // then hold part of the picture.
    bool Decode(std::uint8_t* buffer);

    // For display only, when no filter needs the player's buffer: decodes
    // into planes of its own (YCbCr 4:2:0, 4:2:2 and 4:4:4 as libjpeg's raw
    // rows, without a copy; other pictures through Decode), then
    // ConvertForDisplay writes them into a 32-bit surface of Width() x
    // Height() pixels.
    bool DecodeForDisplay();
    void ConvertForDisplay(std::uint8_t* destination, int pitch) const;

    // Drops a picture whose header was read but that will not be decoded.
    void Abort();

private:
    struct State;
    std::unique_ptr<State> state_;
    int width_ = 0;
    int height_ = 0;
    bool headerRead_ = false;
};

}  // namespace player
