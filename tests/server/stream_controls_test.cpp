// Recording channels through the real controls, offscreen: DVR cameras
// (kinds 4 and 6) against a simulated DVR registered in this process record
// .264 files whose times the record index reads back, and a camera of kind 0
// against the simulated camera changes files at key frames without losing or
// doubling a picture.

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"
#include "common/StreamFrame.h"
#include "outside/dvr/DvrBackend.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/RecordFileTimes.h"
#include "server/app/DvrStreamControl.h"
#include "server/app/PlayerStreamControl.h"
#include "server/channel/CameraChannel.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimDvr.h"
#include "sim/SimDvrWindows.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

using namespace server;
using servertest::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Records simulated cameras through real stream controls, then takes the finished files apart and
// compares them with the rows of the record index. The fixture owns one channel and a hidden sink
// window, and RunUntil drives them by handling events, pumping the sink and ticking the channel
// until a condition holds. A test adds its camera, binds the channel, waits for recording, and
// turns recordingOn off to close the file. The free functions parse the files independently of the
// channel, also while they are still being written.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    const std::string text = servertest::ReadFile(path);
    return {text.begin(), text.end()};
}

// Error output is merged into the text and the exit status is dropped, so a caller that expects
// silence compares with an empty string. A failed popen or a program the shell cannot find also
// gives text, and so fails that comparison.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Formats in local time, as the index rows do. SetUp pins the time zone, so both sides agree on
// any machine.
std::string DbTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Video chunks of a .264 record from its first key picture on, up to the
// first bytes that are no chunk (the zeros of a preallocated file).
int PicturesFromAKeyPicture(const std::vector<std::uint8_t>& file) {
    int pictures = 0;
    // The chunks start after the 512 bytes of the stream header.
    std::size_t at = 512;
    while (at < file.size()) {
        common::DvrChunkKind kind;
        const std::size_t span = common::DvrChunkSpan(std::span<const std::uint8_t>(file).subspan(at), &kind);
        if (span == 0 || at + span > file.size()) break;
        if (kind == common::DvrChunkKind::Video) {
            common::CDvrChunkReader reader(std::span<const std::uint8_t>(file).subspan(at, span));
            const auto chunk = reader.Next();
            // Pictures before the first key picture cannot be decoded and are not counted. From
            // the key picture on, each video chunk counts.
            if (chunk && (pictures > 0 || chunk->keyFrame)) ++pictures;
        }
        at += span;
    }
    return pictures;
}

class StreamControlsTest : public ::testing::Test {
protected:
    // The time zone is pinned before a time is formatted. The free space is faked before the
    // record path is added, so the result does not depend on the disk of the machine.
    void SetUp() override {
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        fs::create_directories(dir.File("rec"));
        store.Records().SetFreeSpaceFunction([](const std::string&) { return std::int64_t{1} << 30; });
        ASSERT_TRUE(store.Records().AddRecordPath(dir.File("rec")));
        store.LoadSystemValues();
        store.LoadRecordPaths();
        context.store = &store;
        // The channel does not tick by itself; RunUntil and the tests call Tick. That lets a test
        // choose when the channel looks at its state.
        context.manualTicks = true;
        context.recordFileBytes = 1 << 20;
        // Reads the flag at each call, so setting recordingOn to false takes effect at the next
        // tick.
        context.recordingSwitch = [this] { return recordingOn; };
        context.eventLog = [this](const std::string& host, std::int32_t port, const std::string& text) {
            events.push_back(host + ":" + std::to_string(port) + " " + text);
        };
        context.userName = [] { return std::string("admin"); };
        // Makes the real controls inside the sink's window. For other kinds it returns null.
        context.controlFactory = [this](StreamControlKind kind, platform::WindowId,
                                        int number) -> std::unique_ptr<IStreamControl> {
            if (kind == StreamControlKind::Dvr) return CDvrStreamControl::Make(sink.Id(), number);
            if (kind == StreamControlKind::Player) return CPlayerStreamControl::Make(sink.Id(), VIDREL_LIBRARY);
            return nullptr;
        };
        channels.push_back(std::make_unique<CCameraChannel>(context, 0));
        // The device registry belongs to the process, so devices left by an earlier test are
        // removed first.
        outside::dvr::ClearRegistry();
        sim::InstallDvrWindowPresenter();
    }
    void TearDown() override {
        // The channels go while the store, the context and the sink still exist, and before the
        // simulated devices they may be connected to are removed.
        channels.clear();
        outside::dvr::ClearRegistry();
    }

