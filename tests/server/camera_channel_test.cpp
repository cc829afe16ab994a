// Recording channel and message sink against a fake control: sources by
// kind, the record thread's ticks on an injected clock, record files by the
// crash-safety rule, alarms, and the routing of control messages.

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "player/PlayerMessages.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DiskCheck.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace server;
using servertest::TempDir;
namespace fs = std::filesystem;

namespace {

// Tests count seconds from here: the first tick of a test starting at this time runs at 12:00:01,
// which is why the expected file names begin with 12-00-01.
constexpr std::time_t kNoon = 1712404800;  // 2024-04-06 12:00:00 UTC

// Writes what a recorder leaves: a config record, one key frame a second and
// the trailer, then cuts the preallocated file to its length.
void WriteRecord(const std::string& path, std::uint32_t start, int seconds) {
    // The file is built whole in memory first, so that the size of `bytes` at a given moment is
    // the offset of the next piece. The lambda appends one encoded header followed by `length`
    // filler bytes of 0x11.
    std::vector<std::uint8_t> bytes;
    auto piece = [&](std::uint32_t length, std::uint32_t flags, std::uint32_t time) {
        common::StreamFrameHeader h;
        h.SetPayloadLength(length);
        h.flags = flags;
        h.time = time;
        const auto head = h.Encode();
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.resize(bytes.size() + length, 0x11);
    };
    piece(19, 0, start);
    common::AvIndex index;
    index.startTime = start;
    for (int s = 0; s < seconds; ++s) {
        // The offset is taken before the piece is appended, so the entry points at the header of
        // its frame. `lastTime` ends as the time of the last frame: start T with 3 seconds gives
        // frames at T, T+1 and T+2, and a last time of T+2.
        index.entries.push_back({static_cast<std::uint32_t>(bytes.size()), 0, static_cast<std::uint16_t>(s ? 1 : 0)});
        piece(1000, common::frame_flags::kFrameStart | common::frame_flags::kLastPiece, start + s);
        index.lastTime = start + s;
    }
    common::AppendAvTrailer(bytes, index);
    // Opened without O_CREAT, so the file must already be there: the channel has to create it
    // before it tells the control to record. A path that does not exist fails the assertion below
    // instead of quietly making a new file.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // The write at offset 0 leaves the rest of a 64 KiB preallocated file in place. Cutting it
    // here puts the trailer at the very end of the file.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);
}

// What the test sets and reads on the fake control. It lives in the fixture because controls are
// made by the factory and handed over as unique_ptr, so a test has no handle on them. Controls of
// one test share this one state: a start through one control also finishes the file another was
// recording.
struct FakeState {
    std::vector<std::string> calls;
    std::int32_t playAnswer = 1;
    // Tests write `size` and `seconds` directly to pretend that a file is full or a duration has
    // passed; no data flows in between. The next recording start sets both back to 0.
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    // Path of the file being recorded, empty when there is none. A test clears it to pretend the
    // control has already finished the file itself.
    std::string recording;
    std::uint32_t clockTime = kNoon;
};

// Stands in for the real stream control. It does no streaming: it logs source, account and overlay
// calls, answers size and time from the shared state, and leaves a valid record file behind when a
// recording ends. It does not report a finished file to the channel, so a test has to call
// OnRecordFinished or send the message itself.
class FakeControl final : public IStreamControl {
public:
    FakeControl(FakeState& state, platform::WindowId window) : state_(state), window_(window) {}
    platform::WindowId Window() const override { return window_; }
    void SetSource(const std::string& s) override { state_.calls.push_back("source " + s); }
    void SetAccountsPassword(const std::string& u, const std::string& p) override {
        state_.calls.push_back("account " + u + "/" + p);
    }
    std::int32_t Play() override { return state_.playAnswer; }
    // Stopping the stream also finishes a running record, so the file has its trailer even when no
    // Record2(0) came before.
    void Stop() override { Close(); }
    std::uint32_t StartEventChannel() override { return 1; }
    void StopEventChannel() override {}
    std::uint32_t GetMDRegionShow() override { return 0; }
    void ShowMDRegion(std::int32_t) override {}
    void ShowOSD(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string& t) override {
        state_.calls.push_back("osd " + t);
    }
    void ShowTime(std::int32_t, std::int32_t) override {}
    void ShowOcx(std::int32_t) override {}
    void SetStopState(std::int32_t) override {}
    void EnableAudio(std::int32_t) override {}
    void EnableRescaleColor(std::int32_t) override {}
    std::int32_t Record2(std::int32_t start, const std::string& path) override {
        // Closing first lets a start during a recording act as a handover: the old file is
        // complete on disk before the new path is taken. With `start` 0 this is the whole job.
        Close();
        if (start) {
            state_.recording = path;
            state_.size = state_.seconds = 0;
        }
        return 1;
    }
    std::int64_t GetRecTotalTime() override { return state_.seconds; }
    std::int64_t GetRecTotalSize() override { return state_.size; }
    std::int32_t FrameRate() override { return 25; }
    std::int32_t BitRate() override { return 4000; }
    std::string GetOcxVer() override { return "1.0"; }
    std::string GetOcxFileName() override { return "control"; }

private:
    // The file it wrote is finished as a recorder finishes it.
    void Close() {
        // Makes closing repeatable: once the path is cleared, a Stop after a Record2(0) does not
        // write the file a second time with a later clock.
        if (state_.recording.empty()) return;
        WriteRecord(state_.recording, state_.clockTime, 3);
        state_.recording.clear();
    }
    FakeState& state_;
    platform::WindowId window_;
};

// Fixture with a real database in a temporary folder, a hand-driven clock and the fake control.
// The callbacks in `context` append to the vectors below, which tests compare in full. Settings a
// test changes in `context` are changed before it makes the channel.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected paths and end times are compared as text such as 12-00-01, so the zone must not
        // depend on the machine running the test.
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        fs::create_directories(dir.File("rec"));
        // The figure is in megabytes, far more than a record needs, so the free space of the real
        // disk does not influence the tests.
        store.Records().SetFreeSpaceFunction([](const std::string&) { return std::int64_t{1} << 30; });
        ASSERT_TRUE(store.Records().AddRecordPath(dir.File("rec")));
        store.LoadSystemValues();
        store.LoadRecordPaths();
        context.store = &store;
        context.clock = &clock;
        // No record thread is started; time passes for a channel when the test calls Tick, which
        // makes the state after a given tick exact.
        context.manualTicks = true;
        // Both the preallocated length of a new file and the size at which it counts as full;
        // tests set `fake.size` to the same 64 KiB to force a handover.
        context.recordFileBytes = 64 * 1024;
        context.recordingSwitch = [this] { return recordingOn; };
        context.eventLog = [this](const std::string& host, std::int32_t port, const std::string& text) {
            events.push_back(host + ":" + std::to_string(port) + " " + text);
        };
        context.serverLog = [this](const std::string& line) { serverLog.push_back(line); };
        context.userName = [] { return std::string("admin"); };
        // Notes the number and kind asked for and gives the control a window id derived from its
        // number, for example 9000 gives 14000 and 9001 gives 14001. The ids differ by channel
        // number, which lets the message sink tell senders apart.
        context.controlFactory = [this](StreamControlKind kind, platform::WindowId, int number) {
            numbers.push_back(number);
            kinds.push_back(kind);
            return std::make_unique<FakeControl>(fake, 5000 + static_cast<platform::WindowId>(number));
        };
    }

    // A bound kind-0 camera recording always (type 1).
    std::unique_ptr<CCameraChannel> Channel(std::int32_t recordType = 1, const std::string& schedule = {}) {
        auto channel = std::make_unique<CCameraChannel>(context, 0);
        channel->SetCameraType(0);
        channel->SetRecordSettings({recordType, schedule, 60});
        CameraEntry entry;
        entry.address = "10.0.0.7";
        entry.port = 81;
        entry.name = "Gate";
        channel->SetCamera(entry);
        channel->SetMac("00:0F:7C:01:02:03");
        channel->SetBinding(false, {});
        channel->SetSource("10.0.0.7:81");
        channel->Create(platform::kNoWindow);
        return channel;
    }

    // Returns one string per record row, oldest ID first, for the given column or SQL expression.
    // A NULL comes back as an empty string, so an open row's end time reads as "". The split
    // relies on a newline after every row, the last included.
    std::vector<std::string> Rows(const char* what = "REC_FilePath") {
        const std::string out =
            servertest::Sqlite3(dir.File(CDatabaseSchema::kFileName),
                                std::string("SELECT ") + what + " FROM REC_RecordInfor ORDER BY ID");
        std::vector<std::string> rows;
        std::size_t at = 0;
        while (at < out.size()) {
            const auto end = out.find('\n', at);
            rows.push_back(out.substr(at, end - at));
            at = end + 1;
        }
        return rows;
    }

    // The clock moves before the tick, so a tick sees the new second. The fake's time follows it,
    // because a file closed during the tick gets its frame times from there.
    void Ticks(CCameraChannel& channel, int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(std::chrono::seconds(1));
            fake.clockTime = static_cast<std::uint32_t>(clock.NowTime());
            channel.Tick();
        }
    }

    // The order of these members matters: `store` is built from `db`, `clock` and `hasher`, which
    // must exist before it and outlive it, and the folder goes last, after the database in it is
    // closed.
    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{kNoon};
    CDataManager store{db, clock, hasher, nullptr};
    ChannelContext context;
    FakeState fake;
    bool recordingOn = true;
    std::vector<std::string> events, serverLog;
    std::vector<int> numbers;
    std::vector<StreamControlKind> kinds;
};

