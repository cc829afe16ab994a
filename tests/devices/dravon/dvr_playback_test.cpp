// Playback: the action table and state machine, positions in 64 bits, and
// the four playback sessions made by the player: a local record file, a
// DVR's recording downloaded and played while it grows, a record file of the
// recording server (simulated) and time play of the second family.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrFilePlaySession.h"
#include "devices/dravon/DvrPlaybackControl.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRemotePlaySession.h"
#include "devices/dravon/DvrServerPlaySession.h"
#include "devices/dravon/NetDvrTimePlaySession.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/QueueReceiver.h"
#include "sim/SimDvr.h"
#include "sim/SimRecordServer.h"

using namespace dravon;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Overwrites TZ and has the C library read it again, since later local-time conversions follow the
// zone last taken up by tzset. The setting holds for the whole process, so it outlasts the test
// that made it until the next pin.
void PinTimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// A file that is missing or cannot be opened gives an empty vector, not an error, because the
// iterator of a failed stream equals the end iterator. A comparison with non-empty content then
// fails as it should.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are created first because an ofstream does not create them; names such as
// "srv/rec/D1/CH01_0930.264" rely on it.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Polls up to 4000 times with 5 ms between, so it gives up after 20 s at the earliest, and looks
// once more after the last sleep. The condition runs on the calling thread and may run many times,
// so one with an effect, such as a SnapShot call, is repeated until it succeeds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    for (int i = 0; i < 4000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Returns the first logged call that starts with the prefix (rfind with position 0 matches at the
// start or not at all). Taking the log empties it, so the lines that do not match are lost too,
// and a second question about the same calls finds nothing.
std::string LoggedLine(const std::string& prefix) {
    for (const auto& line : outside::dvr::TakeCallLog())
        if (line.rfind(prefix, 0) == 0) return line;
    // With no match the result is empty, so a caller's find() gives npos and its EXPECT_NE fails.
    return {};
}

