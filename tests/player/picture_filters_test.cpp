// The picture filters on small fixtures: the edge cases of the deblocking,
// edge, deinterlace, motion, temporal and chroma filters, and odd or tiny
// sizes that must stay inside their planes.

#include "player/MotionDetector.h"
#include "player/PictureFilters.h"
#include "player/PictureLayout.h"
#include "player/PostProc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace player {
namespace {

using Buffer = std::vector<std::uint8_t>;

// A test picture that owns its Y, U and V planes in one buffer, back to back and with no padding
// between rows. Comparing `data` therefore compares all three planes at once. The pointers handed
// out by its methods point into `data`, so the Picture must outlive whatever keeps them.
struct Picture {
    PictureLayout layout;
    Buffer data;
    // `layout` has to stay declared before `data`, because the buffer's size is computed from the
    // layout that was just initialised. The value fills luma and chroma alike.
    Picture(int w, int h, int value = 0) : layout{w, h}, data(layout.TotalSize(), static_cast<std::uint8_t>(value)) {}
    std::uint8_t* Y() { return data.data(); }
    std::uint8_t* U() { return data.data() + layout.LumaSize(); }
    std::uint8_t* V() { return data.data() + layout.LumaSize() + layout.ChromaSize(); }
    // The index is not range-checked. It relies on the luma stride being equal to the width.
    std::uint8_t& Luma(int x, int y) { return data[static_cast<size_t>(y * layout.width + x)]; }
    // The strides are the plane widths, matching what MakeContext passes, so the plain filters and
    // the context-based ones see the same memory layout.
    PicturePlanes Planes() {
        PicturePlanes p;
        p.planes[0] = Y();
        p.planes[1] = U();
        p.planes[2] = V();
        p.width = layout.width;
        p.height = layout.height;
        p.lumaStride = layout.width;
        p.chromaStride = layout.ChromaWidth();
        return p;
    }
    // Fills each plane row by row from f(plane, x, y).
    template <typename F>
    void Fill(F f) {
        // The visiting order is fixed: Y, then U, then V, row by row. A stateful `f`, such as the
        // random source further down, therefore produces the same picture on every run.
        auto fill = [&](std::uint8_t* p, int w, int h, int plane) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<std::uint8_t>(f(plane, x, y));
        };
        fill(Y(), layout.width, layout.height, 0);
        fill(U(), layout.ChromaWidth(), layout.ChromaHeight(), 1);
        fill(V(), layout.ChromaWidth(), layout.ChromaHeight(), 2);
    }
};

// Lets a unique_ptr release the context through PostProcFree, so a test that leaves early on a
// failed ASSERT still frees it.
struct ContextDeleter {
    void operator()(PostProcContext* c) const { PostProcFree(c); }
};
using Context = std::unique_ptr<PostProcContext, ContextDeleter>;

// The result may be null, as PostProcCreate can refuse. The size and strides are taken from the
// picture, so the context fits only pictures of that same size.
Context MakeContext(const Picture& p) {
    return Context(PostProcCreate(p.layout.width, p.layout.height, p.layout.width, p.layout.ChromaWidth()));
}

// Stores pointers, not samples: the picture has to stay alive and unmoved while filters run with
// this slot.
void SetSlot(PostProcPicture& slot, Picture& p) {
    slot.planes[0] = p.Y();
    slot.planes[1] = p.U();
    slot.planes[2] = p.V();
}

// The shared signature lets the tests loop over the filters. One that is missing here is skipped
// by both the constant-plane and the noise runs.
const PostProcFilter kAllPostProc[] = {&PostProcDeblock,          &PostProcHighlightEdges,    &PostProcBlendEvenLines,
                                       &PostProcBlendOddLines,    &PostProcLowpassEvenLines,  &PostProcLowpassOddLines,
                                       &PostProcLowpassAllOddLines, &PostProcLowpassMovingLines, &PostProcYadif};

