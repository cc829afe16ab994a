// Record index under the server's load: 144 channels writing index rows at
// once, and a client listing one camera's day from an index of 100 000 rows,
// alone and while the 144 writers run. Prints p50/p99 latency per operation
// after the benchmark table.
//
//   record_index_bench [--benchmark_filter=...]

#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/RecordIndex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Also the writer thread count. The mixed benchmark adds one thread for the listing, and Mac()
// turns each camera number into a distinct address.
constexpr int kCameras = 144;
constexpr int kPrefillRows = 100000;
// Midnight only in the zone the fixture sets. The prefill starts two days before it, so the listed
// day lies inside the indexed rows.
constexpr std::time_t kDay0 = 1712354400;  // 2024-04-06 00:00 CEST
constexpr int kFileSeconds = 600;

std::string Mac(int camera) {
    char mac[32];
    // The number is split over the last two bytes, so camera 143 ends in 00:8F.
    std::snprintf(mac, sizeof mac, "00:0F:7C:00:%02X:%02X", camera / 256, camera % 256);
    return mac;
}

struct Fixture {
    std::string folder;
    server::CAdoConnection db;
    platform::SystemClock& clock = platform::SystemClock::Instance();
    std::unique_ptr<server::CRecordIndex> index;

    Fixture() {
        // Comes before any time is turned into text, so the rows do not depend on the time zone of
        // the machine; the 1 overrides a TZ already set.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        std::string pattern = (std::filesystem::temp_directory_path() / "record-index-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        const server::CPasswordHasher hasher(server::CPasswordHasher::Minimum());
        if (!server::CDatabaseSchema::CreateDatabase(db, folder + "/Tessarium.db", hasher, "bench")) std::abort();
        index = std::make_unique<server::CRecordIndex>(db, clock);
        // 100 000 finished files, 144 cameras recording ten-minute files
        // side by side, oldest first: about four and a half days.
        server::CAdoConnection::Transaction transaction(db);
        // One transaction holds all the rows, instead of a commit for each.
        for (int row = 0; row < kPrefillRows; ++row) {
            const int camera = row % kCameras;
            // Integer division gives 144 consecutive rows the same start, one per camera. Row
            // 41472 is slot 288, and 288 * 600 s is two days, so it starts exactly at kDay0.
            const std::time_t start = kDay0 - 2 * 86400 + static_cast<std::time_t>(row / kCameras) * kFileSeconds;
            const auto startText = server::DbDateTime::FromTime(start).Text();
            // A file ends one second before the next one of its camera starts, so neighbours never
            // overlap.
            const auto endText = server::DbDateTime::FromTime(start + kFileSeconds - 1).Text();
            db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_StartTime, REC_EndTime, "
                       "REC_FilePath, REC_Size) VALUES (?, ?, ?, ?, ?, ?)",
                       {std::int64_t{0}, Mac(camera), startText, endText,
                        folder + "/Record/" + Mac(camera) + "/" + std::to_string(row) + ".av",
                        std::int64_t{104857600}});
        }
        transaction.Commit();
    }
    ~Fixture() {
        // The index was built on db, so it goes before the connection closes, and the folder goes
        // last. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        index.reset();
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Built once, on the first call, and shared by all threads and benchmarks. Rows inserted by one
// benchmark therefore stay in the index for the ones after it.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Latencies per operation name, in microseconds.
std::mutex g_mutex;
std::map<std::string, std::vector<double>> g_latencies;

// Called once per thread after its timed loop, so waiting for this lock never enters a latency.
// Threads using the same name are pooled.
void Record(const char* name, std::vector<double>& mine) {
    std::lock_guard lock(g_mutex);
    auto& all = g_latencies[name];
    all.insert(all.end(), mine.begin(), mine.end());
}

template <typename Work>
double Timed(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Thread and serial make the path unique within a benchmark. It is built before the clock starts,
// so only the index call is timed.
void Insert(Fixture& fixture, int thread, std::int64_t serial, std::vector<double>& latencies) {
    const std::string mac = Mac(thread % kCameras);
    const std::string path = fixture.folder + "/Record/" + mac + "/new-" + std::to_string(thread) + "-" +
                             std::to_string(serial) + ".av";
    latencies.push_back(Timed([&] { fixture.index->InsertRecordInfo(0, mac, path, 0); }));
}

void ListDay(Fixture& fixture, int camera, std::vector<double>& latencies) {
    std::vector<common::RecordFileEntry> entries;
    latencies.push_back(Timed([&] {
        fixture.index->ListCameraRecordsInRange(0, Mac(camera), kDay0, kDay0 + 86399, entries);
    }));
    // The prefill holds 86400 / 600 = 144 files per camera for this day; a much shorter list means
    // the query did not do the work being timed.
    if (entries.size() < 100) std::abort();  // a day of ten-minute files
}

void BM_InsertRows144Writers(benchmark::State& state) {
    Fixture& fixture = Shared();
    std::vector<double> latencies;
    std::int64_t serial = 0;
    for (auto _ : state) Insert(fixture, state.thread_index(), serial++, latencies);
    Record("insert, 144 writers", latencies);
}
// The count is per thread, so this gives 14400 samples.
BENCHMARK(BM_InsertRows144Writers)->Threads(kCameras)->Iterations(100)->UseRealTime();

void BM_ListDay(benchmark::State& state) {
    Fixture& fixture = Shared();
    std::vector<double> latencies;
    int camera = 0;
    for (auto _ : state) ListDay(fixture, camera++ % kCameras, latencies);
    Record("list a day, alone", latencies);
}
BENCHMARK(BM_ListDay)->Iterations(300)->UseRealTime();

// Thread 0 lists while the other 144 insert.
void BM_ListDayWhile144Write(benchmark::State& state) {
    Fixture& fixture = Shared();
    std::vector<double> latencies;
    // Keeps these paths apart from those of the insert benchmark, whose serials run from 0 to 99.
    std::int64_t serial = 1000000;
    int camera = 0;
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            ListDay(fixture, camera++ % kCameras, latencies);
        } else {
            // Threads 1 to 144 map to cameras 0 to 143.
            Insert(fixture, state.thread_index() - 1, serial++, latencies);
        }
    }
    Record(state.thread_index() == 0 ? "list a day, with 144 writers" : "insert, beside listing", latencies);
}
// Yields 60 listing samples and 8640 inserts. With 60 values the p99 is the second largest, so it
// moves easily between runs.
BENCHMARK(BM_ListDayWhile144Write)->Threads(kCameras + 1)->Iterations(60)->UseRealTime();

// Takes a copy because it sorts. The rank is rounded to the nearest element without interpolation:
// 300 values at 0.99 give 296.51, hence index 296.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Prefills the database before any benchmark starts, so that cost stays out of the first one's
    // timing.
    Shared();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-32s %10s %12s %12s\n", "operation", "count", "p50 (us)", "p99 (us)");
    // An operation left out by the filter has no entry and prints no line; the map orders the rest
    // by name.
    for (const auto& [name, values] : g_latencies) {
        std::printf("%-32s %10zu %12.1f %12.1f\n", name.c_str(), values.size(), Percentile(values, 0.50),
                    Percentile(values, 0.99));
    }
    return 0;
}
