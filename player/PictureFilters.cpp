/*
 * Filters planar 4:2:0 pictures on the CPU: chroma curves, a half turn, a blur and luma
 * sharpening. The public functions split a picture into planes and rows, and the row helpers or a
 * table lookup do the work on the samples. Rescaling and turning work in place, whereas blur and
 * sharpening read neighbouring source rows and so need a separate destination with the same
 * stride. The chroma tables are built at compile time, and SSE2 serves only to swap rows in the
 * half turn.
 */
#include "player/PictureFilters.h"

#include "player/FilterSimd.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace player {

namespace {

// Must ascend from 0 to 255, so that the segments between the pins cover each table index. 127 and
// 128 map to themselves in all three curves, which leaves neutral chroma unchanged.
constexpr int kPinnedInputs[14] = {0, 16, 32, 64, 96, 112, 127, 128, 144, 160, 192, 224, 240, 255};
// One curve per row, each value belonging to the input at the same position. Values must not fall
// from left to right, since the rounding in BuildTable depends on it.
constexpr int kPinnedOutputs[3][14] = {
    {0, 5, 16, 45, 82, 102, 127, 128, 154, 175, 212, 240, 250, 255},
    {0, 0, 8, 48, 88, 108, 127, 128, 148, 168, 208, 248, 255, 255},
    {0, 0, 0, 32, 80, 104, 127, 128, 152, 176, 224, 255, 255, 255},
};

// The pinned entries, and between them straight lines rounded to nearest.
constexpr std::array<std::uint8_t, 256> BuildTable(const int (&out)[14]) {
    std::array<std::uint8_t, 256> table{};
    for (int k = 0; k + 1 < 14; ++k) {
        const int x0 = kPinnedInputs[k], x1 = kPinnedInputs[k + 1];
        const int y0 = out[k], y1 = out[k + 1];
        // Neighbouring segments both write the pin they share, and both give it the same value.
        for (int x = x0; x <= x1; ++x) {
            // The curves never fall, so the numerator stays non-negative.
            const int num = 2 * (y1 - y0) * (x - x0) + (x1 - x0);
            // Adding half the divisor rounds to nearest. In the first curve x = 24 lies between
            // (16, 5) and (32, 16): 2 * 11 * 8 + 16 = 192, 192 / 32 = 6, and the entry is 5 + 6 =
            // 11.
            table[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(y0 + num / (2 * (x1 - x0)));
        }
    }
    return table;
}

constexpr std::array<std::array<std::uint8_t, 256>, 3> kChromaTables = {
    BuildTable(kPinnedOutputs[0]), BuildTable(kPinnedOutputs[1]), BuildTable(kPinnedOutputs[2])};

#if PLAYER_FILTERS_SSE2
// The 16 bytes in reverse order (the compiler does not find this with SSE2 alone).
inline __m128i Reverse16(__m128i v) {
    // Reverses in three steps: the four 32-bit words, then the 16-bit halves within each word,
    // then the two bytes within each half.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// Row a becomes row b turned round and the other way: the rows are distinct.
void SwapReversed(std::uint8_t* __restrict a, std::uint8_t* __restrict b, int width) {
    int x = 0;
#if PLAYER_FILTERS_SSE2
    // Pairs 16 samples from the left of a with 16 from the right of b. At width 40 the steps at 0
    // and 16 cover 32 samples, and the loop below swaps the other eight.
    for (; x + 16 <= width; x += 16) {
        auto* pa = reinterpret_cast<__m128i*>(a + x);
        auto* pb = reinterpret_cast<__m128i*>(b + width - x - 16);
        const __m128i va = _mm_loadu_si128(pa);
        const __m128i vb = _mm_loadu_si128(pb);
        // Both blocks are already loaded, because each store overwrites what the other one needs.
        _mm_storeu_si128(pa, Reverse16(vb));
        _mm_storeu_si128(pb, Reverse16(va));
    }
#endif
    for (; x < width; ++x) {
        const std::uint8_t t = a[x];
        a[x] = b[width - 1 - x];
        b[width - 1 - x] = t;
    }
}

// The output row must not overlap the three input rows: __restrict promises that to the compiler,
// and an overwritten sample would also feed into its neighbours.
void BlurRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict up, const std::uint8_t* __restrict mid,
             const std::uint8_t* __restrict down, int width) {
    o[0] = mid[0];
    for (int x = 1; x + 1 < width; ++x) {
        // The weights add up to 16 (4 + 4 * 2 + 4 * 1), so flat areas keep their value and the
        // result cannot pass 255. A lone 160 among zeros becomes 640 / 16 = 40.
        o[x] = static_cast<std::uint8_t>((4 * mid[x] + 2 * (mid[x - 1] + mid[x + 1] + up[x] + down[x]) + up[x - 1] +
                                          up[x + 1] + down[x - 1] + down[x + 1]) /
                                         16);
    }
    o[width - 1] = mid[width - 1];
}

void SharpenRow(std::uint8_t* __restrict o, const std::uint8_t* __restrict up, const std::uint8_t* __restrict mid,
                const std::uint8_t* __restrict down, int width) {
    for (int x = 1; x + 1 < width; ++x) {
        const int sum =
            up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x] + mid[x + 1] + down[x - 1] + down[x] + down[x + 1];
        // Six times the centre less five times the mean, with the centre counted in the sum. A
        // flat 100 gives 600 - 500 = 100, while 110 amid 100 gives 660 - 4550 / 9 = 155. Strong
        // edges leave 0..255 on either side, hence the clamp.
        const int v = 6 * mid[x] - (5 * sum) / 9;
        o[x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void Rotate180Plane(std::uint8_t* plane, int width, int height, int stride) {
    if (plane == nullptr || width <= 0 || height <= 0) return;
    auto row = [&](int y) { return plane + static_cast<std::ptrdiff_t>(y) * stride; };
    // Rows are swapped from the outside in, each one reversed on the way. At height 5 the pairs
    // are 0 and 4, then 1 and 3. Row 2 has no partner and is reversed alone below, since
    // SwapReversed needs two distinct rows.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        SwapReversed(row(top), row(bottom), width);
    }
    if (height % 2 == 1) std::reverse(row(height / 2), row(height / 2) + width);
}

}  // namespace

const std::array<std::uint8_t, 256>* ChromaTable(int table) {
    if (table < 1 || table > 3) return nullptr;
    return &kChromaTables[static_cast<std::size_t>(table - 1)];
}

void RescaleChroma(int table, std::uint8_t* v, std::uint8_t* u, int chromaWidth, int chromaHeight, int chromaStride) {
    const auto* t = ChromaTable(table);
    if (t == nullptr) return;
    // Both planes use the same table, so their order does not matter, and a null plane is skipped
    // without stopping the other.
    for (std::uint8_t* plane : {v, u}) {
        if (plane == nullptr) continue;
        for (int y = 0; y < chromaHeight; ++y) {
            std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * chromaStride;
            for (int x = 0; x < chromaWidth; ++x) row[x] = (*t)[row[x]];
        }
    }
}

void Rotate180(const PicturePlanes& p) {
    Rotate180Plane(p.planes[0], p.width, p.height, p.lumaStride);
    Rotate180Plane(p.planes[1], p.ChromaWidth(), p.ChromaHeight(), p.chromaStride);
    Rotate180Plane(p.planes[2], p.ChromaWidth(), p.ChromaHeight(), p.chromaStride);
}

void Blur3x3Plane(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride) {
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return;
    auto in = [&](int y) { return source + static_cast<std::ptrdiff_t>(y) * stride; };
    auto out = [&](int y) { return destination + static_cast<std::ptrdiff_t>(y) * stride; };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* mid = in(y);
        std::uint8_t* o = out(y);
        // These rows have no neighbour above or below, so copying them keeps BlurRow inside the
        // plane. A plane one or two rows high is copied whole.
        if (y == 0 || y == height - 1) {
            std::memcpy(o, mid, static_cast<std::size_t>(width));
            continue;
        }
        BlurRow(o, in(y - 1), mid, in(y + 1), width);
    }
}

// Sizes and strides come from s alone and d gives only its plane pointers, so a d with other
// strides would be filled at the wrong offsets.
void Blur3x3(const PicturePlanes& s, const PicturePlanes& d) {
    Blur3x3Plane(s.planes[0], d.planes[0], s.width, s.height, s.lumaStride);
    Blur3x3Plane(s.planes[1], d.planes[1], s.ChromaWidth(), s.ChromaHeight(), s.chromaStride);
    Blur3x3Plane(s.planes[2], d.planes[2], s.ChromaWidth(), s.ChromaHeight(), s.chromaStride);
}

void SharpenLuma(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride) {
    if (source == nullptr || destination == nullptr) return;
    // Heights below 3 write nothing. A caller that shows the whole destination has to fill its
    // border samples itself.
    for (int y = 1; y + 1 < height; ++y) {
        const std::uint8_t* up = source + static_cast<std::ptrdiff_t>(y - 1) * stride;
        SharpenRow(destination + static_cast<std::ptrdiff_t>(y) * stride, up, up + stride, up + 2 * stride, width);
    }
}

}  // namespace player
