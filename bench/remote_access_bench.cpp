// The record server's remote access on loopback, each figure beside a peer
// measured the same way in the same run, runs alternating:
//   login        login + GetCameras of 144 cameras on one connection, as
//                clients do, with 1 and with 50 connections at once; beside
//                a canned-reply server sending the same bytes without any
//                work (p50/p99 per round, ms)
//   first_login  the first login of a user (Argon2id at its interactive cost)
//   nextframe    NextFrame over a recorded file, MB/s; beside a bulk loopback
//                copy of the same file
//   seek         OpenRecordFile by record key + SeekFrame in a 24-hour archive
//                of one camera (144 files with their index rows), p99 ms
//   flood        login + GetCameras from one address while 500 connections
//                from four others stop in the middle of their login row and
//                300 from three more send nothing; beside the same logins
//                without them (median and max per round, ms)
//
//   remote_access_bench [--rounds N] [--file-mb M] [--clients 1,15,30,50]
//                       [--only login|nextframe|seek|flood]

#include "common/AvRecordFile.h"
#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "bench/BenchRecordFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using common::RemoteCommand;

// Fractional milliseconds: a login of 250 microseconds counts as 0.25 rather than being cut to 0.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Picks the nearest rank without interpolating; the vector is taken by value because it is sorted
// here. With 200 samples and p = 0.99 the index is 0.99 * 199 + 0.5 = 197.51, cut to 197, the
// third largest. With 20 samples it is 19, so p99 is then simply the maximum, and p = 0.5 gives
// index 10, the upper of the two middle values.
double Percentile(std::vector<double> values, double p) {
    // Without this, size() - 1 would wrap around for an empty vector.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The values are per-round figures, so min and max show the spread between rounds, not between
// single requests. Percentile with p = 0 and p = 1 gives the two ends.
void Summary(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("%-28s min %9.3f  median %9.3f  max %9.3f %s\n", name, Percentile(values, 0), Percentile(values, 0.5),
                Percentile(values, 1), unit);
}

// A blocking connection to the loopback address. Failure ends the whole process, so callers use
// the descriptor without testing it; they own it and must close it.
int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// A connection from a chosen loopback address.
int ConnectFrom(std::uint16_t port, const char* from) {
    // Works like Connect, but binds the socket first, so that the server sees the chosen source
    // address. The local port stays 0, which lets the system pick a free one for each connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind has to come before the connect, which would otherwise settle the source address
    // itself. The || keeps that order and skips the connect when the bind fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// A failed send ends the process instead of returning an error: a broken exchange would otherwise
// enter the figures as a fast sample. The client threads of ConcurrentLogins come through here
// too.
void SendAll(int fd, const void* data, std::size_t n) {
    if (platform::SendAllOn(fd, data, n) == platform::IoStatus::Ok) return;
    std::fprintf(stderr, "a request could not be sent\n");
    std::exit(1);
}
// Blocks until exactly n bytes are in. The number in the message is what was asked for, not what
// arrived.
void ReceiveAll(int fd, void* data, std::size_t n) {
    if (platform::ReceiveExactOn(fd, data, n) == platform::IoStatus::Ok) return;
    std::fprintf(stderr, "a reply ended after %zu bytes were asked for\n", n);
    std::exit(1);
}

// Puts the request and the user row into one buffer, so that a login goes out with a single
// SendAll. The flood relies on the row being last: it sends the buffer without its final byte to
// leave the row unfinished.
std::vector<std::uint8_t> LoginRequest(const std::string& name, const std::string& password) {
    const auto request = common::RemoteRequest::Make(RemoteCommand::Login).Encode();
    common::UserRow row;
    row.USER_UserName = name;
    row.USER_PassWord = password;
    const auto body = row.Encode();
    std::vector<std::uint8_t> bytes(request.begin(), request.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Logs in on a new connection, as every client does first; the descriptor.
int ConnectAndLogin(std::uint16_t port, const std::vector<std::uint8_t>& login) {
    // The caller owns the returned descriptor. The reply has to be read to its full size even
    // though its content is not looked at, or its bytes would be taken for the start of the next
    // reply.
    const int fd = Connect(port);
    SendAll(fd, login.data(), login.size());
    std::vector<std::uint8_t> reply(common::LoginReply::kSize);
    ReceiveAll(fd, reply.data(), reply.size());
    return fd;
}

// Login + GetCameras on one connection, as the client does; the bytes read.
std::size_t LoginAndCameras(std::uint16_t port, const std::vector<std::uint8_t>& login) {
    // The list reply is a four-byte count followed by that many rows of fixed size, so the count
    // must be decoded before the length of the rest is known. The connection is used for one list
    // and then closed.
    const int fd = ConnectAndLogin(port, login);
    const auto request = common::RemoteRequest::Make(RemoteCommand::GetCameras).Encode();
    SendAll(fd, request.data(), request.size());
    std::uint8_t count[4];
    ReceiveAll(fd, count, 4);
    const auto n = common::DecodeInt32(std::span<const std::uint8_t, 4>(count, 4));
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(n) * common::CameraRow::kSize);
    ReceiveAll(fd, rows.data(), rows.size());
    ::close(fd);
    return common::LoginReply::kSize + 4 + rows.size();
}

// A server that answers every connection with canned bytes: the login reply
// to a login, the camera list to anything else. It does no work at all.
class CannedServer {
public:
    // `threads` accept and answer side by side (connections at once).
    CannedServer(std::vector<std::uint8_t> loginReply, std::vector<std::uint8_t> cameras, int threads = 8)
        : loginReply_(std::move(loginReply)), cameras_(std::move(cameras)) {
        // Port 0 asks the system for a free port, and Port() tells which one it was. The listener
        // exists before the first thread starts, because Run accepts on it at once.
        listener_ = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 256);
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
    }
    // The flag is set before the listener is aborted, and the threads are joined before the
    // members they use go away. A thread in the middle of a connection looks at the flag only once
    // that connection is over, so clients must have closed theirs or the join waits.
    ~CannedServer() {
        stop_ = true;
        listener_.Abort();
        for (auto& thread : threads_) thread.join();
    }
    std::uint16_t Port() const { return listener_.LocalPort(); }

private:
    // A thread stays with one connection until it ends. With the default 8 threads and 50 clients,
    // at most 8 connections are answered at a time and the others wait to be accepted, which is
    // part of the latency measured for this server.
    void Run() {
        while (!stop_) {
            platform::Socket client = listener_.Accept();
            if (!client.Valid()) break;
            // The login, then the list on the same connection.
            for (;;) {
                // Requests are eight bytes with the command in the first one. A client that closes
                // makes the read fail, which ends this connection but not the thread.
                std::uint8_t request[8];
                if (client.ReceiveExact(request, 8) != platform::IoStatus::Ok) break;
                if (request[0] == static_cast<std::uint8_t>(RemoteCommand::Login)) {
                    // The user row is not checked, but it must be read off the connection:
                    // otherwise its first eight bytes would be taken for the next request.
                    std::uint8_t body[common::UserRow::kSize];
                    if (client.ReceiveExact(body, sizeof body) != platform::IoStatus::Ok) break;
                    client.SendAll(loginReply_.data(), loginReply_.size());
                } else {
                    client.SendAll(cameras_.data(), cameras_.size());
                    // One list ends the connection, matching LoginAndCameras, which asks for
                    // nothing after it.
                    break;
                }
            }
        }
    }
    // Filled by the constructor and only read afterwards, so the threads share them without a
    // lock.
    std::vector<std::uint8_t> loginReply_, cameras_;
    platform::Socket listener_;
    // Atomic because the destructor sets it while the threads of Run read it.
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Login + GetCameras latencies with `clients` connections at once, each
// doing `each` in a row; every sample in ms.
std::vector<double> ConcurrentLogins(std::uint16_t port, const std::vector<std::uint8_t>& login, int clients,
                                     int each) {
    // Sized before the threads start and never resized while they run. Each thread appends only to
    // the vector of its own index, so no lock is needed; the samples are merged after the join.
    std::vector<std::vector<double>> perClient(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < each; ++i) {
                // A sample spans the connect, the login, the list and the close, so the cost of a
                // new connection is part of it.
                const auto begin = Clock::now();
                LoginAndCameras(port, login);
                perClient[static_cast<std::size_t>(c)].push_back(Ms(Clock::now() - begin));
            }
        });
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& samples : perClient) all.insert(all.end(), samples.begin(), samples.end());
    return all;
}

