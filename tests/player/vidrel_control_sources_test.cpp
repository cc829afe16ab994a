// The player control's network sources, pushed input, talk-back and
// synchronised playback, through its host wrapper loaded from the library:
// frames pushed by the host are shown and recorded, and a recording handed
// over to a second file mid-group keeps every picture exactly once; two
// record files made that way play in step under the sync thread; a record
// server's file, a UDP session and multicast play; talk-back reaches the
// simulated camera. Peers run in this process on loopback.

#include "common/StreamFrame.h"
#include "platform/QueueReceiver.h"
#include "platform/SettingsStore.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "player/VidrelDispatch.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimRecordServer.h"
#include "sim/SimUdpCamera.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PlayerTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace player;
using namespace player_test;
namespace fs = std::filesystem;

namespace {

fs::path g_root;

struct Note {
    std::uint32_t number;
    std::int64_t lParam;
    std::string text;
};

// A video frame of a record file: its pieces' payloads joined.
struct FileFrame {
    std::vector<std::uint8_t> bytes;
    bool key = false;
    bool config = false;
    std::uint32_t time = 0;
};

// The video frames of an .av file, walked record by record up to the trailer.
std::vector<FileFrame> ReadAvFrames(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    std::vector<FileFrame> frames;
    std::size_t at = 0;
    bool open = false;
    while (at + common::kStreamFrameHeaderSize <= data.size()) {
        const auto h = common::StreamFrameHeader::Decode(data.data() + at);
        const std::size_t length = h.PayloadLength();
        if (!h.HasMagic() || at + common::kStreamFrameHeaderSize + length > data.size()) break;
        const std::uint8_t* payload = data.data() + at + common::kStreamFrameHeaderSize;
        at += common::kStreamFrameHeaderSize + length;
        if (!h.IsVideo()) continue;
        if (common::IsConfigRecord(payload, length)) {
            frames.push_back({{payload, payload + length}, false, true, h.time});
            open = false;
            continue;
        }
        if (h.IsFrameStart() || !open) {
            frames.push_back({{}, !h.IsNonKey(), false, h.time});
            open = true;
        }
        frames.back().bytes.insert(frames.back().bytes.end(), payload, payload + length);
        if (h.IsLastPiece()) open = false;
    }
    return frames;
}

std::vector<FileFrame> Pictures(const std::vector<FileFrame>& frames) {
    std::vector<FileFrame> out;
    for (const FileFrame& f : frames)
        if (!f.config) out.push_back(f);
    return out;
}

// 12 s of a 320 x 240 stream with a key picture each second, audio included.
const std::vector<sim::ForgedPiece>& Stream() {
    static const std::vector<sim::ForgedPiece> pieces = [] {
        sim::ForgeOptions o;
        o.keyInterval = 25;
        sim::CStreamForge forge(o);
        return forge.Forge(12.0);
    }();
    return pieces;
}

class SourcesTest : public ::testing::Test {
protected:
    SourcesTest()
        : host_([this](const platform::Message& m) {
              Note note{m.number, m.lParam, {}};
              if (const auto* t = m.payload.As<std::string>()) note.text = *t;
              notes_.push_back(note);
              return std::int64_t{0};
          }) {}

    std::unique_ptr<CVidrelcontrolctrl1> Make() {
        auto control = std::make_unique<CVidrelcontrolctrl1>(nullptr);
        control->resize(320, 240);
        control->SetNotifyWindow(host_.Id());
        control->onEvent = [this](int dispid, const std::vector<Variant>&) { events_.push_back(dispid); };
        EXPECT_EQ(control->Create(VIDREL_LIBRARY), CVidrelcontrolctrl1::CreateStatus::Ok);
        control->show();
        return control;
    }
    std::vector<Note> Take(std::uint32_t number) {
        host_.Pump();
        std::vector<Note> out;
        for (const Note& n : notes_)
            if (n.number == number) out.push_back(n);
        return out;
    }
    bool WaitForNote(std::uint32_t number, std::size_t count = 1, int ms = 10000) {
        return WaitFor([&] { return Take(number).size() >= count; }, ms);
    }