// The kind picks the path: 0 gives /vdata.v, 1 the mjpeg script, 2 and 4 /vdata with the DVR
// channel number, 3 no source at all. Addresses are trimmed and lowercased, and a path already
// present is not added twice. Without a port the source shows none and `port` is 80. The last case
// has a 40-character name: the source keeps it whole while `host` is cut to 31.
TEST(CameraSource, RulesByKind) {
    struct Case {
        const char* address;
        std::int32_t kind, dvr;
        const char* source;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"10.0.0.7:81", 0, 0, "http://10.0.0.7:81/vdata.v", "10.0.0.7", 81},
        {"10.0.0.7/", 0, 0, "http://10.0.0.7/vdata.v", "10.0.0.7", 80},
        {"http://10.0.0.8:8080/vdata.v", 0, 0, "http://10.0.0.8:8080/vdata.v", "10.0.0.8", 8080},
        {"  CAM.Example:90", 0, 0, "http://cam.example:90/vdata.v", "cam.example", 90},
        {"10.0.0.9", 1, 0, "http://10.0.0.9/nph-mjpeg.cgi?0", "10.0.0.9", 80},
        {"10.0.0.9/nph-mjpeg.cgi?0", 1, 0, "http://10.0.0.9/nph-mjpeg.cgi?0", "10.0.0.9", 80},
        {"10.0.0.10:5000", 4, 3, "http://10.0.0.10:5000/vdata3.v", "10.0.0.10", 5000},
        {"10.0.0.10/", 2, 1, "http://10.0.0.10/vdata1.v", "10.0.0.10", 80},
        {"10.0.0.11:9", 3, 0, "", "", 80},
        {"a234567890123456789012345678901234567890:82", 0, 0,
         "http://a234567890123456789012345678901234567890:82/vdata.v", "a234567890123456789012345678901", 82},
    };
    for (const Case& c : cases) {
        const CameraSource made = MakeCameraSource(c.address, c.kind, c.dvr);
        EXPECT_EQ(made.source, c.source) << c.address;
        EXPECT_EQ(made.host, c.host) << c.address;
        EXPECT_EQ(made.port, c.port) << c.address;
    }
}

