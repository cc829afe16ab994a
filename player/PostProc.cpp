/*
 * Filters planar pictures in place: smoothing across block edges, a highlight of luma edges, and
 * seven deinterlacers chosen by number. PostProcCreate checks the processor and the sizes and
 * makes the context that the picture filters need; with a null context they return without
 * touching anything. They hand their planes to line or window helpers, which keep intermediate
 * samples in the context's work area and block window. Those buffers are shared by all filters, so
 * a context can serve only one call at a time. Where a helper has both an SSE2 loop and a plain
 * one, the two must produce the same samples.
 */
#include "player/PostProc.h"

#include "player/FilterSimd.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

namespace player {

namespace {

// Lookup tables shared by every context; built once, then only read.
struct Tables {
    // The table starts at index -1024, so Clip(-1) reads clip[1023] and gives 0, and Clip(300)
    // reads clip[1324] and gives 255.
    std::uint8_t clip[2304];  // index -1024..1279
    std::uint8_t abs[511];    // index -255..255
    std::uint8_t flat[511];   // 1 where |index| <= 2
    Tables() {
        for (int i = -1024; i < 1280; ++i) clip[i + 1024] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
        for (int i = -255; i <= 255; ++i) {
            abs[i + 255] = static_cast<std::uint8_t>(i < 0 ? -i : i);
            flat[i + 255] = (i >= -2 && i <= 2) ? 1 : 0;
        }
    }
    int Clip(int i) const { return clip[i + 1024]; }
    // Meant for the difference of two bytes; an index outside -255..255 would read past the table,
    // and nothing checks it. Flat has the same range.
    int Abs(int i) const { return abs[i + 255]; }
    int Flat(int i) const { return flat[i + 255]; }
};

const Tables& LookupTables() {
    static const Tables tables;  // thread-safe one-time construction
    return tables;
}

bool BuiltInProcessorTest() {
#if defined(__x86_64__) || defined(__i386__)
    // SSE2 is all the filters may use; the portable code runs everywhere else.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return true;
#endif
}

// Null selects the built-in test. It is atomic because the test may be replaced on one thread
// while another creates a context.
std::atomic<ProcessorTest> processorTest{nullptr};

inline int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

// A view of one plane that owns nothing. Row widens the line number before it multiplies by the
// stride, so the offset is not limited to the range of int.
struct Plane {
    std::uint8_t* data;
    int width;
    int height;
    int stride;
    std::uint8_t* Row(int line) const { return data + static_cast<std::ptrdiff_t>(line) * stride; }
};

// The three planes of the picture being filtered, in call order.
template <typename Fn>
void ForEachPlane(const PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, Fn&& fn) {
    // Chroma sides round up, as the picture layout does: a width of 5 has 3 chroma columns.
    const int cw = (c->width + 1) / 2;
    const int ch = (c->height + 1) / 2;
    std::uint8_t* planes[3] = {y, u, v};
    for (int i = 0; i < 3; ++i) {
        // A null plane is skipped, which lets a caller filter just some of the planes.
        if (planes[i] == nullptr) continue;
        const Plane p = i == 0 ? Plane{planes[i], c->width, c->height, c->lumaStride}
                               : Plane{planes[i], cw, ch, c->chromaStride};
        if (p.width <= 0 || p.height <= 0) continue;
        // The index (0 for y, 1 for u, 2 for v) lets the callback find the matching plane of a
        // neighbouring picture.
        fn(p, i);
    }
}

// Edge filter on s0..s9 at `step` bytes apart; every sample is read first.
inline void EdgeFilter(std::uint8_t* p, std::ptrdiff_t step, int q, const Tables& t) {
    // The block edge lies between s4 and s5. The samples are copied out first because each output
    // mixes up to nine inputs, and writing in place would feed filtered values into the next sums.
    int s[10];
    for (int i = 0; i < 10; ++i) s[i] = p[i * step];
    int eq = 0;
    // Counts nearly equal neighbours among the first eight pairs, s0-s1 to s7-s8; the pair s8-s9
    // is not counted. Six or more select the strong smoothing for flat areas.
    for (int i = 0; i < 8; ++i) eq += t.Flat(s[i] - s[i + 1]);
    if (eq >= 6) {
        int lo = s[1], hi = s[1];
        for (int i = 2; i <= 8; ++i) {
            lo = std::min(lo, s[i]);
            hi = std::max(hi, s[i]);
        }
        // A range this wide is taken as picture content, so the samples stay as they are; the
        // weaker mode below is not tried either.
        if (hi - lo >= 2 * q) return;
        // Beyond the ends the sums repeat one padding sample: the outer one when it is close to
        // its neighbour, otherwise the neighbour, so that a strong step further out does not bleed
        // in.
        const int p0 = t.Abs(s[1] - s[0]) < q ? s[0] : s[1];
        const int p9 = t.Abs(s[8] - s[9]) < q ? s[9] : s[8];
        int o[10];
        // The weights of each line add up to 16, and the 8 rounds. With s0..s4 = 100, s5..s9 = 104
        // and q = 4, seven pairs are flat and the range 4 is below 8; s1..s8 become 100, 101, 101,
        // 102, 103, 103, 104, 104, a ramp in place of the step.
        o[1] = (6 * p0 + 4 * s[1] + 2 * s[2] + 2 * s[3] + s[4] + s[5] + 8) >> 4;
        o[2] = (4 * p0 + 2 * s[1] + 4 * s[2] + 2 * s[3] + 2 * s[4] + s[5] + s[6] + 8) >> 4;
        o[3] = (2 * p0 + 2 * s[1] + 2 * s[2] + 4 * s[3] + 2 * s[4] + 2 * s[5] + s[6] + s[7] + 8) >> 4;
        o[4] = (p0 + s[1] + 2 * s[2] + 2 * s[3] + 4 * s[4] + 2 * s[5] + 2 * s[6] + s[7] + s[8] + 8) >> 4;
        o[5] = (s[1] + s[2] + 2 * s[3] + 2 * s[4] + 4 * s[5] + 2 * s[6] + 2 * s[7] + s[8] + p9 + 8) >> 4;
        o[6] = (s[2] + s[3] + 2 * s[4] + 2 * s[5] + 4 * s[6] + 2 * s[7] + 2 * s[8] + 2 * p9 + 8) >> 4;
        o[7] = (s[3] + s[4] + 2 * s[5] + 2 * s[6] + 4 * s[7] + 2 * s[8] + 4 * p9 + 8) >> 4;
        o[8] = (s[4] + s[5] + 2 * s[6] + 2 * s[7] + 4 * s[8] + 6 * p9 + 8) >> 4;
        for (int i = 1; i <= 8; ++i) p[i * step] = static_cast<std::uint8_t>(o[i]);
        return;
    }
    // The weaker mode for detailed areas changes s4 and s5 only. A step of q or more across the
    // edge is kept as real detail.
    if (t.Abs(s[4] - s[5]) >= q) return;
    // The same four-tap measure is taken across the edge (a0) and inside the block on either side
    // (a1, a2). The correction brings the activity at the edge down to the smallest of the three.
    const int a0 = 2 * s[3] - 5 * s[4] + 5 * s[5] - 2 * s[6];
    const int a1 = 2 * s[1] - 5 * s[2] + 5 * s[3] - 2 * s[4];
    const int a2 = 2 * s[5] - 5 * s[6] + 5 * s[7] - 2 * s[8];
    const int m = std::min({a0 < 0 ? -a0 : a0, a1 < 0 ? -a1 : a1, a2 < 0 ? -a2 : a2});
    // For a0 = 0 the sign does not matter: m is then 0 as well and d comes out as 32 >> 6 = 0.
    const int sigma = a0 > 0 ? 1 : -1;
    // With s3 = s4 = 100, s5 = s6 = 110 and m = 0, a0 is 30 and d is (-150 + 32) >> 6 = -2. The
    // limit is -5, so s4 becomes 102 and s5 becomes 108.
    int d = (5 * (sigma * m - a0) + 32) >> 6;
    // The division truncates toward 0, so a step of 1 gives a limit of 0 and changes nothing.
    const int limit = (s[4] - s[5]) / 2;
    d = limit > 0 ? std::clamp(d, 0, limit) : std::clamp(d, limit, 0);
    // No clipping is needed: d has the sign of the step and at most half its size, so both results
    // stay between the old s4 and s5.
    p[4 * step] = static_cast<std::uint8_t>(s[4] - d);
    p[5 * step] = static_cast<std::uint8_t>(s[5] + d);
}

#if PLAYER_FILTERS_SSE2
// The edge filter on eight edges at once, one per 16-bit lane: v[0..9] are
// the samples s0..s9 of each edge. Each lane keeps the mode its samples
// select; every value fits 16 bits. False when no lane changes.
bool EdgeFilter8(__m128i v[10], int q) {
    // Follows EdgeFilter step by step, with masks in place of its branches. A change to the
    // thresholds, weights or rounding there has to be made here too, or pictures will differ
    // between builds with and without SSE2.
    const __m128i zero = _mm_setzero_si128();
    // Twice the strength is compared in a signed 16-bit lane further down, so q may be at most
    // 16383.
    const __m128i qv = _mm_set1_epi16(static_cast<short>(q));
    auto absDiff = [](__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); };
    auto pick = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    auto times = [](__m128i a, int k) { return _mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(k))); };
    __m128i eqCount = zero;  // minus the number of flat pairs
    const __m128i three = _mm_set1_epi16(3);
    for (int i = 0; i < 8; ++i) eqCount = _mm_add_epi16(eqCount, _mm_cmplt_epi16(absDiff(v[i], v[i + 1]), three));
    // A comparison that holds yields -1, so six flat pairs add up to -6, and "below -5" is the
    // same test as eq >= 6.
    const __m128i flat = _mm_cmplt_epi16(eqCount, _mm_set1_epi16(-5));
    __m128i lo = v[1], hi = v[1];
    for (int i = 2; i <= 8; ++i) {
        lo = _mm_min_epi16(lo, v[i]);
        hi = _mm_max_epi16(hi, v[i]);
    }
    // A flat lane whose range is too wide ends up in neither mask and keeps its samples, like the
    // early return in EdgeFilter.
    const __m128i flatApplies = _mm_and_si128(flat, _mm_cmplt_epi16(_mm_sub_epi16(hi, lo), _mm_add_epi16(qv, qv)));
    const __m128i defaultApplies = _mm_andnot_si128(flat, _mm_cmplt_epi16(absDiff(v[4], v[5]), qv));
    const bool anyFlat = _mm_movemask_epi8(flatApplies) != 0;
    const bool anyDefault = _mm_movemask_epi8(defaultApplies) != 0;
    if (!anyFlat && !anyDefault) return false;
    // Work out only the modes some lane takes; the default mode reads the
    // samples as they were, so it is computed first.
    __m128i new4 = v[4], new5 = v[5];
    if (anyDefault) {
        auto edge = [&](int i) {  // 2 s(i) - 5 s(i+1) + 5 s(i+2) - 2 s(i+3)
            return _mm_add_epi16(_mm_sub_epi16(times(v[i], 2), times(v[i + 1], 5)),
                                 _mm_sub_epi16(times(v[i + 2], 5), times(v[i + 3], 2)));
        };
        const __m128i a0 = edge(3), a1 = edge(1), a2 = edge(5);
        auto absolute = [&](__m128i a) { return _mm_max_epi16(a, _mm_sub_epi16(zero, a)); };
        const __m128i m = _mm_min_epi16(absolute(a0), _mm_min_epi16(absolute(a1), absolute(a2)));
        // The sign follows a0, so the difference to a0 is at most 1785 in size; multiplied by 5 it
        // still fits a 16-bit lane.
        const __m128i signedM = pick(_mm_cmpgt_epi16(a0, zero), m, _mm_sub_epi16(zero, m));
        __m128i d = _mm_srai_epi16(_mm_add_epi16(times(_mm_sub_epi16(signedM, a0), 5), _mm_set1_epi16(32)), 6);
        const __m128i step = _mm_sub_epi16(v[4], v[5]);
        const __m128i limit = _mm_srai_epi16(_mm_add_epi16(step, _mm_srli_epi16(step, 15)), 1);  // truncates toward 0
        // The limit may have either sign, so both bounds are built from it: min(limit, 0) and
        // max(limit, 0). This gives the two clamp cases of EdgeFilter without a branch.
        d = _mm_min_epi16(_mm_max_epi16(d, _mm_min_epi16(limit, zero)), _mm_max_epi16(limit, zero));
        new4 = pick(defaultApplies, _mm_sub_epi16(v[4], d), v[4]);
        new5 = pick(defaultApplies, _mm_add_epi16(v[5], d), v[5]);
    }
    if (anyFlat) {
        const __m128i p0 = pick(_mm_cmplt_epi16(absDiff(v[1], v[0]), qv), v[0], v[1]);
        const __m128i p9 = pick(_mm_cmplt_epi16(absDiff(v[8], v[9]), qv), v[9], v[8]);
        const __m128i eight = _mm_set1_epi16(8);
        struct Term {
            __m128i value;
            int k;
        };
        auto sum = [&](std::initializer_list<Term> terms) {
            // Starting from 8 gives the rounding. The sums are at most 16 * 255 + 8 = 4088 and
            // never negative, so the logical shift is enough.
            __m128i acc = eight;
            for (const Term& term : terms) acc = _mm_add_epi16(acc, term.k == 1 ? term.value : times(term.value, term.k));
            return _mm_srli_epi16(acc, 4);
        };
        __m128i f[10];
        f[1] = sum({{p0, 6}, {v[1], 4}, {v[2], 2}, {v[3], 2}, {v[4], 1}, {v[5], 1}});
        f[2] = sum({{p0, 4}, {v[1], 2}, {v[2], 4}, {v[3], 2}, {v[4], 2}, {v[5], 1}, {v[6], 1}});
        f[3] = sum({{p0, 2}, {v[1], 2}, {v[2], 2}, {v[3], 4}, {v[4], 2}, {v[5], 2}, {v[6], 1}, {v[7], 1}});
        f[4] = sum({{p0, 1}, {v[1], 1}, {v[2], 2}, {v[3], 2}, {v[4], 4}, {v[5], 2}, {v[6], 2}, {v[7], 1}, {v[8], 1}});
        f[5] = sum({{v[1], 1}, {v[2], 1}, {v[3], 2}, {v[4], 2}, {v[5], 4}, {v[6], 2}, {v[7], 2}, {v[8], 1}, {p9, 1}});
        f[6] = sum({{v[2], 1}, {v[3], 1}, {v[4], 2}, {v[5], 2}, {v[6], 4}, {v[7], 2}, {v[8], 2}, {p9, 2}});
        f[7] = sum({{v[3], 1}, {v[4], 1}, {v[5], 2}, {v[6], 2}, {v[7], 4}, {v[8], 2}, {p9, 4}});
        f[8] = sum({{v[4], 1}, {v[5], 1}, {v[6], 2}, {v[7], 2}, {v[8], 4}, {p9, 6}});
        // Flat and default lanes never overlap.
        new4 = pick(flatApplies, f[4], new4);
        new5 = pick(flatApplies, f[5], new5);
        // All of f is computed before this loop overwrites v, since every sum reads the unfiltered
        // samples.
        for (int i = 1; i <= 8; ++i) v[i] = pick(flatApplies, f[i], v[i]);
    }
    // These come last because they hold the result of both modes for the two samples at the edge,
    // while the loop above knows the flat lanes only.
    v[4] = new4;
    v[5] = new5;
    return true;
}

