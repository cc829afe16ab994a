// The player_probe driver: recording a record-server file (decoded by ffmpeg
// like the served file), a console command, refused arguments.

#include "player/DataPathState.h"
#include "player/Recorder.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimRecordServer.h"
#include "tests/common/MediaTools.h"
#include "tests/player/StreamFeed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using media_test::RunCommand;

const std::string kProbe = PLAYER_PROBE_PATH;

// ffmpeg's frame checksums of the video in an .av file as the server sends it.
std::string VideoMd5(const std::string& av, const std::string& es) {
    std::vector<std::uint8_t> stream;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(av)) {
        const auto h = common::StreamFrameHeader::Decode(frame.data());
        if (h.IsVideo()) stream.insert(stream.end(), frame.begin() + 16, frame.end());
    }
    media_test::WriteBytes(es, stream);
    const auto result = RunCommand("ffmpeg -v error -f m4v -i " + es + " -f framemd5 -");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST(PlayerProbe, RecordsARecordServerFileThatDecodesLikeTheServedOne) {
    media_test::ScratchFolder dir("probe");
    {
        player::DataPathState state;
        player::CVBuffer2 video;
        player::CABuffer audio;
        ASSERT_TRUE(video.Init(2u << 20, 256u << 10, false));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));
        player::CRecorder recorder(state);
        player_test::CFeedSource feed(state, video, audio, &recorder);
        feed.Connect();
        state.recFileTimeExt = false;
        state.SetRecordFileName(dir.File("served.av"));
        state.recordingActive = true;
        sim::ForgeOptions options;
        options.keyInterval = 25;
        sim::CStreamForge forge(options);
        for (const auto& piece : forge.Forge(2.0)) {
            ASSERT_TRUE(feed.Feed(piece));
            player_test::Drain(video);
            player_test::Drain(audio);
        }
        recorder.Close();
    }
    sim::CSimRecordServer server(dir.Path().string());
    ASSERT_TRUE(server.Start());
    const auto result = RunCommand(kProbe + " record --source rmtp://127.0.0.1:" + std::to_string(server.Port()) +
                                   "/served.av --out " + dir.File("copy.av") + " --seconds 60");
    ASSERT_EQ(result.status, 0) << result.output;
    // One line a message, each starting with its number.
    std::istringstream lines(result.output);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "1177 video restored");
    EXPECT_EQ(VideoMd5(dir.File("copy.av"), dir.File("copy.m4v")), VideoMd5(dir.File("served.av"), dir.File("served.m4v")));
}

TEST(PlayerProbe, ConsolePrintsTheReplyAndTheList) {
    ::setenv("TZ", "UTC", 1);
    sim::CSimCameraConsole camera;
    camera.SetConsoleAccount("admin", "pw");
    camera.Script("module show recordlist 1", "4 100 200 300 400");
    ASSERT_TRUE(camera.Start());
    const auto result = RunCommand("TZ=UTC " + kProbe + " console --source http://127.0.0.1:" +
                                   std::to_string(camera.Port()) + " --code 5 --data 1 --user admin --password pw");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "2084 device reply\nreply: 4 100 200 300 400\n"
                             "list: 2|1|1970-01-01 00:05:00,1970-01-01 00:06:40;1970-01-01 00:01:40,1970-01-01 00:03:20\n");
}

TEST(PlayerProbe, RefusedArgumentsExitNonZero) {
    const char* refused[] = {
        "",
        "nothing",
        "record --source rmtp://127.0.0.1/x.av",
        "record --source rmtp://127.0.0.1/x.av --out /tmp/x.av --speed fast",
        "record --source rmtp://127.0.0.1/x.av --out /tmp/x.av --loop 2",
        "record --source ftp://127.0.0.1/x.av --out /tmp/x.av",
        "talkback --source http://127.0.0.1 --type 2 --input /nonexistent.wav",
        "ptz --source http://127.0.0.1",
        "console --source http://127.0.0.1 --code 5 --data $'a\\rb'",
        "events --source http://127.0.0.1 --bogus 1",
        "download --source http://127.0.0.1 --data 2024-01-01 --record-path /tmp/",
    };
    for (const char* args : refused) {
        const auto result = RunCommand("bash -c \"" + kProbe + " " + args + "\"");
        EXPECT_NE(result.status, 0) << args << "\n" << result.output;
    }
    EXPECT_EQ(RunCommand(kProbe + " --help").status, 0);
}

}  // namespace
