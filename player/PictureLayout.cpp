#include "player/PictureLayout.h"

#include <algorithm>
#include <array>

namespace player {

bool IsAllowedPictureSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth || height > kMaxPictureHeight) return false;
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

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

// Per-sample contributions in 16.16 fixed point, so a pixel costs a few
// table reads and adds.
struct ConversionTables {
    std::array<int, 256> y{}, rV{}, gU{}, gV{}, bU{};
};

ConversionTables MakeTables(YuvRange range) {
    ConversionTables t;
    const bool studio = range == YuvRange::Studio;
    const double ky = studio ? 255.0 / 219.0 : 1.0;
    const double kc = studio ? 255.0 / 224.0 : 1.0;
    for (int i = 0; i < 256; ++i) {
        const double yv = studio ? (i - 16) * ky : i;
        const double c = (i - 128) * kc;
        t.y[i] = static_cast<int>(yv * 65536.0 + 32768.0);  // carries the rounding
        t.rV[i] = static_cast<int>(1.402 * c * 65536.0);
        t.gU[i] = static_cast<int>(-0.344136 * c * 65536.0);
        t.gV[i] = static_cast<int>(-0.714136 * c * 65536.0);
        t.bU[i] = static_cast<int>(1.772 * c * 65536.0);
    }
    return t;
}

const ConversionTables& TablesFor(YuvRange range) {
    static const ConversionTables studio = MakeTables(YuvRange::Studio);
    static const ConversionTables full = MakeTables(YuvRange::Full);
    return range == YuvRange::Studio ? studio : full;
}

inline std::uint32_t Clamp(int fixed) {
    const int v = fixed >> 16;
    return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
}

}  // namespace

void ConvertToRgb32(const PlanarPicture& picture, YuvRange range, std::uint8_t* destination, int pitch) {
    const ConversionTables& t = TablesFor(range);
    for (int row = 0; row < picture.height; ++row) {
        const std::uint8_t* ys = picture.y + static_cast<std::ptrdiff_t>(row) * picture.yStride;
        const std::uint8_t* us = picture.u + static_cast<std::ptrdiff_t>(row / 2) * picture.uvStride;
        const std::uint8_t* vs = picture.v + static_cast<std::ptrdiff_t>(row / 2) * picture.uvStride;
        auto* out = reinterpret_cast<std::uint32_t*>(destination + static_cast<std::ptrdiff_t>(row) * pitch);
        for (int x = 0; x < picture.width; ++x) {
            const int u = us[x / 2];
            const int v = vs[x / 2];
            const int yy = t.y[ys[x]];
            const std::uint32_t r = Clamp(yy + t.rV[v]);
            const std::uint32_t g = Clamp(yy + t.gU[u] + t.gV[v]);
            const std::uint32_t b = Clamp(yy + t.bU[u]);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

}  // namespace player