// Eight rows of eight bytes (in the low halves) into eight columns.
void Transpose8x8(const __m128i in[8], __m128i out[8]) {
    // Interleaves bytes, then pairs, then groups of four, so that each of the last four registers
    // holds two whole columns, one in each half.
    const __m128i s0 = _mm_unpacklo_epi8(in[0], in[1]), s1 = _mm_unpacklo_epi8(in[2], in[3]);
    const __m128i s2 = _mm_unpacklo_epi8(in[4], in[5]), s3 = _mm_unpacklo_epi8(in[6], in[7]);
    const __m128i t0 = _mm_unpacklo_epi16(s0, s1), t1 = _mm_unpackhi_epi16(s0, s1);
    const __m128i t2 = _mm_unpacklo_epi16(s2, s3), t3 = _mm_unpackhi_epi16(s2, s3);
    const __m128i r01 = _mm_unpacklo_epi32(t0, t2), r23 = _mm_unpackhi_epi32(t0, t2);
    const __m128i r45 = _mm_unpacklo_epi32(t1, t3), r67 = _mm_unpackhi_epi32(t1, t3);
    out[0] = r01;
    // The second column of a pair is shifted down to the low half. The even outputs keep their
    // neighbour in the high half, so callers may use only the low eight bytes.
    out[1] = _mm_srli_si128(r01, 8);
    out[2] = r23;
    out[3] = _mm_srli_si128(r23, 8);
    out[4] = r45;
    out[5] = _mm_srli_si128(r45, 8);
    out[6] = r67;
    out[7] = _mm_srli_si128(r67, 8);
}
#endif

