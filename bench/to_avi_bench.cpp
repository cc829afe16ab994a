// ToAVI's conversion of an .av record file into an AVI file, in MB/s of
// input, on a ~100 MB record file made from the simulated camera's stream.
// bench/to_avi.sh runs `ffmpeg -c copy` of the same video into AVI beside it.
// Usage: to_avi_bench [--make-only FOLDER]

#include "common/StreamFrame.h"
#include "player/RecordConverter.h"
#include "sim/SimCameraHttp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_folder = "/tmp";

// The record file and the same video as an elementary stream.
void MakeInputs(const std::string& av, const std::string& m4v) {
    if (std::filesystem::exists(av) && std::filesystem::exists(m4v)) return;
    sim::ForgeOptions options;
    options.resolutionIndex = 2;  // 720 x 576
    options.keyInterval = 25;
    options.bitrateKbit = 4000;
    const sim::SimStreamContent content = sim::CSimCameraHttp::ForgeFramed(options, 100);
    std::ofstream out(av, std::ios::binary), video(m4v, std::ios::binary);
    out << content.head;
    std::size_t size = content.head.size();
    auto elementary = [&](const std::string& records) {
        for (std::size_t pos = 0; pos + 16 <= records.size();) {
            const auto h = common::StreamFrameHeader::Decode(reinterpret_cast<const std::uint8_t*>(records.data() + pos));
            const std::size_t length = h.PayloadLength();
            if (h.IsVideo()) video.write(records.data() + pos + 16, static_cast<std::streamsize>(length));
            pos += 16 + length;
        }
    };
    elementary(content.head);
    while (size < (100u << 20)) {
        for (const std::string& frame : content.frames) {
            out << frame;
            elementary(frame);
            size += frame.size();
        }
    }
}

void BM_ToAvi(benchmark::State& state) {
    const std::string av = g_folder + "/to_avi_bench.av", m4v = g_folder + "/to_avi_bench.m4v";
    MakeInputs(av, m4v);
    const auto bytes = std::filesystem::file_size(av);
    for (auto _ : state) {
        if (!player::ConvertRecordToAvi(av, g_folder + "/to_avi_bench.avi")) state.SkipWithError("conversion failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ToAvi)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--make-only") == 0) {
        g_folder = argv[2];
        MakeInputs(g_folder + "/to_avi_bench.av", g_folder + "/to_avi_bench.m4v");
        return 0;
    }
    if (const char* folder = std::getenv("BENCH_FOLDER")) g_folder = folder;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