// Every filter once over a picture, the saved pictures of modes 6 and 7 set.
void RunEveryFilter(Picture& p, Picture& prev, Picture& next) {
    // An ASSERT inside this helper ends the helper only; the calling test carries on.
    Context c = MakeContext(p);
    ASSERT_NE(c, nullptr);
    SetSlot(c->mode6Previous, prev);
    SetSlot(c->mode7Previous, prev);
    SetSlot(c->mode7Next, next);
    // The filters work in place, so each gets the previous one's output as its input, not the
    // original content.
    for (PostProcFilter f : kAllPostProc) f(c.get(), p.Y(), p.U(), p.V(), 12);
    Picture spare(p.layout.width, p.layout.height);
    Rotate180(p.Planes());
    Blur3x3(p.Planes(), spare.Planes());
    SharpenLuma(spare.Y(), p.Y(), p.layout.width, p.layout.height, p.layout.width);
    for (int table = 1; table <= 3; ++table)
        RescaleChroma(table, p.V(), p.U(), p.layout.ChromaWidth(), p.layout.ChromaHeight(), p.layout.ChromaWidth());
    CMotionDetector detector;
    std::vector<Buffer> freeList;
    MotionRegionArray regions{};
    // The leading 2 marks a region that is in use; 0 and 1 do not fire, as the region cases at the
    // end show. The corners are in 720 x 576 coordinates whatever the picture size, so this one
    // covers the whole picture.
    regions[0] = MotionRegion{2, 0, 0, 720, 576};
    MotionRegionFlags fired{};
    CMotionDetector::Events events{&regions, &fired, nullptr};
    // The detector has no block states during its first five pictures. Seven rounds therefore run
    // the start-up path and then two pictures with states.
    for (int i = 0; i < 7; ++i) {
        // The detector takes its input buffer over, while the output goes to the picture's own
        // luma. A fresh copy is needed each round, and it carries the luma as the previous round
        // left it.
        Buffer copy(p.data);
        detector.DetectMotionAndFilter(std::move(copy), p.layout.width, p.layout.height, 3, p.Y(), p.layout.width,
                                       &events, freeList);
    }
}

// Turning the picture round moves every luma sample to the opposite place,
// the middle row of an odd height included (reversed in place).
TEST(PictureFilters, Rotate180MovesEverySampleAndTheMiddleRow) {
    // 5 x 3 has a middle row between two others, 4 x 4 has none, and 7 x 1 consists of the middle
    // row alone.
    for (const auto& [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{7, 1}}) {
        Picture p(w, h);
        // With widths up to 16, y * 16 + x gives every position its own value. In the 5 x 3
        // picture, (0, 0) must end up with 2 * 16 + 4 = 36, and (0, 1) in the middle row with 1 *
        // 16 + 4 = 20.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.Luma(x, y) = static_cast<std::uint8_t>(y * 16 + x);
        Rotate180(p.Planes());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(p.Luma(x, y), (h - 1 - y) * 16 + (w - 1 - x)) << w << "x" << h << " at " << x << "," << y;
    }
}

// Constant planes stay as they are under every filter (chroma rescaling
// aside, which changes colours by design); odd and tiny sizes stay inside
// their planes (AddressSanitizer) with any content.
TEST(PictureFilters, ConstantPlanesAndOddSizes) {
    const std::pair<int, int> sizes[] = {{64, 48}, {34, 18}, {35, 21}, {33, 33}, {17, 1}, {16, 2}, {9, 3},
                                         {7, 4},   {6, 5},   {1, 1},   {1, 9},   {2, 2},  {704, 8}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Picture p(w, h, 77), prev(w, h, 77), next(w, h, 77);
        // Declared after the pictures, so it is destroyed before the buffers its slots point to.
        Context c = MakeContext(p);
        ASSERT_NE(c, nullptr);
        SetSlot(c->mode6Previous, prev);
        SetSlot(c->mode7Previous, prev);
        SetSlot(c->mode7Next, next);
        for (PostProcFilter f : kAllPostProc) f(c.get(), p.Y(), p.U(), p.V(), 12);
        // Starts at 0 rather than 77, so the comparison below shows that the blur wrote every
        // sample of all three planes, borders included.
        Picture spare(w, h, 0);
        Rotate180(p.Planes());
        Blur3x3(p.Planes(), spare.Planes());
        SharpenLuma(spare.Y(), p.Y(), w, h, w);
        CMotionDetector detector;
        std::vector<Buffer> freeList;
        // Seven rounds again, to get past the five pictures without states. The null events
        // argument also runs the detector with no regions to report.
        for (int i = 0; i < 7; ++i)
            detector.DetectMotionAndFilter(Buffer(p.data), w, h, 1, p.Y(), w, nullptr, freeList);
        EXPECT_EQ(p.data, Buffer(p.layout.TotalSize(), 77));
        EXPECT_EQ(spare.data, Buffer(p.layout.TotalSize(), 77));

        // Seeding from the size gives each size its own noise that repeats between runs, so a
        // failure can be reproduced: 64 x 48 uses seed 64048.
        std::mt19937 random(static_cast<unsigned>(w * 1000 + h));
        auto noisy = [&](Picture& q) { q.Fill([&](int, int, int) { return static_cast<int>(random() % 256); }); };
        noisy(p);
        noisy(prev);
        noisy(next);
        // Comes after the constant checks because it also rescales chroma, which would change the
        // 77s. Nothing compares the noisy result; this pass is about staying within the buffers.
        RunEveryFilter(p, prev, next);
    }
}