// The line lowpass of the block window (lines 2, 4, 6, 8, columns 1-8).
void WindowLowpass(std::uint8_t* w);

void DeblockWindow(std::uint8_t* w, int q, const Tables& t) {
#if PLAYER_FILTERS_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i v[10];
    // Horizontal block edge: window columns 0-7 of lines 4-13, a lane per column.
    for (int i = 0; i < 10; ++i)
        v[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + (4 + i) * 16)), zero);
    if (EdgeFilter8(v, q)) {
        for (int i = 1; i <= 8; ++i)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(w + (4 + i) * 16), _mm_packus_epi16(v[i], v[i]));
    }
    // Vertical block edge: columns 4-13 of window lines 0-7, a lane per
    // line; two 8 x 8 transposes bring the columns into registers.
    __m128i rows[8], columns[8], columnsRight[8];
    for (int line = 0; line < 8; ++line) rows[line] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + line * 16 + 4));
    Transpose8x8(rows, columns);  // columns 4-11
    // One eight-byte load cannot cover the ten samples across the edge, so a second one starts two
    // columns further right; only its last two columns, 12 and 13, are used.
    for (int line = 0; line < 8; ++line) rows[line] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + line * 16 + 6));
    Transpose8x8(rows, columnsRight);  // columns 6-13
    for (int i = 0; i < 8; ++i) v[i] = _mm_unpacklo_epi8(columns[i], zero);
    v[8] = _mm_unpacklo_epi8(columnsRight[6], zero);
    v[9] = _mm_unpacklo_epi8(columnsRight[7], zero);
    if (EdgeFilter8(v, q)) {
        // Only s1..s8 can change, so eight columns starting at column 5 are turned back into lines
        // and stored.
        for (int i = 0; i < 8; ++i) columns[i] = _mm_packus_epi16(v[i + 1], v[i + 1]);  // columns 5-12
        Transpose8x8(columns, rows);
        for (int line = 0; line < 8; ++line)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(w + line * 16 + 5), rows[line]);
    }
    (void)t;
#else
    // One call for each column, with a step of 16 bytes to go down the window; the next loop uses
    // a step of 1 to go along a line.
    for (int col = 0; col < 8; ++col) EdgeFilter(w + 4 * 16 + col, 16, q, t);
    for (int line = 0; line < 8; ++line) EdgeFilter(w + line * 16 + 4, 1, q, t);
#endif
    // Runs whether or not an edge was filtered, so deblocking also smooths line differences inside
    // the window.
    WindowLowpass(w);
}

// The line lowpass of the deinterlacers: lines L-1..L+2, the lower ones
// clamped to the plane's last line.
inline int Lowpass(int a, int b, int c, int d, int t) { return Clip255((4 * a + 2 * b + 4 * c - d - t + 4) >> 3); }