    // Plays the pushed stream in the control and records it into `first`;
    // with `second`, hands the recording over to it after `handOverAfter`
    // pictures. The control goes on playing. (Every control of a test is
    // made before the first plays: under the thread sanitizer, Qt's event
    // list reports a race when a window is made while others post.)
    void PushAndRecord(CVidrelcontrolctrl1& control, const fs::path& first, const fs::path& second = {},
                       int handOverAfter = 0) {
        control.SetSource("stream://host");
        EXPECT_EQ(control.Play(), 1);
        EXPECT_EQ(control.Record2(1, first.string(), 0, 0), 1);
        int pictures = 0;
        for (const sim::ForgedPiece& piece : Stream()) {
            const std::vector<std::uint8_t> bytes = piece.Bytes();
            EXPECT_EQ(control.StreamInput(bytes, static_cast<std::int32_t>(bytes.size())),
                      static_cast<std::int32_t>(bytes.size()));
            if (piece.header.IsVideo() && piece.header.IsLastPiece() &&
                !common::IsConfigRecord(piece.payload.data(), piece.payload.size()) && ++pictures == handOverAfter &&
                !second.empty()) {
                EXPECT_EQ(control.Record2(1, second.string(), 0, 0), 1);
            }
        }
        EXPECT_EQ(control.Record2(0, "", 0, 0), 1);
    }

    platform::QueueReceiver host_;
    std::vector<Note> notes_;
    std::vector<int> events_;
};

}  // namespace

TEST_F(SourcesTest, PushedFramesAreShownAndARecordingHandsOverWithoutLosingAPicture) {
    const fs::path a = g_root / "push" / "a.av", b = g_root / "push" / "b.av";
    // Picture 60 is in the third group: the hand-over waits for picture 75.
    auto control = Make();
    PushAndRecord(*control, a, b, 60);

    // Refusals: a piece whose size is not its payload + 16, a size past the bytes.
    std::vector<std::uint8_t> piece = Stream().back().Bytes();
    EXPECT_EQ(control->StreamInput(piece, static_cast<std::int32_t>(piece.size() - 1)), 0);
    EXPECT_EQ(control->StreamInput(piece, static_cast<std::int32_t>(piece.size() + 1)), 0);

    // The old file ended before the new one began, each with its own name.
    ASSERT_TRUE(WaitForNote(kMsgPlayerRecordFinished, 2));
    std::vector<std::string> order;
    for (const Note& n : notes_)
        if (n.number == kMsgPlayerRecordStarted || n.number == kMsgPlayerRecordFinished)
            order.push_back((n.number == kMsgPlayerRecordStarted ? "start " : "end ") + fs::path(n.text).filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"start a.av", "end a.av", "start b.av", "end b.av"}));

    // Every pushed picture is in exactly one of the files, in order; the
    // second file starts with its configuration and a key picture.
    const auto fileA = ReadAvFrames(a), fileB = ReadAvFrames(b);
    ASSERT_FALSE(fileA.empty());
    ASSERT_GE(fileB.size(), 2u);
    EXPECT_TRUE(fileB[0].config);
    EXPECT_TRUE(fileB[1].key);
    auto joined = Pictures(fileA);
    const auto picturesB = Pictures(fileB);
    EXPECT_EQ(joined.size(), 75u);
    joined.insert(joined.end(), picturesB.begin(), picturesB.end());
    std::vector<ForgedFrame> pushed;
    for (const ForgedFrame& f : JoinFrames(Stream()))
        if (!f.config) pushed.push_back(f);
    ASSERT_EQ(joined.size(), pushed.size());
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        ASSERT_EQ(joined[i].bytes, pushed[i].bytes) << "picture " << i;
        ASSERT_EQ(joined[i].time, pushed[i].time) << "picture " << i;
    }

    // The pushed pictures are shown. Pushing takes the player no time, so
    // the control may not have presented its first picture yet: wait for one.
    double psnr = 0;
    int index = -1;
    const int count = static_cast<int>(pushed.size());
    WaitFor([&] {
        const QImage shown = GrabPainted(*control);
        if (shown.isNull()) return false;
        index = BestMatch(shown, 320, 240, count, &psnr);
        return psnr >= 30.0;
    }, 10000);
    std::printf("pushed picture shown: %d of %d at %.2f dB\n", index, count, psnr);
    EXPECT_GE(psnr, 30.0);
    control->Stop();
    EXPECT_EQ(control->StreamInput(piece, static_cast<std::int32_t>(piece.size())), -1) << "after Stop";
}

