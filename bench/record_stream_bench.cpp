// Record-file playback read flat out: the player's record-server source
// (CTcpStreamSource) against the real remote-access server on loopback, with
// one and with eight frame requests in flight, beside a bulk loopback copy of
// the same file. Three rounds, alternating; each figure as min, median and
// max over the rounds ("name value" lines), MB/s of the file's bytes.
//
//   record_stream_bench [--mb N]     (default 100)

#include "bench/BenchRecordFile.h"
#include "player/ABuffer.h"
#include "player/DataPathState.h"
#include "player/FrameRecord.h"
#include "player/TcpStreamSource.h"
#include "player/VBuffer2.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"

#include <atomic>
#include <cstring>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// Nearest-rank value of a sorted copy: p of 0 gives the smallest, 1 the largest. For three rounds
// at 0.5 the rank is 0.5 * 2 + 0.5 = 1.5, cut to index 1, the middle one.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void Print(const char* name, const std::vector<double>& values) {
    std::printf("%s_min %.1f\n%s %.1f\n%s_max %.1f\n", name, Percentile(values, 0), name, Percentile(values, 0.5), name,
                Percentile(values, 1));
}

// Plays the file through the source until its end record, the queues taken
// as fast as they fill (as a player at the highest speed would).
// The frames of a forged file: pieces that start one.
std::size_t FramesIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t frames = 0;
    // Hops from header to header by payload length. The condition keeps a whole header inside the
    // buffer, so a cut-off tail ends the walk, as does a piece without the magic.
    for (std::size_t at = 0; at + common::kStreamFrameHeaderSize <= bytes.size();) {
        const auto header = common::StreamFrameHeader::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
        if (!header.HasMagic()) break;
        // A frame may span several pieces; only the starting one counts, to match the records the
        // video queue delivers.
        if (header.IsFrameStart()) ++frames;
        at += common::kStreamFrameHeaderSize + header.PayloadLength();
    }
    return frames;
}