// Chosen at compile time, so the loops over a line carry no switch for each sample.
enum class Condition { BlendEven, BlendOdd, LowpassEven, LowpassOdd, Always, Moving };

// Decides whether sample b is replaced. LowpassEven wants b to differ from the line above while
// the lines around it agree: a = 100, b = 106, c = 104 passes, b = 105 does not. LowpassOdd drops
// the second condition, and Moving asks whether this line or the one above has changed since the
// previous picture.
template <Condition cond>
inline bool Replace(int a, int b, int c, int prevA, int prevB) {
    if constexpr (cond == Condition::LowpassEven) return AbsDiff(a, b) > 5 && AbsDiff(a, c) <= 4;
    if constexpr (cond == Condition::LowpassOdd) return AbsDiff(a, b) > 5;
    if constexpr (cond == Condition::Moving) return AbsDiff(b, prevB) > 5 || AbsDiff(a, prevA) > 5;
    return true;
}

// One line of modes 3 to 6 where the lines below are other lines: no
// pointer aliases another, branch-free, so the compiler vectorises it.
template <Condition cond>
void LowpassRow(std::uint8_t* __restrict rb, const std::uint8_t* __restrict ra, const std::uint8_t* __restrict rc,
                const std::uint8_t* __restrict rd, const std::uint8_t* __restrict pa,
                const std::uint8_t* __restrict pb, std::uint8_t* __restrict saved, int width) {
    // The five-line filter has the weights -1, 4, 2, 4, -1 over 8. For lines alternating between
    // 100 and 140, a sample of 140 becomes (400 + 280 + 400 - 140 - 140 + 4) >> 3 = 100, so the
    // comb disappears.
    int x = 0;
#if PLAYER_FILTERS_SSE2
    // Eight samples at a time in 16-bit lanes (the lowpass sum lies in
    // -510 .. 2554); packus clips to 0..255 as Lowpass does.
    const __m128i zero = _mm_setzero_si128();
    // Widens eight bytes to 16-bit lanes; it reads exactly eight bytes, so the loop condition
    // keeps it inside the line.
    auto L = [&](const std::uint8_t* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    auto absDiff = [](__m128i u, __m128i w) { return _mm_sub_epi16(_mm_max_epi16(u, w), _mm_min_epi16(u, w)); };
    const __m128i five = _mm_set1_epi16(5), four = _mm_set1_epi16(4), all = _mm_cmpeq_epi16(zero, zero);
    for (; x + 8 <= width; x += 8) {
        const __m128i a = L(ra + x), b = L(rb + x), c = L(rc + x), d = L(rd + x), t = L(saved + x);
        __m128i replace = all;
        if constexpr (cond == Condition::LowpassEven)
            replace = _mm_andnot_si128(_mm_cmpgt_epi16(absDiff(a, c), four), _mm_cmpgt_epi16(absDiff(a, b), five));
        if constexpr (cond == Condition::LowpassOdd) replace = _mm_cmpgt_epi16(absDiff(a, b), five);
        if constexpr (cond == Condition::Moving)
            replace = _mm_or_si128(_mm_cmpgt_epi16(absDiff(b, L(pb + x)), five),
                                   _mm_cmpgt_epi16(absDiff(a, L(pa + x)), five));
        const __m128i sum = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(a, c), 2), _mm_add_epi16(b, b));
        // The shift has to be arithmetic because the sum can be negative; the packing below then
        // turns negative values into 0.
        const __m128i value = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(sum, d), t), four), 3);
        const __m128i newB = _mm_or_si128(_mm_and_si128(replace, value), _mm_andnot_si128(replace, b));
        // saved takes the old b only where b was replaced. Elsewhere it keeps its value, so t is
        // the unfiltered sample of the last replaced line in that column, which may lie more than
        // two lines up.
        const __m128i newT = _mm_or_si128(_mm_and_si128(replace, b), _mm_andnot_si128(replace, t));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rb + x), _mm_packus_epi16(newB, newB));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(saved + x), _mm_packus_epi16(newT, newT));
    }
#endif
    // Takes the remaining samples, up to seven after the SSE2 loop, or the whole line in a build
    // without it.
    for (; x < width; ++x) {
        const int a = ra[x], b = rb[x], c = rc[x], d = rd[x];
        const bool replace = Replace<cond>(a, b, c, pa[x], pb[x]);
        const int value = Lowpass(a, b, c, d, saved[x]);
        rb[x] = static_cast<std::uint8_t>(replace ? value : b);
        saved[x] = static_cast<std::uint8_t>(replace ? b : saved[x]);
    }
}

// Modes 3 to 6: the saved value per column lives in the work area.
void WindowLowpass(std::uint8_t* w) {
    std::uint8_t saved[8];
    std::memcpy(saved, w + 1, sizeof saved);
    for (int line = 2; line <= 8; line += 2) {
        std::uint8_t* row = w + line * 16 + 1;
        // LowpassOdd ignores the samples of a previous picture, but the plain loop still reads
        // them, so the line above is passed as readable memory.
        LowpassRow<Condition::LowpassOdd>(row, row - 16, row + 16, row + 32, row - 16, row - 16, saved, 8);
    }
}

// Filters every second line from firstLine on. tLine is the line that fills saved at the start,
// and needBelow is how many lines must exist below a line for it to be filtered. The caller has to
// make sure that tLine lies inside the plane.
template <Condition cond>
void LowpassLines(const Plane& p, std::uint8_t* saved, int firstLine, int tLine, int needBelow,
                  const std::uint8_t* previous) {
    std::memcpy(saved, p.Row(tLine), static_cast<std::size_t>(p.width));
    const int last = p.height - 1;
    // Going down the plane is required: saved carries unfiltered samples from one filtered line to
    // the next.
    for (int line = firstLine; line + needBelow <= last; line += 2) {
        std::uint8_t* rb = p.Row(line);
        const std::uint8_t* ra = p.Row(line - 1);
        // The previous picture is addressed with this plane's stride, so it has to be stored with
        // the same one. Without it the line above stands in and is not evaluated.
        const std::uint8_t* pa = previous ? previous + static_cast<std::ptrdiff_t>(line - 1) * p.stride : ra;
        const std::uint8_t* pb = previous ? previous + static_cast<std::ptrdiff_t>(line) * p.stride : ra;
        if (line + 2 <= last) {
            LowpassRow<cond>(rb, ra, p.Row(line + 1), p.Row(line + 2), pa, pb, saved, p.width);
            continue;
        }
        // Near the bottom the lower neighbours are the last line, maybe this one.
        const std::uint8_t* rc = p.Row(std::min(line + 1, last));
        const std::uint8_t* rd = p.Row(std::min(line + 2, last));
        for (int x = 0; x < p.width; ++x) {
            const int a = ra[x], b = rb[x], c = rc[x], d = rd[x];
            // Skipping leaves saved alone too, as the masks in LowpassRow do.
            if (!Replace<cond>(a, b, c, pa[x], pb[x])) continue;
            rb[x] = static_cast<std::uint8_t>(Lowpass(a, b, c, d, saved[x]));
            saved[x] = static_cast<std::uint8_t>(b);
        }
    }
}

