// Record files played from the (simulated) record server: the exact request
// bytes for speeds, loop and jumps, the end of the file, a refused file,
// broken connections and headers, path lengths, and a recording of the played
// stream that decodes like the served file.

#include "platform/QueueReceiver.h"
#include "player/PlayerMessages.h"
#include "player/Recorder.h"
#include "player/StreamSourceFactory.h"
#include "player/TcpStreamSource.h"
#include "sim/SimRecordServer.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PauseLog.h"
#include "tests/player/StreamFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace player;
using media_test::ScratchFolder;
using player_test::Popped;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes `seconds` of a forged camera stream through the recorder.
void WriteAvFile(const std::string& path, double seconds) {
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
    state.SetRecordFileName(path);
    state.recordingActive = true;
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CStreamForge forge(options);
    for (const auto& piece : forge.Forge(seconds)) {
        ASSERT_TRUE(feed.Feed(piece));
        player_test::Drain(video);
        player_test::Drain(audio);
    }
    recorder.Close();
}

Bytes FrameRequest(std::uint8_t command, std::uint8_t mode, std::uint8_t wrap, std::int32_t value = -1) {
    Bytes b{command, 0, mode, wrap};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return b;
}

Bytes OpenRequest(const std::string& path) {
    const auto n = static_cast<std::uint32_t>(path.size());
    Bytes b{17, 1, 0, 0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0};
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

// The video frames of a served file (what NextFrame sends), configuration
// records included, in order.
std::vector<Bytes> ServedVideo(const std::string& file) {
    std::vector<Bytes> out;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(file)) {
        const auto h = common::StreamFrameHeader::Decode(frame.data());
        if (h.IsVideo()) out.emplace_back(frame.begin() + 16, frame.end());
    }
    return out;
}

class RecordServerSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAvFile(dir.File("cam.av"), 2.0);
        ASSERT_TRUE(server.Start());
        // File-like sources wait for the players (the type table says so),
        // so no frame is dropped however slowly the test drains.
        ASSERT_TRUE(video.Init(4u << 20, 256u << 10, true));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, true));
        data.hostWindow.store(window.Id());
        data.controlWindow.store(window.Id());
        server.AddUser("viewer", "pw");
        settings.host = "127.0.0.1";
        settings.port = server.Port();
        settings.user = "viewer";
        settings.password = "pw";
        settings.reconnectionMs = 200;
        settings.disconnectionTimeoutMs = 5000;
    }
    void TearDown() override {
        if (source) source->Stop();
        server.Stop();
    }

    void Play(const std::string& path = "/cam.av") {
        settings.path = path;
        source = std::make_unique<player_test::PauseLog<CTcpStreamSource>>(data, video, audio, recorder, settings);
        ASSERT_TRUE(source->Start());
    }
    // Pumps the messages and drains the queues as the players would.
    bool Wait(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            window.Pump();
            for (auto& p : player_test::Drain(video)) popped.push_back(std::move(p));
            for (auto& p : player_test::Drain(audio)) poppedAudio.push_back(std::move(p));
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool Ended() const {
        return std::any_of(popped.begin(), popped.end(),
                           [](const Popped& p) { return p.type == frame_type::kEndOfStream; });
    }
    size_t Count(std::uint32_t number) const {
        return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    // The requests after each connection's login.
    std::vector<sim::CSimRecordServer::Request> Requests() {
        auto all = server.Requests();
        std::erase_if(all, [](const auto& r) { return r.request.command == 32; });
        return all;
    }
    size_t Logins() {
        const auto r = server.Requests();
        return static_cast<size_t>(
            std::count_if(r.begin(), r.end(), [](const auto& q) { return q.request.command == 32; }));
    }
    std::vector<Bytes> FrameRequests() {
        std::vector<Bytes> out;
        for (const auto& r : Requests())
            if (r.request.command != 17) out.push_back(r.bytes);
        return out;
    }
    size_t Opens() {
        const auto r = Requests();
        return static_cast<size_t>(
            std::count_if(r.begin(), r.end(), [](const auto& q) { return q.request.command == 17; }));
    }

    ScratchFolder dir{"rmtp"};
    sim::CSimRecordServer server{dir.Path().string()};
    DataPathState data;
    CVBuffer2 video;
    CABuffer audio;
    CRecorder* recorder = nullptr;
    std::vector<std::uint32_t> numbers;
    platform::QueueReceiver window{[this](const platform::Message& m) {
        numbers.push_back(m.number);
        return std::int64_t{0};
    }};
    SourceSettings settings;
    std::unique_ptr<player_test::PauseLog<CTcpStreamSource>> source;
    std::vector<Popped> popped;
    std::vector<Popped> poppedAudio;
};

TEST_F(RecordServerSourceTest, RequestBytesFollowSpeedAndLoop) {
    const size_t frames = sim::CSimRecordServer::FramesOf(dir.File("cam.av")).size();
    ASSERT_GT(frames, 50u);
    struct Case {
        int speed;
        bool loop;
        Bytes request;  // every frame request
        size_t expected;  // frame requests until the end is answered (0: never ends)
    } cases[] = {
        {1, false, FrameRequest(65, 1, 0), frames + 1},
        {4, false, FrameRequest(65, 4, 0), frames + 1},
        {0, false, FrameRequest(65, 0, 0), frames + 1},
        {-1, false, FrameRequest(66, 1, 0), 1},  // at the start already: the empty frame
        {-3, true, FrameRequest(66, 3, 1), 0},    // wraps to the last frame and goes on
        {1, true, FrameRequest(65, 1, 1), 0},
    };
    for (const int window : {1, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("window " + std::to_string(window) + " speed " + std::to_string(c.speed) + " loop " +
                         std::to_string(c.loop));
            // The last case's connection has ended (no late request of it is left).
            ASSERT_TRUE(Wait([&] { return server.OpenConnections() == 0; }));
            server.ClearRequests();
            popped.clear();
            data.fileSpeed = c.speed;
            data.playbackLoop = c.loop;
            settings.recordRequestWindow = window;
            Play();
            if (c.expected != 0) {
                ASSERT_TRUE(Wait([&] { return Ended(); }));
                // The window was full when the end was answered: the requests
                // behind it arrive too (login and open first).
                ASSERT_TRUE(server.WaitForRequests(2 + c.expected + window - 1, 10000));
            } else {
                ASSERT_TRUE(Wait([&] { return FrameRequests().size() > frames + 10; }));
                EXPECT_FALSE(Ended());
            }
            source->Stop();
            const auto requests = Requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.front().bytes, OpenRequest("cam.av"));
            const auto frameRequests = FrameRequests();
            if (c.expected != 0) {
                EXPECT_EQ(frameRequests.size(), c.expected + window - 1);
            }
            for (const auto& r : frameRequests) ASSERT_EQ(r, c.request);
            // The speed travels with every played frame; one end record only.
            for (const auto& p : popped) {
                if (p.type == frame_type::kKey || p.type == frame_type::kNonKey) {
                    ASSERT_EQ(p.aux, c.speed);
                }
            }
            EXPECT_LE(std::count_if(popped.begin(), popped.end(),
                                    [](const Popped& p) { return p.type == frame_type::kEndOfStream; }),
                      1);
        }
    }
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 0u);
}