// Settings read from a camera belong to its address. Setting the same address again must not throw
// them away, while a change of the port alone, 81 to 82, already counts as another camera and
// empties them.
TEST_F(ChannelTest, SameSourceTwiceKeepsTheSettingsRead) {
    auto channel = Channel();
    ChannelSettingsCache read;
    read.ddns.status = "read";
    channel->SetSettings(read);
    channel->SetSource("10.0.0.7:81");
    EXPECT_EQ(channel->Settings().ddns.status, "read");
    channel->SetSource("10.0.0.7:82");
    EXPECT_EQ(channel->Settings().ddns.status, "");
    EXPECT_EQ(channel->Port(), 82);
}

TEST_F(ChannelTest, RecordsRotatesAndCompletesRowsByTheCrashSafetyRule) {
    auto channel = Channel();
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);
    EXPECT_EQ(numbers, std::vector<int>{9000});
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    const std::string first = channel->CurrentFile();
    EXPECT_EQ(first, dir.File("rec") + "/Record/00-0F-7C-01-02-03/2024-04-06/12-00-01-0.av");
    EXPECT_EQ(fs::file_size(first), 64u * 1024) << "preallocated";
    EXPECT_EQ(Rows(), std::vector<std::string>{first});
    // The row exists with no end time while the file is being written, so a record cut off by a
    // crash can still be found through the database.
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), std::vector<std::string>{"1"}) << "row before data";

    fake.size = 64 * 1024;  // full: the next file takes over at the key frame
    Ticks(*channel, 1);
    const std::string second = channel->CurrentFile();
    EXPECT_NE(second, first);
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"1", "1"})) << "until the control closes it";
    // The fake closed this file during the second tick without reporting it, so the test delivers
    // the report.
    channel->OnRecordFinished(first);
    // The file was closed at 12:00:02 and given frames for 02, 03 and 04. The stored end is
    // 12:00:04, later than the clock, so it comes from the file's own last frame time and not from
    // the moment of closing.
    EXPECT_EQ(Rows("REC_EndTime"), (std::vector<std::string>{"2024-04-06 12:00:04", ""}));

    // The control ends the file itself with no file taking over (a write
    // failure): its row is completed and the next tick records a new file.
    fake.size = 0;
    WriteRecord(second, fake.clockTime, 3);
    // Without this the next Record2 would find the path still set and write the second file again,
    // with later times.
    fake.recording.clear();
    channel->OnRecordFinished(second);
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "0"}));
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    const std::string third = channel->CurrentFile();
    EXPECT_NE(third, second);
    EXPECT_EQ(fake.recording, third) << "the control records again";
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "0", "1"}));

    // Switching recording off closes the record first (its row completed), then the stream.
    recordingOn = false;
    Ticks(*channel, 1);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kNotConnected);
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "0", "0"}));
    // Both files were finished with three frames, so they must have the same length.
    EXPECT_EQ(fs::file_size(second), fs::file_size(first)) << "cut to its length";
}