// Replaces samples of rb that stand out from the line above by the mean of the lines above and
// below. With even set, those two lines must also agree to within 4.
void BlendRow(std::uint8_t* __restrict rb, const std::uint8_t* __restrict ra, const std::uint8_t* __restrict rc,
              int width, bool even) {
    int x = 0;
#if PLAYER_FILTERS_SSE2
    // Sixteen samples at a time: byte differences through saturating
    // subtraction, the mean through pavgb minus its rounding bit.
    const __m128i five = _mm_set1_epi8(5), four = _mm_set1_epi8(4), one = _mm_set1_epi8(1);
    auto absDiff = [](__m128i u, __m128i w) { return _mm_or_si128(_mm_subs_epu8(u, w), _mm_subs_epu8(w, u)); };
    auto greater = [](__m128i u, __m128i limit) {  // u > limit, unsigned bytes
        // The saturating difference is 0 exactly when u <= limit, so the comparison is inverted.
        // SSE2 has only signed byte comparisons, which would misjudge samples above 127.
        return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(u, limit), _mm_setzero_si128()), _mm_set1_epi8(-1));
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rc + x));
        __m128i replace = greater(absDiff(a, b), five);
        if (even) replace = _mm_andnot_si128(greater(absDiff(a, c), four), replace);
        // (a + c) >> 1: pavgb rounds up, so take back the bit where a + c is odd.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), one));
        const __m128i value = _mm_or_si128(_mm_and_si128(replace, mean), _mm_andnot_si128(replace, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rb + x), value);
    }
#endif
    for (; x < width; ++x) {
        const int a = ra[x], b = rb[x], c = rc[x];
        const bool replace = even ? (AbsDiff(a, b) > 5 && AbsDiff(a, c) <= 4) : AbsDiff(a, b) > 5;
        // The mean rounds down: 100 and 103 give 101. In the SSE2 loop pavgb gives 102 and the odd
        // bit takes 1 off again.
        rb[x] = static_cast<std::uint8_t>(replace ? (a + c) >> 1 : b);
    }
}

// One line of the edge highlight into the work area (out[x - 1] for x).
void HighlightRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict up, const std::uint8_t* __restrict mid,
                  const std::uint8_t* __restrict down, int width) {
    // Starts at column 1 and stops before the last one, since the gradients need a neighbour on
    // both sides; a line thus yields width - 2 results.
    int x = 1;
#if PLAYER_FILTERS_SSE2
    // Sixteen samples at a time: the gradients in two halves of 16-bit lanes
    // (they lie within +-1020), the raised sample as a saturating byte sum.
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(30), lowLimit = _mm_set1_epi16(-30), twenty = _mm_set1_epi8(20);
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Edge masks of the low or high eight samples.
    auto edgeOf = [&](const __m128i (&r)[8], bool high) {
        // Widens the low or the high eight bytes of a neighbour; the gradients are signed and do
        // not fit bytes.
        auto w = [&](int i) { return high ? _mm_unpackhi_epi8(r[i], zero) : _mm_unpacklo_epi8(r[i], zero); };
        const __m128i ul = w(0), uc = w(1), ur = w(2), ml = w(3), mr = w(4), dl = w(5), dc = w(6), dr = w(7);
        const __m128i gx = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(mr, mr), _mm_add_epi16(ur, dr)),
                                                        _mm_add_epi16(_mm_add_epi16(ml, ml), _mm_add_epi16(ul, dl))),
                                          2);
        const __m128i gy = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(dc, dc), _mm_add_epi16(dl, dr)),
                                                        _mm_add_epi16(_mm_add_epi16(uc, uc), _mm_add_epi16(ul, ur))),
                                          2);
        return _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(gx, limit), _mm_cmplt_epi16(gx, lowLimit)),
                            _mm_or_si128(_mm_cmpgt_epi16(gy, limit), _mm_cmplt_epi16(gy, lowLimit)));
    };
    // The loads at x + 1 reach as far as x + 16, so this condition keeps them inside the line.
    for (; x + 1 + 16 <= width; x += 16) {
        const __m128i r[8] = {load(up + x - 1),  load(up + x),       load(up + x + 1),  load(mid + x - 1),
                              load(mid + x + 1), load(down + x - 1), load(down + x),    load(down + x + 1)};
        // The low half goes first, which keeps the mask bytes in sample order.
        const __m128i edge = _mm_packs_epi16(edgeOf(r, false), edgeOf(r, true));  // 0 or -1 per byte
        const __m128i centre = load(mid + x);
        const __m128i raised = _mm_adds_epu8(centre, twenty);  // above 235 saturates to 255
        const __m128i value = _mm_or_si128(_mm_and_si128(edge, raised), _mm_andnot_si128(edge, centre));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x - 1), value);
    }
#endif
    for (; x + 1 < width; ++x) {
        // Sobel gradients divided by 4, so a straight step between the left and right columns
        // yields its own height: a step of 31 gives 124 >> 2 = 31 and counts as an edge, a step of
        // 30 does not.
        const int gx = (2 * mid[x + 1] + up[x + 1] + down[x + 1] - 2 * mid[x - 1] - up[x - 1] - down[x - 1]) >> 2;
        const int gy = (2 * down[x] + down[x - 1] + down[x + 1] - 2 * up[x] - up[x - 1] - up[x + 1]) >> 2;
        const int sample = mid[x];
        const bool edge = gx > 30 || gx < -30 || gy > 30 || gy < -30;
        // Edges are brightened by 20: 235 becomes 255, and anything above stays at 255 instead of
        // wrapping round.
        const int raised = sample > 235 ? 255 : sample + 20;
        out[x - 1] = static_cast<std::uint8_t>(edge ? raised : sample);
    }
}

// Works in place because only lines of one parity are written and their neighbours have the other.
// firstLine must be at least 1, and a last line without a line below is left as it is.
void BlendLines(const Plane& p, int firstLine, bool even) {
    for (int line = firstLine; line + 1 < p.height; line += 2) {
        if (even) BlendRow(p.Row(line), p.Row(line - 1), p.Row(line + 1), p.width, true);
        else BlendRow(p.Row(line), p.Row(line - 1), p.Row(line + 1), p.width, false);
    }
}