// The player stops taking frames with its queue full (8 records) while the
// window's requests are answered; a jump then goes out and what was asked
// before it never reaches the queue: the queue goes on at the sought key
// frame, nothing stale between, nothing lost before. The sound queued before
// the jump goes too: the audio queue gives the file's sound from the sought
// key frame on, and nothing else.
TEST_F(RecordServerSourceTest, AJumpDropsTheRepliesAskedBeforeIt) {
    const auto frames = sim::CSimRecordServer::FramesOf(dir.File("cam.av"));
    const auto served = ServedVideo(dir.File("cam.av"));
    // Where a seek to second 1 goes on: the key frame, after its configuration.
    const std::uint32_t firstTime = common::StreamFrameHeader::Decode(frames.front().data()).time;
    size_t sought = 0;
    size_t soughtFrame = 0;  // the same in all the file's frames
    for (size_t i = 0, v = 0; i < frames.size(); ++i) {
        const auto h = common::StreamFrameHeader::Decode(frames[i].data());
        if (!h.IsVideo()) continue;
        if (h.time >= firstTime + 1 && !h.IsNonKey() && !common::IsConfigRecord(frames[i].data() + 16, h.PayloadLength())) {
            sought = v;
            soughtFrame = i;
            break;
        }
        ++v;
    }
    ASSERT_GT(sought, 20u);
    if (common::IsConfigRecord(served[sought - 1].data(), served[sought - 1].size())) --sought;
    std::vector<Bytes> soundAfterSeek;
    std::size_t soundBeforeSeek = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto h = common::StreamFrameHeader::Decode(frames[i].data());
        if (!h.IsAudio()) continue;
        if (i > soughtFrame) soundAfterSeek.emplace_back(frames[i].begin() + 16, frames[i].end());
        else ++soundBeforeSeek;
    }
    ASSERT_GT(soundAfterSeek.size(), 10u);
    ASSERT_GT(soundBeforeSeek, 10u);

    std::ptrdiff_t repliesBeforeJump = -1;
    for (const int window : {1, 8}) {
        SCOPED_TRACE("window " + std::to_string(window));
        ASSERT_TRUE(Wait([&] { return server.OpenConnections() == 0; }));
        server.ClearRequests();
        popped.clear();
        poppedAudio.clear();
        ASSERT_TRUE(video.Init(4u << 20, 512u << 10, true));
        ASSERT_EQ(video.FullCount(), 8u);
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));  // only the video queue holds the source
        settings.recordRequestWindow = window;
        Play();
        // Not drained: the source waits in its push of the eighth record.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (video.Count() < 8 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(video.Count(), 8u);
        ASSERT_TRUE(server.WaitForRequests(2 + 8 + static_cast<size_t>(window) - 1, 10000));
        ASSERT_GT(audio.Count(), 2u);  // sound of the pictures queued, not taken by the audio player
        data.jumpTarget = 1;
        // The reader takes one record: the source's push returns, the seek
        // goes out and what was queued meanwhile is dropped.
        player::FrameRecord first;
        ASSERT_TRUE(video.Pop(first));
        popped.push_back({first.type, Bytes(first.data, first.data + first.length), first.rate, first.aux, first.time});
        const auto dropDue = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!video.DroppedSincePop() && std::chrono::steady_clock::now() < dropDue)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(video.DroppedSincePop());
        ASSERT_TRUE(Wait([&] { return Ended(); }));
        source->Stop();

        std::vector<Bytes> played;
        for (const auto& p : popped)
            if (p.type != frame_type::kEndOfStream) played.push_back(p.bytes);
        // Played: the record taken before the seek went out, then the file
        // from the sought key frame on; the seven queued behind it were
        // dropped with the jump.
        const auto resumed = std::find(played.begin() + 1, played.end(), served[sought]);
        ASSERT_NE(resumed, played.end());
        EXPECT_EQ(resumed - played.begin(), 1);
        EXPECT_EQ(played.front(), served.front());
        EXPECT_TRUE(std::equal(resumed, played.end(), served.begin() + static_cast<std::ptrdiff_t>(sought), served.end()));
        std::vector<Bytes> sound;
        for (const auto& p : poppedAudio)
            if (!p.bytes.empty()) sound.push_back(p.bytes);  // not the format record
        EXPECT_EQ(sound, soundAfterSeek);
        // The requests before the seek: the replies taken before the queue
        // was full, and with a window of 8 the seven asked ahead of them.
        const auto requests = FrameRequests();
        const auto seek = std::find(requests.begin(), requests.end(), FrameRequest(67, 1, 0, 1));
        ASSERT_NE(seek, requests.end());
        if (window == 1) repliesBeforeJump = seek - requests.begin();
        else EXPECT_EQ(seek - requests.begin(), repliesBeforeJump + 7);
    }
}