// A file handed over at a key frame whose close the control never reported
// gets its end time when the record stops.
TEST_F(ChannelTest, AHandedOverFileIsCompletedAtStop) {
    auto channel = Channel();
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    fake.size = 64 * 1024;
    Ticks(*channel, 1);  // the next file takes over at the key frame
    ASSERT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"1", "1"}));
    recordingOn = false;
    Ticks(*channel, 1);
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "0"}));
}

TEST_F(ChannelTest, RecordFileSuffixFollowsTheControlKind) {
    struct Case {
        std::int32_t type;
        StreamControlKind kind;
        const char* suffix;
    } cases[] = {{1, StreamControlKind::Decoder, "-0.avs"}, {4, StreamControlKind::Dvr, "-0.264"},
                 {2, StreamControlKind::Player, "-0.av"}};
    for (const Case& c : cases) {
        // The factory appends to this vector, so it is emptied for each case; otherwise the kinds
        // of earlier cases would be counted too.
        kinds.clear();
        auto channel = std::make_unique<CCameraChannel>(context, 0);
        channel->SetCameraType(c.type);
        channel->SetRecordSettings({1, {}, 60});
        channel->SetMac("00:0F:7C:01:02:0" + std::to_string(c.type));
        channel->SetBinding(false, {});
        channel->SetSource("10.0.0.7:81");
        channel->Create(platform::kNoWindow);
        Ticks(*channel, 1);
        // The decoder of kind 1 is made again by each connect.
        ASSERT_FALSE(kinds.empty());
        // Compares the count with the size, not with 1, since the number of controls made differs
        // by kind; what matters is that none of another kind was made.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), c.kind), static_cast<long>(kinds.size())) << c.type;
        EXPECT_TRUE(channel->CurrentFile().ends_with(c.suffix)) << channel->CurrentFile();
        // Rows of the earlier cases are still in the table, so only the newest one is compared.
        EXPECT_EQ(Rows().back(), channel->CurrentFile());
    }
}