    // Writes the row directly and loads it, so the store's own checks for new cameras play no
    // part. Earlier cameras stay: a test that needs a single one deletes them first. The MAC given
    // here shows up in the record path with dashes for colons.
    void AddCamera(std::int32_t type, const std::string& address, std::int32_t port, std::int32_t dvrChannel) {
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                               "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType, "
                               "CameraRecordType, CameraFrameRate, CameraDurationClock) "
                               "VALUES (1, 0, ?, ?, ?, '00:1A:2B:3C:4D:5E', 'cam', 'admin', 'admin', ?, 1, 25, 60)",
                               {std::int64_t{dvrChannel}, address, std::int64_t{port}, std::int64_t{type}}));
        store.LoadCameras();
    }

    // Runs the server's loop (events, the sink, the channel's ticks every
    // `tick`) until `done`, for at most 30 s.
    template <typename Done>
    bool RunUntil(Done done, std::chrono::milliseconds tick) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        auto nextTick = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            sink.Pump();
            if (std::chrono::steady_clock::now() >= nextTick) {
                channels[0]->Tick();
                // Counts from the planned time, not from now, so a slow turn does not lower the
                // average tick rate. Overdue ticks are made up one per turn.
                nextTick += tick;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Rows by ID: path, start, end (empty while open: NULL) and size.
    std::vector<std::vector<std::string>> Rows() {
        const std::string out = servertest::Sqlite3(
            dir.File(CDatabaseSchema::kFileName),
            "SELECT REC_FilePath, REC_StartTime, REC_EndTime, REC_Size FROM REC_RecordInfor ORDER BY ID");
        std::vector<std::vector<std::string>> rows;
        std::size_t at = 0;
        while (at < out.size()) {
            const auto end = out.find('\n', at);
            // Without a final newline, end is npos and the length is still large enough for substr
            // to run to the end of the text.
            const std::string line = out.substr(at, end - at);
            std::vector<std::string> fields;
            std::size_t from = 0;
            for (;;) {
                const auto bar = line.find('|', from);
                // An empty field is kept, also at the end of a line, so a row has four fields even
                // while its end time is NULL. A path with '|' or a newline in it would break this
                // split.
                fields.push_back(line.substr(from, bar - from));
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
            rows.push_back(fields);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return rows;
    }

    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    CDataManager store{db, platform::SystemClock::Instance(), hasher, nullptr};
    ChannelContext context;
    // The sink is built from the store and this vector, so both are declared before it. The tests
    // replace or use channels[0] in place.
    CVidrelCtrlDlg::Channels channels;
    CVidrelCtrlDlg sink{store, channels};
    bool recordingOn = true;
    std::vector<std::string> events;
};

TEST_F(StreamControlsTest, DvrCamerasRecordDotH264FilesWhoseTimesTheIndexReads) {
    struct Case {
        std::int32_t kind;
        const char* address;
        std::int32_t dvrChannel;
    } cases[] = {{4, "192.168.1.10", 2}, {6, "10.1.2.3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        sim::SimDvrOptions options;
        options.liveIntervalMs = 40;  // 25 pictures a second
        options.keyInterval = 10;
        outside::dvr::RegisterDevice(c.address, 9000, std::make_shared<sim::CSimDvr>(options));
        // Removes the camera of the previous case, so that channel 0 is bound to the one added
        // next. The new channel object starts without the state of the old one.
        ASSERT_TRUE(db.Execute("DELETE FROM VIEW_Camera", {}));
        AddCamera(c.kind, c.address, 9000, c.dvrChannel);
        recordingOn = true;
        channels[0] = std::make_unique<CCameraChannel>(context, 0);
        sink.BindAllChannels();
        CCameraChannel& channel = *channels[0];
        ASSERT_NE(channel.ControlWindow(), platform::kNoWindow) << "the DVR window is made";
        ASSERT_TRUE(RunUntil([&] { return channel.GetState() == CCameraChannel::kRecording; }, 200ms))
            << (events.empty() ? std::string() : events.back());
        // Kept while the channel is recording, because the finished file is examined after the
        // channel has closed it.
        const std::string path = channel.CurrentFile();
        EXPECT_EQ(path.substr(path.size() - 4), ".264");
        EXPECT_NE(path.find("/rec/Record/00-1A-2B-3C-4D-5E/"), std::string::npos) << path;
        EXPECT_EQ(fs::file_size(path), std::uintmax_t{1} << 20) << "preallocated while written";
        // More than a second of stream, with pictures after a key picture.
        const auto started = std::chrono::steady_clock::now();
        // The times in the tail are whole seconds, so more than one second must pass before the
        // last can differ from the first. At 40 ms a picture, 1.2 s is about 30 pictures with a
        // key picture in every 10, which leaves room for the 12 asked for.
        ASSERT_TRUE(RunUntil(
            [&] {
                return std::chrono::steady_clock::now() - started > 1200ms &&
                       PicturesFromAKeyPicture(ReadBytes(path)) > 12;
            },
            1s));

        recordingOn = false;  // the switch closes the record first, then the stream
        // One tick is enough here: the state is checked right after it, without running the loop
        // again.
        channel.Tick();
        EXPECT_EQ(channel.GetState(), CCameraChannel::kNotConnected);

        // The file: stream header, whole chunks, tail; cut to its length.
        const auto file = ReadBytes(path);
        ASSERT_GT(file.size(), 512u + common::kRecordTailSize);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto tail = common::ReadRecordTail(fd);
        ::close(fd);
        ASSERT_TRUE(tail);
        EXPECT_GE(tail->lastTime, tail->firstTime + 1);
        EXPECT_LE(tail->lastTime, static_cast<std::uint32_t>(std::time(nullptr)));
        EXPECT_EQ(common::ReadDvrHeader(std::span<const std::uint8_t>(file).first(512), c.dvrChannel).resolutionCode,
                  2);
        // Cuts off the 512 header bytes in front and the tail behind, so the reader should find
        // nothing but chunks. Closing must have shortened the preallocated file, or the zeros
        // would stand before the tail.
        const auto stream = std::span<const std::uint8_t>(file).subspan(512, file.size() - 512 - common::kRecordTailSize);
        common::CDvrChunkReader reader(stream);
        std::vector<std::uint8_t> h264;
        int video = 0;
        while (auto chunk = reader.Next()) {
            if (chunk->kind != common::DvrChunkKind::Video) continue;
            EXPECT_EQ(chunk->channel, c.dvrChannel);
            // An empty buffer means that no key picture has been seen yet. Once one is in, later
            // pictures are taken whether key or not.
            if (h264.empty() && !chunk->keyFrame) continue;  // decoding starts at a key picture
            ++video;
            h264.insert(h264.end(), chunk->payload.begin(), chunk->payload.end());
        }
        // No bytes skipped and all bytes consumed together show that there is neither a gap
        // between chunks nor a piece of one at the end.
        EXPECT_EQ(reader.SkippedBytes(), 0u);
        EXPECT_EQ(reader.Consumed(), stream.size()) << "whole chunks only";
        EXPECT_GT(video, 10);
        const std::string raw = dir.File("video.h264");
        servertest::WriteFile(raw, std::string(h264.begin(), h264.end()));
        // At this log level ffmpeg prints errors and nothing else, so empty output means it
        // decoded the stream without complaint.
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f h264 -i '" + raw + "' -f null -"), "");

        // The record index holds the times the file's tail gives, and its length.
        CRecordIndex::FileTimes times;
        ASSERT_TRUE(GetRecordFileTimes(path, times));
        EXPECT_EQ(times.start, tail->firstTime);
        EXPECT_EQ(times.end, tail->lastTime);
        EXPECT_EQ(times.size, static_cast<std::int64_t>(file.size()));
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 4u);
        EXPECT_EQ(rows[0][0], path);
        EXPECT_EQ(rows[0][1], DbTime(tail->firstTime));
        EXPECT_EQ(rows[0][2], DbTime(tail->lastTime));
        EXPECT_EQ(rows[0][3], std::to_string(file.size()));

        // Leaves the index empty for the next case, which again expects exactly one row.
        ASSERT_TRUE(db.Execute("DELETE FROM REC_RecordInfor", {}));
    }
}

// The time is in whole seconds, so many pictures share one value. The tests use that to count
// pictures per second.
struct Frame {
    std::uint32_t time;
    bool key;
};

// The pictures of an .av record in order (configuration records left out).
std::vector<Frame> Pictures(const std::vector<std::uint8_t>& file) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at + common::kStreamFrameHeaderSize <= file.size()) {
        const auto header = common::StreamFrameHeader::Decode(file.data() + at);
        if (!header.HasMagic()) break;  // the index trailer
        const std::size_t length = header.PayloadLength();
        // A record that is not yet complete ends the walk, so the function can be used on a file
        // that is still growing.
        if (at + common::kStreamFrameHeaderSize + length > file.size()) break;
        const std::uint8_t* payload = file.data() + at + common::kStreamFrameHeaderSize;
        // Only the record that starts a picture is counted, so a picture spread over several
        // records counts once.
        if (header.IsVideo() && header.IsFrameStart() && !common::IsConfigRecord(payload, length))
            frames.push_back({header.time, !header.IsNonKey()});
        at += common::kStreamFrameHeaderSize + length;
    }
    return frames;
}