TEST_F(RecordServerSourceTest, PlayedFramesAreTheServedFramesAndTheEndRecordFollows) {
    Play();
    ASSERT_TRUE(Wait([&] { return Ended(); }));
    std::vector<Bytes> played;
    for (const auto& p : popped)
        if (p.type != frame_type::kEndOfStream) played.push_back(p.bytes);
    EXPECT_EQ(played, ServedVideo(dir.File("cam.av")));
    EXPECT_EQ(popped.back().type, frame_type::kEndOfStream);
    EXPECT_EQ(source->IndexWord(), static_cast<std::int32_t>(common::ReadAvIndex(dir.File("cam.av"))->lastTime));
}

TEST_F(RecordServerSourceTest, AJumpSendsOneSeekThenNextFrameAgain) {
    Play();
    ASSERT_TRUE(Wait([&] { return FrameRequests().size() >= 5; }));
    data.jumpTarget = 1;
    ASSERT_TRUE(Wait([&] { return Ended(); }));
    EXPECT_EQ(data.jumpTarget.load(), -1);
    const auto requests = FrameRequests();
    const auto seeks = std::count(requests.begin(), requests.end(), FrameRequest(67, 1, 0, 1));
    EXPECT_EQ(seeks, 1);
    const auto at = std::find(requests.begin(), requests.end(), FrameRequest(67, 1, 0, 1));
    ASSERT_NE(at, requests.end());
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        if (it != at) {
            EXPECT_EQ(*it, FrameRequest(65, 1, 0));
        }
    }
    // The seek jumped forward: fewer requests than the whole file.
    EXPECT_LT(requests.size(), sim::CSimRecordServer::FramesOf(dir.File("cam.av")).size() + 1);
}

TEST_F(RecordServerSourceTest, BrokenStreamsAreLostAndPlayAgainFromTheStart) {
    using Fault = sim::CSimRecordServer::Fault;
    for (const Fault fault : {Fault::Drop, Fault::BadMagic, Fault::OversizedWord}) {
        SCOPED_TRACE(static_cast<int>(fault));
        ASSERT_TRUE(Wait([&] { return server.OpenConnections() == 0; }));
        server.ClearRequests();
        popped.clear();
        numbers.clear();
        server.ScriptFault(fault, 10);
        // As the control does at each play: the last case's Stop released
        // the queues, which would no longer hold the source back.
        ASSERT_TRUE(video.Init(4u << 20, 256u << 10, true));
        ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, true));
        Play();
        ASSERT_TRUE(Wait([&] { return Ended(); }));
        const size_t frames = sim::CSimRecordServer::FramesOf(dir.File("cam.av")).size();
        ASSERT_TRUE(Wait([&] {
            const auto r = Requests();
            const auto second = std::find_if(r.begin() + 1, r.end(), [](const auto& q) { return q.request.command == 17; });
            return second != r.end() && static_cast<size_t>(r.end() - second - 1) >= frames + 8;
        }));
        source->Stop();
        EXPECT_EQ(Count(kMsgPlayerVideoLost), 1u);
        EXPECT_EQ(Count(kMsgPlayerVideoRestored), 2u);
        const auto requests = Requests();
        ASSERT_EQ(Opens(), 2u);
        // The second login comes after the reconnection pause and plays the
        // whole file from its start.
        const auto second = std::find_if(requests.begin() + 1, requests.end(),
                                          [](const auto& r) { return r.request.command == 17; });
        ASSERT_NE(second, requests.end());
        EXPECT_GE(second->arrival - (second - 1)->arrival, std::chrono::milliseconds(190));
        EXPECT_EQ(source->Pauses(), std::vector<int>{200}) << "one wait that Stop ends, not a count of short sleeps";
        // The replies due when the stream broke are gone with the connection;
        // the file then plays whole.
        const auto served = ServedVideo(dir.File("cam.av"));
        std::vector<Bytes> played;
        for (const auto& p : popped)
            if (p.type != frame_type::kEndOfStream) played.push_back(p.bytes);
        ASSERT_GE(played.size(), served.size());
        EXPECT_TRUE(std::equal(served.begin(), served.end(), played.end() - static_cast<std::ptrdiff_t>(served.size())));
        // Up to the end, and the window's seven requests behind it.
        EXPECT_EQ(static_cast<size_t>(requests.end() - second - 1), frames + 1 + 7);
    }
}

