/*
 * Converts planar YV12 pictures to 32-bit pixels, presents them in a window and can keep the last
 * picture's planes for a snapshot. Draw reuses one pixel buffer and reopens it when the picture
 * size changes; CopyBgr converts the kept planes later with the same colour tables. One lock
 * covers the buffer, the planes and the counter, so drawing and snapshots may come from different
 * threads. Release drops only the pixel buffer, so a kept picture can still be copied afterwards.
 */
#include "devices/dravon/DvrRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/WindowSurface.h"

namespace dravon {

// Chroma is centred on 128, which adds no colour. A sample of 228 is 100 above it and gives 177,
// 34, 71 and 140.
DvrYuvTables::DvrYuvTables() {
    for (int c = 0; c < 256; ++c) {
        const double d = c - 128;
        blueCb[c] = int(std::lround(1.772 * d));
        greenCb[c] = int(std::lround(0.344 * d));
        greenCr[c] = int(std::lround(0.714 * d));
        redCr[c] = int(std::lround(1.402 * d));
    }
}

const DvrYuvTables& DvrYuvTables::Instance() {
    static const DvrYuvTables tables;
    return tables;
}

// The chroma values index the tables and must lie in 0 to 255. With y 200, cr 228 and cb 128, blue
// is 200, green 129, and red would be 340 and is held at 255.
void DvrYuvTables::Pixel(int y, int cr, int cb, std::uint8_t& blue, std::uint8_t& green,
                         std::uint8_t& red) const {
    blue = std::uint8_t(std::clamp(y + blueCb[cb], 0, 255));
    green = std::uint8_t(std::clamp(y - greenCb[cb] - greenCr[cr], 0, 255));
    red = std::uint8_t(std::clamp(y + redCr[cr], 0, 255));
}

bool CDvrRenderer::Open(int format, platform::WindowId window, int width, int height) {
    std::lock_guard lock(lock_);
    return OpenLocked(format, window, width, height);
}

bool CDvrRenderer::OpenLocked(int format, platform::WindowId window, int width, int height) {
    // Marked closed first, so a refused open does not leave the old state usable.
    open_ = false;
    if (window == platform::kNoWindow || format != kFormatYv12 || width <= 0 || height <= 0) return false;
    window_ = window;
    width_ = std::min(width, kMaxWidth);
    height_ = std::min(height, kMaxHeight);
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    open_ = true;
    return true;
}

bool CDvrRenderer::Draw(const std::uint8_t* luma, const std::uint8_t* cr, const std::uint8_t* cb, int width,
                        int height, bool keepCopy) {
    // Pictures that cannot be used are skipped and still count as success; false is returned only
    // when presenting fails.
    if (!luma || !cr || !cb || width <= 0 || height <= 0) return true;
    // Chroma samples cover 2 × 2 pixels: an odd size has no whole planes.
    if (width % 2 != 0 || height % 2 != 0) return true;
    std::lock_guard lock(lock_);
    const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
    // Kept before the window and size checks, so a snapshot works even for a picture that is not
    // shown.
    if (keepCopy) {
        keptLuma_.assign(luma, luma + lumaSize);
        keptCr_.assign(cr, cr + lumaSize / 4);
        keptCb_.assign(cb, cb + lumaSize / 4);
        keptWidth_ = width;
        keptHeight_ = height;
    }
    if (window_ == platform::kNoWindow || width > kMaxWidth || height > kMaxHeight) return true;
    if (width != width_ || height != height_) {
        if (!OpenLocked(kFormatYv12, window_, width, height)) return true;
    }
    // After Release with an unchanged size the pixel buffer is empty, so nothing may be written to
    // it.
    if (!open_) return true;
    const DvrYuvTables& tables = DvrYuvTables::Instance();
    const int chromaWidth = width / 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = luma + std::size_t(y) * std::size_t(width);
        // Two rows and two columns share a chroma sample: in a picture 8 wide, the pixel at x 5, y
        // 3 uses index 1 * 4 + 2 = 6.
        const std::uint8_t* crRow = cr + std::size_t(y / 2) * std::size_t(chromaWidth);
        const std::uint8_t* cbRow = cb + std::size_t(y / 2) * std::size_t(chromaWidth);
        std::uint32_t* out = pixels_.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            std::uint8_t b, g, r;
            tables.Pixel(row[x], crRow[x / 2], cbRow[x / 2], b, g, r);
            out[x] = 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
        }
    }
    if (!platform::WindowSurface::Present(window_, pixels_.data(), width, height, width)) return false;
    ++presented_;
    return true;
}

void CDvrRenderer::Release() {
    std::lock_guard lock(lock_);
    open_ = false;
    pixels_.clear();
    pixels_.shrink_to_fit();
}

bool CDvrRenderer::CopyBgr(std::vector<std::uint8_t>& bgr, int& width, int& height) const {
    std::lock_guard lock(lock_);
    // Empty until a Draw has kept a copy; width and height are then left untouched.
    if (keptLuma_.empty()) return false;
    width = keptWidth_;
    height = keptHeight_;
    const DvrYuvTables& tables = DvrYuvTables::Instance();
    const int chromaWidth = width / 2;
    bgr.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up and without padding: of 4 rows, row 0 is written last in the
        // buffer.
        std::uint8_t* out = bgr.data() + std::size_t(height - 1 - y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            const std::size_t c = std::size_t(y / 2) * std::size_t(chromaWidth) + std::size_t(x / 2);
            tables.Pixel(keptLuma_[std::size_t(y) * std::size_t(width) + std::size_t(x)], keptCr_[c],
                         keptCb_[c], out[3 * x], out[3 * x + 1], out[3 * x + 2]);
        }
    }
    return true;
}

std::uint64_t CDvrRenderer::Presented() const {
    std::lock_guard lock(lock_);
    return presented_;
}

}  // namespace dravon
