// Seeking in recorded playback: a forged archive of one camera (one record
// file an hour, MPEG-4 320 x 240 at 10 pictures a second, a key picture
// every second), written into a server home folder through the store and
// served by the real `kelvasto --headless` (a child process) on loopback.
//
//   ours:  a playback tile (CPlaybackChannel over the real player control,
//          offscreen) jumps to a second with JumpToTime; timed until the
//          control shows a picture of that second. Within the playing file,
//          and into another hour's file (the 300 ms wait after a start
//          included).
//   peer:  a bare protocol client on one connection that has the file open:
//          SeekFrame to the second, then NextFrame until the first picture
//          of that second arrives.
//
// Targets are drawn alike for both and taken in alternating rounds; figures
// are p50/p99 of all jumps and, per round, the min/median/max of the round
// medians ("name value" lines), with the ratio of medians.
//
//   playback_seek_bench [--hours H] [--jumps N]   (defaults 24 and 40 a round)

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/ServerData.h"
#include "client/playback/PlaybackChannel.h"
#include "client/ui/LiveControlFactory.h"
#include "common/AvRecordFile.h"
#include "common/PasswordProtector.h"
#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"
#include "platform/qt/QtMessageReceiver.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/device/TcpSocket.h"
#include "sim/StreamForge.h"
#include "tests/client/KelvastoProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMac = "00:0F:7C:00:00:01";
constexpr const char* kPassword = "benchpw";

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    } while (timer.elapsed() < ms);
}

