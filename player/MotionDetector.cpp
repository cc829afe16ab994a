#include "player/MotionDetector.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace player {

std::size_t CMotionDetector::CopySize(int width, int height) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return w * h + (w / 4) * (h / 4);
}

void CMotionDetector::Reset(std::vector<Buffer>& freeList) {
    for (Buffer& slot : history_) {
        if (!slot.empty()) freeList.push_back(std::move(slot));
        slot = Buffer{};
    }
}

void CMotionDetector::DetectMotionAndFilter(Buffer lumaCopy, int width, int height, int threshold,
                                            std::uint8_t* outputLuma, int outputStride, const Events* events,
                                            std::vector<Buffer>& freeList) {
    if (width <= 0 || height <= 0 || lumaCopy.size() < CopySize(width, height)) {
        freeList.push_back(std::move(lumaCopy));
        return;
    }
    // Slots of another size belong to an earlier stream.
    if (width != width_ || height != height_) {
        Reset(freeList);
        width_ = width;
        height_ = height;
    }
    const int bw = width / 4, bh = height / 4;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint8_t* cur = lumaCopy.data();
    std::uint8_t* means = lumaCopy.data() + area;
    std::uint8_t* slot0 = history_[0].empty() ? nullptr : history_[0].data() + area;

    for (int r = 0; r < bh; ++r) {
        for (int c = 0; c < bw; ++c) {
            int sum = 0;
            for (int y = 0; y < 4; ++y) {
                const std::uint8_t* row = cur + static_cast<std::ptrdiff_t>(4 * r + y) * width + 4 * c;
                sum += row[0] + row[1] + row[2] + row[3];
            }
            const int i = r * bw + c;
            const int mean = sum / 16;
            means[i] = static_cast<std::uint8_t>(mean);
            if (slot0 != nullptr) slot0[i] = std::abs(mean - slot0[i]) >= threshold ? 1 : 0;
        }
    }

    bool full = true;
    for (const Buffer& slot : history_) full = full && !slot.empty();
    states_.assign(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), BlockState::None);
    if (full) {
        const std::uint8_t* flags[kHistory];
        for (int s = 0; s < kHistory; ++s) flags[s] = history_[static_cast<std::size_t>(s)].data() + area;
        for (int r = 0; r < bh; ++r) {
            for (int c = 0; c < bw; ++c) {
                BlockState state = BlockState::Still;
                if (r > 0 && c > 0 && r < bh - 1 && c < bw - 1) {
                    const int i = r * bw + c;
                    bool moving = false, near = false;
                    for (int s = 0; s < kHistory && !moving; ++s) moving = flags[s][i] != 0;
                    for (int s = 0; s < kHistory && !moving && !near; ++s) {
                        const std::uint8_t* f = flags[s];
                        near = f[i - bw - 1] || f[i - bw] || f[i - bw + 1] || f[i - 1] || f[i + 1] ||
                               f[i + bw - 1] || f[i + bw] || f[i + bw + 1];
                    }
                    state = moving ? BlockState::Moving : near ? BlockState::Near : BlockState::Still;
                }
                states_[static_cast<std::size_t>(r * bw + c)] = state;
            }
        }
    }

    if (full && outputLuma != nullptr) {
        const std::uint8_t* p[kHistory];
        for (int s = 0; s < kHistory; ++s) p[s] = history_[static_cast<std::size_t>(s)].data();
        for (int r = 0; r < bh; ++r) {
            for (int c = 0; c < bw; ++c) {
                const BlockState state = states_[static_cast<std::size_t>(r * bw + c)];
                for (int y = 4 * r; y < 4 * r + 4; ++y) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width;
                    std::uint8_t* out = outputLuma + static_cast<std::ptrdiff_t>(y) * outputStride;
                    for (int x = 4 * c; x < 4 * c + 4; ++x) {
                        const int now = cur[at + x];
                        const int p0 = p[0][at + x];
                        int value;
                        switch (state) {
                            case BlockState::Moving: value = (p0 + 3 * now) >> 2; break;
                            case BlockState::Near: value = (p0 + now) / 2; break;
                            default:
                                value = (now + p0 + p[1][at + x] + p[2][at + x] + p[3][at + x] + p[4][at + x]) / 6;
                                break;
                        }
                        out[x] = static_cast<std::uint8_t>(value);
                    }
                }
            }
        }
    }

    if (full && events != nullptr && events->regions != nullptr && events->fired != nullptr) {
        const MotionRegions& regions = *events->regions;
        for (int r = 0; r < bh; ++r) {
            for (int c = 0; c < bw; ++c) {
                const BlockState state = states_[static_cast<std::size_t>(r * bw + c)];
                if (state != BlockState::Moving && state != BlockState::Near) continue;
                const int x = 4 * c, y = 4 * r;
                for (int k = 0; k < kMotionRegionCount; ++k) {
                    const MotionRegion& region = regions[static_cast<std::size_t>(k)];
                    if (!region.enabled) continue;
                    std::atomic<bool>& fired = (*events->fired)[static_cast<std::size_t>(k)];
                    if (fired.load()) continue;
                    const long long left = static_cast<long long>(region.left) * width / 720;
                    const long long top = static_cast<long long>(region.top) * height / 576;
                    const long long right = static_cast<long long>(region.right) * width / 720;
                    const long long bottom = static_cast<long long>(region.bottom) * height / 576;
                    if (x < left || x >= right || y < top || y >= bottom) continue;
                    if (!fired.exchange(true) && events->onFired) events->onFired(k);
                }
            }
        }
    }

    Buffer oldest = std::move(history_[kHistory - 1]);
    if (!oldest.empty()) freeList.push_back(std::move(oldest));
    for (int s = kHistory - 1; s > 0; --s)
        history_[static_cast<std::size_t>(s)] = std::move(history_[static_cast<std::size_t>(s - 1)]);
    history_[0] = std::move(lumaCopy);
}

}  // namespace player
