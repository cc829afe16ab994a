// Server play's transfer against the simulated record server and against the
// recording server's own remote access: the local copy equals the file with
// both end forms; a bad magic, an oversized length and a cut connection each
// lead to a retry (10 s of virtual time) that resumes without duplicating
// bytes; the AVI conversion resumed after a cut equals the uncut one.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/RemoteProtocol.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrServerFetch.h"
#include "devices/dravon/DvrTcpClient.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "sim/SimDvr.h"
#include "sim/SimRecordServer.h"
#include "tests/server/ServerTestSupport.h"

using namespace dravon;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A missing file yields an empty vector, not an error, so comparisons against the non-empty record
// content fail as they should.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the missing folders and replaces any earlier content, so a test can plant a local copy
// at any depth.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A DVR record file as the simulated DVR records it (several 64 KiB pieces).
const Bytes& RecordContent() {
    // Built on first use and then shared, so all tests compare against the very same bytes and the
    // recording is simulated only once.
    static const Bytes content = [] {
        sim::SimDvrOptions options;
        options.recordFrames = 60;
        sim::CSimDvr dvr(options);
        return *dvr.RecordFile("/mnt/rec/ch01_20240115_0900.nvr");
    }();
    return content;
}

// What one run left behind: its outcome, the number of connection attempts, each progress value in
// the order reported, and the calls of the play hook with the last total it was given.
struct Fetched {
    CDvrServerFetch::Outcome outcome;
    int attempts;
    std::vector<std::int64_t> progress;
    int plays = 0;
    std::int64_t playTotal = 0;
};

// Error output is merged into the result, so a tool's complaint shows up in the text and breaks an
// exact comparison.
std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Runs one fetch to its end on the calling thread. Run retries until it completes or is stopped,
// so this suits only servers that will deliver at last; the refusal tests use a thread and Stop
// instead.
Fetched Fetch(int port, const std::string& recordPath, const std::string& local, int fileType,
              CVirtualWaits& waits, const std::string& user = "viewer", const std::string& password = "pw") {
    Fetched result{};
    DvrServerFetchHooks hooks;
    // The hooks write into the local result by reference, so they may be called only until this
    // function returns.
    hooks.progress = [&](std::int64_t perMille) { result.progress.push_back(perMille); };
    hooks.play = [&](const std::string&, std::int64_t total) {
        ++result.plays;
        result.playTotal = total;
    };
    CDvrServerFetch fetch(hooks, waits);
    fetch.Set("127.0.0.1", port, recordPath, local, fileType, 0);
    fetch.SetAccount(user, password);
    result.outcome = fetch.Run();
    result.attempts = fetch.Attempts();
    return result;
}

class DvrServerFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        content_ = RecordContent();
        // Faults are scripted after up to three pieces. A file of more than four makes sure that
        // each one strikes while data is still due.
        ASSERT_GT(content_.size(), 4 * sim::CSimRecordServer::kRawPiece);
        // The server is rooted at the temporary folder, so path_ names this file both on disk and
        // in the request.
        WriteFile(dir_.File("rec/D1/ch01_0930.264"), content_);
        server_ = std::make_unique<sim::CSimRecordServer>(dir_.Path());
        // The transfer starts with a login, so the account must exist before the first fetch; it
        // matches the defaults of Fetch.
        server_->AddUser("viewer", "pw");
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override { server_->Stop(); }
    std::string Local(const std::string& name) { return dir_.File("PlayBack/127.0.0.1-9000/" + name); }

    // Declared before the server, and therefore destroyed after it, so the folder outlives the
    // object that serves from it.
    servertest::TempDir dir_;
    Bytes content_;
    std::unique_ptr<sim::CSimRecordServer> server_;
    // Virtual time: retry waits are added up instead of slept. The sum grows over a whole test, so
    // a test must compare differences.
    CVirtualWaits waits_;
    const std::string path_ = "rec/D1/ch01_0930.264";
};

}  // namespace