TEST_F(RecordServerSourceTest, EachConnectionLogsInWithItsAccountFirst) {
    server.ScriptFault(sim::CSimRecordServer::Fault::Drop, 3);
    Play();
    ASSERT_TRUE(Wait([&] { return Ended(); }));
    source->Stop();
    const auto all = server.Requests();
    ASSERT_GE(all.size(), 2u);
    common::UserRow account;
    account.USER_UserName = "viewer";
    account.USER_PassWord = "pw";
    const auto row = account.Encode();
    const auto head = common::RemoteRequest::Make(common::RemoteCommand::Login).Encode();
    Bytes login(head.begin(), head.end());
    login.insert(login.end(), row.begin(), row.end());
    EXPECT_EQ(all[0].bytes, login);
    EXPECT_EQ(all[1].bytes, OpenRequest("cam.av"));
    // The connection made again after the drop logs in again before its open.
    ASSERT_EQ(Logins(), 2u);
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].request.command == 17) {
            EXPECT_EQ(all[i - 1].bytes, login) << i;
        }
    }

    // A refused login opens nothing and ends the source.
    ASSERT_TRUE(Wait([&] { return server.OpenConnections() == 0; }));
    server.ClearRequests();
    numbers.clear();
    settings.password = "wrong";
    Play();
    ASSERT_TRUE(Wait([&] { return Count(kMsgCtrlSourceEnded) == 1; }));
    source->Stop();
    EXPECT_EQ(Logins(), 1u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RecordServerSourceTest, ARefusedFileEndsTheSource) {
    server.RefuseFile("cam.av");
    Play();
    ASSERT_TRUE(Wait([&] { return Count(kMsgCtrlSourceEnded) == 1; }));
    source->Stop();
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 0u);
}

TEST_F(RecordServerSourceTest, PathsUpTo259BytesPassWholeLongerOnesSendNothing) {
    const std::string longest(259, 'p');
    Play("/" + longest);
    ASSERT_TRUE(Wait([&] { return Count(kMsgCtrlSourceEnded) == 1; }));
    source->Stop();
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests().front().bytes, OpenRequest(longest));

    numbers.clear();
    const int accepted = server.Accepted();
    Play("/" + longest + "q");
    ASSERT_TRUE(Wait([&] { return Count(kMsgCtrlSourceEnded) == 1; }));
    source->Stop();
    EXPECT_EQ(server.Accepted(), accepted);
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(RecordServerSourceTest, SourceTextKeepsLongRecordPaths) {
    const std::string path = "/" + std::string(200, 'r') + ".av";
    SourceSettings parsed;
    ASSERT_TRUE(ParseNetworkSource("rmtp://127.0.0.1" + path, source_type::kRecordServer, parsed));
    EXPECT_EQ(parsed.path, path);
    EXPECT_EQ(parsed.port, 10001);
    auto made = CStreamSourceFactory::Create(source_type::kRecordServer, {data, video, audio}, parsed);
    EXPECT_NE(dynamic_cast<CTcpStreamSource*>(made.get()), nullptr);
}

TEST_F(RecordServerSourceTest, RecordingThePlayedFileDecodesLikeTheServedFile) {
    CRecorder copy{data};
    recorder = &copy;
    data.recFileTimeExt = false;
    data.SetRecordFileName(dir.File("copy.av"));
    data.recordingActive = true;
    Play();
    ASSERT_TRUE(Wait([&] { return Ended(); }));
    source->Stop();
    copy.Close();
    auto md5 = [&](const std::string& av, const std::string& es) {
        Bytes stream;
        for (const auto& f : ServedVideo(av)) stream.insert(stream.end(), f.begin(), f.end());
        media_test::WriteBytes(es, stream);
        return media_test::RunCommand("ffmpeg -v error -f m4v -i " + es + " -f framemd5 -");
    };
    const auto served = md5(dir.File("cam.av"), dir.File("served.m4v"));
    const auto recorded = md5(dir.File("copy.av"), dir.File("copy.m4v"));
    ASSERT_EQ(served.status, 0) << served.output;
    EXPECT_EQ(std::count(served.output.begin(), served.output.end(), '\n') > 50, true) << served.output;
    EXPECT_EQ(recorded.output, served.output);
}

}  // namespace
