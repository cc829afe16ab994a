// The device record list of a 100 000-row console reply: the control's
// parsing with a stable sort (newest first) beside the insertion the list
// was first built with (each entry inserted in front of the first older
// one), which is quadratic. Run with
//   record_list_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and compare the medians.

#include "player/DeviceRecordConsole.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

class NoHost : public player::IDeviceConsoleHost {
public:
    player::ChannelEndpoint CameraEndpoint() override { return {}; }
    player::ChannelAccount ControlAccount() override { return {}; }
    platform::WindowId ControlWindow() override { return platform::kNoWindow; }
    bool Busy() override { return false; }
    int SourceType() override { return 4; }
    std::string RecordPath() override { return {}; }
    void SetSource(const std::string&) override {}
    bool RecFileTimeExt() override { return true; }
    void SetRecFileTimeExt(bool) override {}
    bool EnableLiveViewRetry() override { return true; }
    void SetEnableLiveViewRetry(bool) override {}
    bool StartOnlyRecord(const std::string&) override { return false; }
};

// A code-5 reply of `entries` pairs in camera order (oldest first, some ties).
std::string Reply(std::int64_t entries, std::vector<std::int32_t>* numbers) {
    std::mt19937 random(5);
    std::string text = std::to_string(entries * 2);
    std::int32_t start = 1700000000;
    for (std::int64_t i = 0; i < entries; ++i) {
        start += static_cast<std::int32_t>(random() % 4) * 60;  // a quarter of them tie
        const std::int32_t end = start + 59;
        text += " " + std::to_string(start) + " " + std::to_string(end);
        numbers->push_back(start);
        numbers->push_back(end);
    }
    return text;
}

void StableSort(benchmark::State& state) {
    std::vector<std::int32_t> numbers;
    const std::string text = Reply(state.range(0), &numbers);
    NoHost host;
    player::CDeviceRecordConsole console(host);
    for (auto _ : state) {
        console.OnCtrlReply(5, text);
        benchmark::DoNotOptimize(console.RecordList().size());
    }
}

// The first form: parse, then insert each pair in front of the first stored
// entry whose start is smaller.
void Insertion(benchmark::State& state) {
    std::vector<std::int32_t> numbers;
    const std::string text = Reply(state.range(0), &numbers);
    for (auto _ : state) {
        std::vector<std::int32_t> list;
        const char* p = text.c_str();
        char* end = nullptr;
        std::strtol(p, &end, 10);  // the count
        p = end;
        for (;;) {
            const long start = std::strtol(p, &end, 10);
            if (end == p) break;
            p = end;
            const long stop = std::strtol(p, &end, 10);
            if (end == p) break;
            p = end;
            size_t at = 0;
            while (at < list.size() && list[at] >= start) at += 2;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                        {static_cast<std::int32_t>(start), static_cast<std::int32_t>(stop)});
        }
        benchmark::DoNotOptimize(list.size());
    }
}

}  // namespace

BENCHMARK(StableSort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Insertion)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