// Empties the log just as LoggedLine does: after one check, the next sees just the calls made
// since.
bool Logged(const std::string& prefix) {
    for (const auto& line : outside::dvr::TakeCallLog())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// The host's window: records what the sessions post to it.
class Host {
  public:
    // Stores the number and lParam of each message. The handler captures this, so a Host must stay
    // where it was built.
    Host()
        : receiver_([this](const platform::Message& m) -> std::int64_t {
              messages_.push_back({m.number, m.lParam});
              return 0;
          }) {}
    platform::WindowId Id() const { return receiver_.Id(); }
    // Pumps the receiver first, so messages still queued are counted. Despite the name nothing is
    // removed from messages_: each call returns the whole history of that number since the Host
    // was built, so front() is the first value posted and back() the latest.
    std::vector<std::pair<std::uint32_t, std::int64_t>> Take(std::uint32_t number) {
        receiver_.Pump();
        std::vector<std::pair<std::uint32_t, std::int64_t>> out;
        for (const auto& m : messages_)
            if (m.first == number) out.push_back(m);
        return out;
    }
    std::vector<std::int64_t> Values(std::uint32_t number) {
        std::vector<std::int64_t> out;
        for (const auto& m : Take(number)) out.push_back(m.second);
        return out;
    }

  private:
    // Declared before receiver_, whose handler writes to it: the vector is built first and
    // destroyed last, so it exists for as long as the receiver does.
    std::vector<std::pair<std::uint32_t, std::int64_t>> messages_;
    platform::QueueReceiver receiver_;
};

// Holds what the players point to: the host's window id and the virtual waits. Players are locals
// of the test bodies, so they are gone before TearDown runs and before these members are
// destroyed.
class PlaybackTest : public ::testing::Test {
  protected:
    // The device registry and the call log live outside the fixture, so both are emptied here and
    // a test starts without the devices and calls of the one before. The process id in the folder
    // name keeps test processes running side by side apart.
    void SetUp() override {
        PinTimeZone("UTC0");
        outside::dvr::ClearRegistry();
        outside::dvr::TakeCallLog();
        folder_ = std::filesystem::temp_directory_path() / ("dravon_playback_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        outside::dvr::ClearRegistry();
        std::filesystem::remove_all(folder_);
    }
    // The waits are passed as a pointer to the fixture's member, so the settings must not be used
    // beyond the fixture's life.
    DvrWindowSettings Settings(int deviceType) {
        DvrWindowSettings settings;
        settings.deviceType = deviceType;
        settings.parent = host_.Id();
        settings.downloadFolder = folder_.string();
        settings.waits = &waits_;
        return settings;
    }
    // A record file of the simulated DVR, on disk.
    std::string RecordOnDisk(const std::string& name, int frames = 30) {
        // This DVR is a source of bytes and nothing more: it is not registered, so no session can
        // open it, and it is gone when the function returns.
        sim::SimDvrOptions options;
        options.recordFrames = frames;
        sim::CSimDvr dvr(options);
        const auto content = dvr.RecordFile("/mnt/rec/ch01_20240115_0600.nvr");
        const std::string path = (folder_ / name).string();
        WriteFile(path, *content);
        return path;
    }

    std::filesystem::path folder_;
    Host host_;
    CVirtualWaits waits_;
};

}  // namespace

TEST(DvrPlaybackControl, ActionTableAndPositions) {
    // Rows are states, columns are actions. State 0 accepts action 1 alone, state 1 refuses action
    // 1, states 2, 5 and 6 refuse action 2, and states 3 and 4 accept all seven. In the state
    // machine test below, 0 is stopped, 1 normal play, 2 paused or stepped, 3 fast and 4 slow.
    const std::uint8_t expected[7][7] = {
        {0, 1, 0, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1},
    };
    for (int state = 0; state < 7; ++state)
        for (int action = 0; action < 7; ++action)
            EXPECT_EQ(CDvrPlaybackControl::Allowed(state, action), expected[state][action] != 0)
                << state << action;
    // A state outside 0 to 6 is refused, not moved to the nearest row: row 6 would allow action 0,
    // and row 0 would allow action 1.
    EXPECT_FALSE(CDvrPlaybackControl::Allowed(7, 0));
    EXPECT_FALSE(CDvrPlaybackControl::Allowed(-1, 1));

    // The position is (offset - base) * 1000 / (total - base), rounded down. Third row: 465000 *
    // 1000 / 930000 = 500. Last row: one byte short of the end gives 999, not 1000. The products
    // pass 32 bits, as 2500000 * 1000 already exceeds 2^31.
    const struct {
        std::int64_t offset, base, total, position;
    } rows[] = {
        {2500000, 0, 10000000, 250},
        {10000000, 0, 10000000, 1000},
        {70000 + 465000, 70000, 1000000, 500},
        {5, 0, 0, 0},                      // an empty file: 0, no division
        {70000, 70000, 70000, 0},          // total equal to the base: 0
        {3000000000, 0, 4000000000, 750},  // past 2^31
        {4294967295, 0, 4294967296, 999},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CDvrPlaybackControl::PositionOf(row.offset, row.base, row.total), row.position)
            << row.offset;
}

TEST_F(PlaybackTest, StateMachineOnAFileDecoder) {
    const std::string path = RecordOnDisk("a.264");
    // The initial length value of 1000 comes back below as the first length message the host
    // receives.
    CDvrPlaybackControl::Options options;
    options.parent = host_.Id();
    options.postLengthWithPosition = true;
    options.initialLengthValue = 1000;
    CDvrPlaybackControl playback(options);
    EXPECT_EQ(playback.FileForward(11), -1) << "no decoder in state 0";
    // The length of 10 000 000 is handed in by the test and not measured from the file, which
    // gives the seek and the positions below round numbers.
    playback.SetFile(path, 10000000, path, 0);
    ASSERT_TRUE(playback.Play());
    EXPECT_EQ(playback.State(), 1);
    EXPECT_TRUE(playback.DecoderOpen());
    EXPECT_EQ(host_.Values(kMsgPlaybackLength).front(), 1000);

    // Seek: 500 per mille of 10 000 000 bytes with base 0.
    outside::dvr::TakeCallLog();
    playback.FileJumpPos(500);
    EXPECT_TRUE(Logged("HI_DVR_MEDIA_PCSetPos " + std::to_string(playback.Decoder()) + " 5000000 0 0 0"));
    playback.FileJumpPos(1000);  // at the end: no seek
    // The check above has already taken the first seek out of the log, so a line found here could
    // come from the second jump alone.
    EXPECT_FALSE(Logged("HI_DVR_MEDIA_PCSetPos"));

    // Base events: below 65536 keeps 0, at or above it becomes the base.
    playback.OnPlayInfo(HI_EVENT_DATA_START, 1000);
    EXPECT_EQ(playback.PositionBase(), 0);
    playback.OnPlayInfo(HI_EVENT_DATA_START, 70000);
    EXPECT_EQ(playback.PositionBase(), 70000);
    // A start at 0 takes the base back from 70000 to 0. The progress check shows it: 2500000 of
    // 10000000 is 250, whereas with the old base it would be 2430000 * 1000 / 9930000 = 244.
    playback.OnPlayInfo(HI_EVENT_DATA_START, 0);
    playback.OnPlayInfo(HI_EVENT_PLAY_PROGRESS, 2500000);
    EXPECT_EQ(playback.PositionValue(), 250);

    // Expected outcome of one call. The calls that return nothing are wrapped to give 0. The
    // paused flag is kept apart from the state because a single step also leads to state 2 but
    // does not set it.
    struct Step {
        const char* what;
        std::function<int()> act;
        int result, state, rate;
        bool paused;
    };
    // The steps run in order on one playback, so each starts from the state and rate the one
    // before left behind; moving or removing a row changes what the later ones must expect. A
    // refused speed leaves both as they were, and a single step keeps the rate, here -2, until
    // FileContinue sets it to 0.
    const Step steps[] = {
        {"pause",
         [&] {
             playback.FilePause();
             return 0;
         },
         0, 2, 0, true},
        {"fast 3 while paused resumes at rate 2", [&] { return playback.FileForward(3); }, 1, 3, 2, false},
        {"continue in fast restarts normal play",
         [&] {
             playback.FileContinue();
             return 0;
         },
         0, 1, 0, false},
        {"slow 8", [&] { return playback.FileForward(8); }, 1, 4, -2, false},
        {"no sixth speed", [&] { return playback.FileForward(6); }, -1, 4, -2, false},
        {"single step", [&] { return playback.FileForward(11); }, 1, 2, -2, false},
        {"continue after a step",
         [&] {
             playback.FileContinue();
             return 0;
         },
         0, 1, 0, false},
        {"unknown step does nothing", [&] { return playback.FileForward(12); }, 1, 1, 0, false},
        {"pause twice",
         [&] {
             // The second pause must not take state 2 as the state to return to: the next row
             // continues and expects state 1.
             playback.FilePause();
             playback.FilePause();
             return 0;
         },
         0, 2, 0, true},
        {"continue returns to the state before",
         [&] {
             playback.FileContinue();
             return 0;
         },
         0, 1, 0, false},
        {"stop",
         [&] {
             playback.StopPlayback();
             return 0;
         },
         0, 0, 0, false},
        {"fast in state 0 has no decoder", [&] { return playback.FileForward(2); }, -1, 0, 0, false},
    };
    // The act must run before the getters are read, since they describe the playback after the
    // call. The trace puts the row's name into each failure.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(), step.result);
        EXPECT_EQ(playback.State(), step.state);
        EXPECT_EQ(playback.Rate(), step.rate);
        EXPECT_EQ(playback.Paused(), step.paused);
    }
    // Stopping must also leave no mark of the single step made earlier in the table.
    EXPECT_TRUE(playback.Stepped() == false);
    EXPECT_FALSE(playback.DecoderOpen());
    // The last messages after a stop are zeros, so the host's length and position do not keep the
    // values of the file that was playing.
    EXPECT_EQ(host_.Values(kMsgPlaybackLength).back(), 0);
    EXPECT_EQ(host_.Values(kMsgPlaybackPosition).back(), 0);
}

