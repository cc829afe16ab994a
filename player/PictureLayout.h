#pragma once
// Planar 4:2:0 picture buffers as the video player keeps them: the luma plane,
// then the V plane, then the U plane, each chroma plane half as wide and half
// as high (rounded up). Also the limits on picture sizes that a stream may
// announce: every size is checked against them before anything is allocated.

#include <cstddef>
#include <cstdint>

namespace player {

// Largest picture we allocate for; larger announced sizes are refused.
inline constexpr int kMaxPictureWidth = 4096;
inline constexpr int kMaxPictureHeight = 4096;
inline constexpr std::int64_t kMaxPicturePixels = 4096LL * 3072LL;

// True for 1..kMax* sides within the pixel budget.
bool IsAllowedPictureSize(int width, int height);

struct PictureLayout {
    int width = 0;
    int height = 0;

    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
    std::size_t LumaSize() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::size_t ChromaSize() const {
        return static_cast<std::size_t>(ChromaWidth()) * static_cast<std::size_t>(ChromaHeight());
    }
    std::size_t VOffset() const { return LumaSize(); }
    std::size_t UOffset() const { return LumaSize() + ChromaSize(); }
    std::size_t TotalSize() const { return LumaSize() + 2 * ChromaSize(); }
};

// The three planes of a picture with their row strides.
struct PlanarPicture {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int yStride = 0;
    int uvStride = 0;
    int width = 0;
    int height = 0;
};

// Planes of a buffer laid out as PictureLayout says.
PlanarPicture PlanesOf(const std::uint8_t* buffer, const PictureLayout& layout);

// Studio range (16-235, MPEG-4) or full range (0-255, JFIF JPEG) samples.
enum class YuvRange { Studio, Full };

// BT.601 conversion into 32-bit pixels 0xFFRRGGBB (bytes B, G, R, A in memory),
// the form of the display surface. `pitch` is in bytes. Plain C++: the
// reference the tests hold the fast conversion to.
void ConvertToRgb32(const PlanarPicture& picture, YuvRange range, std::uint8_t* destination, int pitch);

// Chroma sampling of a planar picture: chroma planes of half width and
// height (4:2:0), half width (4:2:2) or full size (4:4:4).
enum class ChromaSampling { S420, S422, S444 };

// The same conversion through libyuv (SIMD chosen at run time); the one the
// player uses.
void ConvertToRgb32Fast(const PlanarPicture& picture, YuvRange range, std::uint8_t* destination, int pitch,
                        ChromaSampling sampling = ChromaSampling::S420);

}  // namespace player