TEST_F(SourcesTest, SyncKeepsTwoRecordFilesInStep) {
    const fs::path x = g_root / "sync" / "x.av", y = g_root / "sync" / "y.av";
    auto recorder = Make(), first = Make(), second = Make();
    PushAndRecord(*recorder, x);
    recorder->Stop();
    PushAndRecord(*recorder, y);
    recorder->Stop();

    first->SetSource(x.string());
    second->SetSource(y.string());
    ASSERT_EQ(first->Play(), 1);
    ASSERT_EQ(second->Play(), 1);
    // Both show pictures of their files (before the first one is shown the
    // time is the reading position), then the second jumps 7 s ahead.
    ASSERT_TRUE(WaitFor([&] { return first->GetCurPlaybackTime() >= 1 && second->GetCurPlaybackTime() >= 1; }, 10000));
    second->FileJump(7);
    ASSERT_TRUE(WaitFor([&] { return second->GetCurPlaybackTime() - first->GetCurPlaybackTime() >= 4; }, 5000));

    EXPECT_EQ(first->SetMultiplSyncHost(), 1);
    first->SetMultiplSyncObj(first->GetOcxPtr());
    first->SetMultiplSyncObj(second->GetOcxPtr());
    first->SetMultiplSyncObj(0x7FFFFFF0u);  // no such control
    EXPECT_EQ(first->StartMultiplSync(), 1);
    EXPECT_EQ(first->StartMultiplSync(), 1);  // already running
    // The one ahead stands still (a second of a file lasts one second
    // otherwise) until the two are within 2 s.
    using Clock = std::chrono::steady_clock;
    std::int32_t last = second->GetCurPlaybackTime();
    Clock::time_point since = Clock::now();
    Clock::duration longestStill{};
    const bool inStep = WaitFor([&] {
        const std::int32_t now = second->GetCurPlaybackTime();
        if (now != last) {
            last = now;
            since = Clock::now();
        }
        longestStill = std::max(longestStill, Clock::now() - since);
        const std::int32_t gap = now - first->GetCurPlaybackTime();
        return longestStill >= std::chrono::milliseconds(1800) && gap <= 2 && gap >= -2;
    }, 9000);
    std::printf("in step: first %d s, second %d s; the second stood still %lld ms\n", first->GetCurPlaybackTime(),
                second->GetCurPlaybackTime(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longestStill).count()));
    EXPECT_TRUE(inStep);
    first->StopMultiplSync();
    // A control that is gone is dropped from the set without harm.
    EXPECT_EQ(first->StartMultiplSync(), 1);
    first->SetMultiplSyncObj(second->GetOcxPtr());
    second.reset();
    WaitFor([] { return false; }, 1200);
    first->StopMultiplSync();
    first->Stop();
}

TEST_F(SourcesTest, RecordServerFilePlaysThroughTheControl) {
    const fs::path file = g_root / "rmtp" / "cam.av";
    auto control = Make();
    PushAndRecord(*control, file);
    control->Stop();
    sim::CSimRecordServer server(file.parent_path().string());
    server.AddUser("viewer", "pw");
    ASSERT_TRUE(server.Start());
    control->SetAccountsPassword("viewer", "pw");
    control->SetSource("rmtp://127.0.0.1:" + std::to_string(server.Port()) + "/cam.av");
    ASSERT_EQ(control->Play(), 1);
    ASSERT_TRUE(WaitForNote(kMsgPlayerVideoRestored));
    ASSERT_TRUE(server.WaitForRequests(4, 10000));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].request.command, static_cast<std::uint8_t>(common::RemoteCommand::Login));
    EXPECT_EQ(requests[1].request.command, static_cast<std::uint8_t>(common::RemoteCommand::OpenRecordFile));
    EXPECT_EQ(requests[1].path, "cam.av");
    EXPECT_EQ(requests[2].request.command, static_cast<std::uint8_t>(common::RemoteCommand::NextFrame));

    // A jump asks for one seek, then frames again. Frame requests sent ahead
    // before the jump may still reach the server after the clear.
    // The jump leaves ten of the file's twelve seconds to play: at its end
    // the window goes black, and a busy machine grabs late.
    server.ClearRequests();
    control->FileJump(2);
    const auto seek = static_cast<std::uint8_t>(common::RemoteCommand::SeekFrame);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto r = server.Requests();
            const auto at = std::find_if(r.begin(), r.end(), [&](const auto& q) { return q.request.command == seek; });
            return at != r.end() && r.end() - at >= 3;
        },
        10000));
    int seeks = 0;
    for (const auto& r : server.Requests()) seeks += r.request.command == seek;
    EXPECT_EQ(seeks, 1);

    double psnr = 0;
    // Pictures are shown once the stats count them; the window paints the
    // first one a little later on a loaded machine, so wait for the picture.
    // The play is paused for the grab: a window that changes between the
    // grab's two renders is never grabbed.
    ASSERT_TRUE(WaitFor([&] { return control->GetWidthBS() == 320 && control->GetFrameRate() > 0; }, 30000));
    control->FilePause();
    WaitFor(
        [&] {
            const QImage shown = GrabPainted(*control);
            if (shown.isNull()) return false;
            BestMatch(shown, 320, 240, 300, &psnr, player::YuvRange::Studio, 200);
            return psnr >= 30.0;
        },
        10000);
    std::printf("record-server picture shown at %.2f dB\n", psnr);
    EXPECT_GE(psnr, 30.0);
    control->Stop();
    server.Stop();
}

