// The player_probe driver: recording a record-server file (decoded by ffmpeg
// like the served file), a console command, refused arguments.

#include "player/DataPathState.h"
#include "player/Recorder.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimRecordServer.h"
#include "tests/common/MediaTools.h"
#include "tests/player/StreamFeed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using media_test::RunCommand;

const std::string kProbe = PLAYER_PROBE_PATH;

// ffmpeg's frame checksums of the video in an .av file as the server sends it.
std::string VideoMd5(const std::string& av, const std::string& es) {
    // The 16-byte header of each video frame is cut off and the payloads are joined into one raw
    // MPEG-4 stream, because ffmpeg's m4v reader expects no framing of its own. Audio frames are
    // left out.
    std::vector<std::uint8_t> stream;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(av)) {
        const auto h = common::StreamFrameHeader::Decode(frame.data());
        if (h.IsVideo()) stream.insert(stream.end(), frame.begin() + 16, frame.end());
    }
    media_test::WriteBytes(es, stream);
    // framemd5 prints a checksum for each decoded frame, so two files match only if they hold the
    // same pictures in the same order. A failing ffmpeg marks the test as failed, but its output
    // is still returned.
    const auto result = RunCommand("ffmpeg -v error -f m4v -i " + es + " -f framemd5 -");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// A first recording is made in this process, served by the simulated server and recorded again by
// the probe. The two files are compared by decoded pictures, so their bytes need not be equal.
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
        // The server and the checksum below both look for exactly served.av, so the recorder must
        // write under the name given here. The name is set before recording is switched on.
        state.recFileTimeExt = false;
        state.SetRecordFileName(dir.File("served.av"));
        state.recordingActive = true;
        sim::ForgeOptions options;
        options.keyInterval = 25;
        sim::CStreamForge forge(options);
        for (const auto& piece : forge.Forge(2.0)) {
            ASSERT_TRUE(feed.Feed(piece));
            // Nothing plays these queues, so they are emptied after every piece. Otherwise two
            // seconds of stream would pile up in them.
            player_test::Drain(video);
            player_test::Drain(audio);
        }
        // The recording has to be finished before the server opens the file, so it is closed here
        // and not left to the end of the scope.
        recorder.Close();
    }
    sim::CSimRecordServer server(dir.Path().string());
    server.AddUser("viewer", "pw");
    ASSERT_TRUE(server.Start());
    const auto result = RunCommand(kProbe + " record --source rmtp://127.0.0.1:" + std::to_string(server.Port()) +
                                   "/served.av --out " + dir.File("copy.av") +
                                   " --seconds 60 --user viewer --password pw");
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
    // The reply is tied to this command text, so the probe has to turn --code 5 with --data 1 into
    // exactly these words.
    camera.Script("module show recordlist 1", "4 100 200 300 400");
    ASSERT_TRUE(camera.Start());
    // The times in the list are printed as local time, so the child process is pinned to UTC to
    // make the expected text the same on every machine.
    const auto result = RunCommand("TZ=UTC " + kProbe + " console --source http://127.0.0.1:" +
                                   std::to_string(camera.Port()) + " --code 5 --data 1 --user admin --password pw");
    ASSERT_EQ(result.status, 0) << result.output;
    // The four numbers are two pairs of seconds since 1970, and the list gives the later pair
    // first: 300 to 400 becomes 00:05:00 to 00:06:40, then 100 to 200 becomes 00:01:40 to
    // 00:03:20.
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
        // Nobody listens there: the source is dead.
        "record --source rmtp://127.0.0.1:1/x.av --out /tmp/player_probe_dead.av --seconds 1 --reconnect-ms 100",
    };
    for (const char* args : refused) {
        // The command goes through bash because one case uses $'a\rb', which bash turns into a
        // real carriage return inside the argument. The outer double quotes mean that the cases
        // themselves must not contain any.
        const auto result = RunCommand("bash -c \"" + kProbe + " " + args + "\"");
        EXPECT_NE(result.status, 0) << args << "\n" << result.output;
    }
    // A probe that could not be started would also exit non-zero and pass every case above. The
    // zero status here shows that it runs.
    EXPECT_EQ(RunCommand(kProbe + " --help").status, 0);
}

TEST(PlayerProbe, DownloadAndTalkBackAgainstTheCamera) {
    media_test::ScratchFolder dir("probe_camera");
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 25));
    camera.SetFrameRate(25);
    camera.SetRecordingLimit(1);
    camera.Console().SetEventAccount("motion", "tavrim847");
    ASSERT_TRUE(camera.Start());
    const std::string source = " --source http://127.0.0.1:" + std::to_string(camera.Port());

    // In UTC, 2024-03-05 10:00:00 is 1709632800, and five minutes later is 1709633100. These are
    // the two numbers in the path requested from the camera, while the file name keeps the
    // calendar form.
    const auto download = RunCommand("TZ=UTC " + kProbe + " download" + source +
                                     " --data '2024-03-05 10:00:00,2024-03-05 10:05:00,0' --record-path " +
                                     dir.Path().string() + "/");
    ASSERT_EQ(download.status, 0) << download.output;
    const std::string file = dir.File("20240305100000-20240305100500-ch1.av");
    EXPECT_EQ(download.output.substr(0, download.output.find('\n')), "file: " + file);
    EXPECT_NE(download.output.find("2059 source ended"), std::string::npos) << download.output;
    EXPECT_TRUE(std::filesystem::exists(file));
    // The request count is checked before talk back uses the same camera, so only the download can
    // have added to it.
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0].path, "/sdata0_1709632800_1709633100.v");

    // One second of an 8000 Hz tone as type 1.
    std::vector<std::uint8_t> wav;
    // Writes the low byte first, as WAV files need: put(8000, 4) gives 40 1F 00 00.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    // The data is 8000 samples of 2 bytes, so 16000 bytes, and the RIFF size adds the 36 header
    // bytes that follow it. The format is PCM, one channel, 16 bits. Each tag is exactly four
    // characters, so the space in "fmt " counts.
    tag("RIFF"); put(36 + 16000, 4); tag("WAVE"); tag("fmt "); put(16, 4); put(1, 2); put(1, 2);
    put(8000, 4); put(16000, 4); put(2, 2); put(16, 2); tag("data"); put(16000, 4);
    // The values climb to 55993, which fits in 16 bits. Read as signed samples they turn negative
    // from i = 4682 on.
    for (int i = 0; i < 8000; ++i) put(static_cast<std::uint16_t>(i * 7), 2);
    media_test::WriteBytes(dir.File("in.wav"), wav);
    const auto talk = RunCommand(kProbe + " talkback" + source + " --type 1 --input " + dir.File("in.wav") +
                                 " --seconds 1");
    ASSERT_EQ(talk.status, 0) << talk.output;
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // output begins.
    EXPECT_EQ(talk.output.rfind("sent: ", 0), 0u) << talk.output;
    EXPECT_GT(camera.TalkBackBytes(), 8000u);
}

}  // namespace