// Ten samples lie across a block edge between s[4] and s[5], filtered with strength 12. On flat
// sides a step of 20 is spread over eight samples and a step of 30 is left alone. On sloping sides
// a step of 10 moves just the two samples at the edge, by one each, and a step of 12 is no longer
// below the strength. The outermost samples stay put in all cases.
TEST(PictureFilters, EdgeFilterModes) {
    struct Case {
        const char* what;
        int in[10];
        int out[10];
    } cases[] = {
        {"flat", {100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, {100, 101, 103, 105, 108, 113, 115, 118, 119, 120}},
        {"flat but too wide", {100, 100, 100, 100, 100, 130, 130, 130, 130, 130},
         {100, 100, 100, 100, 100, 130, 130, 130, 130, 130}},
        {"default", {88, 91, 94, 97, 100, 110, 113, 116, 119, 122}, {88, 91, 94, 97, 101, 109, 113, 116, 119, 122}},
        {"default, step not below strength", {88, 91, 94, 97, 100, 112, 115, 118, 121, 124},
         {88, 91, 94, 97, 100, 112, 115, 118, 121, 124}},
    };
    for (const Case& k : cases) {
        int s[10];
        // The filter works in place, so it gets a copy and the table keeps its input.
        std::memcpy(s, k.in, sizeof s);
        PostProcEdgeFilter(s, 12);
        EXPECT_EQ(std::vector<int>(s, s + 10), std::vector<int>(k.out, k.out + 10)) << k.what;
    }
}

// A blocky picture: 8 x 8 blocks alternating 100 and 110.
int Blocky(int, int x, int y) { return ((x / 8 + y / 8) % 2) ? 110 : 100; }

// Pins the plane size from which deblocking acts. 16 x 40 and 40 x 16 stay unchanged, so one long
// side is not enough; 35 x 21 is unchanged too, while 35 x 25 has its luma filtered. The limit
// applies per plane: at 32 x 32 the smaller chroma planes are still left alone, and at 48 x 48
// they change as well.
TEST(PictureFilters, DeblockPlaneSizes) {
    struct Case {
        int w, h;
        bool lumaChanged, chromaChanged;
    } cases[] = {{16, 16, false, false}, {16, 40, false, false}, {40, 16, false, false},
                 {32, 32, true, false},  {48, 48, true, true},   {35, 21, false, false}, {35, 25, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        Picture p(k.w, k.h);
        // Blocky uses each plane's own coordinates, so chroma also has 8 x 8 blocks with a step of
        // 10 that could be filtered.
        p.Fill(Blocky);
        const Picture before = p;
        Context c = MakeContext(p);
        PostProcDeblock(c.get(), p.Y(), p.U(), p.V(), 12);
        const auto luma = p.layout.LumaSize();
        EXPECT_EQ(!std::equal(p.data.begin(), p.data.begin() + static_cast<long>(luma), before.data.begin()),
                  k.lumaChanged);
        // Covers U and V together: a change in either one counts.
        EXPECT_EQ(!std::equal(p.data.begin() + static_cast<long>(luma), p.data.end(),
                              before.data.begin() + static_cast<long>(luma)),
                  k.chromaChanged);
    }
}

// The edge lies between columns 3 and 4. Both of its sides get brighter, 100 to 120 and 240 to the
// byte limit of 255, while flat areas and the outermost rows and columns keep their values.
TEST(PictureFilters, HighlightEdgesRaisesStrongEdgesAndKeepsBorders) {
    Picture p(8, 6);
    p.Fill([](int, int x, int) { return x < 4 ? 100 : 240; });
    const Picture before = p;
    Context c = MakeContext(p);
    PostProcHighlightEdges(c.get(), p.Y(), p.U(), p.V(), 12);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool border = x == 0 || y == 0 || x == 7 || y == 5;
            const bool edge = x == 3 || x == 4;
            const int expected = border || !edge ? (x < 4 ? 100 : 240) : (x == 3 ? 120 : 255);
            EXPECT_EQ(p.Luma(x, y), expected) << x << "," << y;
        }
    }
    // 48 is 8 * 6, the number of luma samples, so the comparison starts at the first chroma
    // sample.
    EXPECT_TRUE(std::equal(p.data.begin() + 48, p.data.end(), before.data.begin() + 48));  // chroma untouched
}

