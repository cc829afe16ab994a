// The picture filters at 704 x 576 on camera-like pictures: eight pictures
// of the simulated camera's forged MPEG-4 stream, decoded. One case per
// filter under the names of player/tools/picture_filter, each with ns per
// luma pixel, us per picture and allocations per picture.
// PICTURE_FILTERS_DUMP=FILE writes the pictures as raw yuv420p and exits
// (bench/picture_filters.sh runs ffmpeg on them).

#include "player/MotionDetector.h"
#include "player/Mpeg4Decoder.h"
#include "player/PictureFilters.h"
#include "player/PictureLayout.h"
#include "player/PostProc.h"
#include "sim/Mpeg4Encoder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {
// Counts for the whole process; Finish subtracts the reading its caller took before the timed
// loop.
std::atomic<long long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A request for zero bytes asks for one, since malloc(0) may return null and would then throw
    // bad_alloc.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kW = 704, kH = 576, kPictures = 8;
using Buffer = std::vector<std::uint8_t>;
// Gives the plane offsets in each Buffer: luma takes 704 * 576 = 405504 bytes, each chroma plane
// 352 * 288 = 101376, so U starts at 405504 and V at 506880.
const player::PictureLayout kLayout{kW, kH};

// Yuv420p pictures: Y, U, V.
const std::vector<Buffer>& Pictures() {
    // Built once, at the first call. The benchmarks call Pictures before they read the allocation
    // counter, so coding and decoding stay out of their figures.
    static const std::vector<Buffer> pictures = [] {
        std::vector<Buffer> out;
        sim::CMpeg4Encoder encoder(kW, kH, 25);
        player::CMpeg4Decoder decoder;
        decoder.Create();
        for (int i = 0; i < kPictures; ++i) {
            std::vector<std::uint8_t> coded;
            // Only picture 0 is asked for as a key picture. The later ones build on their
            // predecessors, so one encoder and one decoder must see all eight in order.
            encoder.Encode(sim::SyntheticPicture(kW, kH, i).data(), i == 0, coded);
            Buffer picture(kLayout.TotalSize());
            // The decoder writes straight into the three planes of picture, without padding
            // between rows.
            player::Mpeg4Output o;
            o.form = player::Mpeg4Output::Form::Planar;
            o.planes[0] = picture.data();
            o.planes[1] = picture.data() + kLayout.LumaSize();
            o.planes[2] = picture.data() + kLayout.LumaSize() + kLayout.ChromaSize();
            o.strides[0] = kW;
            o.strides[1] = o.strides[2] = kLayout.ChromaWidth();
            // A key picture starts with the layer headers: the decoder reads them first.
            int used = 0;
            // Each pass goes on where the last one stopped: if the headers took 30 of 5000 bytes,
            // the next call gets the 4970 from offset 30. A positive type ends the loop; so does a
            // call that used nothing, as a repeat would see the same bytes.
            for (int pass = 0; pass < 3 && used < static_cast<int>(coded.size()); ++pass) {
                const auto r = decoder.Decode(coded.data() + used, static_cast<int>(coded.size()) - used, o, {});
                if (r.used <= 0) break;
                used += r.used;
                if (r.type > 0) break;
            }
            out.push_back(std::move(picture));
        }
        return out;
    }();
    return pictures;
}

// The result only points into b, which must outlive it and must not be resized meanwhile.
player::PicturePlanes Planes(Buffer& b) {
    player::PicturePlanes p;
    p.planes[0] = b.data();
    p.planes[1] = b.data() + kLayout.LumaSize();
    p.planes[2] = b.data() + kLayout.LumaSize() + kLayout.ChromaSize();
    p.width = kW;
    p.height = kH;
    p.lumaStride = kW;
    p.chromaStride = kLayout.ChromaWidth();
    return p;
}