// One complete playback over a fresh connection, returning MB/s. Anything short of the whole file
// ends the process, so no partial figure reaches the results.
double SourceMBps(std::uint16_t port, const std::string& path, std::size_t fileBytes, std::size_t fileFrames,
                  int window) {
    // State and queues are declared before the source that uses them, so they are destroyed after
    // it.
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    // The control's queue sizes in file mode.
    if (!video.Init(2u << 20, 256u << 10, true) || !audio.Init(64u << 10, 8u << 10, true)) std::exit(1);
    player::SourceSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.path = "/" + path;
    settings.user = "admin";
    // Must equal the password main passes to CreateDatabase.
    settings.password = "benchpw";
    // The one setting that differs between the two playback figures.
    settings.recordRequestWindow = window;
    player::CTcpStreamSource source(state, video, audio, nullptr, settings);
    // Started before the source, so the cost of starting it is part of the figure.
    const auto begin = Clock::now();
    if (!source.Start()) std::exit(1);
    player::FrameRecord record;
    std::size_t frames = 0;
    for (bool ended = false; !ended;) {
        bool got = false;
        while (video.Pop(record)) {
            got = true;
            // The end record closes the loop and is not counted as a frame; otherwise the
            // comparison with FramesIn would be off by one.
            if (record.type == player::frame_type::kEndOfStream) ended = true;
            else ++frames;
        }
        while (audio.Pop(record)) got = true;
        // Both queues were empty, so the core is offered to other threads. Audio records are taken
        // and dropped, but count as progress here.
        if (!got) std::this_thread::yield();
        // Bounds a stalled run. It also sets a lowest usable speed: a 4000 MB file needs more than
        // about 13.3 MB/s to finish in time.
        if (Clock::now() - begin > std::chrono::minutes(5)) {
            std::fprintf(stderr, "the source did not reach the file's end (%zu frames)\n", frames);
            std::exit(1);
        }
    }
    // Taken before Stop, so shutting the source down is not measured.
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    source.Stop();
    // Every frame of the file, so the figure is of the whole file.
    if (frames != fileFrames) {
        std::fprintf(stderr, "%zu of the file's %zu frames were played\n", frames, fileFrames);
        std::exit(1);
    }
    // MB means 1e6 bytes, and the numerator is the file's full size, piece headers included.
    return static_cast<double>(fileBytes) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int mb = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        // The comma expression stores the number first, then demands that the whole argument was
        // digits: "12x" stops at the x and is refused. An empty argument parses as 0 and fails the
        // range check instead.
        if (arg == "--mb" && i + 1 < argc && (mb = static_cast<int>(std::strtol(argv[i + 1], &end, 10)), *end == 0) &&
            mb >= 1 && mb <= 4000) {
            ++i;
        } else {
            std::fprintf(arg == "--help" ? stdout : stderr,
                         "usage: record_stream_bench [--mb N]   (N in 1..4000, default 100)\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    std::string folder = (std::filesystem::temp_directory_path() / "record-stream-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so folder holds the real name from here on.
    if (!mkdtemp(folder.data())) return 1;
    const std::uint32_t day = 1700006400;
    const std::string file = folder + "/big.av";
    // Widened before multiplying, since 4000 * 1000 * 1000 does not fit a 32-bit int.
    const std::size_t bytes = static_cast<std::size_t>(mb) * 1000 * 1000;
    bench::WriteRecordFile(file, day, bytes);
    // The size on disk, not the requested one, is what the speeds are computed from.
    const auto fileBytes = static_cast<std::size_t>(std::filesystem::file_size(file));
    const std::size_t fileFrames = FramesIn(file);

    server::CAdoConnection db;
    server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
    if (!server::CDatabaseSchema::CreateDatabase(db, folder + "/Tessarium.db", hasher, "benchpw")) return 1;
    // Inserted before the store loads its cameras below. The MAC has to match the one given to
    // InsertRecordInfo.
    db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
               "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::string("10.1.0.1"), std::int64_t{80},
                std::int64_t{8000}, std::string("00:0F:7C:00:00:01"), std::string("Camera"), std::string("admin"),
                std::string("pw"), std::int64_t{0}});
    platform::SystemClock& clock = platform::SystemClock::Instance();
    server::CDataManager store(db, clock, hasher, nullptr);
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    // Supplies start, end and size for the one forged file and reports failure for any other path.
    // The lambda captures by reference, so file, day and fileBytes must outlive the store. It is
    // set before the record is inserted and updated.
    store.Records().SetFileTimesFunction([&](const std::string& path, server::CRecordIndex::FileTimes& t) {
        if (path != file) return false;
        t = {day, day + 3600, static_cast<std::int64_t>(fileBytes)};
        return true;
    });
    store.Records().InsertRecordInfo(0, "00:0F:7C:00:00:01", file, 0);
    store.Records().UpdateRecordInfo(file);
    server::CLoginGate gate(clock);
    server::RemoteAccessSettings settings;
    settings.dataFolder = folder;
    server::CRemoteAccess access(store, gate, settings, {});
    server::CRemoteSessionList sessions;
    server::CRemoteServer remote(access, sessions);
    // Listens on loopback only. Port 0 below lets the system choose a free port, which
    // remote.Port() then hands to the source.
    remote.SetBindAddress(htonl(INADDR_LOOPBACK));
    if (!remote.Start(0)) return 1;

    std::vector<double> window1, window8, bulk;
    // The three measurements alternate within each round, so a slow change in the machine's load
    // touches all of them rather than one.
    for (int round = 0; round < 3; ++round) {
        window1.push_back(SourceMBps(remote.Port(), file, fileBytes, fileFrames, 1));
        window8.push_back(SourceMBps(remote.Port(), file, fileBytes, fileFrames, 8));
        bulk.push_back(bench::BulkCopyMBps(file));
    }
    // The server stops before the sessions are ended, and the folder is deleted only once both are
    // done with it.
    remote.Stop();
    sessions.StopAll();
    std::filesystem::remove_all(folder);

    std::printf("file_mb %.1f\n", static_cast<double>(fileBytes) / 1e6);
    Print("rmtp_window1_mb_s", window1);
    Print("rmtp_window8_mb_s", window8);
    Print("bulk_copy_mb_s", bulk);
    // A ratio of the two medians, not the median of per-round ratios.
    std::printf("ratio_window8_bulk %.3f\n", Percentile(window8, 0.5) / Percentile(bulk, 0.5));
    return 0;
}
