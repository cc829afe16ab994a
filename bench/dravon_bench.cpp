// The DVR control's data paths beside their peers, runs alternated:
//   --avi MB    CDvrAviWriter::Append on a DVR stream of MB megabytes (read
//               from disk in 64 KiB pieces, the AVI written to disk) beside
//               `ffmpeg -f h264 -i x.h264 -c copy x.avi` of the same video;
//   --fetch MB  server play's fetch (OpenRecordFile kind 18 and NextFrame in
//               64 KiB pieces from the simulated record server on loopback,
//               the copy written to disk) beside a bulk loopback read of the
//               same file into a file.
// Each in MB/s of its own input; min/median/max over the runs and the ratio
// of the medians. Run a Release build by hand:
//   build/release/bench/dravon_bench --avi 500 --fetch 200 --runs 5

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/DvrStream.h"
#include "devices/dravon/DvrAviWriter.h"
#include "devices/dravon/DvrServerFetch.h"
#include "platform/Socket.h"
#include "sim/DvrH264.h"
#include "sim/SimDvr.h"
#include "sim/SimRecordServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Makes a synthetic DVR recording and sends it through the code under test and through a peer in
// turn, each run giving one throughput figure. MakeStreams writes the inputs once per test,
// outside the timing. OurAvi and FfmpegAvi then read the two files of one recording, while
// OurFetch and BulkRead move the same record file, which lies in the folder given to the simulated
// server. Each of the four removes its old output before its clock starts, and main gathers the
// results for Stats and Median.
constexpr double kMiB = 1048576.0;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Needs at least one value, since it reads front and back; main rejects a run count below 1.
std::string Stats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, "min %.1f median %.1f max %.1f", values.front(),
                  values[(values.size() - 1) / 2], values.back());
    return text;
}

// Uses the same index as Stats, so the printed ratio is that of the printed medians. An even count
// gives the lower middle value: of 4, index 1.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// A 352x288 25 fps DVR stream with a key picture every 8 frames (about
// 3.8 Mbit/s) and mu-law sound, and its video alone as Annex B.
void MakeStreams(const fs::path& dvr, const fs::path& h264, std::size_t megabytes) {
    // Both files close when the function returns, so later reads and size queries see them whole.
    std::ofstream out(dvr, std::ios::binary), video(h264, std::ios::binary);
    common::DvrStreamInfo info;
    const auto header = common::MakeDvrHeader(info);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    sim::SimDvrOptions options;
    sim::CSimDvr dvrSource(options);
    const auto picture = dvrSource.SourcePicture(0);
    sim::CDvrH264Writer writer(352, 288);
    // 4 leading bytes, then 320 of 0xFF, which is silence in mu-law. One such block per picture at
    // 25 pictures a second makes 8000 samples a second.
    std::vector<std::uint8_t> voice(4 + 320, 0xFF);
    voice[0] = 0;
    voice[1] = 1;
    voice[2] = 160;
    std::size_t written = header.size();
    // The size is checked before each picture, so the DVR file ends at the wanted size or over it
    // by less than one picture with its sound. The video file does not count here.
    for (int frame = 0; written < megabytes * 1048576; ++frame) {
        const bool key = frame % 8 == 0;
        // Picture 0 is a key picture, so decoding can start there. The skip pictures between keys
        // repeat the one before and carry no new image.
        const auto payload = key ? writer.KeyFrame(picture) : writer.SkipFrame();
        video.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
        const auto chunk = common::MakeDvrVideoChunk(0, key, payload);
        const auto audio = common::MakeDvrAudioChunk(0, voice);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        out.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size()));
        written += chunk.size() + audio.size();
    }
}

double OurAvi(const fs::path& dvr, const fs::path& avi) {
    fs::remove(avi);
    std::ifstream in(dvr, std::ios::binary);
    std::vector<char> piece(65536);
    const auto start = Clock::now();
    dravon::CDvrAviWriter writer;
    if (!writer.Open(avi.string(), 0)) return 0;
    std::size_t total = 0;
    // A short last read fails but still leaves bytes in gcount: 150000 bytes come as 65536, 65536
    // and 18928, and the next read gives 0 and ends the loop.
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        // The pieces are cut without regard to chunk borders, so the writer has to join chunks
        // split between two calls.
        writer.Append(reinterpret_cast<const std::uint8_t*>(piece.data()), std::size_t(in.gcount()));
        total += std::size_t(in.gcount());
    }
    // Closed before the clock is read, so finishing the AVI counts in our time.
    writer.Close();
    return double(total) / kMiB / Seconds(start);
}

double FfmpegAvi(const fs::path& h264, const fs::path& avi) {
    fs::remove(avi);
    const std::string command =
        "ffmpeg -v error -y -f h264 -i '" + h264.string() + "' -c copy '" + avi.string() + "'";
    // The span includes starting the shell and ffmpeg, a fixed cost that weighs more on small
    // inputs.
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    // Rated by the video file, which lacks the sound and the chunk headers of the DVR file, so
    // each side is measured by the bytes it reads.
    return double(fs::file_size(h264)) / kMiB / Seconds(start);
}