// Both free-space functions read one variable, so the choice of a folder and the making of room
// see the same disk. The room maker counts its calls and, while `roomHelps` is set, frees the disk
// before running the real routine.
TEST_F(ChannelTest, AFullDiskMakesRoomOrSaysWhyOnceAMinute) {
    // No folder has room; making room frees the disk.
    std::atomic<std::int64_t> freeMB{0};
    store.Records().SetFreeSpaceFunction([&](const std::string&) { return freeMB.load(); });
    store.Storage().SetFreeSpaceFunction([&](const std::string&) { return freeMB.load(); });
    int roomMade = 0;
    bool roomHelps = true;
    store.Records().SetRoomMaker([&] {
        ++roomMade;
        if (roomHelps) freeMB = std::int64_t{1} << 30;  // as if the oldest files went
        MakeRoomForRecording(store);
    });
    {
        auto channel = Channel();
        Ticks(*channel, 1);
        EXPECT_EQ(roomMade, 1);
        EXPECT_EQ(channel->GetState(), CCameraChannel::kRecording);
        EXPECT_TRUE(events.empty());
    }

    // Room cannot be made: the start fails each second, its cause is told
    // once a minute.
    freeMB = 0;
    roomHelps = false;
    events.clear();
    auto channel = Channel();
    // One failed start a second for 125 seconds, with the cause told at ticks 1, 61 and 121, gives
    // the three lines expected below. The channel stays connected throughout and keeps trying.
    Ticks(*channel, 125);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);
    EXPECT_GT(roomMade, 100);
    const std::string line = "10.0.0.7:81 Record2 CVidrelCtrl fail: no record folder has room";
    EXPECT_EQ(events, (std::vector<std::string>{line, line, line}));
}

TEST_F(ChannelTest, OnASmallVolumeFilesArePreallocatedToAShareOfItACamera) {
    store.Records().SetVolumeSizeFunction([](const std::string&) { return std::int64_t{200}; });
    store.SetMaxCameraCount(8);
    context.recordFileBytes = std::int64_t{100} << 20;
    auto channel = Channel();
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    // The volume is 200 MB; a quarter of it shared by 8 cameras is 209715200 / 4 / 8 = 6553600
    // bytes, well under the 100 MiB configured, so the share decides.
    EXPECT_EQ(fs::file_size(channel->CurrentFile()), (std::uintmax_t{200} << 20) / 4 / 8);
}

// Failing to reserve the space must not stop the recording: the file starts at length 0, its row
// is written as usual and no event is raised.
TEST_F(ChannelTest, AFileThatCannotBePreallocatedIsWrittenAsItGrows) {
    context.recordFileBytes = std::int64_t{1} << 60;  // more than any disk
    auto channel = Channel();
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    EXPECT_EQ(fs::file_size(channel->CurrentFile()), 0u);
    EXPECT_EQ(Rows(), std::vector<std::string>{channel->CurrentFile()});
    EXPECT_TRUE(events.empty());
}

TEST_F(ChannelTest, ATakenNameIsNeverOverwritten) {
    auto channel = Channel();
    const std::string taken = dir.File("rec") + "/Record/00-0F-7C-01-02-03/2024-04-06/12-00-01-0.av";
    fs::create_directories(fs::path(taken).parent_path());
    servertest::WriteFile(taken, "an earlier record");
    Ticks(*channel, 1);
    EXPECT_EQ(channel->CurrentFile(), dir.File("rec") + "/Record/00-0F-7C-01-02-03/2024-04-06/12-00-01-0-1.av");
    EXPECT_EQ(servertest::ReadFile(taken), "an earlier record");
    EXPECT_EQ(Rows(), std::vector<std::string>{channel->CurrentFile()});
}

