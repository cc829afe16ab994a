// The record-file source against the real record server: the player logs in
// on its own connection and plays a file the server has in its index (a file
// the recorder wrote from a forged camera stream) to its end, with one and
// with eight requests in flight, and a jump leaves nothing stale behind.

#include "common/RemoteProtocol.h"
#include "player/Recorder.h"
#include "player/TcpStreamSource.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "sim/SimRecordServer.h"
#include "tests/player/StreamFeed.h"
#include "tests/server/ServerTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace player;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Pictures(std::vector<Bytes> frames) {
    std::erase_if(frames, [](const Bytes& f) { return common::IsConfigRecord(f.data(), f.size()); });
    return frames;
}

TEST(RecordServerPlayback, PlaysAnIndexedFileAfterItsOwnLogin) {
    servertest::PinTimeZone("UTC0");
    servertest::TempDir dir;
    const std::string file = dir.File("cam.av");
    {
        DataPathState state;
        CVBuffer2 video;
        CABuffer audio;
        ASSERT_TRUE(video.Init(2u << 20, 256u << 10, false));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));
        platform::ManualClock clock{std::time_t{1700000000}};
        CRecorder recorder{state, clock};
        player_test::CFeedSource feed{state, video, audio, &recorder, clock};
        feed.Connect();
        state.recFileTimeExt = false;
        state.SetRecordFileName(file);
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

    server::CAdoConnection db;
    server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000100}};
    ASSERT_TRUE(server::CDatabaseSchema::CreateDatabase(db, dir.File(server::CDatabaseSchema::kFileName), hasher, "secret"));
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                           "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           {std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::string("127.0.0.1"),
                            std::int64_t{80}, std::int64_t{8000}, std::string("00:11:22:33:44:55"),
                            std::string("A"), std::string("admin"), std::string("pw"), std::int64_t{0}}));
    server::CDataManager store{db, clock, hasher, nullptr};
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    store.Records().SetFileTimesFunction([&](const std::string& path, server::CRecordIndex::FileTimes& times) {
        if (path != file) return false;
        times = {1700000000, 1700000001, static_cast<std::int64_t>(std::filesystem::file_size(file))};
        return true;
    });
    ASSERT_TRUE(store.Records().InsertRecordInfo(0, "00:11:22:33:44:55", file, 0));
    ASSERT_TRUE(store.Records().UpdateRecordInfo(file));
    server::CLoginGate gate{clock};
    server::RemoteAccessSettings settings;
    settings.dataFolder = dir.Path();
    server::CRemoteAccess access(store, gate, settings, [](const std::string&) {});
    server::CRemoteSessionList sessions;
    server::CRemoteServer remote(access, sessions);
    remote.SetBindAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(remote.Start(0));

    std::vector<Bytes> served;
    std::vector<std::uint32_t> servedTimes;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(file)) {
        const auto header = common::StreamFrameHeader::Decode(frame.data());
        if (!header.IsVideo()) continue;
        served.emplace_back(frame.begin() + 16, frame.end());
        servedTimes.push_back(header.time);
    }

    // Plays the file with `window` requests in flight. With a jump when full
    // the video queue holds the source at 8 records, then a jump to second 1
    // is asked for; a jump at once is asked for before the source starts, so
    // it meets the file's configuration still on its way.
    enum class Jump { None, WhenFull, AtOnce };
    auto play = [&](int window, Jump jump) {
        SCOPED_TRACE("window " + std::to_string(window) + " jump " + std::to_string(static_cast<int>(jump)));
        const bool jumpWhenFull = jump == Jump::WhenFull;
        DataPathState data;
        CVBuffer2 video;
        CABuffer audio;
        ASSERT_TRUE(video.Init(4u << 20, jumpWhenFull ? 512u << 10 : 256u << 10, true));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, !jumpWhenFull));
        SourceSettings source;
        source.host = "127.0.0.1";
        source.port = remote.Port();
        source.path = "/" + file;  // the server's own absolute path after the leading "/"
        source.user = "admin";  // the source logs in on its own connection
        source.password = "secret";
        source.recordRequestWindow = window;
        CTcpStreamSource player(data, video, audio, nullptr, source);
        if (jump == Jump::AtOnce) data.jumpTarget = 1;
        ASSERT_TRUE(player.Start());
        if (jumpWhenFull) {
            for (int i = 0; i < 5000 && video.Count() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(video.Count(), 8u);
            data.jumpTarget = 1;
        }
        std::vector<Bytes> played;
        bool ended = false;
        for (int i = 0; i < 5000 && !ended; ++i) {
            for (auto& p : player_test::Drain(video)) {
                if (p.type == frame_type::kEndOfStream) ended = true;
                else played.push_back(std::move(p.bytes));
            }
            player_test::Drain(audio);
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        player.Stop();
        ASSERT_TRUE(ended);
        EXPECT_EQ(player.IndexWord(), static_cast<std::int32_t>(common::ReadAvIndex(file)->lastTime));
        if (jump == Jump::AtOnce) {
            // The configuration, then the file from a key frame of second 1 on.
            ASSERT_FALSE(played.empty());
            EXPECT_TRUE(common::IsConfigRecord(played[0].data(), played[0].size()));
            const auto pictures = Pictures(played);
            ASSERT_FALSE(pictures.empty());
            const auto resumed = std::find(served.begin(), served.end(), pictures.front());
            ASSERT_NE(resumed, served.end());
            EXPECT_GE(servedTimes[static_cast<size_t>(resumed - served.begin())], servedTimes.front() + 1);
            EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), resumed, served.end()));
            return;
        }
        if (!jumpWhenFull) {
            EXPECT_EQ(Pictures(played).size(), 50u);
            EXPECT_TRUE(Pictures(played) == Pictures(served));
            return;
        }
        // The frames queued before the jump, then the file from a key frame
        // of second 1 on: none of the replies asked ahead of the jump.
        size_t before = 0;
        while (before < played.size() && before < served.size() && played[before] == served[before]) ++before;
        EXPECT_LE(before, 8u);
        ASSERT_LT(before, played.size());
        const auto resumed = std::find(served.begin(), served.end(), played[before]);
        ASSERT_NE(resumed, served.end());
        const auto at = static_cast<size_t>(resumed - served.begin());
        EXPECT_GE(servedTimes[at], servedTimes.front() + 1);
        EXPECT_GT(at, before + 8);
        EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(before), played.end(), resumed, served.end()));
    };
    play(1, Jump::None);
    play(8, Jump::None);
    play(8, Jump::WhenFull);
    play(8, Jump::AtOnce);
    remote.Stop();
    sessions.StopAll();
}

}  // namespace
