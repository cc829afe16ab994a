#pragma once
// Shows the YV12 pictures the second DVR family decodes: each picture is
// converted and presented into its window's surface (any thread), and a copy
// of the last picture may be kept for snapshots. One lock covers drawing,
// the kept copy and release, since pictures come on the SDK's threads while
// the window's thread releases.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Message.h"

namespace dravon {

// Full-range YCbCr (Cr plane first) to BGR: the table conversion both the
// presentation and the snapshots use.
struct DvrYuvTables {
    DvrYuvTables();
    int blueCb[256];
    int greenCb[256];
    int greenCr[256];
    int redCr[256];
    static const DvrYuvTables& Instance();
    void Pixel(int y, int cr, int cb, std::uint8_t& blue, std::uint8_t& green, std::uint8_t& red) const;
};

class CDvrRenderer {
  public:
    static constexpr int kFormatYv12 = 2;
    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxHeight = 576;

    CDvrRenderer() = default;
    ~CDvrRenderer() { Release(); }
    CDvrRenderer(const CDvrRenderer&) = delete;
    CDvrRenderer& operator=(const CDvrRenderer&) = delete;

    // Prepares drawing into `window` at a size of at most 720 × 576; false
    // without a window or for another format than YV12.
    bool Open(int format, platform::WindowId window, int width, int height);
    // Any thread: keeps a copy when asked, then presents the picture. True
    // also when nothing is to be shown (no window, an empty, odd or oversized
    // picture, released); false when the window has no surface.
    bool Draw(const std::uint8_t* luma, const std::uint8_t* cr, const std::uint8_t* cb, int width, int height,
              bool keepCopy);
    void Release();

    // The kept picture as bottom-up BGR rows of width × 3 bytes; false when
    // no picture was kept.
    bool CopyBgr(std::vector<std::uint8_t>& bgr, int& width, int& height) const;
    std::uint64_t Presented() const;

  private:
    bool OpenLocked(int format, platform::WindowId window, int width, int height);

    mutable std::mutex lock_;
    platform::WindowId window_ = platform::kNoWindow;
    bool open_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint8_t> keptLuma_;
    std::vector<std::uint8_t> keptCr_;
    std::vector<std::uint8_t> keptCb_;
    int keptWidth_ = 0;
    int keptHeight_ = 0;
    std::uint64_t presented_ = 0;
};

}  // namespace dravon
