#include "sim/Mpeg4Encoder.h"

#include <xvid.h>

#include <mutex>

namespace sim {

namespace {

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
    create.fincr = rateIncrement > 0 ? rateIncrement : 1;
    create.fbase = rateBase > 0 ? rateBase : 25;
    create.max_key_interval = 10000;  // key pictures come when asked
    create.max_bframes = 0;
    create.global = 0;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) >= 0) handle_ = create.handle;
}

CMpeg4Encoder::~CMpeg4Encoder() {
    if (handle_ != nullptr) xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
}

bool CMpeg4Encoder::Encode(const std::uint8_t* i420, bool key, std::vector<std::uint8_t>& out) {
    if (handle_ == nullptr) return false;
    out.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2 + 4096);
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = out.data();
    frame.length = static_cast<int>(out.size());
    frame.input.csp = XVID_CSP_I420;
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
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return n > 0;
}

std::vector<std::uint8_t> SyntheticPicture(int width, int height, int index) {
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> pic(luma + luma / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = ((x + 2 * index) / 16 % 2) ? 180 : 60;
            if (x > (index * 3) % width && x < (index * 3) % width + 40 && y > 40 && y < 100) v = 235;
            pic[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(v);
        }
    }
    for (std::size_t i = luma; i < pic.size(); ++i) pic[i] = static_cast<std::uint8_t>(128 + (index % 20) - 10);
    return pic;
}

}  // namespace sim
