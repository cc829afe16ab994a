// The record-module console of the control: record-list replies parsed and
// read page by page (local time pinned to CET), the console round trip
// against the simulated camera, the code-7 download's source, file name and
// properties, and PTZ paths through the sender.

#include "common/AvRecordFile.h"
#include "platform/QueueReceiver.h"
#include "player/DeviceRecordConsole.h"
#include "player/HttpSource.h"
#include "player/PlayerMessages.h"
#include "player/Recorder.h"
#include "player/StreamSourceFactory.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"
#include "tests/player/StreamFeed.h"


#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace player;

namespace {

// Plays the control's part for the console. Its answers come from public fields, so a test sets up
// a condition by assigning one, and what the console hands over stays in source and file for
// checking.
class FakeHost : public IDeviceConsoleHost {
public:
    ChannelEndpoint CameraEndpoint() override { return endpoint; }
    ChannelAccount ControlAccount() override { return {"admin", "secret"}; }
    platform::WindowId ControlWindow() override { return window; }
    bool Busy() override { return busy; }
    int SourceType() override { return sourceType; }
    std::string RecordPath() override { return "/rec/"; }
    void SetSource(const std::string& text) override { source = text; }
    bool RecFileTimeExt() override { return recFileTimeExt; }
    void SetRecFileTimeExt(bool on) override { recFileTimeExt = on; }
    bool EnableLiveViewRetry() override { return liveViewRetry; }
    void SetEnableLiveViewRetry(bool on) override { liveViewRetry = on; }
    // The name is noted even when recordingStarts makes the call fail, so file alone does not show
    // that a recording began.
    bool StartOnlyRecord(const std::string& name) override {
        file = name;
        return recordingStarts;
    }

