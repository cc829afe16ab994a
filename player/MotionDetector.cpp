/*
 * Compares each picture's luma with the one before it by 4 x 4 block means, then uses the result
 * to smooth noise and to fire motion regions. One call goes through block means, flags written
 * over the previous picture's means, a state per block from the flags of five earlier pictures,
 * filtered output, region events and last the history shift. Until five earlier pictures of the
 * same size are held, the states stay None and nothing is filtered or fired.
 */
#include "player/MotionDetector.h"

#include "player/FilterSimd.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace player {

// The block bytes follow the luma directly: 352 x 288 needs 101376 + 88 * 72 = 107712 bytes. A
// negative side would wrap in the cast, so DetectMotionAndFilter tests both sides before it calls
// this.
std::size_t CMotionDetector::CopySize(int width, int height) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return w * h + (w / 4) * (h / 4);
}

// The size members stay as they are, so a run that goes on with the same size keeps its scratch
// arrays and only has to fill the history again.
void CMotionDetector::Reset(std::vector<Buffer>& freeList) {
    for (Buffer& slot : history_) {
        if (!slot.empty()) freeList.push_back(std::move(slot));
        slot = Buffer{};
    }
}

void CMotionDetector::DetectMotionAndFilter(Buffer lumaCopy, int width, int height, int threshold,
                                            std::uint8_t* outputLuma, int outputStride, const Events* events,
                                            std::vector<Buffer>& freeList) {
    // A picture that cannot be used still hands its buffer back, and history and states stay as
    // they were. The size test covers the block bytes too, which are written behind the luma
    // without further checks.
    if (width <= 0 || height <= 0 || lumaCopy.size() < CopySize(width, height)) {
        freeList.push_back(std::move(lumaCopy));
        return;
    }
    // Slots of another size belong to an earlier stream.
    if (width != width_ || height != height_) {
        Reset(freeList);
        width_ = width;
        height_ = height;
        columnSums_.assign(static_cast<std::size_t>(width), 0);
        rowState_.assign(static_cast<std::size_t>(width), 0);
        anyFlag_.assign(static_cast<std::size_t>(width / 4) * static_cast<std::size_t>(height / 4), 0);
    }
    // Up to three columns and rows at the right and bottom belong to no block; they get no state
    // and the filter leaves their output untouched.
    const int bw = width / 4, bh = height / 4;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint8_t* cur = lumaCopy.data();
    std::uint8_t* means = lumaCopy.data() + area;
    // At this moment slot 0 still holds means, while slots 1 to 4 were turned into flags by
    // earlier calls.
    std::uint8_t* slot0 = history_[0].empty() ? nullptr : history_[0].data() + area;

    // Column sums of each row of blocks first (plain loops the compiler
    // vectorises), then four columns a block.
    std::uint16_t* columns = columnSums_.data();
    // Four samples add up to at most 1020 and a block to 4080, so 16-bit column sums are enough,
    // and 4080 / 16 = 255 fits the byte.
    for (int r = 0; r < bh; ++r) {
        const std::uint8_t* row = cur + static_cast<std::ptrdiff_t>(4 * r) * width;
        for (int x = 0; x < 4 * bw; ++x)
            columns[x] = static_cast<std::uint16_t>(row[x] + row[x + width] + row[x + 2 * width] + row[x + 3 * width]);
        std::uint8_t* m = means + static_cast<std::ptrdiff_t>(r) * bw;
        for (int c = 0; c < bw; ++c)
            m[c] = static_cast<std::uint8_t>((columns[4 * c] + columns[4 * c + 1] + columns[4 * c + 2] + columns[4 * c + 3]) / 16);
        if (slot0 != nullptr) {
            std::uint8_t* f = slot0 + static_cast<std::ptrdiff_t>(r) * bw;
            for (int c = 0; c < bw; ++c) {
                // The flag replaces the mean in place, so each mean is compared once, with the
                // picture right after it. With threshold 10, means 120 and 109 give 11 and flag 1;
                // a threshold of zero or less flags every block.
                const int d = m[c] - f[c];
                f[c] = (d >= threshold || -d >= threshold) ? 1 : 0;
            }
        }
    }

    bool full = true;
    for (const Buffer& slot : history_) full = full && !slot.empty();
    states_.assign(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), BlockState::None);
    if (full && bw > 0 && bh > 0) {
        // An inner block is moving when any slot flags it, near motion when
        // any slot flags one of its inner neighbours.
        std::uint8_t* any = anyFlag_.data();
        const std::uint8_t* flags[kHistory];
        for (int s = 0; s < kHistory; ++s) flags[s] = history_[static_cast<std::size_t>(s)].data() + area;
        const std::size_t blocks = static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh);
        // Slot 0 can join the OR only because the loop above has just turned its means into flags.
        // A single change stays visible for five pictures, while its slot moves from 0 to 4.
        for (std::size_t i = 0; i < blocks; ++i)
            any[i] = static_cast<std::uint8_t>(flags[0][i] | flags[1][i] | flags[2][i] | flags[3][i] | flags[4][i]);
        // Border blocks are still: their flags move no neighbour either, so
        // motion confined to the border raises nothing.
        for (int c = 0; c < bw; ++c) any[c] = any[static_cast<std::size_t>((bh - 1) * bw + c)] = 0;
        for (int r = 0; r < bh; ++r) any[static_cast<std::size_t>(r * bw)] = any[static_cast<std::size_t>(r * bw + bw - 1)] = 0;
        for (int r = 1; r < bh - 1; ++r) {
            const std::uint8_t* up = any + static_cast<std::ptrdiff_t>(r - 1) * bw;
            const std::uint8_t* mid = up + bw;
            const std::uint8_t* down = mid + bw;
            BlockState* st = states_.data() + static_cast<std::ptrdiff_t>(r) * bw;
            for (int c = 1; c < bw - 1; ++c) {
                const int near = up[c - 1] | up[c] | up[c + 1] | mid[c - 1] | mid[c + 1] | down[c - 1] | down[c] | down[c + 1];
                st[c] = mid[c] ? BlockState::Moving : near ? BlockState::Near : BlockState::Still;
            }
        }
        // Border blocks are still.
        for (int c = 0; c < bw; ++c) {
            states_[static_cast<std::size_t>(c)] = BlockState::Still;
            states_[static_cast<std::size_t>((bh - 1) * bw + c)] = BlockState::Still;
        }
        for (int r = 0; r < bh; ++r) {
            states_[static_cast<std::size_t>(r * bw)] = BlockState::Still;
            states_[static_cast<std::size_t>(r * bw + bw - 1)] = BlockState::Still;
        }
    }

    if (full && outputLuma != nullptr && bw > 0) {
        const std::uint8_t* p[kHistory];
        for (int s = 0; s < kHistory; ++s) p[s] = history_[static_cast<std::size_t>(s)].data();
        // Each sample's block state along the line, then all three results
        // and a choice per sample: plain loops the compiler vectorises.
        std::uint8_t* rowState = rowState_.data();
        const int covered = 4 * bw;
        for (int r = 0; r < bh; ++r) {
            for (int c = 0; c < bw; ++c) {
                const auto state = static_cast<std::uint8_t>(states_[static_cast<std::size_t>(r * bw + c)]);
                for (int k = 0; k < 4; ++k) rowState[4 * c + k] = state;
            }
            for (int y = 4 * r; y < 4 * r + 4; ++y) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width;
                const std::uint8_t* now = cur + at;
                const std::uint8_t *q0 = p[0] + at, *q1 = p[1] + at, *q2 = p[2] + at, *q3 = p[3] + at, *q4 = p[4] + at;
                std::uint8_t* out = outputLuma + static_cast<std::ptrdiff_t>(y) * outputStride;
                // x runs on from the vector loop into the plain one, which takes the four samples
                // left when the number of block columns is odd, or the whole line without SSE2.
                int x = 0;
#if PLAYER_FILTERS_SSE2
                // Eight samples at a time in unsigned 16-bit lanes; x / 6 is
                // (x * 43691) >> 18, exact for every 16-bit x.
                const __m128i zero = _mm_setzero_si128();
                auto L = [&](const std::uint8_t* q) {
                    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
                };
                const __m128i movingState = _mm_set1_epi16(static_cast<short>(BlockState::Moving));
                const __m128i nearState = _mm_set1_epi16(static_cast<short>(BlockState::Near));
                // The cast to short keeps the bit pattern, and the unsigned high multiply reads it
                // as 43691 again. That multiply already shifts by 16, so only 2 remain: a total of
                // 1530 gives 1020, then 255.
                const __m128i sixth = _mm_set1_epi16(static_cast<short>(43691));
                for (; x + 8 <= covered; x += 8) {
                    const __m128i n = L(now + x), p0 = L(q0 + x);
                    // More motion means less history, which limits trails: with 100 now and 60
                    // before, moving gives 360 >> 2 = 90 and near gives 160 >> 1 = 80, while still
                    // averages all six pictures.
                    const __m128i moving = _mm_srli_epi16(_mm_add_epi16(p0, _mm_add_epi16(n, _mm_add_epi16(n, n))), 2);
                    const __m128i near = _mm_srli_epi16(_mm_add_epi16(p0, n), 1);
                    const __m128i total = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(n, p0), _mm_add_epi16(L(q1 + x), L(q2 + x))),
                                                        _mm_add_epi16(L(q3 + x), L(q4 + x)));
                    const __m128i still = _mm_srli_epi16(_mm_mulhi_epu16(total, sixth), 2);
                    const __m128i st = L(rowState + x);
                    const __m128i isMoving = _mm_cmpeq_epi16(st, movingState), isNear = _mm_cmpeq_epi16(st, nearState);
                    // The masks first pick near or still in each lane, then moving replaces that
                    // where its own mask is set.
                    __m128i value = _mm_or_si128(_mm_and_si128(isNear, near), _mm_andnot_si128(isNear, still));
                    value = _mm_or_si128(_mm_and_si128(isMoving, moving), _mm_andnot_si128(isMoving, value));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(value, value));
                }