// The tree icon follows: recording (4) through the grace ticks, not
// connected (2) once the stream counts as lost, connected (3) at the
// reconnection and recording again at the next tick.
TEST_F(ChannelTest, ALostCameraClosesItsRecordAtTheThirtiethTick) {
    // The callback is set before the channel is made, so icons from the first connection on are
    // collected. `iconsSince` returns those added after a remembered position.
    std::vector<int> icons;
    context.treeImage = [&](std::int32_t, int image) { icons.push_back(image); };
    auto iconsSince = [&](std::size_t from) {
        return std::vector<int>(icons.begin() + static_cast<std::ptrdiff_t>(from), icons.end());
    };
    auto channel = Channel();
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.back(), 4);
    channel->OnDisconnect();
    // Taken after OnDisconnect, so the following checks cover only what the ticks send. The first
    // 29 change nothing; the 30th ends the record.
    std::size_t seen = icons.size();
    Ticks(*channel, 29);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kRecording);
    EXPECT_EQ(iconsSince(seen), std::vector<int>{});
    Ticks(*channel, 1);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);
    const std::vector<int> lost = iconsSince(seen);
    EXPECT_FALSE(lost.empty());
    // The icon may be sent more than once while the record closes, so any number is accepted as
    // long as none shows another image.
    EXPECT_TRUE(std::all_of(lost.begin(), lost.end(), [](int image) { return image == 2; })) << lost.size();
    // The state is "connected" again, yet a regular recording must not restart while the camera is
    // lost; otherwise new files without pictures would appear.
    Ticks(*channel, 10);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);
    channel->Connect();  // a new stream on a camera still lost shows no connection
    EXPECT_EQ(icons.back(), 2);
    seen = icons.size();
    channel->OnReconnect();
    EXPECT_EQ(iconsSince(seen), std::vector<int>{3});
    Ticks(*channel, 1);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kRecording);
    EXPECT_EQ(icons.back(), 4);
    EXPECT_EQ(events, (std::vector<std::string>{"10.0.0.7:81 Disconnect", "10.0.0.7:81 Reconnect"}));
    // One file from before the loss and one from after the reconnection; the ticks in between
    // added none.
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ChannelTest, ScheduleHourEndsTheRegularRecordAndSetsAlarmFlags) {
    std::string schedule;
    // One entry per hour of the day: 1 at hour 12 for regular recording, 4 at hour 13 for records
    // started by motion or input, 0 for the others. Record type 2 makes the channel follow this
    // string.
    for (int h = 0; h < 24; ++h) schedule += h == 12 ? "1 " : (h == 13 ? "4 " : "0 ");
    clock.SetNow(kNoon + 3590);  // 12:59:50
    auto channel = Channel(2, schedule);
    Ticks(*channel, 1);
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    // The first tick ran at 12:59:51, so nine more reach exactly 13:00:00, the first second of the
    // new entry. The regular record must end on that very tick.
    Ticks(*channel, 9);  // 13:00:00
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);
    EXPECT_TRUE(channel->MotionStartsRecord());
    EXPECT_TRUE(channel->InputStartsRecord());
}