    // Port 1 only fills the field. A test that connects or checks an address puts its own port
    // here before giving a command.
    ChannelEndpoint endpoint{"127.0.0.1", 1, 2000, 100};
    platform::WindowId window = platform::kNoWindow;
    bool busy = false;
    int sourceType = 4;
    std::string source;
    std::string file;
    // This and liveViewRetry start as true, so the console switching them off for a download shows
    // up in a test.
    bool recFileTimeExt = true;
    bool liveViewRetry = true;
    bool recordingStarts = true;
};

class DeviceRecordConsoleTest : public ::testing::Test {
protected:
    // CET is one hour ahead of UTC, so second 100 reads as 01:01:40 on any machine. The zone's
    // rules are written out in the string, and tzset makes the C library take the new value.
    void SetUp() override {
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // Sets the last command text without sending anything (the data is refused).
    void LastCommand(const std::string& code) { ASSERT_EQ(console.CtrlDevice(code, "\n"), 0); }

    // The console keeps using the host, so the host is declared first and destroyed last.
    FakeHost host;
    CDeviceRecordConsole console{host};
};

// One console runs through all rows, so a row expecting an empty text also proves that the list of
// the row before is gone: "count mismatch" follows two rows that gave two stretches.
TEST_F(DeviceRecordConsoleTest, RecordListRepliesAndPages) {
    struct Case {
        const char* name;
        const char* command;
        // Separate from the command because both count: a type 5 reply gives no page while the
        // last command is 4. Type 5 lists hold start and end, type 13 lists hold type, start and
        // end.
        int replyType;
        const char* reply;
        // A type of -1 lets all types through. The expected text is total, page, then the rows.
        // The total is taken before the type filter: asking for type 2 among two triples returns
        // one row but still says 2.
        int type, page, rows;
        std::string expected;
    } cases[] = {
        {"pairs newest first", "5", 5, "4 100 200 300 400", -1, 1, 10,
         "2|1|1970-01-01 01:05:00,1970-01-01 01:06:40;1970-01-01 01:01:40,1970-01-01 01:03:20"},
        {"page 0 is page 1", "5", 5, "4 100 200 300 400", -1, 0, 10,
         "2|1|1970-01-01 01:05:00,1970-01-01 01:06:40;1970-01-01 01:01:40,1970-01-01 01:03:20"},
        {"count mismatch", "5", 5, "5 100 200 300 400", -1, 1, 10, ""},
        {"triples of one type", "13", 13, "6 1 100 200 2 300 400", 2, 1, 10,
         "2|1|1970-01-01 01:05:00,1970-01-01 01:06:40"},
        {"triples, every type", "13", 13, "6 1 100 200 2 300 400", -1, 1, 1, "2|1|1970-01-01 01:05:00,1970-01-01 01:06:40"},
        {"one a page, page 2", "5", 5, "6 100 101 300 301 200 201", -1, 2, 1,
         "3|2|1970-01-01 01:03:20,1970-01-01 01:03:21"},
        {"page past the list", "5", 5, "6 100 101 300 301 200 201", -1, 4, 1, ""},
        {"ties keep their order", "5", 5, "6 100 1 50 3 100 2", -1, 1, 3,
         "3|1|1970-01-01 01:01:40,1970-01-01 01:00:01;1970-01-01 01:01:40,1970-01-01 01:00:02;"
         "1970-01-01 01:00:50,1970-01-01 01:00:03"},
        {"a cut group ends the reading", "5", 5, "2 100 200 300", -1, 1, 10,
         "1|1|1970-01-01 01:01:40,1970-01-01 01:03:20"},
        {"another command's list", "4", 5, "4 100 200 300 400", -1, 1, 10, ""},
        {"negative page", "5", 5, "4 100 200 300 400", -1, -3, 10, ""},
        {"negative rows", "5", 5, "4 100 200 300 400", -1, 1, -1, ""},
        {"huge page", "5", 5, "4 100 200 300 400", -1, INT_MAX, INT_MAX, ""},
        {"huge page of triples", "13", 13, "6 1 100 200 2 300 400", -1, INT_MAX, INT_MAX, ""},
        {"last page of triples", "13", 13, "6 1 100 200 2 300 400", -1, 2, 1, "2|2|1970-01-01 01:01:40,1970-01-01 01:03:20"},
        {"huge count", "5", 5, "2147483647 1 2", -1, 1, 10, ""},
        {"negative count", "5", 5, "-2 1 2", -1, 1, 10, ""},
        {"no numbers", "5", 5, "ERROR", -1, 1, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastCommand(c.command);
        // The reply is handed in directly, so neither a camera nor a window is needed for the
        // parsing.
        console.OnCtrlReply(c.replyType, c.reply);
        EXPECT_EQ(console.GetDeviceRecordTypeList(c.type, c.page, c.rows), c.expected);
        // The raw reply stays readable even when no list could be made of it, as with "ERROR".
        EXPECT_EQ(console.GetCtrlEvent(), c.reply);
        // This is the command last given, not the type of the reply: the row with command 4 and
        // reply type 5 expects "4".
        EXPECT_EQ(console.GetCtrlEventType(), c.command);
    }
    // Type 0 replies leave the list as it is.
    LastCommand("5");
    console.OnCtrlReply(5, "2 7 8");
    console.OnCtrlReply(0, "whatever");
    // RecordList is flat, start followed by end, without the leading count: "2 7 8" leaves 7 and
    // 8.
    EXPECT_EQ(console.RecordList(), (std::vector<std::int32_t>{7, 8}));
}

// Follows a command to the camera and its reply back to the control window. The reply is announced
// by a posted message, and the text is then fetched from the console.
TEST_F(DeviceRecordConsoleTest, ConsoleRoundTripThroughTheCamera) {
    sim::CSimCameraConsole camera;
    camera.SetConsoleAccount("admin", "secret");
    // Command 5 with the data 20240305 has to reach the camera as exactly this line to get the
    // scripted list.
    camera.Script("module show recordlist 20240305", "4 100 200 300 400");
    ASSERT_TRUE(camera.Start());
    std::vector<std::uint32_t> posted;
    platform::QueueReceiver window([&](const platform::Message& m) {
        posted.push_back(m.number);
        return std::int64_t{0};
    });
    // The port is known only once the camera has started, and the console asks the host for it, so
    // it is set before the first command.
    host.endpoint.port = camera.Port();
    host.window = window.Id();
    EXPECT_EQ(console.CtrlDevice("5", "20240305"), 1);
    EXPECT_EQ(console.CtrlDevice("0", ""), 1);  // sends nothing, empty reply
    // Messages arrive only while the window is pumped. The limit of 5000 rounds of 2 ms ends the
    // wait after ten seconds or a little more if a reply is lost.
    for (int i = 0; i < 5000 && posted.size() < 2; ++i) {
        window.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One message per command: command 0 is announced too, although nothing went to the camera.
    ASSERT_EQ(posted, (std::vector<std::uint32_t>{kMsgCtrlDeviceReply, kMsgCtrlDeviceReply}));
    EXPECT_EQ(console.GetCtrlEvent(), "");
    // The login line and one command are all the camera saw, so command 0 left no trace on the
    // connection.
    EXPECT_EQ(camera.Lines(sim::CSimCameraConsole::Channel::Console),
              (std::vector<std::string>{"IPCAM CONSOLE admin:secret", "module show recordlist 20240305"}));
    // The list of the code-5 reply stays (code 0 replies do not touch it),
    // but the last command is now 0: no list.
    EXPECT_EQ(console.RecordList(), (std::vector<std::int32_t>{300, 400, 100, 200}));
    EXPECT_EQ(console.GetDeviceRecordList(1, 10), "");
    // The console belongs to the fixture and outlives the local window and camera, so it is
    // stopped while both still exist.
    console.Stop();
}

// Runs three downloads on one console to show how source type and channel shape the address and
// the file name, and that each way of ending a download gives the host its properties back.
TEST_F(DeviceRecordConsoleTest, DownloadSourceFileNameAndProperties) {
    // 10:00 CET is 09:00 UTC. Summer time has not begun on 5 March, so the offset is one hour.
    const std::int64_t start = 1709629200;  // 2024-03-05 10:00:00 CET
    EXPECT_EQ(CDeviceRecordConsole::ParseLocalDateTime("2024-03-05 10:00:00"), start);
    host.endpoint.port = 8080;

    // The data is start, end and an optional channel. Five minutes later makes the end 1709629200
    // + 300 = 1709629500, the second number of the address.
    EXPECT_EQ(console.CtrlDevice("7", "2024-03-05 10:00:00,2024-03-05 10:05:00,0"), 1);
    EXPECT_EQ(host.source, "http://127.0.0.1:8080/sdata0_1709629200_1709629500.v");
    // The address counts channels from 0 and the file name from 1, so channel 0 becomes ch1.
    EXPECT_EQ(host.file, "/rec/20240305100000-20240305100500-ch1.av");
    // Both properties are off only while the download runs; EndDownload below must bring them
    // back.
    EXPECT_FALSE(host.recFileTimeExt);
    EXPECT_FALSE(host.liveViewRetry);
    EXPECT_TRUE(console.Downloading());
    EXPECT_EQ(console.DownloadSpan(), 300);
    console.EndDownload();
    EXPECT_TRUE(host.recFileTimeExt);
    EXPECT_TRUE(host.liveViewRetry);
    EXPECT_FALSE(console.Downloading());

    // Type 8 changes the scheme to mjpg. With no channel in the data the address has plain sdata,
    // and the file name starts with a word for the source type instead of ending in a channel.
    host.sourceType = 8;
    // Set to false beforehand so that bringing back the old value can be told from simply
    // switching the property on.
    host.liveViewRetry = false;
    EXPECT_EQ(console.StartDeviceDownload("2024-03-05 10:00:00,2024-03-05 10:05:00"), 1);
    EXPECT_EQ(host.source, "mjpg://127.0.0.1:8080/sdata_1709629200_1709629500.v");
    EXPECT_EQ(host.file, "/rec/MJPG-20240305100000-20240305100500.av");
    // Stop ends a running download as EndDownload does, including the return of the properties.
    console.Stop();
    EXPECT_TRUE(host.recFileTimeExt);
    EXPECT_FALSE(host.liveViewRetry);  // its own value again
    host.sourceType = 4;
    EXPECT_EQ(console.StartDeviceDownload("2024-03-05 10:00:00,2024-03-05 10:05:00"), 1);
    EXPECT_EQ(host.file, "/rec/TRX712K-20240305100000-20240305100500.av");
    console.EndDownload();
}

// Refusals must return 0 and leave both properties and the download state as they were, whatever
// the reason.
TEST_F(DeviceRecordConsoleTest, RefusedDownloadsChangeNothing) {
    struct Case {
        const char* name;
        const char* data;
        // The busy row has good data and a recording that would start, so the refusal can only
        // come from busy.
        bool busy;
        // False in the last row only. Its data is good and the host is idle, so this is the row
        // where the console gets as far as asking for the recording and has to undo what it
        // prepared.
        bool recordingStarts;
    } cases[] = {
        {"while playing", "2024-03-05 10:00:00,2024-03-05 10:05:00,0", true, true},
        {"no comma", "2024-03-05 10:00:00", false, true},
        {"end equals start", "2024-03-05 10:00:00,2024-03-05 10:00:00", false, true},
        {"end before start", "2024-03-05 10:05:00,2024-03-05 10:00:00", false, true},
        {"not a date-time", "2024/03/05 10:00:00,2024-03-05 10:05:00", false, true},
        {"negative channel", "2024-03-05 10:00:00,2024-03-05 10:05:00,-1", false, true},
        {"recording does not start", "2024-03-05 10:00:00,2024-03-05 10:05:00", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.busy = c.busy;
        host.recordingStarts = c.recordingStarts;
        // Set again for each row, so a row that fails to restore them does not make the following
        // rows fail as well.
        host.recFileTimeExt = true;
        host.liveViewRetry = true;
        EXPECT_EQ(console.CtrlDevice("7", c.data), 0);
        EXPECT_TRUE(host.recFileTimeExt);
        EXPECT_TRUE(host.liveViewRetry);
        EXPECT_FALSE(console.Downloading());
    }
}

// The control's side of a download: record-only mode over the HTTP source.
class DownloadHost : public FakeHost {
public:
    // The arguments give the ring and the largest frame: 4 MiB and 256 KiB for pictures, 64 KiB
    // and 8 KiB for sound.
    DownloadHost() {
        EXPECT_TRUE(video.Init(4u << 20, 256u << 10, false));
        EXPECT_TRUE(audio.Init(64u << 10, 8u << 10, false));
    }
    // Also covers a test that leaves early on a failed ASSERT: the source is stopped before the
    // members it works on go away.
    ~DownloadHost() override { StopSource(); }
    std::string RecordPath() override { return recordPath; }
    // Builds the source from the address that SetSource stored, so the console has to set the
    // source before it asks for the recording.
    bool StartOnlyRecord(const std::string& name) override {
        file = name;
        SourceSettings settings;
        // An address that does not parse counts as a recording that did not start, which the
        // console reports as a refused download.
        if (!ParseNetworkSource(source, source_type::kHttp, settings)) return false;
        // The property is copied here, at the start. The console must have switched it off by now,
        // and giving it back later does not reach these settings.
        settings.liveViewRetry = liveViewRetry;
        state.hostWindow = window;
        state.controlWindow = window;
        state.recFileTimeExt = recFileTimeExt;
        // The name and the active mark are in place before Start, so the first frames already find
        // a recording to go to.
        state.SetRecordFileName(name);
        state.recordingActive = true;
        auto http = std::make_unique<CHttpSource>(state, video, audio, &recorder, settings);
        http->SetDownloading(true);
        httpSource = std::move(http);
        return httpSource->Start();
    }
    // The source goes first because it feeds the recorder; closing then finishes the file. The
    // test calls this itself and the destructor calls it again, so a second call has to be
    // harmless.
    void StopSource() {
        if (httpSource) httpSource->Stop();
        recorder.Close();
    }

    std::string recordPath;
    // The source holds on to the state, both queues and the recorder, so these are declared before
    // it and outlive it.
    DataPathState state;
    CVBuffer2 video;
    CABuffer audio;
    CRecorder recorder{state};
    std::unique_ptr<CHttpSource> httpSource;
};

TEST(DeviceDownload, TheCamerasStretchLandsInTheNamedFile) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    media_test::ScratchFolder dir("download");
    // The camera's recording: a loop of 25 picture intervals at 25 fps; a
    // stretch gets at most 2 s of it.
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 25));
    camera.SetFrameRate(25);
    camera.SetRecordingLimit(2);
    ASSERT_TRUE(camera.Start());
    std::vector<sim::ForgedPiece> loop;
    {
        // A second forge with the same options must produce the same bytes as the camera's loop,
        // since the recorded file is compared with these pictures.
        sim::CStreamForge forge(options);
        for (int i = 0; i < 25; ++i)
            for (auto& p : forge.NextFrame()) loop.push_back(std::move(p));
    }
    // Leaves out configuration records, because their number differs between the forged loop and
    // the file; only pictures are compared.
    auto pictures = [](std::vector<std::vector<std::uint8_t>> frames) {
        std::erase_if(frames, [](const auto& f) { return common::IsConfigRecord(f.data(), f.size()); });
        return frames;
    };
    auto sent = pictures(player_test::JoinVideo(loop));
    ASSERT_EQ(sent.size(), 25u);
    // A vector may not insert a range of its own elements, so the loop is copied first. Two passes
    // of 25 pictures are the 2 s the camera sends.
    const auto once = sent;
    sent.insert(sent.end(), once.begin(), once.end());

    std::vector<std::uint32_t> posted;
    platform::QueueReceiver window([&](const platform::Message& m) {
        posted.push_back(m.number);
        return std::int64_t{0};
    });
    DownloadHost host;
    host.endpoint.port = camera.Port();
    host.window = window.Id();
    // The console puts the file name straight after this path, so the slash has to be there.
    host.recordPath = dir.Path().string() + "/";
    CDeviceRecordConsole console(host);
    ASSERT_EQ(console.CtrlDevice("7", "2024-03-05 10:00:00,2024-03-05 10:05:00,0"), 1);
    // The camera closes after the stretch: the source ends for good.
    for (int i = 0; i < 5000 && std::count(posted.begin(), posted.end(), kMsgCtrlSourceEnded) == 0; ++i) {
        window.Pump();
        // No player runs here, so the test empties both queues itself to keep them from filling
        // up.
        player_test::Drain(host.video);
        player_test::Drain(host.audio);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(std::count(posted.begin(), posted.end(), kMsgCtrlSourceEnded), 1);
    // The camera closing the connection must count as the end of the download, not as a lost
    // picture.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kMsgPlayerVideoLost), 0);
    // Record(0): the file is finished and the properties come back.
    host.StopSource();
    console.EndDownload();
    EXPECT_TRUE(host.recFileTimeExt);
    EXPECT_TRUE(host.liveViewRetry);
    const auto requests = camera.Requests();
    // A single request shows that the source did not connect again after the camera closed.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/sdata0_1709629200_1709629500.v");

    const std::string file = dir.File("20240305100000-20240305100500-ch1.av");
    EXPECT_EQ(host.file, file);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::vector<std::vector<std::uint8_t>> recorded;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(file)) {
        const auto h = common::StreamFrameHeader::Decode(frame.data());
        // The 16 bytes of the record header are cut off, leaving the payload to compare with the
        // forged pictures.
        if (h.IsVideo()) recorded.emplace_back(frame.begin() + 16, frame.end());
    }
    // The configuration once at the file's start, then every picture sent.
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(common::IsConfigRecord(recorded.front().data(), recorded.front().size()));
    // The count is checked apart from the contents, so a failure tells missing pictures from
    // changed ones.
    EXPECT_EQ(pictures(recorded).size(), 50u);
    EXPECT_TRUE(pictures(recorded) == sent);
    // Its frames carry the stretch's times.
    const auto index = common::ReadAvIndex(file);
    ASSERT_TRUE(index.has_value());
    // This is the start that was asked for, 10:00 CET, and not the time at which the test ran.
    EXPECT_EQ(index->startTime, 1709629200u);
}

}  // namespace
