// Decoded-and-converted pictures a second of CPU time (user + system of the
// process, the decode loop alone) at 704x576: MPEG-4 through xvidcore
// straight into an RGB32 surface, and MJPEG as the video player does it now
// (libjpeg-turbo's raw rows straight into libyuv's conversion) and as it did
// before (rows copied into the player's buffer, our plain conversion). The clips come from
// PLAYER_BENCH_CLIPS (clip.m4v, clip.mjpeg), else ffmpeg makes them here;
// bench/player_decode.sh runs this and ffmpeg on the same clips.

#include "player/JpegDecoder.h"
#include "player/Mpeg4Decoder.h"
#include "player/PictureLayout.h"
#include "player/PictureSurface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kW = 704, kH = 576;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path ClipFolder() {
    if (const char* env = std::getenv("PLAYER_BENCH_CLIPS")) return env;
    const auto dir = std::filesystem::temp_directory_path() / "player_bench_clips";
    std::filesystem::create_directories(dir);
    const std::string src = "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=704x576:rate=25 -frames:v 250 ";
    if (!std::filesystem::exists(dir / "clip.m4v"))
        std::system((src + "-c:v mpeg4 -vtag xvid -g 25 -bf 0 -q:v 4 -f m4v " + (dir / "clip.m4v").string()).c_str());
    if (!std::filesystem::exists(dir / "clip.mjpeg"))
        std::system((src + "-c:v mjpeg -pix_fmt yuvj420p -q:v 4 -f mjpeg " + (dir / "clip.mjpeg").string()).c_str());
    return dir;
}

std::vector<std::vector<std::uint8_t>> Split(const std::vector<std::uint8_t>& bytes, std::uint8_t code) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (code == 0xD8 ? (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF)
                         : (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code))
            starts.push_back(i);
    }
    std::vector<std::vector<std::uint8_t>> out;
    if (starts.empty()) return out;
    if (code != 0xD8) out.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(starts[0]));
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

void Mpeg4ToRgb32(benchmark::State& state) {
    const auto parts = Split(ReadFile(ClipFolder() / "clip.m4v"), 0xB6);
    if (parts.size() < 2) {
        state.SkipWithError("no MPEG-4 clip");
        return;
    }
    player::CPictureSurface surface;
    surface.Create(kW, kH);
    player::Mpeg4Output out;
    out.form = player::Mpeg4Output::Form::Rgb32;
    out.planes[0] = surface.Bits();
    out.strides[0] = surface.Pitch();
    std::int64_t frames = 0;
    for (auto _ : state) {
        // One pass over the clip from its configuration on, as after a connection.
        player::CMpeg4Decoder decoder;
        decoder.Create();
        player::Mpeg4Result config;
        if (!decoder.ReadConfig(parts[0].data(), static_cast<int>(parts[0].size()), config) || config.width != kW ||
            config.height != kH) {
            state.SkipWithError("configuration refused or not 704x576");
            return;
        }
        for (size_t i = 1; i < parts.size(); ++i) {
            const auto r = decoder.Decode(parts[i].data(), static_cast<int>(parts[i].size()), out, {});
            benchmark::DoNotOptimize(r.type);
            ++frames;
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// MJPEG at 704 x 576; `direct`: the player's path without filters, else the
// buffer and the plain conversion (the path before libyuv).
void Mjpeg(benchmark::State& state, bool direct) {
    const auto pictures = Split(ReadFile(ClipFolder() / "clip.mjpeg"), 0xD8);
    if (pictures.empty()) {
        state.SkipWithError("no MJPEG clip");
        return;
    }
    player::CJpegDecoder decoder;
    player::CPictureSurface surface;
    surface.Create(kW, kH);
    std::vector<std::uint8_t> buffer(player::PictureLayout{kW, kH}.TotalSize());
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (const auto& jpeg : pictures) {
            if (!decoder.ReadHeader(jpeg.data(), jpeg.size()) || decoder.Width() != kW || decoder.Height() != kH) {
                state.SkipWithError("not a 704x576 picture");
                return;
            }
            if (direct) {
                if (!decoder.DecodeForDisplay()) {
                    state.SkipWithError("picture did not decode");
                    return;
                }
                decoder.ConvertForDisplay(surface.Bits(), surface.Pitch());
            } else {
                if (!decoder.Decode(buffer.data())) {
                    state.SkipWithError("picture did not decode");
                    return;
                }
                player::ConvertToRgb32(player::PlanesOf(buffer.data(), {kW, kH}), player::YuvRange::Full,
                                       surface.Bits(), surface.Pitch());
            }
            ++frames;
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void MjpegToRgb32(benchmark::State& state) { Mjpeg(state, true); }
void MjpegToRgb32Before(benchmark::State& state) { Mjpeg(state, false); }

}  // namespace

BENCHMARK(Mpeg4ToRgb32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(MjpegToRgb32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(MjpegToRgb32Before)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