// Luma lines 50 (even) and 200 (odd); expected value of each luma line.
TEST(PictureFilters, DeinterlaceModesOnLinePictures) {
    const int w = 8, h = 12;
    auto lines = [](int, int, int y) { return y % 2 ? 200 : 50; };
    struct Case {
        const char* what;
        int mode;
        std::vector<int> expected;  // per luma line
    } cases[] = {
        {"mode 1: even lines from 2 become 200", 1, {50, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
        {"mode 2: odd lines but the last become 50", 2, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 200}},
        // Odd lines: (4*50 + 2*200 + 4*50 - 200 - t + 4) >> 3 with t = 50, then 200.
        {"mode 5: lowpass on every odd line", 5, {50, 69, 50, 50, 50, 50, 50, 50, 50, 50, 50, 125}},
        {"mode 6 without a previous picture", 6, {50, 200, 50, 200, 50, 200, 50, 200, 50, 200, 50, 200}},
        {"mode 7 on three equal pictures", 7, {50, 200, 50, 50, 50, 50, 50, 50, 50, 50, 50, 200}},
    };
    for (const Case& k : cases) {
        // The neighbours get the same lines, but their slots are set for mode 7 only. The mode 6
        // case relies on its slot staying empty.
        Picture p(w, h), prev(w, h), next(w, h);
        for (Picture* q : {&p, &prev, &next}) q->Fill(lines);
        Context c = MakeContext(p);
        if (k.mode == 7) {
            SetSlot(c->mode7Previous, prev);
            SetSlot(c->mode7Next, next);
        }
        DeinterlaceFilter(k.mode)(c.get(), p.Y(), p.U(), p.V(), 12);
        std::vector<int> got;
        // Column 3 stands for the whole line; the loop below confirms that all columns of a line
        // agree.
        for (int y = 0; y < h; ++y) got.push_back(p.Luma(3, y));
        EXPECT_EQ(got, k.expected) << k.what;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(p.Luma(x, y), p.Luma(0, y)) << k.what;
    }
}

// The smallest height with an odd line, which has no line below and only one above. The expected
// value is (150 + 1000 + 4) >> 3 = 144.
TEST(PictureFilters, LowpassAllOddLinesOnTwoLines) {
    Picture p(4, 2);
    p.Fill([](int, int, int y) { return y ? 200 : 50; });
    Context c = MakeContext(p);
    PostProcLowpassAllOddLines(c.get(), p.Y(), p.U(), p.V(), 12);
    EXPECT_EQ(p.Luma(2, 1), (3 * 50 + 5 * 200 + 4) >> 3);
    EXPECT_EQ(p.Luma(2, 0), 50);
}

TEST(PictureFilters, ProcessorTestFailureGivesNoContext) {
    // This test function is global state that outlasts the test. It has to be reset before the
    // next PostProcCreate, or later contexts would come back null. The check in between is an
    // EXPECT, so the reset runs even if it fails.
    SetPostProcProcessorTest([] { return false; });
    EXPECT_EQ(PostProcCreate(64, 48, 64, 32), nullptr);
    SetPostProcProcessorTest(nullptr);
    PostProcContext* c = PostProcCreate(64, 48, 64, 32);
    ASSERT_NE(c, nullptr);
    // The work area must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c->work) % 16, 0u);
    PostProcFree(c);
    // Freeing null must be harmless.
    PostProcFree(nullptr);
}

// All tables keep the neutral middle, 127 and 128, and push values away from it. The entries of
// table 2 fit 128 + 1.25 * (v - 128), and those of table 3 the same with 1.5, both limited to
// 0..255: 64 gives 48 and 32, and 240 gives 255 in both. Table 1 is a curve that flattens towards
// the ends. Numbers outside 1 to 3 give null.
TEST(PictureFilters, ChromaTablesPinnedEntries) {
    const int inputs[14] = {0, 16, 32, 64, 96, 112, 127, 128, 144, 160, 192, 224, 240, 255};
    const int outputs[3][14] = {
        {0, 5, 16, 45, 82, 102, 127, 128, 154, 175, 212, 240, 250, 255},
        {0, 0, 8, 48, 88, 108, 127, 128, 148, 168, 208, 248, 255, 255},
        {0, 0, 0, 32, 80, 104, 127, 128, 152, 176, 224, 255, 255, 255},
    };
    for (int t = 1; t <= 3; ++t) {
        const auto* table = ChromaTable(t);
        ASSERT_NE(table, nullptr);
        for (int i = 0; i < 14; ++i) EXPECT_EQ((*table)[inputs[i]], outputs[t - 1][i]) << "table " << t << " " << inputs[i];
    }
    EXPECT_EQ(ChromaTable(0), nullptr);
    EXPECT_EQ(ChromaTable(4), nullptr);
}

// Motion fixtures: a grey picture with one 4 x 4 block made bright.
struct MotionRun {
    // One detector with its history and region state. The history carries over from one Feed to
    // the next, so each case needs a fresh MotionRun.
    int w, h;
    CMotionDetector detector;
    std::vector<Buffer> freeList;
    MotionRegionArray regions{};
    MotionRegionFlags fired{};
    // Indexes of the regions that fired, in order of arrival; a repeated index means the region
    // fired again.
    std::vector<int> events;

    MotionRun(int width, int height) : w(width), h(height) {}
    // Block coordinates count 4 x 4 blocks, so (3, 3) covers x and y from 12 to 15. A negative X
    // gives a plain grey picture, whatever Y is. With a null output no filtered picture is asked
    // for.
    void Feed(int brightBlockX, int brightBlockY, std::uint8_t* output = nullptr) {
        Buffer copy(CMotionDetector::CopySize(w, h));
        // Sets the luma only; the rest of the copy stays at the zeros the vector starts with.
        std::memset(copy.data(), 60, static_cast<size_t>(w * h));
        if (brightBlockX >= 0)
            for (int y = 0; y < 4; ++y)
                std::memset(copy.data() + (4 * brightBlockY + y) * w + 4 * brightBlockX, 200, 4);
        CMotionDetector::Events e{&regions, &fired, [this](int r) { events.push_back(r); }};
        detector.DetectMotionAndFilter(std::move(copy), w, h, 10, output, w, &e, freeList);
    }
};

// Pictures two and four have the bright block, the others are grey. The fifth and sixth are thus
// identical, and the block still counts as moving on the sixth: the decision looks further back
// than the previous picture.
TEST(MotionDetector, NoStateInTheFirstFivePictures) {
    MotionRun run(32, 32);
    run.regions[0] = {2, 0, 0, 720, 576};
    for (int i = 0; i < 5; ++i) {
        run.Feed(i % 2 ? 3 : -1, 3);
        for (auto s : run.detector.States()) ASSERT_EQ(s, CMotionDetector::BlockState::None);
    }
    EXPECT_TRUE(run.events.empty());
    run.Feed(-1, 3);
    // 32 pixels make 8 blocks per row, so block (3, 3) has index 27.
    EXPECT_EQ(run.detector.States()[3 * 8 + 3], CMotionDetector::BlockState::Moving);
    EXPECT_EQ(run.events, std::vector<int>{0});
}

TEST(MotionDetector, MovingBlockAndNearNeighboursInTheTemporalFilter) {
    const int w = 32, h = 32;
    MotionRun run(w, h);
    // Five grey pictures fill the history, so the next one is the first to get states.
    for (int i = 0; i < 5; ++i) run.Feed(-1, 0);
    Buffer out(static_cast<size_t>(w * h), 0);
    run.Feed(3, 3, out.data());  // block (3, 3) turns bright
    const auto& states = run.detector.States();
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Blocks on the outer ring of the grid are expected to be still, even beside motion.
            const bool inner = r > 0 && c > 0 && r < 7 && c < 7;
            const bool self = r == 3 && c == 3;
            const bool near = inner && !self && std::abs(r - 3) <= 1 && std::abs(c - 3) <= 1;
            const auto expected = self ? CMotionDetector::BlockState::Moving
                                  : near ? CMotionDetector::BlockState::Near
                                         : CMotionDetector::BlockState::Still;
            EXPECT_EQ(states[static_cast<size_t>(r * 8 + c)], expected) << r << "," << c;
        }
    }
    // Sample (13, 13) lies in the moving block. The new value gets three quarters of the weight,
    // (60 + 600) >> 2 = 165, so the output follows motion quickly.
    EXPECT_EQ(out[static_cast<size_t>(13 * w + 13)], (60 + 3 * 200) >> 2);  // moving
    EXPECT_EQ(out[static_cast<size_t>(9 * w + 9)], 60);                     // near: (60 + 60) / 2
    EXPECT_EQ(out[static_cast<size_t>(25 * w + 25)], 60);                   // still: mean of six
}