// Stores pointers, not pixels. InPlace passes the static pictures, which outlive the context.
void SetSlot(player::PostProcPicture& slot, const Buffer& b) {
    slot.planes[0] = b.data();
    slot.planes[1] = b.data() + kLayout.LumaSize();
    slot.planes[2] = b.data() + kLayout.LumaSize() + kLayout.ChromaSize();
}

// Call it after the timed loop, when the iteration count is final; allocationsBefore is the
// reading taken just ahead of that loop.
void Finish(benchmark::State& state, long long allocationsBefore) {
    const double frames = static_cast<double>(state.iterations());
    const long long allocated = allocations.load() - allocationsBefore;
    // Scaled before the inversion: 2000 pictures in 1 s give a rate of 0.002, inverted 500 us a
    // picture.
    state.counters["us_per_frame"] =
        benchmark::Counter(frames * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // One picture has 405504 pixels, so 1000 pictures in 0.4055 s come to about 1 ns a pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(frames * kW * kH * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Pausing the timer does not pause this count: it covers the whole loop.
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / frames;
}

// In-place filters: each round works on a fresh copy of the next picture
// (the copy is not timed).
void InPlace(benchmark::State& state, const std::string& name) {
    const auto& pictures = Pictures();
    Buffer work(kLayout.TotalSize());
    player::PostProcContext* c = player::PostProcCreate(kW, kH, kW, kLayout.ChromaWidth());
    // Stays null for "rotate" and "chroma", whose functions have other signatures and are called
    // by name in the loop.
    player::PostProcFilter filter = nullptr;
    int mode = 0;
    // The position in the table is the mode number: "yadif" gives 7. Entry 0 is a filler, so mode
    // 0 means that no deinterlacer was named.
    static const char* const kModes[] = {"", "blend-even", "blend-odd", "lowpass-even", "lowpass-odd",
                                         "lowpass-all-odd", "lowpass-moving", "yadif"};
    for (int m = 1; m <= 7; ++m)
        if (name == kModes[m]) mode = m;
    if (mode != 0) filter = player::DeinterlaceFilter(mode);
    if (name == "deblock") filter = &player::PostProcDeblock;
    if (name == "highlight") filter = &player::PostProcHighlightEdges;
    std::size_t i = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t k = i++ % kPictures;
        std::memcpy(work.data(), pictures[k].data(), work.size());
        // The neighbours are the unfiltered originals and wrap around: for k = 0 the previous
        // picture is 7, for k = 7 the next is 0. Adding kPictures before subtracting 1 keeps the
        // unsigned index from wrapping below zero.
        SetSlot(c->mode6Previous, pictures[(k + kPictures - 1) % kPictures]);
        SetSlot(c->mode7Previous, pictures[(k + kPictures - 1) % kPictures]);
        SetSlot(c->mode7Next, pictures[(k + 1) % kPictures]);
        state.ResumeTiming();
        const auto p = Planes(work);
        if (filter != nullptr) filter(c, p.planes[0], p.planes[1], p.planes[2], 12);
        else if (name == "rotate") player::Rotate180(p);
        else if (name == "chroma")
            player::RescaleChroma(2, p.planes[2], p.planes[1], kLayout.ChromaWidth(), kLayout.ChromaHeight(),
                                  kLayout.ChromaWidth());
        // Keeps the compiler from dropping the filter's writes, which nothing else reads.
        benchmark::DoNotOptimize(work.data());
    }
    Finish(state, before);
    player::PostProcFree(c);
}

// Filters from one picture into another.
void Between(benchmark::State& state, const std::string& name) {
    // A real copy, not a reference: Planes takes a non-const Buffer, and the shared pictures are
    // const.
    auto pictures = Pictures();
    Buffer out(kLayout.TotalSize());
    std::size_t i = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        Buffer& in = pictures[i++ % kPictures];
        // SharpenLuma gets only the start of each buffer, which is the luma plane; the chroma of
        // out stays zero in that case.
        if (name == "blur") player::Blur3x3(Planes(in), Planes(out));
        else player::SharpenLuma(in.data(), out.data(), kW, kH, kW);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, before);
}

