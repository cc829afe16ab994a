// The DVR live data callback under load, beside its peer, runs alternated:
// 8 channels at 4 Mbit/s each (25 pieces of 20000 bytes a second) through
// CDvrDevice::OnData with every channel recording, against the same pieces
// written by the same threads at the same pace straight to 8 files. Prints
// min/median/max of the CPU used (percent of one core) and of the p99 time
// of one call (the longest the callback can hold a channel's locks), and the
// ratio of medians.
//
//   dravon_live_bench [SECONDS per run, 5] [RUNS, 3]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/DvrStream.h"
#include "devices/dravon/DvrDevice.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/Clock.h"
#include "sim/SimDvr.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 8;
constexpr int kPiecesPerSecond = 25;
constexpr std::size_t kPieceBytes = 20000;  // 4 Mbit/s at 25 pieces a second

struct RunResult {
    double cpuPercent = 0;
    double p99Micros = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `deliver(channel, data, length)` for every piece of 8 paced streams.
RunResult Paced(int seconds, const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& piece,
                const std::function<void(int, const std::uint8_t*, int)>& deliver) {
    std::vector<std::vector<double>> durations(kChannels);
    const double cpuBefore = CpuSeconds();
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int ch = 0; ch < kChannels; ++ch) {
        threads.emplace_back([&, ch] {
            deliver(ch, header.data(), int(header.size()));
            const int pieces = seconds * kPiecesPerSecond;
            auto next = Clock::now();
            for (int i = 0; i < pieces; ++i) {
                const auto start = Clock::now();
                deliver(ch, piece.data(), int(piece.size()));
                durations[ch].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                next += std::chrono::milliseconds(1000 / kPiecesPerSecond);
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    RunResult result;
    result.cpuPercent = (CpuSeconds() - cpuBefore) / wall * 100.0;
    std::vector<double> all;
    for (const auto& d : durations) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    result.p99Micros = all.empty() ? 0 : all[std::size_t(double(all.size() - 1) * 0.99)];
    return result;
}

void Report(const char* what, const char* unit, std::vector<double> ours, std::vector<double> peer) {
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double a = ours[ours.size() / 2], b = peer[peer.size() / 2];
    std::printf(
        "%s (%s): ours min %.2f median %.2f max %.2f | peer min %.2f median %.2f max %.2f | ratio %.2f\n",
        what, unit, ours.front(), a, ours.back(), peer.front(), b, peer.back(), b > 0 ? a / b : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (seconds <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS per run] [RUNS]\n", argv[0]);
        return 2;
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("dravon_live_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    // Stream bytes the decoder stand-in passes over quickly (no start codes),
    // so that the figures are the callback's own: header split, locks,
    // record writes.
    const auto header = common::MakeDvrHeader(common::DvrStreamInfo{});
    const std::vector<std::uint8_t> payload(kPieceBytes - 24, 0);
    const auto piece = common::MakeDvrVideoChunk(0, false, payload);

    auto dvr = std::make_shared<sim::CSimDvr>();
    dvr->HoldLive(true);  // the bench delivers the pieces itself
    outside::dvr::RegisterDevice("192.168.1.10", 9000, dvr);

    std::vector<double> oursCpu, oursP99, peerCpu, peerP99;
    for (int run = 0; run < runs; ++run) {
        {
            std::uint32_t kind = 0, model = 0, third = 0;
            const HI_HANDLE handle = HI_DVR_NET_Open_Device("192.168.1.10", 9000, 9000, "admin", "admin",
                                                            &kind, &model, &third, 0, nullptr, 0, 1);
            if (!handle) {
                std::fprintf(stderr, "cannot open the simulated DVR\n");
                return 1;
            }
            auto device = std::make_unique<dravon::CDvrDevice>(
                handle, kind, model, platform::SystemClock::Instance(), dravon::CRealWaits::Instance());
            for (int ch = 0; ch < kChannels; ++ch) {
                device->StartChannel(ch);
                device->StartRecord(ch, (folder / ("ours" + std::to_string(ch) + ".264")).string());
            }
            const RunResult ours = Paced(
                seconds, header, piece,
                [&](int ch, const std::uint8_t* data, int length) { device->OnData(ch, data, length); });
            for (int ch = 0; ch < kChannels; ++ch) device->StopRecord(ch);
            device.reset();
            HI_DVR_NET_Close_Device(handle);
            oursCpu.push_back(ours.cpuPercent);
            oursP99.push_back(ours.p99Micros);
        }
        {
            std::vector<std::FILE*> files;
            for (int ch = 0; ch < kChannels; ++ch)
                files.push_back(
                    std::fopen((folder / ("peer" + std::to_string(ch) + ".264")).string().c_str(), "wb"));
            const RunResult peer =
                Paced(seconds, header, piece, [&](int ch, const std::uint8_t* data, int length) {
                    std::fwrite(data, 1, std::size_t(length), files[std::size_t(ch)]);
                });
            for (std::FILE* file : files) std::fclose(file);
            peerCpu.push_back(peer.cpuPercent);
            peerP99.push_back(peer.p99Micros);
        }
    }
    std::printf(
        "8 channels x 4 Mbit/s for %d s, %d runs each; peer: the same pieces written straight to 8 files\n",
        seconds, runs);
    Report("CPU", "% of one core", oursCpu, peerCpu);
    Report("call p99", "us", oursP99, peerP99);
    outside::dvr::ClearRegistry();
    std::filesystem::remove_all(folder);
    return 0;
}
