/*
 * Keeps a software picture of 32-bit pixels in one vector: allocated after a size check, filled
 * with one colour, and drawn on with keyed surfaces.
 */
#include "player/PictureSurface.h"

#include "player/PictureLayout.h"

#include <algorithm>

namespace player {

bool CPictureSurface::Create(int width, int height) {
    // Releasing first means that a refused size leaves an empty surface, and that a colour key has
    // to be set again after Create.
    Release();
    if (!IsAllowedPictureSize(width, height)) return false;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
    width_ = width;
    height_ = height;
    return true;
}

void CPictureSurface::Release() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    hasColourKey_ = false;
}

void CPictureSurface::Fill(std::uint32_t colour) {
    std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u | (colour & 0xFFFFFF));
}

void CPictureSurface::DrawKeyed(const CPictureSurface& icon, int x, int y) {
    if (!Valid() || !icon.Valid()) return;
    // Clips to this surface: with x = -3 drawing starts at column 0 and reads icon column 3, and
    // without overlap the loops do not run.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width_, x + icon.width_), y1 = std::min(height_, y + icon.height_);
    for (int row = y0; row < y1; ++row) {
        const std::uint32_t* in = &icon.pixels_[static_cast<size_t>(row - y) * icon.width_];
        std::uint32_t* out = &pixels_[static_cast<size_t>(row) * width_];
        for (int col = x0; col < x1; ++col) {
            const std::uint32_t p = in[col - x];
            if (icon.hasColourKey_ && (p & 0xFFFFFF) == icon.colourKey_) continue;
            out[col] = 0xFF000000u | p;
        }
    }
}

}  // namespace player