// Motion detection (events) or the temporal filter, picture after picture,
// the luma copy included as the player makes it.
void Motion(benchmark::State& state, bool temporal) {
    const auto& pictures = Pictures();
    player::CMotionDetector detector;
    std::vector<Buffer> freeList;
    // Allocated before counting starts; feed takes one buffer for each picture.
    for (int n = 0; n < 8; ++n) freeList.emplace_back(kLayout.TotalSize());
    // Room for 16 entries, so that handing buffers back does not regrow the list while allocations
    // are counted.
    freeList.reserve(16);
    player::MotionRegionArray regions{};
    player::MotionRegionFlags fired{};
    // Sixteen neighbouring strips, each over the full height: r = 1 gives {2, 45, 0, 90, 576}.
    for (int r = 0; r < 16; ++r) regions[static_cast<std::size_t>(r)] = {2, 45 * r, 0, 45 * r + 45, 576};
    player::CMotionDetector::Events events{&regions, &fired, nullptr};
    Buffer out(kLayout.TotalSize());
    std::size_t i = 0;
    // Fill the history first, so that every timed picture gets its states.
    auto feed = [&] {
        const Buffer& in = pictures[i++ % kPictures];
        // back() on an empty list is undefined, so feed relies on the detector returning buffers
        // to freeList before eight calls have used them up.
        Buffer copy = std::move(freeList.back());
        freeList.pop_back();
        std::memcpy(copy.data(), in.data(), kLayout.LumaSize());
        // The filter gets out as its picture, so it must hold the new unfiltered luma before the
        // call.
        if (temporal) std::memcpy(out.data(), in.data(), kLayout.LumaSize());
        // One call serves both cases: the temporal filter passes a picture and no events, motion
        // detection passes events and no picture.
        detector.DetectMotionAndFilter(std::move(copy), kW, kH, 10, temporal ? out.data() : nullptr, kW,
                                       temporal ? nullptr : &events, freeList);
        // i was already raised above, so the flags are cleared after feeds 4, 8, 12 and so on;
        // nothing else in this function resets them.
        if (!temporal && i % 4 == 0)
            for (auto& f : fired) f.store(false);
    };
    for (int n = 0; n < 6; ++n) feed();
    // Read after the six warm-up feeds, so their allocations are not counted. The timed loop goes
    // on with picture 6.
    const long long before = allocations.load();
    for (auto _ : state) {
        feed();
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, before);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* dump = std::getenv("PICTURE_FILTERS_DUMP")) {
        std::FILE* f = std::fopen(dump, "wb");
        if (f == nullptr) return 1;
        for (const auto& p : Pictures()) std::fwrite(p.data(), 1, p.size(), f);
        // Buffered data may fail to reach the disk only at the close, so its result decides the
        // exit code.
        return std::fclose(f) == 0 ? 0 : 1;
    }
    for (const char* name : {"deblock", "highlight", "blend-even", "blend-odd", "lowpass-even", "lowpass-odd",
                             "lowpass-all-odd", "lowpass-moving", "yadif", "rotate", "chroma"}) {
        // The lambda owns a copy of the name, because it runs only in RunSpecifiedBenchmarks, long
        // after this loop.
        benchmark::RegisterBenchmark((std::string("PictureFilter/") + name).c_str(),
                                     [n = std::string(name)](benchmark::State& s) { InPlace(s, n); });
    }
    for (const char* name : {"blur", "sharpen"}) {
        benchmark::RegisterBenchmark((std::string("PictureFilter/") + name).c_str(),
                                     [n = std::string(name)](benchmark::State& s) { Between(s, n); });
    }
    benchmark::RegisterBenchmark("PictureFilter/temporal", [](benchmark::State& s) { Motion(s, true); });
    benchmark::RegisterBenchmark("PictureFilter/motion", [](benchmark::State& s) { Motion(s, false); });
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows; whatever is left is reported and ends the
    // program with 2 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
