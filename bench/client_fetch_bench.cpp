// The operators' client fetching from a recording server on loopback, beside
// a raw loopback read of the same bytes, runs alternating in one process:
//   fetch   login + groups + cameras (1,000) + permissions + e-maps (50 of
//           2 MB, written to the client's folder) through CServerData, from
//           the real remote-access server; beside a canned server sending
//           the same reply bytes read with plain receives (ms per round)
//   search  SearchCameraRecords of 10,000 record-file rows from a canned
//           server (ms, and the peak resident size it added)
//
//   client_fetch_bench [--rounds N]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/ServerData.h"
#include "common/RemoteProtocol.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using common::RemoteCommand;

// Times the client's CServerData against a real remote-access server over a temporary database,
// and against plain socket reads of the same replies. CannedServer plays back prepared bytes,
// first for the record search and later for the raw reads that RawRequest makes. The replies for
// the raw reads are encoded from rows the client fetched in an untimed first pass, which therefore
// has to succeed before the comparison can start. The two sides then alternate round by round, so
// a change in the machine's load touches both, and their medians give the printed ratio.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty; with
// an even count the upper middle value is taken, such as the third of four.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Summary(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-24s min %9.2f  median %9.2f  max %9.2f ms\n", name, v.front(), v[v.size() / 2], v.back());
}

// Answers each connection's login and its request after it with the canned
// bytes of their commands.
class CannedServer {
  public:
    // Listens on a free port and serves from one thread, one connection at a time. The replies are
    // keyed by a request's first byte and, once the thread runs, are touched by it alone.
    explicit CannedServer(std::map<int, std::vector<std::uint8_t>> replies) : replies_(std::move(replies)) {
        listener_ = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 64);
        thread_ = std::thread([this] {
            for (;;) {
                platform::Socket client = listener_.Accept();
                // An invalid socket means that the destructor aborted the listener, which is how
                // the thread ends.
                if (!client.Valid()) return;
                // A login, then one more request on the same connection.
                for (;;) {
                    std::uint8_t request[8];
                    if (client.ReceiveExact(request, 8) != platform::IoStatus::Ok) break;
                    const bool login = request[0] == static_cast<std::uint8_t>(RemoteCommand::Login);
                    if (login) {
                        // A login carries a user row behind its 8 bytes. It is read but not
                        // checked, so any account gets in; left unread, it would be taken for the
                        // next request.
                        std::uint8_t body[common::UserRow::kSize];
                        if (client.ReceiveExact(body, sizeof body) != platform::IoStatus::Ok) break;
                    }
                    // A command without a canned reply gets an empty one here, so the client sees
                    // the connection close with no data.
                    const auto& reply = replies_[request[0]];
                    client.SendAll(reply.data(), reply.size());
                    // Leaving the loop destroys the client socket, which closes the connection
                    // after its one request.
                    if (!login) break;
                }
            }
        });
    }
    // The abort comes first because the thread may be blocked in Accept, and the join would then
    // wait forever.
    ~CannedServer() {
        listener_.Abort();
        thread_.join();
    }
    std::uint16_t Port() const { return listener_.LocalPort(); }

  private:
    std::map<int, std::vector<std::uint8_t>> replies_;
    platform::Socket listener_;
    std::thread thread_;
};

// One request on its own connection after a login (as every client logs in
// first), every reply byte read and dropped; the bytes of the request's reply.
std::size_t RawRequest(std::uint16_t port, RemoteCommand command, std::size_t replyBytes) {
    platform::Socket socket = platform::Socket::Tcp();
    if (!socket.Connect(htonl(INADDR_LOOPBACK), port, platform::Milliseconds(10000))) std::exit(1);
    // Static, so that its megabyte is allocated and first touched once, not in every timed
    // request. This ties the function to one thread at a time.
    static std::vector<std::uint8_t> sink(1 << 20);
    // A login needs no login before it. For other commands the login's reply is read off here, so
    // that the count below covers the request's own reply only.
    if (command != RemoteCommand::Login) {
        std::vector<std::uint8_t> login(8 + common::UserRow::kSize, 0);
        login[0] = static_cast<std::uint8_t>(RemoteCommand::Login);
        login[1] = 1;
        socket.SendAll(login.data(), login.size());
        if (socket.ReceiveExact(sink.data(), common::LoginReply::kSize) != platform::IoStatus::Ok) std::exit(1);
    }
    std::vector<std::uint8_t> request(8, 0);
    request[0] = static_cast<std::uint8_t>(command);
    request[1] = 1;
    // The added user row stays zero; the server only needs its bytes to arrive, since it reads
    // them before it replies.
    if (command == RemoteCommand::Login) request.resize(8 + common::UserRow::kSize);
    socket.SendAll(request.data(), request.size());
    std::size_t got = 0;
    // Stops at the expected size without waiting for the connection to close. An early close or an
    // error returns a smaller count, which main treats as a failure.
    while (got < replyBytes) {
        std::size_t n = 0;
        if (socket.ReceiveSome(sink.data(), std::min(sink.size(), replyBytes - got), &n) !=
            platform::IoStatus::Ok)
            break;
        got += n;
    }
    return got;
}