// Mode 7 for one sample of an odd line. `at(plane, line, x)` gives the byte
// at that position of the plane's memory.
template <typename At>
inline int YadifSample(int line, int x, const At& cur, const At& prev, const At& next) {
    // c and e are the lines above and below in the current picture, and d is the mean of this
    // position in the current and the next picture. The result is a guess from c and e, held
    // within diff of d.
    const int c = cur(line - 1, x);
    const int e = cur(line + 1, x);
    const int here = cur(line, x);
    const int nextHere = next(line, x);
    const int d = (here + nextHere) >> 1;
    // The largest of three changes over time: here against the next picture, and the lines above
    // and below against the previous and the next one. The less changes, the closer the result
    // stays to d.
    int diff = std::max({AbsDiff(here, nextHere) >> 1,
                         (AbsDiff(prev(line - 1, x), c) + AbsDiff(prev(line + 1, x), e)) >> 1,
                         (AbsDiff(next(line - 1, x), c) + AbsDiff(next(line + 1, x), e)) >> 1});
    int pred = (c + e) >> 1;
    // The score of the straight vertical guess. Taking 1 off makes a slanted direction win only if
    // it matches better by at least 2, which keeps equal matches vertical.
    int score = AbsDiff(cur(line - 1, x - 1), cur(line + 1, x - 1)) + AbsDiff(c, e) +
                AbsDiff(cur(line - 1, x + 1), cur(line + 1, x + 1)) - 1;
    // Compares three pairs of samples along a slant: for j = -1 the line above one column to the
    // left with the line below one column to the right. A better score also moves the guess to the
    // mean along that slant.
    auto tryDirection = [&](int j) {
        const int s = AbsDiff(cur(line - 1, x + j - 1), cur(line + 1, x - j - 1)) +
                      AbsDiff(cur(line - 1, x + j), cur(line + 1, x - j)) +
                      AbsDiff(cur(line - 1, x + j + 1), cur(line + 1, x - j + 1));
        if (s >= score) return false;
        score = s;
        pred = (cur(line - 1, x + j) + cur(line + 1, x - j)) >> 1;
        return true;
    };
    // The steeper slant is tried only after the milder one has won. The right-hand directions then
    // compete with the best score so far.
    if (tryDirection(-1)) tryDirection(-2);
    if (tryDirection(1)) tryDirection(2);
    // Means two lines up and two lines down, which belong to the same set of lines as the sample
    // itself.
    const int b = (cur(line - 2, x) + next(line - 2, x)) >> 1;
    const int f = (cur(line + 2, x) + next(line + 2, x)) >> 1;
    const int hi = std::max({d - e, d - c, std::min(b - c, f - e)});
    const int lo = std::min({d - e, d - c, std::max(b - c, f - e)});
    // Widens diff where this line stands apart together with its own set. Take a still picture
    // with c = e = 100 and d = 80. With b = f = 100, hi is 0 and lo is -20, so diff stays 0 and
    // the thin line keeps its 80. With b = f = 80, both are -20, diff becomes 20 and the guess of
    // 100 is let through.
    diff = std::max({diff, lo, -hi});
    // diff starts at 0 or more and only grows, so the bounds are in order as std::clamp requires.
    // The result lies between pred and d and therefore fits a byte.
    return std::clamp(pred, d - diff, d + diff);
}

// The same arithmetic as YadifSample for the columns whose x - 3 .. x + 3
// lie inside the line, branch-free so that the compiler vectorises it.
void YadifRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev,
              const std::uint8_t* __restrict next,
              std::ptrdiff_t stride, int first, int end) {
    // cur, prev and next point at column 0 of the same line in three pictures with one common
    // stride; two lines above and below must exist.
    const std::uint8_t* cUp2 = cur - 2 * stride;
    const std::uint8_t* cUp = cur - stride;
    const std::uint8_t* cDown = cur + stride;
    const std::uint8_t* cDown2 = cur + 2 * stride;
    const std::uint8_t* pUp = prev - stride;
    const std::uint8_t* pDown = prev + stride;
    const std::uint8_t* nUp2 = next - 2 * stride;
    const std::uint8_t* nUp = next - stride;
    const std::uint8_t* nDown = next + stride;
    const std::uint8_t* nDown2 = next + 2 * stride;
    int x = first;
#if PLAYER_FILTERS_SSE2
    // Eight samples at a time in 16-bit lanes (every value fits: sums of
    // three differences stay below 768).
    const __m128i zero = _mm_setzero_si128();
    auto L = [&](const std::uint8_t* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    auto absDiff = [](__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); };
    auto pick = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128i one = _mm_set1_epi16(1);
    // The loads furthest right start at x + 3 and end at x + 10. As end is three short of the
    // width, they stay inside the line.
    for (; x + 8 <= end; x += 8) {
        const __m128i c = L(cUp + x), e = L(cDown + x), here = L(cur + x), nextHere = L(next + x);
        const __m128i d = _mm_srli_epi16(_mm_add_epi16(here, nextHere), 1);
        const __m128i t0 = _mm_srli_epi16(absDiff(here, nextHere), 1);
        const __m128i t1 = _mm_srli_epi16(_mm_add_epi16(absDiff(L(pUp + x), c), absDiff(L(pDown + x), e)), 1);
        const __m128i t2 = _mm_srli_epi16(_mm_add_epi16(absDiff(L(nUp + x), c), absDiff(L(nDown + x), e)), 1);
        __m128i diff = _mm_max_epi16(t0, _mm_max_epi16(t1, t2));
        __m128i pred = _mm_srli_epi16(_mm_add_epi16(c, e), 1);
        __m128i score = _mm_sub_epi16(
            _mm_add_epi16(_mm_add_epi16(absDiff(L(cUp + x - 1), L(cDown + x - 1)), absDiff(c, e)),
                          absDiff(L(cUp + x + 1), L(cDown + x + 1))),
            one);
        auto spatial = [&](int j) {
            return _mm_add_epi16(_mm_add_epi16(absDiff(L(cUp + x + j - 1), L(cDown + x - j - 1)),
                                               absDiff(L(cUp + x + j), L(cDown + x - j))),
                                 absDiff(L(cUp + x + j + 1), L(cDown + x - j + 1)));
        };
        auto predOf = [&](int j) { return _mm_srli_epi16(_mm_add_epi16(L(cUp + x + j), L(cDown + x - j)), 1); };
        // All four directions are computed for every lane; the masks then reproduce which ones
        // YadifSample would have tried.
        const __m128i sm1 = spatial(-1), sm2 = spatial(-2), sp1 = spatial(1), sp2 = spatial(2);
        const __m128i m1 = _mm_cmplt_epi16(sm1, score);
        score = pick(m1, sm1, score);
        pred = pick(m1, predOf(-1), pred);
        // The and with m1 stands for the nested call: direction -2 counts only in lanes where -1
        // has won.
        const __m128i m2 = _mm_and_si128(m1, _mm_cmplt_epi16(sm2, score));
        score = pick(m2, sm2, score);
        pred = pick(m2, predOf(-2), pred);
        const __m128i q1 = _mm_cmplt_epi16(sp1, score);
        score = pick(q1, sp1, score);
        pred = pick(q1, predOf(1), pred);
        const __m128i q2 = _mm_and_si128(q1, _mm_cmplt_epi16(sp2, score));
        // No direction follows, so the score is not updated any more.
        pred = pick(q2, predOf(2), pred);
        const __m128i b = _mm_srli_epi16(_mm_add_epi16(L(cUp2 + x), L(nUp2 + x)), 1);
        const __m128i f = _mm_srli_epi16(_mm_add_epi16(L(cDown2 + x), L(nDown2 + x)), 1);
        const __m128i de = _mm_sub_epi16(d, e), dc = _mm_sub_epi16(d, c);
        const __m128i bc = _mm_sub_epi16(b, c), fe = _mm_sub_epi16(f, e);
        const __m128i hi = _mm_max_epi16(_mm_max_epi16(de, dc), _mm_min_epi16(bc, fe));
        const __m128i lo = _mm_min_epi16(_mm_min_epi16(de, dc), _mm_max_epi16(bc, fe));
        diff = _mm_max_epi16(_mm_max_epi16(diff, lo), _mm_sub_epi16(zero, hi));
        // The lower bound is applied first, then the upper one; since diff is not negative, this
        // equals the clamp in YadifSample.
        pred = _mm_min_epi16(_mm_max_epi16(pred, _mm_sub_epi16(d, diff)), _mm_add_epi16(d, diff));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(pred, pred));
    }