TEST_F(DvrServerFetchTest, CopyEqualsTheFileWithBothEndFormsAndTheRequestsAreExact) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "ends by closing" : "ends with an empty frame");
        server_->SetRawEndByClosing(closing);
        // Otherwise the requests of the first pass would still be in the list and shift the
        // indices checked below.
        server_->ClearRequests();
        const std::string local = Local(closing ? "a.264" : "b.264");
        const Fetched fetched = Fetch(server_->Port(), path_, local, 0, waits_);
        EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
        EXPECT_EQ(fetched.attempts, 1);
        EXPECT_EQ(fetched.plays, 1);
        EXPECT_EQ(fetched.playTotal, std::int64_t(content_.size()));
        EXPECT_TRUE(ReadFile(local) == content_);
        // Compares with the file on disk as well, which shows that serving it has not changed the
        // source.
        EXPECT_EQ(std::system(("cmp -s '" + local + "' '" + dir_.File(path_) + "'").c_str()), 0);
        ASSERT_FALSE(fetched.progress.empty());
        // Progress counts in thousandths of the file: a fresh copy starts at 0, never steps back
        // and ends at exactly 1000.
        EXPECT_EQ(fetched.progress.front(), 0);
        EXPECT_EQ(fetched.progress.back(), 1000);
        EXPECT_TRUE(std::is_sorted(fetched.progress.begin(), fetched.progress.end()));

        auto requests = server_->Requests();
        // The connection logs in first, with the account it was given.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].request.command, 32);
        // The login carries a whole user row behind the 8-byte header, so decoding starts at byte
        // 8.
        EXPECT_EQ(common::UserRow::Decode(std::span<const std::uint8_t, common::UserRow::kSize>(
                                              requests[0].bytes.data() + 8, common::UserRow::kSize))
                      .USER_UserName,
                  "viewer");
        // With the login removed, index 0 is the open request and each later one asks for a piece.
        requests.erase(requests.begin());
        // Division rounded up: a file of four full pieces and one byte more needs five requests.
        const size_t pieces =
            (content_.size() + sim::CSimRecordServer::kRawPiece - 1) / sim::CSimRecordServer::kRawPiece;
        ASSERT_EQ(requests.size(), 1 + pieces);  // nothing asked once the copy is whole
        const Bytes& open = requests[0].bytes;
        // The path follows the 8-byte header without a terminating zero, so its length has to come
        // from the header's value.
        ASSERT_EQ(open.size(), 8 + path_.size());
        EXPECT_EQ(open[0], 17);
        EXPECT_EQ(open[1], 18);
        EXPECT_EQ(open[2], 0);
        EXPECT_EQ(open[3], 0);
        EXPECT_EQ(requests[0].request.value, std::int32_t(path_.size()));  // 20 bytes announced and sent
        EXPECT_EQ(requests[0].path, path_);
        // Piece requests are all alike and carry no offset; the server delivers in order, so a
        // resumed copy has to skip what it already holds.
        for (size_t i = 1; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].bytes, (Bytes{65, 0, 0, 0, 0, 0, 0, 0})) << i;
    }
}

TEST_F(DvrServerFetchTest, FaultsRetryAndTheCopyStillEqualsTheFile) {
    using Fault = sim::CSimRecordServer::Fault;
    const struct {
        const char* name;
        Fault fault;
        int afterPieces;
    } cases[] = {
        {"bad magic", Fault::BadMagic, 2},
        {"oversized length", Fault::OversizedWord, 1},
        {"cut connection", Fault::Drop, 3},
        {"cut at the first piece", Fault::Drop, 0},
    };
    for (const auto& c : cases) {
        // Each case has its own file name, so its first attempt starts without a local copy.
        SCOPED_TRACE(c.name);
        server_->ScriptFault(c.fault, c.afterPieces);
        const auto before = waits_.Total();
        const std::string local = Local(std::string(c.name) + ".264");
        const Fetched fetched = Fetch(server_->Port(), path_, local, 0, waits_);
        EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
        // The fault strikes once, so the second attempt completes, with a single wait of 10000 ms
        // between the two.
        EXPECT_EQ(fetched.attempts, 2);
        EXPECT_EQ(waits_.Total() - before, std::chrono::milliseconds(10000));
        EXPECT_TRUE(ReadFile(local) == content_);  // the second pass skipped what the copy held
        // The order must hold across the retry as well: the second attempt may not fall back to 0
        // while it passes over bytes already held.
        EXPECT_TRUE(std::is_sorted(fetched.progress.begin(), fetched.progress.end()));
        EXPECT_EQ(fetched.progress.back(), 1000);
    }
}

