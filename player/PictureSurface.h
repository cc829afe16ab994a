#pragma once
// The picture surface: a software frame in 32-bit RGB (0xFFRRGGBB per pixel)
// that the player decodes or converts into and the control's window paints.
// State icons are surfaces of the same kind with a colour key.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

struct SurfaceRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const SurfaceRect&) const = default;
};

class CPictureSurface {
public:
    static constexpr int kBitDepth = 32;
    // The colour that icon bitmaps leave transparent.
    static constexpr std::uint32_t kMagenta = 0xFF00FF;

    // Allocates a surface of the size (false for a size the player refuses).
    bool Create(int width, int height);
    void Release();
    bool Valid() const { return !pixels_.empty(); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes a row; rows follow each other without gaps.
    int Pitch() const { return width_ * 4; }
    // 32 while the surface exists, 0 without one.
    int BitDepth() const { return Valid() ? kBitDepth : 0; }
    std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(pixels_.data()); }
    const std::uint8_t* Bits() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }
    std::uint32_t Pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

    // colour is 0xRRGGBB.
    void Fill(std::uint32_t colour);
    void SetColourKey(std::uint32_t colour) {
        colourKey_ = colour & 0xFFFFFF;
        hasColourKey_ = true;
    }
    bool HasColourKey() const { return hasColourKey_; }

    // Copies `icon` with its top-left at (x, y), leaving out its colour-key
    // pixels; whatever lies outside this surface is cut off.
    void DrawKeyed(const CPictureSurface& icon, int x, int y);

private:
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t colourKey_ = 0;
    bool hasColourKey_ = false;
};

}  // namespace player