// Opens the file by its path and asks for one frame after another until the server sends an empty
// one. Connecting, logging in and opening happen before the clock starts, so the result is the
// rate of the frame loop alone.
double NextFrameMBps(std::uint16_t port, const std::vector<std::uint8_t>& login, const std::string& path) {
    const int fd = ConnectAndLogin(port, login);
    // The request carries the length of the path and the path itself follows as plain bytes, which
    // tells the server where the name ends.
    const auto open = common::RemoteRequest::Make(RemoteCommand::OpenRecordFile, static_cast<std::int32_t>(path.size()));
    const auto openBytes = open.Encode();
    SendAll(fd, openBytes.data(), 8);
    SendAll(fd, path.data(), path.size());
    std::uint8_t opened[8];
    ReceiveAll(fd, opened, 8);
    // Measuring goes on only if the third byte of the reply is 1. Otherwise the run stops here
    // rather than reporting a rate for a file that was not opened.
    if (opened[2] != 1) {
        std::fprintf(stderr, "the record file did not open\n");
        std::exit(1);
    }
    // The request is the same for each frame, so it is encoded once, outside the measured loop.
    auto next = common::RemoteRequest::Make(RemoteCommand::NextFrame, -1);
    next.kind = 0;
    next.mode = 1;
    const auto nextBytes = next.Encode();
    std::vector<std::uint8_t> payload(4 << 20);
    std::size_t total = 0;
    const auto begin = Clock::now();
    for (;;) {
        // The next request goes out only after the previous frame has been read in full, so the
        // rate includes a round trip per frame.
        SendAll(fd, nextBytes.data(), 8);
        std::uint8_t header[16];
        ReceiveAll(fd, header, 16);
        const auto length = common::StreamFrameHeader::Decode(header).PayloadLength();
        // A header with payload length 0 marks the end of the file; it is not added to the total.
        if (length == 0) break;
        ReceiveAll(fd, payload.data(), length);
        total += 16 + length;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(fd);
    // Counts the 16-byte headers as well as the payloads, in units of 1,000,000 bytes: 100,000,000
    // bytes in 0.5 s give 200 MB/s.
    return static_cast<double>(total) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::size_t fileMB = 100;
    std::string only;
    std::vector<int> loads{1, 50};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clients" && i + 1 < argc) {
            // Connections at once for the login figures, comma separated.
            loads.clear();
            // Reading stops at the first entry that is not a number from 1 to 200, and the ones
            // before it are kept: "1,500,30" leaves just 1. If nothing was kept, the default loads
            // come back.
            for (const char* at = argv[++i]; *at != '\0';) {
                char* end = nullptr;
                const long n = std::strtol(at, &end, 10);
                if (end == at || n < 1 || n > 200) break;
                loads.push_back(static_cast<int>(n));
                at = *end == ',' ? end + 1 : end;
            }
            if (loads.empty()) loads = {1, 50};
        } else if (arg == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number. The lower bound of 1 keeps the per-round
            // vectors filled, so that the medians and the ratios have something to work on.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--file-mb" && i + 1 < argc) {
            fileMB = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--only" && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "login") == 0 || std::strcmp(argv[i + 1], "nextframe") == 0 ||
                    std::strcmp(argv[i + 1], "seek") == 0 || std::strcmp(argv[i + 1], "flood") == 0)) {
            only = argv[++i];
        } else {
            // Reached by an unknown argument, by an option without its value and by an --only name
            // outside the list. Only --help counts as success.
            std::fprintf(stderr,
                         "usage: remote_access_bench [--rounds N] [--file-mb M] [--clients 1,15,30,50] "
                         "[--only login|nextframe|seek|flood]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    // Set before the database and the server are created, so that local time is UTC throughout.
    // The day used below is then a local midnight too: 1700006400 is exactly 19676 days of 86400
    // seconds.
    setenv("TZ", "UTC0", 1);
    tzset();
    // mkdtemp replaces the six X characters in place, which is why the string is not const.
    std::string folder = (std::filesystem::temp_directory_path() / "remote-access-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;

    server::CAdoConnection db;
    server::CPasswordHasher hasher;  // the interactive cost the server uses
    // The password given here must stay the same as the one in the login request built further
    // down.
    if (!server::CDatabaseSchema::CreateDatabase(db, folder + "/Tessarium.db", hasher, "benchpw")) return 1;
    const std::uint32_t day = 1700006400;  // a midnight, UTC
    // The rows must be in the database before the store loads them below. The number 144 is
    // repeated where the camera list is captured for the canned server; the two must change
    // together. The last byte of the MAC is the camera number in hex, 8F for camera 143.
    for (int camera = 0; camera < 144; ++camera) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:0F:7C:00:00:%02X", camera);
        db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                   "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {std::int64_t{1}, std::int64_t{camera}, std::int64_t{0}, std::string("10.1.0.") + std::to_string(camera),
                    std::int64_t{80}, std::int64_t{8000}, std::string(mac), "Camera " + std::to_string(camera),
                    std::string("admin"), std::string("pw"), std::int64_t{0}});
    }
    platform::SystemClock& clock = platform::SystemClock::Instance();
    server::CDataManager store(db, clock, hasher, nullptr);
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    store.LoadEMaps();

    // The archive: 144 ten-minute files of camera 0 over one day, and one
    // large file to read frame by frame.
    std::map<std::string, server::CRecordIndex::FileTimes> times;
    // Answers from the map instead of the files, and returns false for a path it does not hold.
    // The map is captured by reference and filled before the server starts; after that nothing
    // changes it.
    store.Records().SetFileTimesFunction([&](const std::string& path, server::CRecordIndex::FileTimes& t) {
        const auto found = times.find(path);
        if (found == times.end()) return false;
        t = found->second;
        return true;
    });
    std::filesystem::create_directories(folder + "/archive");
    for (int file = 0; file < 144; ++file) {
        const std::string path = folder + "/archive/" + std::to_string(file) + ".av";
        // 144 files of 600 seconds fill the day exactly: the last one starts at second 85800 and
        // ends at 86399. The end is start + 599, so neighbouring files never share a second.
        const std::uint32_t start = day + static_cast<std::uint32_t>(file) * 600;
        bench::WriteRecordFile(path, start, 200 * 1024);
        // Entered before the record calls below, so that the times function already knows the path
        // if it is asked.
        times[path] = {start, start + 599, 200 * 1024};
        store.Records().InsertRecordInfo(0, "00:0F:7C:00:00:00", path, 0);
        store.Records().UpdateRecordInfo(path);
    }
    const std::string big = folder + "/big.av";
    bench::WriteRecordFile(big, day, fileMB * 1000 * 1000);
    times[big] = {day, day + 3600, static_cast<std::int64_t>(fileMB * 1000 * 1000)};
    // Filed under the MAC of another camera than the archive: its hour overlaps the first six
    // archive files and would otherwise compete with them when a record is looked up by time.
    store.Records().InsertRecordInfo(0, "00:0F:7C:00:00:01", big, 0);
    store.Records().UpdateRecordInfo(big);

    server::CLoginGate gate(clock);
    server::RemoteAccessSettings settings;
    settings.dataFolder = folder;
    server::CRemoteAccess access(store, gate, settings, {});
    server::CRemoteSessionList sessions;
    server::CRemoteServer remote(access, sessions);
    // The bind address is set before Start, and port 0 lets the system choose; the sections below
    // take the port from Port().
    remote.SetBindAddress(htonl(INADDR_LOOPBACK));
    if (!remote.Start(0)) return 1;
    const auto login = LoginRequest("admin", "benchpw");

    if (only.empty() || only == "login") {
        // First login (Argon2id), then the canned peer made of our own answers.
        const auto firstBegin = Clock::now();
        // Nothing has logged in before this point, so this is the only sample of a first login. It
        // is not repeated per round, as later logins of the same user no longer count as first.
        LoginAndCameras(remote.Port(), login);
        const double firstLogin = Ms(Clock::now() - firstBegin);
        std::vector<std::uint8_t> loginReply, cameraList;
        {
            // Captures the server's own answers for the canned peer, so that both sides send the
            // same number of bytes. The login reply and the list are read separately because the
            // canned server sends them separately.
            const int list = Connect(remote.Port());
            SendAll(list, login.data(), login.size());
            loginReply.resize(common::LoginReply::kSize);
            ReceiveAll(list, loginReply.data(), loginReply.size());
            const auto request = common::RemoteRequest::Make(RemoteCommand::GetCameras).Encode();
            SendAll(list, request.data(), 8);
            // The count and 144 rows. This size is fixed rather than taken from the count, so it
            // must follow the number of cameras inserted above.
            cameraList.resize(4 + 144 * common::CameraRow::kSize);
            ReceiveAll(list, cameraList.data(), cameraList.size());
            ::close(list);
        }
        CannedServer canned(loginReply, cameraList);

        // Rounds alternate ours and the canned server, at each load (1 and
        // 50 connections at once unless asked otherwise).
        for (const int clients : loads) {
            std::vector<double> oursP50, oursP99, cannedP50, cannedP99;
            for (int round = 0; round < rounds; ++round) {
                // Both servers are measured back to back within a round, so that a slow phase of
                // the machine tends to touch both sides and not just one.
                for (int side = 0; side < 2; ++side) {
                    const std::uint16_t port = side == 0 ? remote.Port() : canned.Port();
                    // A single client does 200 logins, more clients do 20 each: 50 clients give
                    // 1000 samples. Fewer samples would turn the p99 into little more than the
                    // maximum.
                    const auto samples = ConcurrentLogins(port, login, clients, clients == 1 ? 200 : 20);
                    (side == 0 ? oursP50 : cannedP50).push_back(Percentile(samples, 0.5));
                    (side == 0 ? oursP99 : cannedP99).push_back(Percentile(samples, 0.99));
                }
            }
            const std::string at = " c" + std::to_string(clients);
            Summary(("login+cameras p50 ours" + at).c_str(), oursP50, "ms");
            Summary(("login+cameras p50 canned" + at).c_str(), cannedP50, "ms");
            Summary(("login+cameras p99 ours" + at).c_str(), oursP99, "ms");
            Summary(("login+cameras p99 canned" + at).c_str(), cannedP99, "ms");
            // name value lines: medians over the rounds.
            std::printf("login_cameras_p50_ms_ours_c%d %.3f\n", clients, Percentile(oursP50, 0.5));
            std::printf("login_cameras_p50_ms_canned_c%d %.3f\n", clients, Percentile(cannedP50, 0.5));
            std::printf("login_cameras_p99_ms_ours_c%d %.3f\n", clients, Percentile(oursP99, 0.5));
            std::printf("login_cameras_p99_ms_canned_c%d %.3f\n", clients, Percentile(cannedP99, 0.5));
            std::printf("login_cameras_p99_ratio_c%d %.2f (goal <= 3)\n", clients,
                        Percentile(oursP99, 0.5) / Percentile(cannedP99, 0.5));
        }
        std::printf("first login (Argon2id) %.1f ms\n", firstLogin);
    }

    if (only.empty() || only == "flood") {
        LoginAndCameras(remote.Port(), login);  // the Argon2id of the first login is not measured
        // Twenty logins one after the other. Connect does not bind, so they come from the default
        // loopback address, which is none of those the flood uses.
        const auto logins = [&] {
            std::vector<double> samples;
            for (int i = 0; i < 20; ++i) {
                const auto begin = Clock::now();
                LoginAndCameras(remote.Port(), login);
                samples.push_back(Ms(Clock::now() - begin));
            }
            return samples;
        };
        const char* halfFrom[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
        const char* silentFrom[] = {"127.0.0.6", "127.0.0.7", "127.0.0.8"};
        std::vector<double> quietMedian, quietMax, floodMedian, floodMax;
        for (int round = 0; round < rounds; ++round) {
            // Measured before the flood of the same round is set up, so each round brings its own
            // baseline.
            const auto quiet = logins();
            quietMedian.push_back(Percentile(quiet, 0.5));
            quietMax.push_back(Percentile(quiet, 1));
            std::vector<int> flood;
            for (int i = 0; i < 800; ++i) {
                // Of each eight connections five stop inside the login row and three stay silent:
                // 500 and 300 out of 800. Within the five, i % 4 runs 0, 1, 2, 3, 0, so the first
                // address holds 200 connections and the other three 100 each. The silent ones are
                // spread evenly, 100 per address.
                if (i % 8 < 5) {
                    const int fd = ConnectFrom(remote.Port(), halfFrom[i % 4]);
                    // One byte short, so the server has the request and nearly the whole row but
                    // cannot complete the login.
                    SendAll(fd, login.data(), login.size() - 1);
                    flood.push_back(fd);
                } else {
                    flood.push_back(ConnectFrom(remote.Port(), silentFrom[i % 3]));
                }
            }
            // All 800 connections are still open here; their descriptors are kept in the vector so
            // that they can be closed only after this measurement.
            const auto flooded = logins();
            floodMedian.push_back(Percentile(flooded, 0.5));
            floodMax.push_back(Percentile(flooded, 1));
            for (const int fd : flood) ::close(fd);
            // The next round starts without the sessions of this one.
            while (sessions.Count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Summary("login+cameras median quiet", quietMedian, "ms");
        Summary("login+cameras median flooded", floodMedian, "ms");
        Summary("login+cameras max quiet", quietMax, "ms");
        Summary("login+cameras max flooded", floodMax, "ms");
        std::printf("flood_login_cameras_median_ms_quiet %.3f\n", Percentile(quietMedian, 0.5));
        std::printf("flood_login_cameras_median_ms_flooded %.3f\n", Percentile(floodMedian, 0.5));
        // The median of the per-round maxima; the largest single value of the run is in the max
        // column of the summary above.
        std::printf("flood_login_cameras_max_ms_quiet %.3f\n", Percentile(quietMax, 0.5));
        std::printf("flood_login_cameras_max_ms_flooded %.3f\n", Percentile(floodMax, 0.5));
    }

    if (only.empty() || only == "nextframe") {
        std::vector<double> ours, bulk;
        for (int round = 0; round < rounds; ++round) {
            // Ours and the bulk copy take turns over the same file. Each turn logs in and opens
            // the file anew, so reading starts from the beginning.
            ours.push_back(NextFrameMBps(remote.Port(), login, big));
            bulk.push_back(bench::BulkCopyMBps(big));
        }
        Summary("NextFrame MB/s", ours, "MB/s");
        Summary("bulk loopback copy MB/s", bulk, "MB/s");
        std::printf("ratio of medians NextFrame/bulk %.2f (goal >= 0.5)\n", Percentile(ours, 0.5) / Percentile(bulk, 0.5));
    }

    if (only.empty() || only == "seek") {
        // Open by record key + seek, at random times of the day.
        std::vector<double> seekP99;
        // A fixed seed repeats the same sequence of times with the same C library, so that runs
        // can be compared.
        std::srand(7);
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> samples;
            for (int i = 0; i < 200; ++i) {
                // Offsets reach 85999, which still lies in the last file, so each time falls
                // inside the archive. Offset 61234, for example, belongs to file 102, which starts
                // at 61200.
                const std::uint32_t at = day + static_cast<std::uint32_t>(std::rand() % 86000);
                // The key names camera 0 by the address and port of its row above, together with a
                // time that need not be the start of a file.
                const std::string key = "iepb10.1.0.0:80:" + std::to_string(at) + ".av";
                // The sample includes the connect and the login, not just the open and the seek,
                // and ends after the close.
                const auto begin = Clock::now();
                const int fd = ConnectAndLogin(remote.Port(), login);
                auto open = common::RemoteRequest::Make(RemoteCommand::OpenRecordFile, static_cast<std::int32_t>(key.size()));
                const auto openBytes = open.Encode();
                SendAll(fd, openBytes.data(), 8);
                SendAll(fd, key.data(), key.size());
                std::uint8_t opened[8];
                ReceiveAll(fd, opened, 8);
                // The configuration first (a seek needs it), then the seek.
                auto first = common::RemoteRequest::Make(RemoteCommand::NextFrame, -1);
                first.mode = 1;
                const auto firstBytes = first.Encode();
                SendAll(fd, firstBytes.data(), 8);
                std::uint8_t configHeader[16];
                ReceiveAll(fd, configHeader, 16);
                // The header gives the length of the configuration, which is read to its end so
                // that the next 16 bytes are the header of the seek's reply.
                std::vector<std::uint8_t> config(common::StreamFrameHeader::Decode(configHeader).PayloadLength());
                ReceiveAll(fd, config.data(), config.size());
                auto seek = common::RemoteRequest::Make(RemoteCommand::SeekFrame, 120);
                seek.mode = 1;
                const auto seekBytes = seek.Encode();
                SendAll(fd, seekBytes.data(), 8);
                std::uint8_t header[16];
                ReceiveAll(fd, header, 16);
                // The payload is part of the sample: the seek counts as done when the whole frame
                // has arrived, not when its header has.
                std::vector<std::uint8_t> payload(common::StreamFrameHeader::Decode(header).PayloadLength());
                ReceiveAll(fd, payload.data(), payload.size());
                ::close(fd);
                samples.push_back(Ms(Clock::now() - begin));
            }
            // With 200 samples this is the third slowest of the round.
            seekP99.push_back(Percentile(samples, 0.99));
        }
        Summary("open by key + seek p99", seekP99, "ms (goal < 20 ms)");
    }

    remote.Stop();
    sessions.StopAll();
    // Comes after the server has stopped, because the database and the record files it works on
    // are in this folder.
    std::filesystem::remove_all(folder);
    return 0;
}