#endif
    // Takes the columns that do not fill a group of eight, with the same order of directions and
    // masks as above.
    for (; x < end; ++x) {
        const int c = cUp[x], e = cDown[x], here = cur[x], nextHere = next[x];
        const int d = (here + nextHere) >> 1;
        const int t0 = AbsDiff(here, nextHere) >> 1;
        const int t1 = (AbsDiff(pUp[x], c) + AbsDiff(pDown[x], e)) >> 1;
        const int t2 = (AbsDiff(nUp[x], c) + AbsDiff(nDown[x], e)) >> 1;
        int diff = std::max(t0, std::max(t1, t2));
        int pred = (c + e) >> 1;
        int score = AbsDiff(cUp[x - 1], cDown[x - 1]) + AbsDiff(c, e) + AbsDiff(cUp[x + 1], cDown[x + 1]) - 1;
        auto s = [&](int j) {
            return AbsDiff(cUp[x + j - 1], cDown[x - j - 1]) + AbsDiff(cUp[x + j], cDown[x - j]) +
                   AbsDiff(cUp[x + j + 1], cDown[x - j + 1]);
        };
        auto p = [&](int j) { return (cUp[x + j] + cDown[x - j]) >> 1; };
        const int sm1 = s(-1), sm2 = s(-2), sp1 = s(1), sp2 = s(2);
        const bool m1 = sm1 < score;
        score = m1 ? sm1 : score;
        pred = m1 ? p(-1) : pred;
        const bool m2 = m1 && sm2 < score;
        score = m2 ? sm2 : score;
        pred = m2 ? p(-2) : pred;
        const bool q1 = sp1 < score;
        score = q1 ? sp1 : score;
        pred = q1 ? p(1) : pred;
        const bool q2 = q1 && sp2 < score;
        pred = q2 ? p(2) : pred;
        const int b = (cUp2[x] + nUp2[x]) >> 1;
        const int f = (cDown2[x] + nDown2[x]) >> 1;
        const int hi = std::max(std::max(d - e, d - c), std::min(b - c, f - e));
        const int lo = std::min(std::min(d - e, d - c), std::max(b - c, f - e));
        diff = std::max(std::max(diff, lo), -hi);
        pred = pred < d - diff ? d - diff : pred;
        pred = pred > d + diff ? d + diff : pred;
        out[x] = static_cast<std::uint8_t>(pred);
    }
}

void YadifPlane(const Plane& p, std::uint8_t* work, const std::uint8_t* prevPlane, const std::uint8_t* nextPlane) {
    // The first line treated is 3, and it needs two lines above and two below, hence at least five
    // lines.
    if (p.height < 5) return;
    const std::ptrdiff_t stride = p.stride;
    // Near the line ends the neighbours are the bytes before or after the
    // line in memory; the index is held inside the plane for very narrow ones.
    const std::ptrdiff_t lastByte = (p.height - 1) * stride + p.width - 1;
    // Returns a reader that takes a line and a column. Column -1 is the byte before the line in
    // memory, and near the start or end of the plane the index is held at the first or last byte.
    // All three pictures need the same stride and size.
    auto safe = [stride, lastByte](const std::uint8_t* base) {
        return [base, stride, lastByte](int line, int x) -> int {
            return base[std::clamp<std::ptrdiff_t>(line * stride + x, 0, lastByte)];
        };
    };
    // The even lines stay as they are, so only the odd lines go through the
    // work area (the odd lines above must still be the unfiltered ones).
    for (int line = 3; line <= p.height - 3; line += 2) {
        std::uint8_t* out = work + static_cast<std::ptrdiff_t>(line - 2) * p.width;
        const auto cs = safe(p.data), ps = safe(prevPlane), ns = safe(nextPlane);
        // At least 3, so that no column is computed twice. For a width of 5 the first loop takes
        // columns 0-2 and the last one 3 and 4; for 7 they take 0-2 and 4-6, and YadifRow takes
        // column 3.
        const int inner = std::max(3, p.width - 3);
        for (int x = 0; x < std::min(3, p.width); ++x)
            out[x] = static_cast<std::uint8_t>(YadifSample(line, x, cs, ps, ns));
        if (p.width > 6) {
            auto row = [&](const std::uint8_t* base, int l) { return base + static_cast<std::ptrdiff_t>(l) * stride; };
            YadifRow(out, row(p.data, line), row(prevPlane, line), row(nextPlane, line), stride, 3, p.width - 3);
        }
        for (int x = inner; x < p.width; ++x) out[x] = static_cast<std::uint8_t>(YadifSample(line, x, cs, ps, ns));
    }
    // Copied back only when all lines are done, because each line also reads the unfiltered line
    // two above it.
    for (int line = 3; line <= p.height - 3; line += 2)
        std::memcpy(p.Row(line), work + static_cast<std::ptrdiff_t>(line - 2) * p.width, static_cast<std::size_t>(p.width));
}

}  // namespace

