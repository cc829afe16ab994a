/*
 * Checks picture sizes, locates the planes inside one contiguous buffer and converts YUV pictures
 * to 32-bit RGB. ConvertToRgb32 does its own fixed-point arithmetic and expects chroma halved in
 * both directions. ConvertToRgb32Fast hands the work to libyuv and also takes 4:2:2 and 4:4:4
 * chroma. Both depend on the caller for the right range, and both write opaque pixels that lie in
 * memory as B, G, R, A on a little-endian machine.
 */
#include "player/PictureLayout.h"

#include <vector>

#include <libyuv/convert_argb.h>

namespace player {

bool IsAllowedPictureSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth || height > kMaxPictureHeight) return false;
    // The area has a limit of its own besides the sides. Multiplying in 64 bits keeps the product
    // from overflowing, whatever the side limits are.
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

// Only computes pointers into buffer, so the result is valid no longer than the buffer is. The
// strides equal the plane widths: rows are packed without padding.
PlanarPicture PlanesOf(const std::uint8_t* buffer, const PictureLayout& layout) {
    PlanarPicture p;
    p.y = buffer;
    p.v = buffer + layout.VOffset();
    p.u = buffer + layout.UOffset();
    p.yStride = layout.width;
    p.uvStride = layout.ChromaWidth();
    p.width = layout.width;
    p.height = layout.height;
    return p;
}

namespace {

// Fixed point with 16 fraction bits.
struct Coefficients {
    int yScale, yOffset;      // luma: y * yScale + yOffset (rounding included)
    int rV, gU, gV, bU;       // chroma: (c - 128) * coefficient
};

Coefficients CoefficientsFor(YuvRange range) {
    const bool studio = range == YuvRange::Studio;
    // Studio luma spans 219 steps from 16 and studio chroma 224 steps, and both are stretched to
    // 255. Full range needs no stretching.
    const double ky = studio ? 255.0 / 219.0 : 1.0;
    const double kc = studio ? 255.0 / 224.0 : 1.0;
    Coefficients c;
    c.yScale = static_cast<int>(ky * 65536.0 + 0.5);
    // 32768 is one half in this format, so the later shift rounds to nearest. Studio yScale is
    // 76309: luma 16 leaves just 32768, which shifts to 0, and luma 235 gives 219 * 76309 + 32768
    // = 16744439, which shifts to 255.
    c.yOffset = (studio ? -16 * c.yScale : 0) + 32768;
    c.rV = static_cast<int>(1.402 * kc * 65536.0 + 0.5);
    // The cast cuts towards zero, so the negative factors need -0.5 to round to nearest.
    c.gU = static_cast<int>(-0.344136 * kc * 65536.0 - 0.5);
    c.gV = static_cast<int>(-0.714136 * kc * 65536.0 - 0.5);
    c.bU = static_cast<int>(1.772 * kc * 65536.0 + 0.5);
    return c;
}

// Chroma can push a valid luma value below 0 or above 255, and without the clamp the excess would
// spill into the neighbouring channels.
inline std::uint32_t Clamp(int fixed) {
    const int v = fixed >> 16;
    return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void ConvertToRgb32(const PlanarPicture& picture, YuvRange range, std::uint8_t* destination, int pitch) {
    const Coefficients c = CoefficientsFor(range);
    const int w = picture.width;
    // The chroma terms of a row pair, one entry per pixel, so that the pixel
    // loop is plain arithmetic the compiler can vectorise.
    std::vector<int> rRow(static_cast<size_t>(w)), gRow(static_cast<size_t>(w)), bRow(static_cast<size_t>(w));
    for (int row = 0; row < picture.height; ++row) {
        // Two luma rows share one chroma row, so the terms are worked out on even rows and reused
        // on the odd row after. With an odd height the last row is even and gets terms of its own.
        if (row % 2 == 0) {
            const std::uint8_t* us = picture.u + static_cast<std::ptrdiff_t>(row / 2) * picture.uvStride;
            const std::uint8_t* vs = picture.v + static_cast<std::ptrdiff_t>(row / 2) * picture.uvStride;
            for (int x = 0; x < w; ++x) {
                const int u = us[x / 2] - 128;
                const int v = vs[x / 2] - 128;
                rRow[static_cast<size_t>(x)] = v * c.rV;
                gRow[static_cast<size_t>(x)] = u * c.gU + v * c.gV;
                bRow[static_cast<size_t>(x)] = u * c.bU;
            }
        }
        const std::uint8_t* ys = picture.y + static_cast<std::ptrdiff_t>(row) * picture.yStride;
        auto* out = reinterpret_cast<std::uint32_t*>(destination + static_cast<std::ptrdiff_t>(row) * pitch);
        const int* rr = rRow.data();
        const int* gg = gRow.data();
        const int* bb = bRow.data();
        for (int x = 0; x < w; ++x) {
            // The sums stay in the tens of millions, well inside a 32-bit int.
            const int yy = ys[x] * c.yScale + c.yOffset;
            out[x] = 0xFF000000u | (Clamp(yy + rr[x]) << 16) | (Clamp(yy + gg[x]) << 8) | Clamp(yy + bb[x]);
        }
    }
}

void ConvertToRgb32Fast(const PlanarPicture& p, YuvRange range, std::uint8_t* destination, int pitch,
                        ChromaSampling sampling) {
    using Convert = int (*)(const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*,
                            int, int, int);
    const bool full = range == YuvRange::Full;
    // Starts out null, so a new ChromaSampling value needs its own case before the call below.
    Convert convert = nullptr;
    switch (sampling) {
        case ChromaSampling::S420: convert = full ? &libyuv::J420ToARGB : &libyuv::I420ToARGB; break;
        case ChromaSampling::S422: convert = full ? &libyuv::J422ToARGB : &libyuv::I422ToARGB; break;
        case ChromaSampling::S444: convert = full ? &libyuv::J444ToARGB : &libyuv::I444ToARGB; break;
    }
    convert(p.y, p.yStride, p.u, p.uvStride, p.v, p.uvStride, destination, pitch, p.width, p.height);
}

}  // namespace player