TEST_F(DvrServerFetchTest, ResumedAviEqualsTheUncutConversion) {
    const std::string whole = Local("whole.avi"), resumed = Local("resumed.avi");
    EXPECT_EQ(Fetch(server_->Port(), path_, whole, 1, waits_).outcome, CDvrServerFetch::Outcome::Complete);
    // The cut comes after three pieces, with part of the AVI already written, so the second
    // attempt has to carry on a half-finished conversion.
    server_->ScriptFault(sim::CSimRecordServer::Fault::Drop, 3);
    const Fetched fetched = Fetch(server_->Port(), path_, resumed, 1, waits_);
    EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
    EXPECT_EQ(fetched.attempts, 2);
    const Bytes a = ReadFile(whole), b = ReadFile(resumed);
    // ReadFile returns nothing for a missing file, and two empty results would be equal, so the
    // size is checked before the comparison.
    ASSERT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == b);
    // The side file next to the AVI must be gone once the conversion is complete.
    EXPECT_FALSE(std::filesystem::exists(resumed + ".indx"));
    // Every video chunk of the record file is a frame of the AVI, the sound 16-bit PCM at 8000 Hz.
    EXPECT_EQ(RunCommand("ffprobe -v error -count_packets -show_entries "
                         "stream=codec_name,nb_read_packets,sample_rate,width,height -of csv=p=0 " +
                         resumed),
              "h264,352,288,60\npcm_s16le,8000,60\n");
    // Decodes the whole file and throws the pictures away. Only errors are printed, so empty
    // output means that every stream could be decoded.
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + resumed + " -f null -"), "");
}

TEST_F(DvrServerFetchTest, LocalCopiesWholePartialAndLonger) {
    // Whole: 1000 at once, nothing fetched.
    const std::string whole = Local("whole.264");
    WriteFile(whole, content_);
    server_->ClearRequests();
    Fetched fetched = Fetch(server_->Port(), path_, whole, 0, waits_);
    EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
    // The play hook belongs to a transfer; a copy that is already whole reports its progress and
    // does not call it.
    EXPECT_EQ(fetched.plays, 0);
    EXPECT_EQ(fetched.progress, (std::vector<std::int64_t>{1000}));
    EXPECT_EQ(server_->Requests().size(), 2u);  // the login and the open only

    // Partial: resumes after its last byte; the first progress is its share.
    const std::string partial = Local("partial.264");
    // A third plus 17 bytes leaves a rest to fetch. If the file had 300000 bytes, 100017 would be
    // held and the first progress would be 100017 * 1000 / 300000 = 333, rounded down.
    const size_t held = content_.size() / 3 + 17;
    WriteFile(partial, Bytes(content_.begin(), content_.begin() + std::ptrdiff_t(held)));
    fetched = Fetch(server_->Port(), path_, partial, 0, waits_);
    EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
    EXPECT_EQ(fetched.progress.front(), std::int64_t(held) * 1000 / std::int64_t(content_.size()));
    // Equality shows that the join neither repeats nor drops a byte.
    EXPECT_TRUE(ReadFile(partial) == content_);

    // Longer than the file: started afresh.
    const std::string longer = Local("longer.264");
    Bytes overlong = content_;
    // A copy longer than the source cannot be a beginning of it. The added bytes would remain at
    // the end if the file were resumed or overwritten without being cut.
    overlong.insert(overlong.end(), 4000, 0xEE);
    WriteFile(longer, overlong);
    fetched = Fetch(server_->Port(), path_, longer, 0, waits_);
    EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
    EXPECT_TRUE(ReadFile(longer) == content_);
}

TEST_F(DvrServerFetchTest, RefusedFileRetriesUntilStoppedAndStopEndsABlockedReceive) {
    server_->RefuseFile(path_);
    DvrServerFetchHooks hooks;
    CDvrServerFetch fetch(hooks, waits_);
    fetch.Set("127.0.0.1", server_->Port(), path_, Local("refused.264"), 0, 0);
    fetch.SetAccount("viewer", "pw");
    // Run does not return while the file is refused, so it needs its own thread; the test waits
    // for the third attempt before it calls Stop.
    std::thread worker([&] { EXPECT_EQ(fetch.Run(), CDvrServerFetch::Outcome::Stopped); });
    while (fetch.Attempts() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fetch.Stop();
    worker.join();
    // The local file may be created only once the server has accepted the open, so a refusal
    // leaves no empty copy behind.
    EXPECT_FALSE(std::filesystem::exists(Local("refused.264")));

    // A server that accepts and never answers: Abort ends the receive at once
    // (the time-out is ten minutes, far beyond the test's limit).
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    ASSERT_TRUE(listener.Valid());
    CDvrTcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), 600));
    // The accepted socket is kept but never written to. If it were closed, the receive would end
    // for that reason and Abort would prove nothing.
    platform::Socket peer = listener.Accept();
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        std::uint8_t byte;
        EXPECT_FALSE(client.ReceiveExact(&byte, 1));
        returned = true;
    });
    // The reader may not have entered its receive yet. That is harmless, because the abort
    // persists until it is cleared.
    client.Abort();
    reader.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(client.Connect("127.0.0.1", listener.LocalPort(), 600));  // sticky until cleared
    client.Close();
    client.ClearAbort();
    // Succeeds without another Accept, since the system completes the connection from the
    // listener's queue.
    EXPECT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), 600));
}