// One hour file: a minute of forged stream repeated with its times moved on,
// the configuration record once at the start, the index trailer at the end.
void WriteHourFile(const std::string& path, std::uint32_t start, const std::vector<sim::ForgedPiece>& minute,
                   std::uint32_t minuteStart) {
    std::vector<std::uint8_t> out;
    common::AvIndex index;
    std::uint32_t lastKey = start;
    bool configWritten = false;
    for (std::uint32_t m = 0; m < 60; ++m) {
        for (const auto& piece : minute) {
            common::StreamFrameHeader header = piece.header;
            header.time = piece.header.time - minuteStart + start + m * 60;
            const bool config = header.IsVideo() && common::IsConfigRecord(piece.payload.data(), piece.payload.size());
            if (config && configWritten) continue;
            configWritten = configWritten || config;
            if (header.IsVideo() && header.IsKeyFrameStart() && !config) {
                common::AvIndexEntry entry;
                entry.offset = static_cast<std::uint32_t>(out.size());
                entry.seconds = static_cast<std::uint16_t>(index.entries.empty() ? 0 : header.time - lastKey);
                if (index.entries.empty()) index.startTime = header.time;
                index.entries.push_back(entry);
                lastKey = header.time;
            } else if (header.IsVideo() && header.IsFrameStart() && !config && !index.entries.empty()) {
                ++index.entries.back().nonKeyCount;
            }
            const auto encoded = header.Encode();
            out.insert(out.end(), encoded.begin(), encoded.end());
            out.insert(out.end(), piece.payload.begin(), piece.payload.end());
            index.lastTime = header.time;
        }
    }
    common::AppendAvTrailer(out, index);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// The bare client: logged in, one file open.
class BareClient {
  public:
    bool Open(std::uint16_t port, const std::string& path) {
        if (!socket_.Connect("127.0.0.1", port, 10)) return false;
        common::UserRow account;
        account.USER_UserName = "admin";
        account.USER_PassWord = kPassword;
        std::vector<std::uint8_t> login(common::RemoteRequest::kSize + common::UserRow::kSize);
        common::RemoteRequest::Make(common::RemoteCommand::Login)
            .Encode(std::span<std::uint8_t, common::RemoteRequest::kSize>(login.data(), common::RemoteRequest::kSize));
        account.Encode(std::span<std::uint8_t, common::UserRow::kSize>(login.data() + common::RemoteRequest::kSize,
                                                                       common::UserRow::kSize));
        std::vector<std::uint8_t> reply(common::LoginReply::kSize);
        if (!socket_.SendAll(login.data(), login.size()) || !socket_.RecvAll(reply.data(), reply.size()) ||
            common::DecodeInt32(std::span<const std::uint8_t, 4>(reply.data(), 4)) != 1)
            return false;
        common::RemoteRequest open =
            common::RemoteRequest::Make(common::RemoteCommand::OpenRecordFile, static_cast<std::int32_t>(path.size()));
        std::vector<std::uint8_t> bytes(common::RemoteRequest::kSize + path.size());
        open.Encode(std::span<std::uint8_t, common::RemoteRequest::kSize>(bytes.data(), common::RemoteRequest::kSize));
        std::copy(path.begin(), path.end(), bytes.begin() + common::RemoteRequest::kSize);
        std::uint8_t answer[common::RemoteRequest::kSize];
        if (!socket_.SendAll(bytes.data(), bytes.size()) || !socket_.RecvAll(answer, sizeof answer)) return false;
        if (common::RemoteRequest::Decode(std::span<const std::uint8_t, 8>(answer, 8)).mode == 0) return false;
        // The first frame (the configuration record), as a player reads it
        // before it seeks.
        common::RemoteRequest next = common::RemoteRequest::Make(common::RemoteCommand::NextFrame, -1);
        next.kind = 0;
        next.mode = 1;
        std::uint8_t head[common::kStreamFrameHeaderSize];
        if (!socket_.SendAll(next.Encode().data(), common::RemoteRequest::kSize) || !socket_.RecvAll(head, sizeof head))
            return false;
        const auto header = common::StreamFrameHeader::Decode(head);
        if (!header.HasMagic() || header.PayloadLength() > (4u << 20)) return false;
        payload_.resize(header.PayloadLength());
        return payload_.empty() || socket_.RecvAll(payload_.data(), payload_.size());
    }
    // SeekFrame (seconds into the file), then NextFrame until a picture of
    // that second: milliseconds (-1: not reached).
    double Seek(std::uint32_t target, std::uint32_t fileStart) {
        const auto begin = Clock::now();
        common::RemoteRequest request = common::RemoteRequest::Make(common::RemoteCommand::SeekFrame,
                                                                    static_cast<std::int32_t>(target - fileStart));
        request.kind = 0;
        request.mode = 1;
        for (int frames = 0; frames < 1000; ++frames) {
            if (!socket_.SendAll(request.Encode().data(), common::RemoteRequest::kSize)) break;
            std::uint8_t head[common::kStreamFrameHeaderSize];
            if (!socket_.RecvAll(head, sizeof head)) break;
            const auto header = common::StreamFrameHeader::Decode(head);
            if (!header.HasMagic() || header.PayloadLength() > (4u << 20)) break;
            payload_.resize(header.PayloadLength());
            if (!payload_.empty() && !socket_.RecvAll(payload_.data(), payload_.size())) break;
            if (header.PayloadLength() == 0) break;
            lastTime_ = header.time;
            if (header.IsVideo() && header.time == target &&
                !common::IsConfigRecord(payload_.data(), payload_.size()))
                return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            request = common::RemoteRequest::Make(common::RemoteCommand::NextFrame, -1);
            request.kind = 0;
            request.mode = 1;
        }
        std::fprintf(stderr, "the bare client did not reach second %u (last frame at %u)\n", target, lastTime_);
        return -1;
    }

  private:
    server::CTcpSocket socket_;
    std::vector<std::uint8_t> payload_;
    std::uint32_t lastTime_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int hours = 24, jumps = 40;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
        const bool number = end != nullptr && *end == '\0';
        if (arg == "--hours" && number && value >= 2 && value <= 24) {
            hours = static_cast<int>(value), ++i;
        } else if (arg == "--jumps" && number && value >= 4 && value <= 1000) {
            jumps = static_cast<int>(value), ++i;
        } else {
            std::fprintf(arg == "--help" ? stdout : stderr,
                         "usage: playback_seek_bench [--hours H] [--jumps N]   (H 2..24, default 24; N 4..1000 "
                         "jumps of each kind a round, default 40)\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::string folder = (std::filesystem::temp_directory_path() / "playback-seek-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    // Removed last, after the server has gone (also on a failure).
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeFolder(
        &folder, [](const std::string* path) { std::filesystem::remove_all(*path); });
    const std::string home = folder + "/server", records = folder + "/records";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(records);
    // A fixed day, local midnight.
    std::tm tm{};
    tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 10, tm.tm_isdst = -1;
    const auto day = static_cast<std::uint32_t>(std::mktime(&tm));
    sim::ForgeOptions options;
    options.fps = 10;
    options.keyInterval = 10;
    options.startTime = day;
    sim::CStreamForge forge(options);
    const auto minute = forge.Forge(60.0);
    std::vector<std::string> files;
    for (int h = 0; h < hours; ++h) {
        files.push_back(records + "/hour" + std::to_string(h) + ".av");
        WriteHourFile(files.back(), day + static_cast<std::uint32_t>(h) * 3600, minute, day);
    }

    // The server's home: made by its own option run (the administrator's
    // password from the environment), then the camera and its record files
    // entered through the server's store, as a recording server enters them.
    clienttest::KelvastoProcess server(home, clienttest::ServerEnvironment(kPassword));
    if (server.Run({"--add-record-path", QString::fromStdString(records)}) != 0) {
        std::fprintf(stderr, "kelvasto could not make its home folder\n");
        return 1;
    }
    {
        server::CAdoConnection db;
        if (!db.Open(home + "/Tessarium.db")) return 1;
        // A camera on a closed loopback port: the server's channel finds
        // nobody there and records nothing.
        if (!db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                        "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType, CameraRecordType) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::string("127.0.0.1"), std::int64_t{1},
                         std::int64_t{1}, std::string(kMac), std::string("Camera"), std::string("admin"),
                         std::string("pw"), std::int64_t{0}, std::int64_t{0}})) {
            std::fprintf(stderr, "the camera could not be entered\n");
            return 1;
        }
        server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
        server::CDataManager store(db, platform::SystemClock::Instance(), hasher, nullptr);
        store.LoadGroups();
        store.LoadCameras();
        for (const auto& file : files) {
            // A file whose times cannot be read goes with its row.
            if (!store.Records().InsertRecordInfo(0, kMac, file, 0) || !store.Records().UpdateRecordInfo(file) ||
                !std::filesystem::exists(file)) {
                std::fprintf(stderr, "%s could not be entered\n", file.c_str());
                return 1;
            }
        }
        // The relay on a port it picks: the usual one may be held by another
        // server on this machine.
        common::CPasswordProtector key;
        if (!key.LoadOrCreateKey(home + "/kelvasto.key")) return 1;
        server::CServerSettings settings(home, &key);
        settings.Load();
        settings.transferPort = 0;
        if (!settings.WriteFile()) return 1;
    }
    const int serverPort = server.StartHeadless();
    if (serverPort <= 0) {
        std::fprintf(stderr, "kelvasto --headless did not come up\n");
        return 1;
    }
    const auto port = static_cast<std::uint16_t>(serverPort);

    // Ours: a playback tile with the real player control.
    QWidget window;
    window.resize(400, 320);
    platform::QtMessageReceiver receiver([](const platform::Message&) -> std::int64_t { return 0; });
    client::CPlaybackChannel::Environment env;
    env.wait = [](int ms) { Pump(ms); };
    env.now = [] { return std::time(nullptr); };
    client::CPlaybackChannel channel(env);
    client::CLiveControlFactory factory(&window, receiver.Id());
    client::LiveControls controls = factory.Create(6000);
    client::ILivePlayer* player = controls.player.get();
    if (!player) {
        std::fprintf(stderr, "no player control beside the program\n");
        return 1;
    }
    channel.Create(std::move(controls));
    window.show();
    channel.ShowActive(true, true);
    client::ClientCameraRecord camera;
    camera.id = 1;
    camera.serverAddress = "127.0.0.1";
    camera.serverPort = port;
    camera.name = "Camera";
    channel.SetCamera(camera);
    channel.SetDeviceType(0);
    channel.SetAccount("admin", kPassword);
    for (std::size_t h = 0; h < files.size(); ++h) {
        common::RecordFileEntry entry;
        entry.REC_FilePath = "rmtp://127.0.0.1:" + std::to_string(port) + "/" + files[h];
        entry.REC_StartTime = static_cast<std::int32_t>(day + h * 3600);
        entry.REC_EndTime = entry.REC_StartTime + 3599;
        channel.RecordFiles().push_back(entry);
    }
    // The source logs in with the account of the server (the player's
    // record-server source reads it from the path's host).
    player->SetAccountsPassword("admin", kPassword);
    channel.OpenFirstFile();
    const auto shown = [&]() -> std::int64_t {
        const int current = player->GetCurPlaybackTime();
        return current < 0 ? -1 : static_cast<std::int64_t>(player->GetFileStartTime("")) + current;
    };
    const auto oursMs = [&](std::uint32_t target) {
        const auto begin = Clock::now();
        channel.JumpToTime(static_cast<std::int32_t>(target));
        while (shown() != target) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            // A jump that has not landed in 5 s counts as missed, not timed.
            if (Clock::now() - begin > std::chrono::seconds(5)) {
                std::fprintf(stderr, "missed: the tile did not show second %u (shows %lld)\n", target,
                             static_cast<long long>(shown()));
                return -1.0;
            }
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };
    Pump(1500);

    std::mt19937 random(7);
    std::vector<double> inFile, acrossFiles, bare, inFileRounds, acrossRounds, bareRounds;
    int hour = 0, missedIn = 0, missedAcross = 0;
    std::unique_ptr<BareClient> client;
    int bareHour = -1;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> a, b, c;
        for (int j = 0; j < jumps; ++j) {
            // Within the playing hour, at least 10 s away from where it is.
            std::uint32_t target = 0;
            do {
                target = day + static_cast<std::uint32_t>(hour) * 3600 + 5 + random() % 3590;
            } while (std::abs(static_cast<long long>(target) - shown()) < 10);
            const double inMs = oursMs(target);
            if (inMs < 0)
                ++missedIn;
            else
                a.push_back(inMs);
            // Into another hour's file.
            int other = hour;
            while (other == hour) other = static_cast<int>(random() % static_cast<unsigned>(hours));
            hour = other;
            const double acrossMs = oursMs(day + static_cast<std::uint32_t>(hour) * 3600 + 5 + random() % 3590);
            if (acrossMs < 0)
                ++missedAcross;
            else
                b.push_back(acrossMs);
            // The peer: the same kind of jump within its open file.
            if (bareHour != hour) {
                client = std::make_unique<BareClient>();
                if (!client->Open(port, files[static_cast<std::size_t>(hour)])) {
                    std::fprintf(stderr, "the bare client could not open the file\n");
                    return 1;
                }
                bareHour = hour;
            }
            const std::uint32_t fileStart = day + static_cast<std::uint32_t>(hour) * 3600;
            const double bareMs = client->Seek(fileStart + 5 + random() % 3590, fileStart);
            if (bareMs < 0) return 1;
            c.push_back(bareMs);
        }
        inFile.insert(inFile.end(), a.begin(), a.end());
        acrossFiles.insert(acrossFiles.end(), b.begin(), b.end());
        bare.insert(bare.end(), c.begin(), c.end());
        inFileRounds.push_back(Percentile(a, 0.5));
        acrossRounds.push_back(Percentile(b, 0.5));
        bareRounds.push_back(Percentile(c, 0.5));
    }
    channel.Stop();
    server.Stop();

    const auto print = [](const char* name, const std::vector<double>& all, const std::vector<double>& rounds) {
        std::printf("%s_p50_ms %.2f\n%s_p99_ms %.2f\n", name, Percentile(all, 0.5), name, Percentile(all, 0.99));
        std::printf("%s_round_median_min_ms %.2f\n%s_round_median_median_ms %.2f\n%s_round_median_max_ms %.2f\n",
                    name, Percentile(rounds, 0), name, Percentile(rounds, 0.5), name, Percentile(rounds, 1));
    };
    std::printf("hours %d\njumps_per_kind %d\nseek_in_file_missed %d\nseek_across_files_missed %d\n", hours,
                3 * jumps, missedIn, missedAcross);
    print("seek_in_file", inFile, inFileRounds);
    print("seek_across_files", acrossFiles, acrossRounds);
    print("protocol_seek", bare, bareRounds);
    std::printf("ratio_in_file_protocol %.2f\n", Percentile(inFile, 0.5) / Percentile(bare, 0.5));
    std::printf("ratio_across_files_protocol %.2f\n", Percentile(acrossFiles, 0.5) / Percentile(bare, 0.5));
    return 0;
}