// A region fires when a moving or near block lies inside it. The last two cases show the near
// part: block (3, 2) moves at x 12, but its neighbour at x 8 decides, and a right edge of 8 leaves
// that out while 9 takes it in.
TEST(MotionDetector, RegionsFireOncePerArming) {
    struct Case {
        const char* what;
        int w, h, blockX, blockY;
        MotionRegion region;
        bool fires;
    } cases[] = {
        {"whole grid at 32x32", 32, 32, 3, 3, {2, 0, 0, 720, 576}, true},
        {"whole grid at 704x576", 704, 576, 100, 80, {2, 0, 0, 720, 576}, true},
        {"whole grid at 35x21", 35, 21, 2, 2, {2, 0, 0, 720, 576}, true},
        // Border blocks are still and make no neighbour near motion.
        {"border block only", 32, 32, 0, 4, {2, 0, 0, 720, 576}, false},
        {"corner block only", 32, 32, 7, 7, {2, 0, 0, 720, 576}, false},
        {"empty region", 32, 32, 3, 3, {0, 0, 0, 720, 576}, false},
        {"region being drawn", 32, 32, 3, 3, {1, 0, 0, 720, 576}, false},
        {"corners given the other way round", 32, 32, 3, 3, {2, 720, 576, 0, 0}, true},
        // At 352 x 288: 17 -> x 8, 19 -> x 9, 25 -> x 12; 16 -> y 8, 24 -> y 12.
        {"left and top inclusive", 352, 288, 2, 2, {2, 17, 16, 25, 24}, true},
        {"left past the block", 352, 288, 2, 2, {2, 19, 16, 25, 24}, false},
        {"right exclusive: near block at x 8 outside", 352, 288, 3, 2, {2, 0, 0, 17, 576}, false},
        {"right one further: near block at x 8 inside", 352, 288, 3, 2, {2, 0, 0, 19, 576}, true},
    };
    for (const Case& k : cases) {
        MotionRun run(k.w, k.h);
        // Index 5 rather than 0, so that the reported number must really come from the region's
        // position in the array.
        run.regions[5] = k.region;
        for (int i = 0; i < 6; ++i) run.Feed(-1, 0);
        run.Feed(k.blockX, k.blockY);
        // The block turning grey again is motion too, but the region's fired flag is still set, so
        // no second event may appear.
        run.Feed(-1, 0);
        EXPECT_EQ(run.events, k.fires ? std::vector<int>{5} : std::vector<int>{}) << k.what;
        if (!k.fires) continue;
        run.fired[5].store(false);  // the control re-arms the region
        // With the flag cleared, the same region must report once more.
        run.Feed(k.blockX, k.blockY);
        EXPECT_EQ(run.events, (std::vector<int>{5, 5})) << k.what;
    }
}

}  // namespace
}  // namespace player