#endif
                for (; x < covered; ++x) {
                    const int n = now[x], p0 = q0[x];
                    const int moving = (p0 + 3 * n) >> 2;
                    const int near = (p0 + n) / 2;
                    const int still = (n + p0 + q1[x] + q2[x] + q3[x] + q4[x]) / 6;
                    const int st = rowState[x];
                    const int value = st == static_cast<int>(BlockState::Moving) ? moving
                                      : st == static_cast<int>(BlockState::Near) ? near
                                                                                 : still;
                    out[x] = static_cast<std::uint8_t>(value);
                }
            }
        }
    }

    if (full && events != nullptr && events->regions != nullptr && events->fired != nullptr) {
        // The armed regions in pixels: left and top inclusive, right and bottom exclusive.
        struct Rect {
            int index;
            long long left, top, right, bottom;
        };
        Rect armed[kMotionRegionCount];
        int count = 0;
        for (int k = 0; k < kMotionRegionCount; ++k) {
            const MotionRegion& region = (*events->regions)[static_cast<std::size_t>(k)];
            if (region.state != 2 || (*events->fired)[static_cast<std::size_t>(k)].load()) continue;
            // Corners may come in either order, since CMotionRegions::Set stores them as given.
            const long long left = std::min(region.x1, region.x2), right = std::max(region.x1, region.x2);
            const long long top = std::min(region.y1, region.y2), bottom = std::max(region.y1, region.y2);
            armed[count++] = Rect{k, left * width / 720, top * height / 576, right * width / 720, bottom * height / 576};
        }
        for (int r = 0; r < bh && count > 0; ++r) {
            for (int c = 0; c < bw && count > 0; ++c) {
                const BlockState state = states_[static_cast<std::size_t>(r * bw + c)];
                if (state != BlockState::Moving && state != BlockState::Near) continue;
                const int x = 4 * c, y = 4 * r;
                for (int a = 0; a < count;) {
                    const Rect& rect = armed[a];
                    // Only the block's top left sample counts. At width 352 a left edge of 93
                    // becomes 93 * 352 / 720 = 45, so the block at x 44 is outside and the one at
                    // 48 is the first inside.
                    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) {
                        ++a;
                        continue;
                    }
                    std::atomic<bool>& fired = (*events->fired)[static_cast<std::size_t>(rect.index)];
                    // If the flag was set since the load above, the exchange returns true and the
                    // callback is skipped. The callback runs on this thread in the middle of the
                    // scan, before the history moves on.
                    if (!fired.exchange(true) && events->onFired) events->onFired(rect.index);
                    for (int b = a; b + 1 < count; ++b) armed[b] = armed[b + 1];  // keep the index order
                    // The index a stays put after a removal, because the next region has slid into
                    // its place.
                    --count;
                }
            }
        }
    }

    // This comes last because cur, means and the slot pointers used above point into these
    // buffers. Shifting from the back keeps a slot from being overwritten before it has moved on.
    Buffer oldest = std::move(history_[kHistory - 1]);
    if (!oldest.empty()) freeList.push_back(std::move(oldest));
    for (int s = kHistory - 1; s > 0; --s)
        history_[static_cast<std::size_t>(s)] = std::move(history_[static_cast<std::size_t>(s - 1)]);
    history_[0] = std::move(lumaCopy);
}

}  // namespace player