TEST_F(StreamControlsTest, AFullFileHandsOverAtAKeyPictureWithoutLosingOrDoublingOne) {
    constexpr int kRate = 25;
    sim::CSimCameraHttp camera;
    sim::ForgeOptions forge;
    forge.fps = kRate;
    forge.keyInterval = 10;
    forge.bitrateKbit = 2000;
    camera.SetFrameRate(kRate);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(forge, 250));
    ASSERT_TRUE(camera.Start());
    // At 2000 kbit a second the stream brings about 250,000 bytes a second; 122,880 bytes are full
    // after about 0.49 s.
    context.recordFileBytes = 120 * 1024;  // about half a second of stream
    AddCamera(0, "127.0.0.1", camera.Port(), 0);
    sink.BindAllChannels();
    CCameraChannel& channel = *channels[0];
    ASSERT_NE(channel.ControlWindow(), platform::kNoWindow) << "the player control loads";
    // Counts the rows with an end time, which are the files already closed. The row of the file
    // being written has an empty end and is left out.
    auto completed = [&] {
        int n = 0;
        for (const auto& row : Rows()) n += row.size() == 4 && !row[2].empty();
        return n;
    };
    // The hidden control shows nothing; its frame rate counts the pictures it receives.
    std::int32_t frameRate = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            // Keeps the highest value seen, so a moment without pictures at the end of the wait
            // does not hide that the rate was counted.
            frameRate = std::max(frameRate, channel.GetFrameRate());
            return completed() >= 3 && frameRate > 0;
        },
        250ms))
        << (events.empty() ? std::string() : events.back());
    EXPECT_GT(frameRate, 0);
    recordingOn = false;
    channel.Tick();
    // Unlike the DVR channel, this one is given further turns of the loop to reach its end state.
    ASSERT_TRUE(RunUntil([&] { return channel.GetState() == CCameraChannel::kNotConnected; }, 250ms));
    camera.Stop();

    const auto rows = Rows();
    // Three files were complete while recording went on, and the one open at the stop makes the
    // fourth.
    ASSERT_GE(rows.size(), 4u);
    std::map<std::uint32_t, int> perSecond;
    std::uint32_t lastTime = 0;
    int withPictures = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_FALSE(rows[i][2].empty()) << "every row is completed";
        const auto file = ReadBytes(rows[i][0]);
        EXPECT_EQ(rows[i][3], std::to_string(file.size()));
        const auto frames = Pictures(file);
        // Without pictures there is no first frame and no time to compare. The row's end and size
        // were checked above all the same.
        if (frames.empty()) continue;
        ++withPictures;
        EXPECT_TRUE(frames.front().key) << "each file starts with a key picture";
        // Equal times are allowed: a file lasts about half a second, so two files often share one
        // second.
        EXPECT_GE(frames.front().time, lastTime) << "files follow each other";
        for (const Frame& f : frames) ++perSecond[f.time];
        lastTime = frames.back().time;
        const auto index = common::ReadAvIndex(rows[i][0]);
        ASSERT_TRUE(index);
        EXPECT_EQ(rows[i][1], DbTime(index->startTime));
        EXPECT_EQ(rows[i][2], DbTime(index->lastTime));
    }
    EXPECT_GE(withPictures, 3);
    // The loop leaves out the first and last second, which are cut short by start and stop. It
    // needs at least one second between them, and with fewer than two entries its iterators would
    // not be valid.
    ASSERT_GE(perSecond.size(), 3u);
    // Every second between the first and the last holds the camera's rate:
    // a picture lost or written twice at a file change shows here.
    for (auto it = std::next(perSecond.begin()); it != std::prev(perSecond.end()); ++it)
        EXPECT_EQ(it->second, kRate) << "second " << it->first;
}