double OurFetch(sim::CSimRecordServer& server, const fs::path& copy) {
    fs::remove(copy);
    // Declared before the fetch that uses it, so it is destroyed after it.
    dravon::CRealWaits waits;
    dravon::CDvrServerFetch fetch({}, waits);
    fetch.Set("127.0.0.1", server.Port(), "file.264", copy.string(), 0, 0);
    // Must match the account that main adds to the server.
    fetch.SetAccount("bench", "pw");
    const auto start = Clock::now();
    if (fetch.Run() != dravon::CDvrServerFetch::Outcome::Complete) return 0;
    return double(fetch.Received()) / kMiB / Seconds(start);
}

// The peer: the file read from disk and sent in 64 KiB writes, received into
// a file on the other end of a loopback connection.
double BulkRead(const fs::path& file, const fs::path& copy) {
    fs::remove(copy);
    // Port 0 lets the system choose a free one, read back below. Listening starts before the
    // client connects, so the connection can wait until the sender accepts it.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    const auto port = listener.LocalPort();
    const auto start = Clock::now();
    // The thread uses listener and file by reference, so it must be joined before this function
    // returns. Its socket ends with the lambda, which ends the receiving loop.
    std::thread sender([&] {
        platform::Socket peer = listener.Accept();
        std::ifstream in(file, std::ios::binary);
        std::vector<char> piece(65536);
        while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
            if (peer.SendAll(piece.data(), std::size_t(in.gcount())) != platform::IoStatus::Ok) return;
    });
    platform::Socket client;
    std::size_t total = 0;
    if (client.ConnectHost("127.0.0.1", port, platform::Milliseconds(5000))) {
        std::FILE* out = std::fopen(copy.c_str(), "wb");
        std::vector<std::uint8_t> piece(65536);
        std::size_t got = 0;
        // A receive may bring less than a full piece, so only got bytes are written and counted.
        // Any status but Ok ends the loop.
        while (client.ReceiveSome(piece.data(), piece.size(), &got) == platform::IoStatus::Ok) {
            std::fwrite(piece.data(), 1, got, out);
            total += got;
        }
        // Flushes the buffered rest to the file before the clock is read.
        std::fclose(out);
    }
    sender.join();
    return double(total) / kMiB / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t aviMegabytes = 0, fetchMegabytes = 0;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("usage: dravon_bench [--avi MB] [--fetch MB] [--runs N]\n");
            return 0;
        }
        // Checked before the name, so an unknown option given last is reported as lacking a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "dravon_bench: %s needs a value (see --help)\n", arg.c_str());
            return 2;
        }
        const long value = std::strtol(argv[++i], nullptr, 10);
        // Text without leading digits reads as 0 and is refused, while "5x" passes as 5.
        if (value <= 0) {
            std::fprintf(stderr, "dravon_bench: %s needs a positive number\n", arg.c_str());
            return 2;
        }
        if (arg == "--avi")
            aviMegabytes = std::size_t(value);
        else if (arg == "--fetch")
            fetchMegabytes = std::size_t(value);
        else if (arg == "--runs")
            runs = int(value);
        else {
            std::fprintf(stderr, "dravon_bench: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    // With neither test asked for, both run; --runs alone therefore changes only the number of
    // runs.
    if (!aviMegabytes && !fetchMegabytes) aviMegabytes = 500, fetchMegabytes = 200;
    const fs::path dir = fs::temp_directory_path() / ("dravon_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);

    if (aviMegabytes) {
        MakeStreams(dir / "x.dvr", dir / "x.h264", aviMegabytes);
        std::vector<double> ours, theirs;
        for (int r = 0; r < runs; ++r) {
            ours.push_back(OurAvi(dir / "x.dvr", dir / "ours.avi"));
            theirs.push_back(FfmpegAvi(dir / "x.h264", dir / "ffmpeg.avi"));
        }
        std::printf("DVR stream %.0f MB (video %.0f MB)\n", double(fs::file_size(dir / "x.dvr")) / kMiB,
                    double(fs::file_size(dir / "x.h264")) / kMiB);
        std::printf("CDvrAviWriter::Append MB/s: %s\n", Stats(ours).c_str());
        std::printf("ffmpeg -f h264 -c copy MB/s: %s\n", Stats(theirs).c_str());
        std::printf("ratio of medians (ours / ffmpeg): %.2f\n", Median(ours) / Median(theirs));
        fs::remove(dir / "x.dvr");
        fs::remove(dir / "x.h264");
        fs::remove(dir / "ours.avi");
        fs::remove(dir / "ffmpeg.avi");
    }
    if (fetchMegabytes) {
        // MakeStreams writes both files, but only the DVR one is used here. Its name must be the
        // one OurFetch asks the server for.
        MakeStreams(dir / "file.264", dir / "unused.h264", fetchMegabytes);
        sim::CSimRecordServer server(dir.string());
        server.AddUser("bench", "pw");
        if (!server.Start()) return 1;
        std::vector<double> ours, theirs;
        for (int r = 0; r < runs; ++r) {
            ours.push_back(OurFetch(server, dir / "copy.264"));
            theirs.push_back(BulkRead(dir / "file.264", dir / "bulk.264"));
        }
        server.Stop();
        std::printf("record file %.0f MB\n", double(fs::file_size(dir / "file.264")) / kMiB);
        std::printf("server-play fetch MB/s: %s\n", Stats(ours).c_str());
        std::printf("bulk loopback read MB/s: %s\n", Stats(theirs).c_str());
        std::printf("ratio of medians (fetch / bulk): %.2f\n", Median(ours) / Median(theirs));
    }
    fs::remove_all(dir);
    return 0;
}