// Null brings the built-in test back. Only later calls of PostProcCreate are affected; existing
// contexts stay usable.
void SetPostProcProcessorTest(ProcessorTest test) { processorTest.store(test); }

// Returns null when the processor test fails, when a side is not positive, when a stride is
// shorter than its line, or when memory runs out. The caller owns the context and gives it back
// with PostProcFree.
PostProcContext* PostProcCreate(int width, int height, int lumaStride, int chromaStride) {
    const ProcessorTest test = processorTest.load();
    if (!(test ? test() : BuiltInProcessorTest())) return nullptr;
    if (width <= 0 || height <= 0 || lumaStride < width || chromaStride < (width + 1) / 2) return nullptr;
    auto* c = new (std::nothrow) PostProcContext;
    if (c == nullptr) return nullptr;
    c->width = width;
    c->height = height;
    c->lumaStride = lumaStride;
    c->chromaStride = chromaStride;
    // Room for one luma plane; a chroma plane is never larger, so every plane fits when it is
    // filtered in turn.
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    c->workAllocation.reset(new (std::nothrow) std::uint8_t[area + 16]);
    if (!c->workAllocation) {
        delete c;
        return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(c->workAllocation.get());
    // Moves the start up to the next multiple of 16: a remainder of 8 adds 8, and a remainder of 0
    // adds nothing thanks to the outer modulo. The 16 spare bytes cover the largest shift of 15.
    c->work = c->workAllocation.get() + ((16 - address % 16) % 16);
    // Builds the tables now, so that the first filtered picture does not have to wait for them.
    LookupTables();
    return c;
}

// Null is allowed, as delete ignores it.
void PostProcFree(PostProcContext* context) { delete context; }

// Runs the plain filter on one set of samples. Values are clipped to 0..255 first and written back
// that way, even where the filter changes nothing.
void PostProcEdgeFilter(int samples[10], int strength) {
    std::uint8_t bytes[10];
    for (int i = 0; i < 10; ++i) bytes[i] = static_cast<std::uint8_t>(Clip255(samples[i]));
    EdgeFilter(bytes, 1, strength, LookupTables());
    for (int i = 0; i < 10; ++i) samples[i] = bytes[i];
}

void PostProcDeblock(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength) {
    if (c == nullptr) return;
    const Tables& t = LookupTables();
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) {
        if (p.width <= 16 || p.height <= 16) return;
        std::uint8_t* w = c->blockWindow;
        for (int top = 7; top + 16 <= p.height; top += 8) {
            for (int left = 7; left + 16 <= p.width; left += 8) {
                for (int i = 0; i < 16; ++i) std::memcpy(w + i * 16, p.Row(top + i) + left, 16);
                DeblockWindow(w, strength, t);
                for (int i = 0; i < 16; ++i) std::memcpy(p.Row(top + i) + left, w + i * 16, 16);
            }
        }
    });
}

// Only luma is treated; the chroma planes and the strength are ignored.
void PostProcHighlightEdges(PostProcContext* c, std::uint8_t* y, std::uint8_t*, std::uint8_t*, int) {
    if (c == nullptr || y == nullptr) return;
    const Plane p{y, c->width, c->height, c->lumaStride};
    if (p.width < 3 || p.height < 3) return;
    // Every result comes from the unchanged picture: a line's results wait
    // in the work area until the line below has been computed from it.
    const int innerWidth = p.width - 2;
    auto results = [&](int line) { return c->work + static_cast<std::ptrdiff_t>(line % 2) * innerWidth; };
    for (int line = 1; line + 1 < p.height; ++line) {
        HighlightRow(results(line), p.Row(line - 1), p.Row(line), p.Row(line + 1), p.width);
        // Line - 1 is overwritten only now, after the call above has read it as the upper
        // neighbour. The + 1 skips the first column, which has no result.
        if (line > 1) std::memcpy(p.Row(line - 1) + 1, results(line - 1), static_cast<std::size_t>(innerWidth));
    }
    // The loop writes each line one step late, so the last inner line is still waiting here.
    std::memcpy(p.Row(p.height - 2) + 1, results(p.height - 2), static_cast<std::size_t>(innerWidth));
}

void PostProcBlendEvenLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) { BlendLines(p, 2, true); });
}

void PostProcBlendOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) { BlendLines(p, 1, false); });
}

void PostProcLowpassEvenLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) {
        if (p.height > 2) LowpassLines<Condition::LowpassEven>(p, c->work, 2, 0, 2, nullptr);
    });
}

void PostProcLowpassOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) {
        if (p.height > 3) LowpassLines<Condition::LowpassOdd>(p, c->work, 3, 1, 2, nullptr);
    });
}

void PostProcLowpassAllOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int) {
        if (p.height > 1) LowpassLines<Condition::Always>(p, c->work, 1, 0, 0, nullptr);
    });
}

// Does nothing until a previous picture is present. The filter only reads that picture and does
// not renew it, so the caller has to keep it up to date.
void PostProcLowpassMovingLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr || !c->mode6Previous.Present()) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int i) {
        const std::uint8_t* previous = c->mode6Previous.planes[i];
        if (previous != nullptr && p.height > 3) LowpassLines<Condition::Moving>(p, c->work, 3, 1, 2, previous);
    });
}

// Needs both the previous and the next picture, so the picture being filtered has to be one behind
// the newest.
void PostProcYadif(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int) {
    if (c == nullptr || !c->mode7Previous.Present() || !c->mode7Next.Present()) return;
    ForEachPlane(c, y, u, v, [&](const Plane& p, int i) {
        const std::uint8_t* prev = c->mode7Previous.planes[i];
        const std::uint8_t* next = c->mode7Next.planes[i];
        if (prev != nullptr && next != nullptr) YadifPlane(p, c->work, prev, next);
    });
}

// Any number outside 1 to 7, including 0, gives null, which a caller has to test before calling
// the result.
PostProcFilter DeinterlaceFilter(int mode) {
    switch (mode) {
        case 1: return &PostProcBlendEvenLines;
        case 2: return &PostProcBlendOddLines;
        case 3: return &PostProcLowpassEvenLines;
        case 4: return &PostProcLowpassOddLines;
        case 5: return &PostProcLowpassAllOddLines;
        case 6: return &PostProcLowpassMovingLines;
        case 7: return &PostProcYadif;
        default: return nullptr;
    }
}

}  // namespace player