// The resolution row of an .av record's configuration record (its first record).
std::uint32_t ConfigResolution(const std::vector<std::uint8_t>& file) {
    // 0xFF stands for "no complete configuration record at the start" and equals neither index the
    // test expects. The lengths are checked before the payload is read.
    if (file.size() < common::kStreamFrameHeaderSize) return 0xFF;
    const auto header = common::StreamFrameHeader::Decode(file.data());
    const std::size_t length = header.PayloadLength();
    if (!header.HasMagic() || file.size() < common::kStreamFrameHeaderSize + length ||
        !common::IsConfigRecord(file.data() + common::kStreamFrameHeaderSize, length))
        return 0xFF;
    return header.ResolutionIndex();
}

TEST_F(StreamControlsTest, AResolutionChangeStartsTheNextFileWithoutLosingAPicture) {
    constexpr int kRate = 25;
    sim::CSimCameraHttp camera;
    sim::ForgeOptions forge;
    forge.fps = kRate;
    forge.keyInterval = 10;
    forge.resolutionIndex = 8;  // 320 x 240
    camera.SetFrameRate(kRate);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(forge, 100));
    ASSERT_TRUE(camera.Start());
    // Large enough that a new file can only come from the change of picture size.
    context.recordFileBytes = 8 << 20;  // no rotation by size here
    AddCamera(0, "127.0.0.1", camera.Port(), 0);
    sink.BindAllChannels();
    CCameraChannel& channel = *channels[0];
    ASSERT_NE(channel.ControlWindow(), platform::kNoWindow) << "the player control loads";
    ASSERT_TRUE(RunUntil([&] { return channel.GetState() == CCameraChannel::kRecording; }, 250ms))
        << (events.empty() ? std::string() : events.back());
    const std::string first = channel.CurrentFile();
    // More than 30 pictures are over a second of stream, so the first file holds more than the
    // moment of the start.
    ASSERT_TRUE(RunUntil([&] { return Pictures(ReadBytes(first)).size() > 30; }, 250ms));

    forge.resolutionIndex = 6;  // 176 x 144
    camera.ChangeFramedStream(sim::CSimCameraHttp::ForgeFramed(forge, 100));
    // The channel moves to a new file; the old one's row is completed then,
    // not at the end of the recording.
    ASSERT_TRUE(RunUntil([&] { return channel.CurrentFile() != first; }, 250ms));
    const std::string second = channel.CurrentFile();
    // Declared outside the condition so that the failure message can show what was last seen.
    std::vector<std::vector<std::string>> rowsSeen;
    std::size_t picturesSeen = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            rowsSeen = Rows();
            picturesSeen = Pictures(ReadBytes(second)).size();
            // The first row must have its end time while the second file is still recording.
            // Checking this after the stop would not show when the row was completed.
            return rowsSeen.size() == 2 && !rowsSeen[0][2].empty() && picturesSeen > 30;
        },
        250ms))
        << rowsSeen.size() << " rows, " << picturesSeen << " pictures in " << second << ", now "
        << channel.CurrentFile() << (events.empty() ? std::string() : ", last event " + events.back());
    recordingOn = false;
    channel.Tick();
    ASSERT_TRUE(RunUntil([&] { return channel.GetState() == CCameraChannel::kNotConnected; }, 250ms));
    camera.Stop();

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], first);
    EXPECT_EQ(rows[1][0], second);
    std::map<std::uint32_t, int> perSecond;
    // In order of the files: the size before the change, then the one after it.
    const std::uint32_t resolutions[] = {8, 6};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        ASSERT_EQ(rows[i].size(), 4u);
        const auto file = ReadBytes(rows[i][0]);
        EXPECT_EQ(rows[i][3], std::to_string(file.size())) << "the row holds the file's length";
        EXPECT_EQ(ConfigResolution(file), resolutions[i]) << "each file holds one picture size";
        const auto frames = Pictures(file);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(frames.front().key) << "each file starts with a key picture";
        // Both files count into one map, so the second in which the change falls gets its pictures
        // from two files and must still add up to 25.
        for (const Frame& f : frames) ++perSecond[f.time];
        const auto index = common::ReadAvIndex(rows[i][0]);
        ASSERT_TRUE(index);
        EXPECT_EQ(rows[i][1], DbTime(index->startTime));
        EXPECT_EQ(rows[i][2], DbTime(index->lastTime));
    }
    // Every second between the first and the last, the one of the change
    // included, holds the camera's rate.
    ASSERT_GE(perSecond.size(), 3u);
    for (auto it = std::next(perSecond.begin()); it != std::prev(perSecond.end()); ++it)
        EXPECT_EQ(it->second, kRate) << "second " << it->first;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is made, which chooses its platform when constructed. The final 0
    // keeps a value the caller has already set, so the tests can still be run on a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The controls need a running QApplication, so this program has its own main and the object
    // lives until the last test is done. Qt takes its own arguments out of argv before GoogleTest
    // reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