// The process's highest resident size so far, in kB on Linux. It never goes down, so a difference
// of two readings shows only growth beyond the earlier peak.
long PeakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A playback channel that does nothing except lend out its list, which the search fills and main
// then counts.
class RecordingPlayback : public client::IPlaybackChannel {
  public:
    void SetAccount(const std::string&, const std::string&) override {}
    void SetSource(const std::string&) override {}
    std::vector<common::RecordFileEntry>& RecordFiles() override { return files; }
    void CtrlDevice(const std::string&, const std::string&) override {}
    std::string GetDeviceRecordTypeList(int, int, int) override { return {}; }
    std::vector<common::RecordFileEntry> files;
};

}  // namespace

// Runs the record search first and the fetch comparison after it. Returns 1 as soon as a step
// fails or a count is wrong, so no ratio is printed for incomplete transfers.
int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(arg == "--help" ? stdout : stderr, "usage: client_fetch_bench [--rounds N]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    // The medians index into their samples and need at least one. atoi gives 0 for text that is no
    // number, which also ends up as one round.
    if (rounds < 1) rounds = 1;
    std::string folder = (std::filesystem::temp_directory_path() / "client-fetch-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable, and it holds the real
    // folder name afterwards.
    if (!mkdtemp(folder.data())) return 1;
    const std::string clientFolder = folder + "/client";
    std::filesystem::create_directories(clientFolder);

    server::CAdoConnection db;
    server::CPasswordHasher hasher(server::CPasswordHasher::Minimum());
    if (!server::CDatabaseSchema::CreateDatabase(db, folder + "/Tessarium.db", hasher, "benchpw")) return 1;
    for (int camera = 0; camera < 1000; ++camera)
        db.Execute(
            "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
            "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {std::int64_t{1}, std::int64_t{camera % 144}, std::int64_t{0},
             "10.1." + std::to_string(camera / 250) + "." + std::to_string(camera % 250), std::int64_t{80},
             std::int64_t{8000}, std::string("00:0F:7C:00:00:00"), "Camera " + std::to_string(camera),
             std::string("admin"), std::string("pw"), std::int64_t{0}});
    std::filesystem::create_directories(folder + "/EMap");
    // Two million bytes for each of 50 maps make 100 MB a round, so the pictures outweigh the row
    // lists by far. The same string is used again for the canned e-map reply.
    const std::string picture(2 * 1000 * 1000, '\x5A');
    for (int map = 1; map <= 50; ++map) {
        db.Execute(
            "INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
            {std::int64_t{0}, "Map " + std::to_string(map), std::int64_t{1}, std::int64_t{0},
             std::int64_t{0}});
        std::ofstream(folder + "/EMap/" + std::to_string(map) + ".jpg", std::ios::binary) << picture;
    }
    platform::SystemClock& clock = platform::SystemClock::Instance();
    server::CDataManager store(db, clock, hasher, nullptr);
    // The rows were inserted straight into the database, past the store, so it has to load them
    // before the server answers from it.
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    store.LoadEMaps();
    server::CLoginGate gate(clock);
    server::RemoteAccessSettings settings;
    settings.dataFolder = folder;
    server::CRemoteAccess access(store, gate, settings, {});
    server::CRemoteSessionList sessions;
    server::CRemoteServer remote(access, sessions);
    remote.SetBindAddress(htonl(INADDR_LOOPBACK));
    if (!remote.Start(0)) return 1;

    client::CServerData searcher(clientFolder);
    // Record search over 10,000 rows.
    std::vector<common::RecordFileEntry> rows(10000);
    for (int i = 0; i < 10000; ++i)
        rows[static_cast<std::size_t>(i)] = {"/rec/00_0F_7C/2024-01-01/" + std::to_string(i) + ".av", i,
                                             i + 599, 1 << 20};
    const auto accepted = common::LoginReply{}.Encode();
    CannedServer files({{32, std::vector<std::uint8_t>(accepted.begin(), accepted.end())},
                        {5, common::EncodeRowList(rows)}});
    client::LoginContext filesLogin;
    filesLogin.commandPort = files.Port();
    filesLogin.password = "any";
    common::UserRow filesUser;
    if (!searcher.Login(filesLogin, filesUser)) return 1;
    client::ClientCameraRecord record;
    record.serverAddress = "127.0.0.1";
    record.serverPort = files.Port();
    // First, while the process is small: the peak it adds is the search's.
    std::vector<double> search;
    long addedKb = 0;
    std::size_t listBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new channel each round, so the search starts with an empty list and the count of
        // 10,000 can't include rows of the round before.
        RecordingPlayback playback;
        record.playbackChannel = &playback;
        const long before = PeakKb();
        const auto start = Clock::now();
        searcher.SearchCameraRecords(record);
        search.push_back(Ms(Clock::now() - start));
        // Later rounds can reuse memory freed by earlier ones and then add nothing to the peak, so
        // the largest growth is kept, not the last.
        addedKb = std::max(addedKb, PeakKb() - before);
        if (playback.files.size() != 10000) return 1;
        // Capacity is counted, not size, because spare room is held too. Paths of 29 characters or
        // more don't fit inside a usual string object, so their text is added to the entries' own
        // size.
        listBytes = playback.files.capacity() * sizeof(common::RecordFileEntry);
        for (const auto& entry : playback.files) listBytes += entry.REC_FilePath.capacity() + 1;
    }
    Summary("SearchCameraRecords 1e4", search);
    std::printf("peak resident size added by the search: %ld kB; the filled list holds %zu kB\n", addedKb,
                listBytes / 1024);

    client::LoginContext login;
    login.commandPort = remote.Port();
    login.password = "benchpw";
    client::CServerData data(clientFolder);

    // The canned replies: the same bytes the real server sends.
    common::UserRow user;
    if (!data.Login(login, user)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    data.FetchGroups(login);
    data.FetchCameras(login);
    data.FetchPermissions(login);
    data.FetchEMaps(login);
    // An incomplete first pass would produce short canned replies and a comparison of the wrong
    // amount of data.
    if (data.cameraRows.size() != 1000 || data.emapRows.size() != 50) {
        std::fprintf(stderr, "fetched %zu cameras, %zu maps\n", data.cameraRows.size(), data.emapRows.size());
        return 1;
    }
    common::LoginReply reply;
    reply.user = user;
    const auto replyBytes = reply.Encode();
    std::vector<std::uint8_t> emaps = {};
    {
        // The e-map reply is a count followed, for each map, by its encoded row, the picture's
        // length and the picture itself, so it can't be built with EncodeRowList as the other
        // lists are.
        const auto count = common::EncodeInt32(50);
        emaps.assign(count.begin(), count.end());
        for (const auto& row : data.emapRows) {
            const auto bytes = row.Encode();
            emaps.insert(emaps.end(), bytes.begin(), bytes.end());
            const auto length = common::EncodeInt32(static_cast<std::int32_t>(picture.size()));
            emaps.insert(emaps.end(), length.begin(), length.end());
            emaps.insert(emaps.end(), picture.begin(), picture.end());
        }
    }
    // The keys are command numbers: the canned server looks up replies by them, and the raw loop
    // below sends each one as a request.
    std::map<int, std::vector<std::uint8_t>> canned = {
        {32, std::vector<std::uint8_t>(replyBytes.begin(), replyBytes.end())},
        {33, common::EncodeRowList(data.groupRows)},
        {34, common::EncodeRowList(data.cameraRows)},
        {35, common::EncodeRowList(data.permissionRows)},
        {36, emaps},
    };
    std::size_t total = 0;
    for (const auto& [command, bytes] : canned) total += bytes.size();
    CannedServer raw(canned);

    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        if (!data.Login(login, user)) return 1;
        data.FetchGroups(login);
        data.FetchCameras(login);
        data.FetchPermissions(login);
        data.FetchEMaps(login);
        ours.push_back(Ms(Clock::now() - start));
        if (data.emapRows.size() != 50) return 1;

        start = Clock::now();
        std::size_t got = 0;
        // Five requests on five connections. Four of them log in again first, and those extra
        // login replies cost time but are not counted in got.
        for (const auto& [command, bytes] : canned)
            got += RawRequest(raw.Port(), static_cast<RemoteCommand>(command), bytes.size());
        peer.push_back(Ms(Clock::now() - start));
        // A short read would make the raw side look faster than it is, so it ends the run.
        if (got != total) return 1;
    }
    std::printf("fetch: %zu reply bytes per round, %d rounds\n", total, rounds);
    Summary("CServerData fetch", ours);
    Summary("raw loopback read", peer);
    std::printf("ratio of medians (ours / raw): %.2f\n", Median(ours) / Median(peer));

    // The server stops before its sessions are ended, and the folder goes last, as the server was
    // given it as its data folder.
    remote.Stop();
    sessions.StopAll();
    std::filesystem::remove_all(folder);
    return 0;
}