TEST(DvrServerFetchRealServer, FetchesAnIndexedRecordFileAfterItsOwnLogin) {
    servertest::PinTimeZone("UTC0");
    servertest::TempDir dir;
    const Bytes& content = RecordContent();
    // The folder is the camera's MAC with dashes, while the database row and the index use the
    // colon form.
    const std::string file = dir.File("Record/00-11-22-33-44-55/ch01_0930.264");
    WriteFile(file, content);

    server::CAdoConnection db;
    // The cheapest hashing settings, as the test needs a working login and not a costly one.
    server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000100}};
    // Sets the password of the admin account, which the fetches below log in with.
    ASSERT_TRUE(server::CDatabaseSchema::CreateDatabase(db, dir.File(server::CDatabaseSchema::kFileName),
                                                        hasher, "secret"));
    ASSERT_TRUE(
        db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                   "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {std::int64_t{1}, std::int64_t{0}, std::int64_t{1}, std::string("192.168.1.20"),
                    std::int64_t{9000}, std::int64_t{9000}, std::string("00:11:22:33:44:55"),
                    std::string("DVR"), std::string("admin"), std::string("pw"), std::int64_t{6}}));
    // The camera row must be in the database before LoadCameras reads it, or the record could not
    // be tied to a known camera.
    server::CDataManager store{db, clock, hasher, nullptr};
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    // Supplies fixed times and the real size for this one file, a recording of 60 seconds, and
    // reports failure for any other path. It is set before the record is inserted and updated.
    store.Records().SetFileTimesFunction(
        [&](const std::string& path, server::CRecordIndex::FileTimes& times) {
            if (path != file) return false;
            times = {1700000000, 1700000060, std::int64_t(content.size())};
            return true;
        });
    // The record has to be in the index before the server is asked for it; a file that merely lies
    // on disk is not the case under test.
    ASSERT_TRUE(store.Records().InsertRecordInfo(1, "00:11:22:33:44:55", file, 0));
    ASSERT_TRUE(store.Records().UpdateRecordInfo(file));
    server::CLoginGate gate{clock};
    server::RemoteAccessSettings settings;
    settings.dataFolder = dir.Path();
    server::CRemoteAccess access(store, gate, settings, [](const std::string&) {});
    server::CRemoteSessionList sessions;
    server::CRemoteServer remote(access, sessions);
    remote.SetBindAddress(htonl(INADDR_LOOPBACK));
    // Port 0 lets the system choose a free one, which remote.Port() then reports.
    ASSERT_TRUE(remote.Start(0));

    CVirtualWaits waits;
    // Without the right account the server refuses: the fetch retries.
    {
        DvrServerFetchHooks hooks;
        CDvrServerFetch fetch(hooks, waits);
        fetch.Set("127.0.0.1", remote.Port(), file, dir.File("copy/refused.264"), 0, 0);
        fetch.SetAccount("admin", "wrong");
        // With the wrong password Run goes on retrying, so it runs in a thread that Stop ends
        // after the second attempt.
        std::thread worker([&] { fetch.Run(); });
        while (fetch.Attempts() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fetch.Stop();
        worker.join();
        EXPECT_FALSE(std::filesystem::exists(dir.File("copy/refused.264")));
    }

    for (const int fileType : {0, 1}) {
        SCOPED_TRACE(fileType);
        const std::string local = dir.File(fileType == 1 ? "copy/ch01_0930.avi" : "copy/ch01_0930.264");
        // The same account gets in at the first attempt, so the refused logins just before must
        // not have locked it.
        const Fetched fetched = Fetch(remote.Port(), file, local, fileType, waits, "admin", "secret");
        EXPECT_EQ(fetched.outcome, CDvrServerFetch::Outcome::Complete);
        EXPECT_EQ(fetched.attempts, 1);
        // The raw copy must match byte for byte. The AVI has a different layout, so only a lower
        // bound on its size is checked.
        if (fileType == 0)
            EXPECT_TRUE(ReadFile(local) == content);
        else
            EXPECT_GT(std::filesystem::file_size(local), content.size() / 2);
    }
    // The listener goes first, so that no new session can arrive while the present ones are being
    // ended.
    remote.Stop();
    sessions.StopAll();
}