TEST_F(ChannelTest, AlarmsStartAlarmRecordsAndRenewNothingWhileOneRuns) {
    auto channel = Channel(3);  // alarm records only
    // An alarm starts its record inside the call, with no tick needed.
    channel->MotionRecord();
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    EXPECT_TRUE(channel->IsAlarmRecord());
    const std::string alarm = channel->CurrentFile();
    ASSERT_EQ(serverLog.size(), 1u);
    EXPECT_EQ(serverLog[0], "User [admin] [10.0.0.7:81] motion record to [" + alarm + "]");
    channel->MotionRecord();  // not full: nothing
    EXPECT_EQ(channel->CurrentFile(), alarm);
    EXPECT_EQ(serverLog.size(), 1u);
    fake.seconds = 60;  // the duration reached: the next tick ends it
    Ticks(*channel, 1);
    EXPECT_EQ(channel->GetState(), CCameraChannel::kConnected);

    // On a regular record an alarm closes it and starts an alarm record at once.
    auto regular = Channel(1);
    Ticks(*regular, 1);
    const std::string before = regular->CurrentFile();
    // The regular record has to give way at once. The new file is checked right after the call,
    // with no tick between, so a delayed switch would fail.
    regular->MotionRecord();
    EXPECT_NE(regular->CurrentFile(), before);
    EXPECT_TRUE(regular->IsAlarmRecord());
}

// A channel can leave in two ways, by being unbound or by being destroyed, and both must complete
// the open row. Nothing is reported by the control here, so the channel has to do it alone.
TEST_F(ChannelTest, ChannelsGoingAwayCompleteTheirRows) {
    auto freed = Channel();
    auto destroyed = Channel();
    Ticks(*freed, 1);
    Ticks(*destroyed, 1);
    ASSERT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"1", "1"}));
    freed->SetBinding(true, {});  // its camera was deleted
    EXPECT_TRUE(freed->CurrentFile().empty());
    destroyed.reset();            // the server ends
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "0"}));
}

// The real record thread: it ticks once a second while the main thread
// binds, queues commands and frees the channel under it.
TEST_F(ChannelTest, RecordThreadStartsRecordingAndStopsWhenFreed) {
    // Must be set before the channel is made and bound, as that is when the thread is started.
    context.manualTicks = false;
    auto channel = Channel();
    ASSERT_TRUE(channel->HasRecordThread());
    // Real time, not the fixture's clock, which stands still in this test. The limit keeps a
    // thread that fails to start recording from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (channel->GetState() != CCameraChannel::kRecording && std::chrono::steady_clock::now() < deadline) {
        channel->QueueCommand(14, platform::kNoWindow);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(channel->GetState(), CCameraChannel::kRecording);
    // Once this returns, the thread has ended and the record is closed, so the row can be checked
    // without waiting.
    channel->SetBinding(true, {});
    EXPECT_FALSE(channel->HasRecordThread());
    EXPECT_EQ(channel->GetState(), CCameraChannel::kNotConnected);
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), std::vector<std::string>{"0"});
}

TEST_F(ChannelTest, RecordingSwitchOffLeavesChannelsUnconnected) {
    recordingOn = false;
    auto channel = Channel();
    EXPECT_EQ(channel->GetState(), CCameraChannel::kNotConnected);
    auto none = Channel(0);
    // The switch is turned on again and Connect called directly, so that record type 0 is the one
    // remaining reason for staying unconnected.
    recordingOn = true;
    none->Connect();
    EXPECT_EQ(none->GetState(), CCameraChannel::kNotConnected) << "record type 0 records nothing";
}

// Adds three channels, numbered 0 to 2 and not yet bound to a camera, as the sink finds them
// before it binds the database rows.
class SinkTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        for (int i = 0; i < 3; ++i) channels.push_back(std::make_unique<CCameraChannel>(context, i));
    }
    void AddRow(const std::string& address, std::int32_t type, std::int32_t recordType) {
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                               "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType, "
                               "CameraRecordType, CameraFrameRate, CameraDurationClock) "
                               "VALUES (1, 0, 0, ?, 80, ?, 'cam', ?, 'pw', ?, ?, 10, 60)",
                               {address, std::string("00:0F:7C:00:00:0") + address.back(),
                                std::string("a-user-name-longer-than-nineteen"), std::int64_t{type},
                                std::int64_t{recordType}}));
    }
    // Declared in the derived fixture, so the channels are destroyed before the store, context and
    // fake state they were made with.
    CVidrelCtrlDlg::Channels channels;
};

