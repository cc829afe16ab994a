// The live data path: frame delivery into the queues (ns a piece, heap
// allocations a frame) and the recorder writing .av files (MB/s).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "player/Recorder.h"
#include "player/StreamSource.h"
#include "sim/StreamForge.h"

namespace {

// Raised by the operator new below for the whole process, so a benchmark takes the difference of
// two readings. Relaxed order is enough: only the count matters.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counting allocations: operator new takes from malloc, so delete gives back
// with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class CBenchSource final : public player::CStreamSource {
public:
    using CStreamSource::CStreamSource;
    // Stopped here, while the Run override and both records still exist; in the base destructor
    // they would be gone.
    ~CBenchSource() override { Stop(); }
    // No loop of its own: the benchmark's thread pushes the pieces through Feed.
    int Run() override { return 0; }
    // Must come before the first Feed, which hands the same two records to PieceTarget and
    // DeliverFrame.
    void Connect() { GetWritePos(video, audio); }
    void Feed(const sim::ForgedPiece& piece) {
        // A copy, so that the shared forged pieces stay unchanged for the next iteration.
        common::StreamFrameHeader h = piece.header;
        std::uint8_t* target = PieceTarget(h, video, audio);
        // Without a target the piece is dropped, neither copied nor delivered.
        if (target == nullptr) return;
        std::memcpy(target, piece.payload.data(), piece.payload.size());
        DeliverFrame(h, video, audio);
    }
    player::FrameRecord video;
    player::FrameRecord audio;
};

// Forged at the first call and then shared by both benchmarks, which call it before their timed
// loops.
const std::vector<sim::ForgedPiece>& Stream() {
    static const std::vector<sim::ForgedPiece> pieces = [] {
        sim::ForgeOptions options;
        options.resolutionIndex = 2;  // 720 x 576
        options.keyInterval = 50;
        return sim::CStreamForge(options).Forge(10.0);
    }();
    return pieces;
}

std::size_t Frames(const std::vector<sim::ForgedPiece>& pieces) {
    std::size_t n = 0;
    // A picture split into pieces counts once, at its last piece: three video pieces and one audio
    // piece make 1.
    for (const auto& p : pieces) n += p.header.IsVideo() && p.header.IsLastPiece() ? 1 : 0;
    return n;
}

void BM_DeliverFrameIntoQueues(benchmark::State& bench) {
    const auto& pieces = Stream();
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    video.Init(2u << 20, 256u << 10, false);
    audio.Init(64u << 10, 8u << 10, false);
    CBenchSource source(state, video, audio, nullptr);
    source.Connect();
    player::FrameRecord taken;
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : bench) {
        // Read inside the iteration, so the allocations of the set-up above stay out.
        const std::uint64_t before = g_allocations.load();
        for (const auto& piece : pieces) {
            // The queues are emptied after each piece, so they do not fill up over the passes; the
            // Pop calls are part of the timed work.
            source.Feed(piece);
            while (video.Pop(taken)) benchmark::DoNotOptimize(taken.data);
            while (audio.Pop(taken)) benchmark::DoNotOptimize(taken.data);
        }
        allocations += g_allocations.load() - before;
        frames += Frames(pieces);
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * pieces.size()));
    // The rate is pieces over measured time; kInvert turns it into time per piece.
    bench.counters["ns_per_piece"] = benchmark::Counter(
        static_cast<double>(bench.iterations() * pieces.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_DeliverFrameIntoQueues)->Unit(benchmark::kMillisecond);

void BM_RecorderAvThroughput(benchmark::State& bench) {
    const auto& pieces = Stream();
    std::uint64_t bytes = 0;
    // Computed, not read from the file: a payload of 1000 bytes adds 1016.
    for (const auto& p : pieces) bytes += 16 + p.payload.size();
    // The process id keeps two simultaneous runs out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("media_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    video.Init(2u << 20, 256u << 10, false);
    audio.Init(64u << 10, 8u << 10, false);
    player::CRecorder recorder(state);
    // Unlike the queue benchmark, the source gets a recorder here.
    CBenchSource source(state, video, audio, &recorder);
    source.Connect();
    state.recFileTimeExt = false;
    player::FrameRecord taken;
    for (auto _ : bench) {
        // Close ends each pass, so the name and the flag are set again before the next first
        // piece.
        state.SetRecordFileName((folder / "bench.av").string());
        state.recordingActive = true;
        for (const auto& piece : pieces) {
            source.Feed(piece);
            while (video.Pop(taken)) {
            }
            while (audio.Pop(taken)) {
            }
        }
        // Inside the loop, so the cost of closing the file counts in the MB/s.
        recorder.Close();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
    std::filesystem::remove_all(folder);
}
// Wall-clock time, so waiting for the disk lowers the throughput; CPU time would leave it out.
BENCHMARK(BM_RecorderAvThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
