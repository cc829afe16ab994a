#pragma once
// Post-processing of decoded planar 4:2:0 pictures, in place: deblocking of
// the 8 x 8 coding blocks, edge highlighting and seven deinterlacers. Each
// player owns one context with the picture geometry, a work area and the
// planes of the neighbouring pictures that modes 6 and 7 compare with; the
// player fills and releases those slots, the filters only read them.
//
// Geometry: the luma plane is width x height at the luma stride; each chroma
// plane is (width + 1) / 2 x (height + 1) / 2 at the chroma stride (the
// player's buffers). Where a filter's lower neighbour would lie below a
// plane's last line, the last line is used instead. The filters allocate
// nothing and do nothing for a null plane.

#include <cstdint>
#include <memory>

namespace player {

// One picture's planes (luma, first chroma, second chroma), null when absent.
struct PostProcPicture {
    const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    bool Present() const { return planes[0] != nullptr; }
};

struct PostProcContext {
    int width = 0;
    int height = 0;
    int lumaStride = 0;
    int chromaStride = 0;
    // width x height bytes on a 16-byte boundary inside workAllocation.
    std::uint8_t* work = nullptr;
    std::unique_ptr<std::uint8_t[]> workAllocation;
    PostProcPicture mode6Previous;
    PostProcPicture mode7Previous;
    PostProcPicture mode7Next;
    alignas(16) std::uint8_t blockWindow[16 * 16] = {};
};

// Null when the processor test fails or memory cannot be had.
PostProcContext* PostProcCreate(int width, int height, int lumaStride, int chromaStride);
// Frees the work area and the context (null accepted); the slots are the player's.
void PostProcFree(PostProcContext* context);

// The processor test PostProcCreate runs; tests replace it to show the
// player's fallback. Null restores the built-in test.
using ProcessorTest = bool (*)();
void SetPostProcProcessorTest(ProcessorTest test);

// All filters: (context, luma, first chroma, second chroma, strength); only
// PostProcDeblock uses the strength.
void PostProcDeblock(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcHighlightEdges(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcBlendEvenLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcBlendOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcLowpassEvenLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcLowpassOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);
void PostProcLowpassAllOddLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                int strength);
void PostProcLowpassMovingLines(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                int strength);
void PostProcYadif(PostProcContext* c, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int strength);

// The deinterlace mode (1..7) of the filter above; null for other numbers.
using PostProcFilter = void (*)(PostProcContext*, std::uint8_t*, std::uint8_t*, std::uint8_t*, int);
PostProcFilter DeinterlaceFilter(int mode);

// The block-edge filter on ten samples (exposed for tests).
void PostProcEdgeFilter(int samples[10], int strength);

}  // namespace player
