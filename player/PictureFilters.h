#pragma once
// The player's own picture filters on planar 4:2:0 pictures: chroma
// rescaling through three S-curves, a 180-degree turn, a 3 x 3 blur and a
// sharpening step. Every plane is passed with its width, height and stride.

#include <array>
#include <cstdint>

namespace player {

// One picture's planes; the chroma planes are (width + 1) / 2 x (height + 1) / 2.
struct PicturePlanes {
    std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // luma, then the two chroma planes
    int width = 0;
    int height = 0;
    int lumaStride = 0;
    int chromaStride = 0;
    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
};

// Table 1..3 (more colour, the third the strongest); null for other numbers.
const std::array<std::uint8_t, 256>* ChromaTable(int table);

// Every sample of both chroma planes through the table; nothing for a table
// other than 1..3.
void RescaleChroma(int table, std::uint8_t* v, std::uint8_t* u, int chromaWidth, int chromaHeight, int chromaStride);

// Turns all three planes by 180 degrees in place.
void Rotate180(const PicturePlanes& picture);

// One plane: first and last rows and the first and last sample of each row
// copied, every inner sample (4 centre + 2 edge neighbours + diagonals) / 16.
void Blur3x3Plane(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride);
// Luma, then both chroma planes; both pictures have the same geometry.
void Blur3x3(const PicturePlanes& source, const PicturePlanes& destination);

// Inner luma samples: 6 c - (5 s) / 9 clamped, s the 3 x 3 sum; the border
// samples of the destination are not written.
void SharpenLuma(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride);

}  // namespace player