TEST_F(SourcesTest, UdpSessionAndMulticastPlay) {
    sim::CSimUdpCamera camera;
    camera.SetSession(7, 9);
    ASSERT_TRUE(camera.Start());
    auto control = Make();
    control->SetSource("udp://127.0.0.1:" + std::to_string(camera.Port()));
    ASSERT_EQ(control->Play(), 1);
    ASSERT_TRUE(camera.WaitForRequests(1, 10000));
    EXPECT_EQ(camera.Requests().front(), "REQUEST UDP SESSION 7 9\r\n");
    EXPECT_TRUE(WaitForNote(kMsgPlayerVideoRestored));
    control->Stop();
    camera.Stop();

    // Multicast plays and receives nothing.
    control->SetSource("mcast://239.1.2.3:5000");
    EXPECT_EQ(control->Play(), 1);
    EXPECT_EQ(control->GetIsPlaying(), 1);
    control->Stop();
    EXPECT_EQ(control->GetIsPlaying(), 0);
}

TEST_F(SourcesTest, TalkBackReachesTheCameraAndARefusalTellsTheHost) {
    // Capture from a WAV file at the pace of a device; each type has its rate.
    media_test::ScratchFolder dir{"talkback"};
    media_test::WriteTone(dir.File("tone48k.wav"), 48000, 1000.0, 0.5);
    media_test::WriteTone(dir.File("tone8k.wav"), 8000, 440.0, 0.5);
    platform::SettingsStore settings(platform::SettingsStore::UserFolder());
    settings.SetString(kPlayerSettingsKey, "TalkBackDevice", "wav:" + dir.File("tone48k.wav"));
    sim::CSimCameraHttp camera;
    // The camera knows the control's event account (its built-in default).
    camera.Console().SetEventAccount(EventAccount{}.user, EventAccount{}.password);
    ASSERT_TRUE(camera.Start());
    const std::string peer = "127.0.0.1:" + std::to_string(camera.Port());
    auto control = Make(), refused = Make();
    {
        EXPECT_EQ(control->StartInterPhone(peer), 1);
        EXPECT_EQ(control->StartInterPhone(peer), 0);  // already running
        EXPECT_EQ(control->GetSource(), "http://" + peer);
        ASSERT_TRUE(camera.WaitForTalkBackSessions(1, 10000));
        const auto session = camera.TalkBackSessions().front();
        EXPECT_EQ(session.type, 0);
        EXPECT_EQ(session.user, EventAccount{}.user);
        EXPECT_TRUE(session.accepted);
        EXPECT_TRUE(WaitFor([&] { return control->IsInterPhoneRun() == 1; }, 5000));
        EXPECT_TRUE(camera.WaitForTalkBackBytes(4096, 10000));
        EXPECT_EQ(control->StopInterPhone(), 1);
        EXPECT_EQ(control->IsInterPhoneRun(), 0);
        // Another type makes no change; the HTTP form then logs in.
        control->Set2WayAudioType(2);
        control->Set2WayAudioType(1);
        settings.SetString(kPlayerSettingsKey, "TalkBackDevice", "wav:" + dir.File("tone8k.wav"));
        EXPECT_EQ(control->StartInterPhone("ignored:1"), 1);
        ASSERT_TRUE(camera.WaitForTalkBackSessions(2, 10000));
        EXPECT_EQ(camera.TalkBackSessions()[1].type, 1);
        EXPECT_EQ(control->StopInterPhone(), 1);
    }
    camera.SetTalkBackRefusal("BUSY");
    settings.SetString(kPlayerSettingsKey, "TalkBackDevice", "wav:" + dir.File("tone48k.wav"));
    refused->SetReconnectionDuration(60000);
    EXPECT_EQ(refused->StartInterPhone(peer), 1);
    ASSERT_TRUE(WaitForNote(kMsgPlayerTwoWayBusy));
    EXPECT_TRUE(WaitFor([&] { return std::count(events_.begin(), events_.end(), event_id::kEventTwoWayBusy) >= 1; }, 5000));
    EXPECT_EQ(refused->IsInterPhoneRun(), 0);
    EXPECT_EQ(refused->StopInterPhone(), 1);
    camera.Stop();
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char pattern[] = "/tmp/vidrel_sources_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    g_root = pattern;
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (std::string(pattern) + "/config").c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    fs::remove_all(g_root);
    return rc;
}