TEST_F(PlaybackTest, LocalFilePlaysFindsItsChannelAndRefusesFilesWithoutChunks) {
    // The audio channel is the digit in front of the first chunk tag, also
    // across the 8192-byte blocks it is read in.
    Bytes header(512, 0);
    Bytes spanning = header;
    // Counted from byte 512, the '3' lands at 8190 and the '2' at 8191, with "wb" from 8192 on. A
    // block of 8192 bytes that starts behind the header therefore ends in the middle of "32wb",
    // and the digit and its tag are found together just when the search carries the end of a block
    // over.
    spanning.resize(512 + 8190, 'x');
    const std::string tag = "2wb";
    spanning.push_back('3');
    spanning.insert(spanning.end(), tag.begin(), tag.end());
    WriteFile((folder_ / "spanning.264").string(), spanning);
    Bytes fake = header;
    for (const char c : std::string("x1wb 2dcH264 x"))
        fake.push_back(std::uint8_t(c));  // 'x', ' ' are no channels
    WriteFile((folder_ / "fake.264").string(), fake);
    WriteFile((folder_ / "none.264").string(), Bytes(20000, 0x5A));
    // The rows are also the sources for the player below: rows[0] is the playable record, rows[3]
    // the file without chunks. A missing file gives -1 like a file without a channel.
    const struct {
        std::string path;
        int channel;
    } rows[] = {
        {RecordOnDisk("rec.264"), 1},
        {(folder_ / "spanning.264").string(), 3},
        {(folder_ / "fake.264").string(), -1},
        {(folder_ / "none.264").string(), -1},
        {(folder_ / "missing.264").string(), -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CDvrFilePlaySession::AudioChannelOf(row.path), row.channel) << row.path;

    CDvrPlayer player(nullptr, Settings(0));
    // The blanks in front must not keep the source from being recognised as a local file, which is
    // mode 11.
    player.SetSource("  " + rows[0].path);
    ASSERT_TRUE(player.Start());
    EXPECT_EQ(player.Mode(), 11);
    // The cast doubles as a check of the kind: it gives null if the player made another type of
    // session.
    auto* session = dynamic_cast<CDvrFilePlaySession*>(player.Session());
    ASSERT_NE(session, nullptr);
    // The decoder is not expected to be open when Start returns, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return session->Playback().DecoderOpen(); }));
    EXPECT_TRUE(session->IsPlayback());
    // The decoder plays: progress arrives as positions, with the length value.
    ASSERT_TRUE(WaitUntil([&] {
        return !host_.Values(kMsgPlaybackPosition).empty() && host_.Values(kMsgPlaybackPosition).back() > 0;
    }));
    EXPECT_EQ(host_.Values(kMsgPlaybackLength).front(), 1000);
    ASSERT_TRUE(WaitUntil([&] { return session->SnapShot(0, 0, 0, (folder_ / "shot.bmp").string()) == 1; }));
    // The name asked for ends in .bmp, and the picture is stored with .jpg added to it.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "shot.bmp.jpg"));
    EXPECT_EQ(session->FileForward(6), -1);

    // A file without any chunk plays nothing.
    player.SetSource(rows[3].path);
    ASSERT_TRUE(player.Start());
    session = dynamic_cast<CDvrFilePlaySession*>(player.Session());
    // The end of the run has to come first: a closed decoder would otherwise prove nothing, as it
    // might just not have been opened yet.
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    EXPECT_FALSE(session->Playback().DecoderOpen());
    EXPECT_EQ(session->FileForward(2), -1);
    EXPECT_EQ(session->SnapShot(0, 0, 0, (folder_ / "none.jpg").string()), -1);
}

TEST_F(PlaybackTest, ServerPlayFetchesAndPlaysAndDownloadsForTheHost) {
    // Written below srv, the folder the server is given as its root, so the request path
    // "rec/D1/CH01_0930.264" leads to this file.
    const std::string source = RecordOnDisk("srv/rec/D1/CH01_0930.264", 60);  // mixed case stays
    const Bytes content = ReadFile(source);
    sim::CSimRecordServer server((folder_ / "srv").string());
    server.AddUser("viewer", "pw");
    ASSERT_TRUE(server.Start());
    // Built after Start, when the port the server listens on is known.
    const std::string prefix = "rmtp://127.0.0.1:" + std::to_string(server.Port()) + "/";

    {
        // The inner scope destroys this player before the accepted connections are counted, so the
        // count is not disturbed by its session.
        CDvrPlayer player(nullptr, Settings(2));
        player.SetAccount("viewer", "pw");
        player.SetSource(prefix + "rec/D1/CH01_0930.264:1");
        ASSERT_TRUE(player.Start());
        EXPECT_EQ(player.Mode(), 22);
        auto* session = dynamic_cast<CDvrServerPlaySession*>(player.Session());
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
        EXPECT_EQ(session->LastOutcome(), CDvrServerFetch::Outcome::Complete);
        // The local copy goes to PlayBack/<host>-<port>/ under the leaf name alone: the folders
        // rec/D1 are dropped, and the case of the leaf is kept.
        const std::string local =
            (folder_ / ("PlayBack/127.0.0.1-" + std::to_string(server.Port())) / "CH01_0930.264").string();
        EXPECT_EQ(session->LocalPath(), local);
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_TRUE(session->Playback().DecoderOpen()) << "the copy plays while it grows";
        EXPECT_EQ(session->Playback().State(), 1);
        const auto lengths = host_.Values(kMsgPlaybackLength);
        ASSERT_FALSE(lengths.empty());
        EXPECT_EQ(lengths.back(), 1000);
        // Asserted, not just expected, because the two lines below index into the requests.
        ASSERT_GE(server.Requests().size(), 2u);
        EXPECT_EQ(server.Requests()[0].request.command, 32);  // the login first
        EXPECT_EQ(server.Requests()[1].path, "rec/D1/CH01_0930.264");
    }

    // "abcd" never connects; ToDownLoadFile then fetches for the host only.
    const int accepted = server.Accepted();
    CDvrPlayer player(nullptr, Settings(0));
    player.SetAccount("viewer", "pw");
    player.SetSource(prefix + "abcd:0");
    ASSERT_TRUE(player.Start());
    auto* session = dynamic_cast<CDvrServerPlaySession*>(player.Session());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    // An unchanged count shows that the run ended without a connection, not that one was made and
    // failed.
    EXPECT_EQ(server.Accepted(), accepted);
    ASSERT_TRUE(player.Start());  // running again, as the host holds it
    session = dynamic_cast<CDvrServerPlaySession*>(player.Session());
    const std::string target = (folder_ / "backup/x.264").string();
    ASSERT_TRUE(session->ToDownLoadFile(prefix + "rec/D1/CH01_0930.264:1", target));
    // The download request also replaces the player's source, which was the "abcd" one until here.
    EXPECT_EQ(player.Source(), prefix + "rec/D1/CH01_0930.264:1");
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    EXPECT_EQ(session->LastOutcome(), CDvrServerFetch::Outcome::Complete);
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_FALSE(session->Playback().DecoderOpen()) << "a download for the host does not play";

    // A record path whose leaf cannot be a local name is refused before connecting.
    const int before = server.Accepted();
    player.SetSource(prefix + "rec/..:1");
    // Start still succeeds, because the refusal happens inside the run; it shows as an empty local
    // path and an unchanged connection count.
    ASSERT_TRUE(player.Start());
    session = dynamic_cast<CDvrServerPlaySession*>(player.Session());
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    EXPECT_EQ(session->LocalPath(), "");
    EXPECT_EQ(server.Accepted(), before);
    server.Stop();
}

TEST_F(PlaybackTest, RemotePlayDownloadsTheFileOfTheTimeAndPostsItsTimes) {
    sim::SimDvrOptions options;
    options.recordFrames = 30;
    auto dvr = std::make_shared<sim::CSimDvr>(options);
    outside::dvr::RegisterDevice("192.168.1.20", 9000, dvr);
    const std::int64_t day = 1705276800;  // 2024-01-15 00:00:00 UTC
    CDvrPlayer player(nullptr, Settings(0));
    player.SetAccount("admin", "admin");
    // The source carries the channel and the wanted span in UTC seconds, here 06:00 to 07:00.
    player.SetSource("http://192.168.1.20:9000/ldata1 " + std::to_string(day + 6 * 3600) + " " +
                     std::to_string(day + 7 * 3600) + ".v");
    ASSERT_TRUE(player.Start());
    EXPECT_EQ(player.Mode(), 1);
    auto* session = dynamic_cast<CDvrRemotePlaySession*>(player.Session());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    // The index counts from zero: file 1 is the 06:00 recording, where the wanted span begins.
    ASSERT_EQ(session->Files().size(), 4u);
    EXPECT_EQ(session->CurrentFile(), 1);
    const std::string name = "/mnt/rec/ch01_20240115_0600.nvr";
    const std::string local = (folder_ / "PlayBack/192.168.1.20-9000/ch01_20240115_0600.264").string();
    const auto content = dvr->RecordFile(name);
    // The end of the session's run is not the end of the transfer, so completion is waited for
    // separately before the copy is compared.
    ASSERT_TRUE(WaitUntil([&] { return session->Download().Complete(); }));
    EXPECT_TRUE(ReadFile(local) == *content);
    EXPECT_TRUE(session->Playback().DecoderOpen());
    const auto times = host_.Values(kMsgPlaybackFileTimes);
    ASSERT_EQ(times.size(), 2u);
    // Start and end arrive under one message number and are told apart by sign: 1705298400 is the
    // start, -1705298401 the end one second later.
    EXPECT_EQ(times[0], day + 6 * 3600);
    EXPECT_EQ(times[1], -(day + 6 * 3600 + 1));
    EXPECT_EQ(host_.Values(kMsgPlaybackLength).back(), 1000);

    // The table of file choice: inside a span, before one, after the last.
    const auto files = session->Files();
    // The start of a span belongs to it, its end does not. The 12:00 file lasts one second, so
    // 12:00:00 gives file 2 and 12:00:01 already gives the next one, file 3. After the last file
    // there is none to move on to, hence -1.
    EXPECT_EQ(CDvrRemotePlaySession::FileFor(files, day + 12 * 3600), 2);
    EXPECT_EQ(CDvrRemotePlaySession::FileFor(files, day + 12 * 3600 + 1), 3);
    EXPECT_EQ(CDvrRemotePlaySession::FileFor(files, day + 23 * 3600), -1);
    // The jump changes the current file at once; the download of the new file goes on after the
    // call has returned.
    session->FileJump(day + 12 * 3600);
    EXPECT_EQ(session->CurrentFile(), 2);
    ASSERT_TRUE(WaitUntil([&] { return session->Download().Complete(); }));
    EXPECT_TRUE(ReadFile((folder_ / "PlayBack/192.168.1.20-9000/ch01_20240115_1200.264").string()) ==
                *dvr->RecordFile("/mnt/rec/ch01_20240115_1200.nvr"));

    // ToDownLoadFile right after Play: the worker starts again and only downloads.
    ASSERT_TRUE(player.Start());
    session = dynamic_cast<CDvrRemotePlaySession*>(player.Session());
    const std::string target = (folder_ / "backup/b.264").string();
    ASSERT_TRUE(session->ToDownLoadFile("/mnt/rec/ch01_20240115_1800.nvr", target));
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    ASSERT_TRUE(WaitUntil([&] { return session->Download().Complete(); }));
    EXPECT_TRUE(ReadFile(target) == *dvr->RecordFile("/mnt/rec/ch01_20240115_1800.nvr"));
    EXPECT_FALSE(session->Playback().DecoderOpen());

    // A channel outside the kind's range plays nothing.
    player.SetSource("http://192.168.1.20:9000/ldata9 100 200.v");
    // Here Start itself reports the refusal, unlike the server play, where a bad path is found
    // during the run.
    EXPECT_FALSE(player.Start());
}

TEST_F(PlaybackTest, TimePlayAsksForLocalWallClockAndDrawsPictures) {
    PinTimeZone("UTC-8");  // eight hours east of UTC, no daylight saving
    EXPECT_EQ(CNetDvrTimePlaySession::WallClock(100), 28900u);
    PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The offset is that of the date converted, not of today: one hour in January, two in July
    // under the summer time rule pinned above.
    EXPECT_EQ(CNetDvrTimePlaySession::WallClock(1705276800), 1705276800u + 3600);  // January
    EXPECT_EQ(CNetDvrTimePlaySession::WallClock(1720000000), 1720000000u + 7200);  // July
    // Steps 7 to 10 give negative rates, with 9 and 10 sharing -8, and the steps 0 and 12 fall
    // back to rate 1. This differs from the file decoder, where step 8 sets -2 and step 10 sets
    // -4.
    const std::pair<long, int> rates[] = {{1, 1},  {6, 6},   {7, -2}, {8, -4},
                                          {9, -8}, {10, -8}, {0, 1},  {12, 1}};
    for (const auto& [step, rate] : rates) EXPECT_EQ(CNetDvrTimePlaySession::RateOfStep(step), rate) << step;

    // Must be pinned before Start, since the session converts the wanted times while it runs.
    PinTimeZone("UTC-8");
    sim::SimDvrOptions options;
    options.family = outside::dvr::DvrFamily::NetDvr2;
    options.netDvrChannels = 16;
    auto dvr = std::make_shared<sim::CSimDvr>(options);
    // The recording covers the seconds 28800 to 29399 of wall-clock time, so the span asked for
    // below, 28900 to 29000, lies inside it.
    dvr->AddNetDvrFiles(12, 28800, 1, 600);  // local wall-clock 08:00:00 to 08:09:59 of day 1
    outside::dvr::RegisterDevice("10.0.0.5", 8670, dvr);
    CDvrPlayer player(nullptr, Settings(1));
    player.SetAccount("admin", "admin");
    // No port is given; the session is expected to fill in 8670, the port the device is registered
    // under.
    player.SetSource("http://10.0.0.5/ldata12 100 200.v");
    ASSERT_TRUE(player.Start());
    EXPECT_EQ(player.Mode(), 7);
    auto* session = dynamic_cast<CNetDvrTimePlaySession*>(player.Session());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return session->RunEnded(); }));
    EXPECT_EQ(session->Source().channel, 12);
    EXPECT_EQ(session->Source().port, 8670);
    const std::string asked = LoggedLine("NETDVR_startTimePlay");
    EXPECT_NE(asked.find(" 0 12 16 28900 29000"), std::string::npos) << asked;  // UTC+8: 100 -> 28900
    ASSERT_TRUE(WaitUntil([&] { return session->SnapShot(0, 0, 0, (folder_ / "t.jpg").string()) == 1; }));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "t.jpg"));
    EXPECT_EQ(session->FileForward(3), 1);
    // Drops the calls made so far, so the line found after the jump belongs to the jump.
    outside::dvr::TakeCallLog();
    session->FileJump(150);
    const std::string jumped = LoggedLine("NETDVR_startTimePlay");
    // A jump starts time play anew from the new moment, 150 + 28800 = 28950, and keeps the old end
    // of 29000.
    EXPECT_NE(jumped.find(" 0 12 16 28950 29000"), std::string::npos) << jumped;
    PinTimeZone("UTC0");
}