TEST_F(SinkTest, BindsRowsAndRoutesControlMessages) {
    AddRow("10.0.0.1", 0, 1);
    AddRow("10.0.0.2", 4, 1);
    store.LoadCameras();
    CVidrelCtrlDlg sink(store, channels);
    sink.BindAllChannels();
    EXPECT_EQ(numbers, (std::vector<int>{9000, 9001}));
    EXPECT_EQ(kinds, (std::vector<StreamControlKind>{StreamControlKind::Player, StreamControlKind::Dvr}));
    EXPECT_TRUE(channels[2]->IsFree());
    // The row gives port 80 as its own value, so it appears in the source, unlike an address typed
    // without a port.
    EXPECT_EQ(channels[0]->Source(), "http://10.0.0.1:80/vdata.v");
    EXPECT_EQ(fake.calls.at(1), "account a-user-name-longer-than-nineteen/pw") << "the whole account";

    CCameraChannel& player = *channels[0];
    CCameraChannel& dvr = *channels[1];
    auto send = [&](std::uint32_t number, platform::WindowId from, std::int64_t lParam = 0) {
        sink.HandleMessage(platform::Message(number, from, lParam));
    };
    send(player::kMsgPlayerVideoLost, player.ControlWindow());
    EXPECT_TRUE(player.IsDisconnected());
    send(player::kMsgPlayerVideoRestored, player.ControlWindow());
    EXPECT_TRUE(player.IsDisconnected()) << "0x499 counts for DVR controls only";
    // The same message has two meanings by lParam: 0 reports a frame arriving and ends the lost
    // state, any other value is a motion alarm, as with the 5 used further down.
    send(player::kMsgPlayerMotion, player.ControlWindow(), 0);
    EXPECT_FALSE(player.IsDisconnected()) << "the first frame after a reconnection";
    send(player::kMsgPlayerVideoLost, dvr.ControlWindow());
    send(player::kMsgPlayerVideoRestored, dvr.ControlWindow());
    EXPECT_FALSE(dvr.IsDisconnected());
    send(player::kMsgPlayerVideoLost, 424242);  // unknown sender: ignored

    // Motion alarms (lParam not 0) and alarm inputs start records only with their flag.
    send(player::kMsgPlayerGpio, player.ControlWindow());
    send(player::kMsgPlayerMotion, player.ControlWindow(), 5);
    // No tick runs in this test, so a regular record cannot have started. Any change to recording
    // below is therefore the alarm's doing.
    EXPECT_EQ(player.GetState(), CCameraChannel::kConnected);
    player.SetMotionFlags(true, false);
    send(player::kMsgPlayerMotion, player.ControlWindow(), 5);
    EXPECT_EQ(player.GetState(), CCameraChannel::kRecording);
    EXPECT_TRUE(player.IsAlarmRecord());

    // A format change while recording starts a new file; the old row is completed when closed.
    const std::string before = player.CurrentFile();
    send(player::kMsgPlayerFormatChanged, player.ControlWindow());
    EXPECT_NE(player.CurrentFile(), before);
    // The clock has not moved, so both files want the same name and the second gets the counter.
    // Both rows stay open, since the control has not yet reported the old file closed.
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"1", "1"})) << "same second: a second name";
    // The payload names the finished file. It must be matched by path, because the channel's
    // current file is already the new one and its row has to stay open.
    sink.HandleMessage(platform::Message(player::kMsgPlayerRecordFinished, player.ControlWindow(), 0,
                                         platform::MessagePayload::Of(before)));
    EXPECT_EQ(Rows("REC_EndTime IS NULL"), (std::vector<std::string>{"0", "1"}));

    // New cameras take the first free channel; none left: null.
    common::CameraRow row;
    row.ID = 99;
    row.CameraIP = "10.0.0.3";
    row.CameraPort = 80;
    row.CameraRecordType = 1;
    // Channels 0 and 1 hold the two database cameras, so the third is taken and connected at once.
    // The second call finds no free channel, even for the same row.
    EXPECT_EQ(sink.BindNewCamera(row), channels[2].get());
    EXPECT_EQ(channels[2]->GetState(), CCameraChannel::kConnected);
    EXPECT_EQ(sink.BindNewCamera(row), nullptr);
}

}  // namespace
