/*
 * Wraps an xvidcore encoder handle and draws the test pictures that can be fed to it. The
 * constructors set up the library once per process and create the handle; Encode then turns one
 * I420 picture into one elementary-stream picture, and the destructor releases the handle. A
 * failed creation leaves the handle null, which makes Encode return false. SyntheticPicture is
 * independent of the encoder and depends only on its arguments.
 */
#include "sim/Mpeg4Encoder.h"

#include <xvid.h>

#include <algorithm>
#include <mutex>

namespace sim {

namespace {

// xvidcore needs its global setup before an encoder is created; call_once keeps this to a single
// run even when encoders are constructed on several threads.
void InitXvid() {
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

}  // namespace

CMpeg4Encoder::CMpeg4Encoder(int width, int height, int fps) : CMpeg4Encoder(width, height, fps > 0 ? fps : 25, 1) {}

CMpeg4Encoder::CMpeg4Encoder(int width, int height, int rateBase, int rateIncrement)
    : width_(width), height_(height) {
    InitXvid();
    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.width = width;
    create.height = height;
    // The picture rate is fbase / fincr, so 25 and 2 give 12.5 pictures a second. Values of zero
    // or less fall back to 1 here and 25 below.
    create.fincr = rateIncrement > 0 ? rateIncrement : 1;
    create.fbase = rateBase > 0 ? rateBase : 25;
    create.max_key_interval = 10000;  // key pictures come when asked
    // Without B pictures the encoder has no need to hold pictures back for reordering, so output
    // follows input picture by picture.
    create.max_bframes = 0;
    create.global = 0;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) >= 0) handle_ = create.handle;
}

CMpeg4Encoder::~CMpeg4Encoder() {
    if (handle_ != nullptr) xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
}

bool CMpeg4Encoder::Encode(const std::uint8_t* i420, bool key, std::vector<std::uint8_t>& out) {
    if (handle_ == nullptr) return false;
    // Working space for the encoder, trimmed to the real length afterwards: 352 x 288 gets 206848
    // bytes.
    out.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2 + 4096);
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = out.data();
    frame.length = static_cast<int>(out.size());
    frame.input.csp = XVID_CSP_I420;
    // The plane pointers in xvid's structure aren't const, though the picture serves as input
    // only.
    auto* base = const_cast<std::uint8_t*>(i420);
    const int luma = width_ * height_;
    frame.input.plane[0] = base;
    frame.input.plane[1] = base + luma;
    frame.input.plane[2] = base + luma + luma / 4;
    frame.input.stride[0] = width_;
    frame.input.stride[1] = width_ / 2;
    frame.input.stride[2] = width_ / 2;
    frame.vop_flags = XVID_VOP_HALFPEL;
    frame.type = key ? XVID_TYPE_IVOP : XVID_TYPE_PVOP;
    frame.quant = 6;
    xvid_enc_stats_t stats{};
    stats.version = XVID_VERSION;
    const int n = xvid_encore(handle_, XVID_ENC_ENCODE, &frame, &stats);
    // On this path out keeps its working size, so callers must go by the return value and not by
    // out.size().
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    // Zero bytes means no picture came out; out is then empty and the call counts as failed.
    return n > 0;
}

std::vector<std::uint8_t> SyntheticPicture(int width, int height, int index) {
    // 75 % colour bars in studio-range Y, Cb, Cr: white, yellow, cyan, green,
    // magenta, red, blue.
    struct Bar {
        std::uint8_t y, cb, cr;
    };
    static constexpr Bar kBars[7] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                     {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};
    constexpr std::uint8_t kBlack = 16, kBoxLuma = 235, kNeutral = 128;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t luma = w * h;
    const std::size_t chromaWidth = w / 2;
    std::vector<std::uint8_t> pic(luma + 2 * chromaWidth * (h / 2));
    std::uint8_t* const cb = pic.data() + luma;
    std::uint8_t* const cr = cb + chromaWidth * (h / 2);
    const int barsBottom = height * 2 / 3;

    // The box: a third of the lower band high, an eighth of the width wide,
    // moving right by 8 pixels a picture and starting over at the left.
    const int band = height - barsBottom;
    const int boxHeight = std::max(2, band / 3);
    const int boxWidth = std::max(2, width / 8);
    const int boxTop = barsBottom + (band - boxHeight) / 2;
    const int travel = std::max(1, width - boxWidth);
    // At 352 x 288 the box is 44 wide and travel is 308, so picture 38 has it at 304 and picture
    // 39 at 312 % 308 = 4. It doesn't run past the right edge.
    const int boxLeft = static_cast<int>((static_cast<long long>(index) * 8) % travel);
    auto inBox = [&](int x, int y) {
        return x >= boxLeft && x < boxLeft + boxWidth && y >= boxTop && y < boxTop + boxHeight;
    };

    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pic.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing spreads the bars over widths that aren't multiples of 7:
            // at width 352, x = 50 is still bar 0 and x = 51 is bar 1.
            if (y < barsBottom) row[x] = kBars[x * 7 / width].y;
            else row[x] = inBox(x, y) ? kBoxLuma : kBlack;
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * chromaWidth + static_cast<std::size_t>(x);
            // Chroma coordinates are doubled to luma ones, so both planes choose the bar by the
            // same formula and colour edges stay aligned with the luma edges to within a pixel.
            if (2 * y < barsBottom) {
                const Bar& bar = kBars[2 * x * 7 / width];
                cb[at] = bar.cb;
                cr[at] = bar.cr;
            } else {
                cb[at] = cr[at] = kNeutral;
            }
        }
    }
    return pic;
}

}  // namespace sim