// What the playback kinds pass to the SDKs, call by call (the stand-ins log
// every call with its arguments).
TEST_F(PlaybackTest, ConformanceOfThePlaybackCalls) {
    const std::string path = RecordOnDisk("c.264");
    // Measured from the file on disk, because the session must pass the real size to the SDK.
    const auto size = std::to_string(std::filesystem::file_size(path));
    CDvrPlayer player(nullptr, Settings(0));
    player.SetSource(path);
    ASSERT_TRUE(player.Start());
    auto* file = dynamic_cast<CDvrFilePlaySession*>(player.Session());
    ASSERT_TRUE(WaitUntil([&] { return file->RunEnded(); }));
    // Read after the run has ended, when the decoder is open; the handle is part of nearly every
    // expected line.
    const std::string h = std::to_string(file->Playback().Decoder());
    // Picture captures are left out so that they cannot upset the exact comparison. Each call
    // takes the log, so a list holds just what happened since the list before.
    auto calls = [] {
        std::vector<std::string> lines;
        for (auto& line : outside::dvr::TakeCallLog())
            if (line.rfind("HI_DVR_MEDIA_CaptureVideoImage", 0) != 0) lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "HI_DVR_MEDIA_OpenFileDecoderRP3 " + path + " " + path,
                           "HI_DVR_MEDIA_StartPlay " + h + " window 1 1 1 0",
                           "HI_DVR_MEDIA_SetFileLengthRP3 " + h + " " + size + " " + path,
                           "HI_DVR_MEDIA_RegistFilePlayInfoCallBack " + h + " context callback",
                           "HI_DVR_MEDIA_OpenSound " + h + " 1",
                       }));
    // The rows share one session and depend on their order. FileForward(3) first lifts the pause
    // because the row above set it, while FileForward(10) finds no pause and sends the rate alone.
    // On stopping, the callback is removed before the decoder is closed, and the sound is closed
    // again although the audio was already switched off.
    const struct {
        std::function<void()> act;
        std::vector<std::string> expected;
    } rows[] = {
        {[&] { file->FilePause(); }, {"HI_DVR_MEDIA_PCPause " + h + " 1"}},
        {[&] { file->FileForward(3); },
         {"HI_DVR_MEDIA_PCPause " + h + " 0", "HI_DVR_MEDIA_PCSetRate " + h + " 2"}},
        {[&] { file->FileForward(10); }, {"HI_DVR_MEDIA_PCSetRate " + h + " -4"}},
        {[&] { file->FileForward(11); }, {"HI_DVR_MEDIA_PCNextFrame " + h + " 0"}},
        {[&] { file->FileContinue(); },
         {"HI_DVR_MEDIA_PCPause " + h + " 0", "HI_DVR_MEDIA_PCSetRate " + h + " 0"}},
        {[&] { file->SetEnableAudio(0); }, {"HI_DVR_MEDIA_CloseSound " + h + " 1"}},
        {[&] { file->Playback().StopPlayback(); },
         {"HI_DVR_MEDIA_CloseSound " + h + " 1", "HI_DVR_MEDIA_StopPlay " + h + " 0",
          "HI_DVR_MEDIA_RegistFilePlayInfoCallBack " + h + " context null",
          "HI_DVR_MEDIA_CloseDecoder " + h}},
    };
    for (const auto& row : rows) {
        row.act();
        EXPECT_EQ(calls(), row.expected);
    }

    PinTimeZone("UTC-8");
    sim::SimDvrOptions options;
    options.family = outside::dvr::DvrFamily::NetDvr2;
    auto dvr = std::make_shared<sim::CSimDvr>(options);
    dvr->AddNetDvrFiles(3, 28800, 1, 600);
    outside::dvr::RegisterDevice("10.0.0.5", 8670, dvr);
    CDvrPlayer netPlayer(nullptr, Settings(1));
    netPlayer.SetAccount("admin", "admin");
    netPlayer.SetSource("http://10.0.0.5:8670/ldata3 100 200.v");
    // Begins a fresh log, so that the list compared below starts with the calls of this Start.
    outside::dvr::TakeCallLog();
    ASSERT_TRUE(netPlayer.Start());
    auto* time = dynamic_cast<CNetDvrTimePlaySession*>(netPlayer.Session());
    ASSERT_TRUE(WaitUntil([&] { return time->RunEnded(); }));
    auto netCalls = [] {
        std::vector<std::string> lines;
        for (auto& line : outside::dvr::TakeCallLog()) {
            // The handle is the only varying word: it is replaced by "H".
            const auto space = line.find(' ');
            // Finds the end of the handle: "NETDVR_pausePlay 7 0 1" becomes "NETDVR_pausePlay H 0
            // 1". With nothing behind the handle, as for NETDVR_destroyDVR, the line ends at "H".
            // NETDVR_createDVR is left as it is, because its first word is the address.
            const auto next = line.find(' ', space + 1);
            if (line.rfind("NETDVR_", 0) == 0 && line.rfind("NETDVR_createDVR", 0) != 0 &&
                space != std::string::npos)
                line = line.substr(0, space) + " H" + (next == std::string::npos ? "" : line.substr(next));
            lines.push_back(line);
        }
        return lines;
    };
    // The order matters as much as the calls: the receiver, the picture format and both callbacks
    // are set up before time play starts, so they are in place for its first pictures and
    // messages.
    EXPECT_EQ(netCalls(), (std::vector<std::string>{
                              "NETDVR_createDVR 10.0.0.5 8670",
                              "NETDVR_loginServer H admin zeros",
                              "NETDVR_openPlayCBReciever H 0 callback context",
                              "NETDVR_setPlayCBDecoderFMT H 0 6",
                              "NETDVR_regCBMsgPlayOver H 0 callback",
                              "NETDVR_regCBMsgProgress H 0 callback context",
                              "NETDVR_startTimePlay H 0 3 16 28900 29000",
                              "NETDVR_playProgress H 0 1",
                          }));
    // Run in order on one session, with Stop last because it destroys the handle the other rows
    // use. Step 8 gives -4 here, as RateOfStep does.
    const struct {
        std::function<void()> act;
        std::vector<std::string> expected;
    } netRows[] = {
        {[&] { time->FilePause(); }, {"NETDVR_pausePlay H 0 1"}},
        {[&] { time->FileContinue(); }, {"NETDVR_resumePlay H 0 0"}},
        {[&] { time->FileForward(8); }, {"NETDVR_setPlayRate H 0 -4"}},
        {[&] { time->FileForward(11); }, {"NETDVR_singleFramePlay H 0 1"}},
        {[&] { time->SetEnableAudio(1); }, {"NETDVR_playMute H 0 1"}},
        // (the stand-in's destroy closes its receiver once more itself)
        {[&] { time->Stop(); },
         {"NETDVR_stopTimePlay H 0", "NETDVR_closePlayCBReciever H 0", "NETDVR_destroyDVR H",
          "NETDVR_closePlayCBReciever H 0"}},
    };
    for (const auto& row : netRows) {
        row.act();
        EXPECT_EQ(netCalls(), row.expected);
    }
    // Leaves the process in UTC for tests outside this fixture, which do not pin a zone
    // themselves.
    PinTimeZone("UTC0");
}
