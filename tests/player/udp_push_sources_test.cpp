// The UDP session source against the simulated UDP camera (handshake,
// keep-alive on the injected clock, foreign and malformed datagrams, a loss),
// the pushed source's refusals, and the multicast source that receives
// nothing.

#include "platform/QueueReceiver.h"
#include "player/MulticastSource.h"
#include "player/PlayerMessages.h"
#include "player/PushSource.h"
#include "player/StreamSourceFactory.h"
#include "player/UdpSessionSource.h"
#include "sim/SimUdpCamera.h"
#include "tests/player/PauseLog.h"
#include "tests/player/StreamFeed.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace player;
using player_test::Popped;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload is one byte repeated, so a test can recognise its piece by the first byte that comes
// out of the queue. The header length is taken from size, so the piece is consistent until a test
// cuts, extends or corrupts its bytes.
sim::ForgedPiece AudioPiece(std::uint8_t marker, size_t size = 64) {
    sim::ForgedPiece p;
    p.header.SetKind(1);
    p.header.SetPayloadLength(static_cast<std::uint32_t>(size));
    p.header.time = 1700000000;
    p.payload.assign(size, marker);
    return p;
}

class QueuesTest : public ::testing::Test {
protected:
    QueuesTest() {
        // The second argument bounds one record. The audio bound of 8 KiB is what the push test
        // exceeds by one byte, so the two must change together.
        EXPECT_TRUE(video.Init(2u << 20, 256u << 10, false));
        EXPECT_TRUE(audio.Init(64u << 10, 8u << 10, false));
        // Both targets are the same receiver, so whatever is posted to either window ends up in
        // numbers.
        data.hostWindow.store(window.Id());
        data.controlWindow.store(window.Id());
    }
    // Pumps messages and drains both queues before it asks done, so the condition sees everything
    // that has arrived so far. The deadline is checked last, so even ms = 0 gives one full round;
    // tests use that with a condition that is true at once, simply to empty the queues.
    bool Wait(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            window.Pump();
            for (auto& p : player_test::Drain(video)) videoOut.push_back(std::move(p));
            for (auto& p : player_test::Drain(audio)) audioOut.push_back(std::move(p));
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Sees only messages that an earlier Wait has pumped, and counts from the start of the test.
    size_t Count(std::uint32_t number) const {
        return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    // Searches what Wait has drained, not the queue itself. The empty check guards the read of the
    // first byte.
    bool AudioHas(std::uint8_t marker) const {
        return std::any_of(audioOut.begin(), audioOut.end(),
                           [&](const Popped& p) { return !p.bytes.empty() && p.bytes[0] == marker; });
    }

    DataPathState data;
    CVBuffer2 video;
    CABuffer audio;
    std::vector<std::uint32_t> numbers;
    // Declared after numbers, which its handler fills: members are destroyed in reverse order, so
    // the receiver goes before the vector does.
    platform::QueueReceiver window{[this](const platform::Message& m) {
        numbers.push_back(m.number);
        return std::int64_t{0};
    }};
    std::vector<Popped> videoOut, audioOut;
};

class UdpSessionTest : public QueuesTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.Start());
        settings.host = "127.0.0.1";
        // The port is read from the camera after Start, so the camera has to be running before the
        // settings are complete.
        settings.port = camera.Port();
        settings.reconnectionMs = 300;
        settings.disconnectionTimeoutMs = 5000;
        // The wrapper records the waits the source makes, which the loss test reads through
        // Pauses.
        source = std::make_unique<player_test::PauseLog<CUdpSessionSource>>(data, video, audio, nullptr, settings, clock);
        ASSERT_TRUE(source->Start());
        // Once the request has arrived the camera knows the client's address and port, which the
        // tests read and send to.
        ASSERT_TRUE(camera.WaitForRequests(1, 10000));
    }
    void TearDown() override {
        // The source stops while its camera is still there.
        source->Stop();
        camera.Stop();
    }
    // Sends a marked audio piece from the camera and waits until it is queued.
    void Marker(std::uint8_t marker) {
        ASSERT_TRUE(camera.Send(sim::CSimUdpCamera::Datagram(AudioPiece(marker))));
        // This also works as a barrier: datagrams sent earlier to the same socket are ahead of the
        // marker in its receive queue, so once the marker is out they have been dealt with.
        ASSERT_TRUE(Wait([&] { return AudioHas(marker); }));
    }

    // Stands still until a test advances it, so keep-alives do not depend on how fast the test
    // runs.
    platform::ManualClock clock{std::time_t{1700000000}};
    sim::CSimUdpCamera camera;
    SourceSettings settings;
    std::unique_ptr<player_test::PauseLog<CUdpSessionSource>> source;
};

TEST_F(UdpSessionTest, HandshakeThenPiecesWithTheConfigurationReachTheQueues) {
    EXPECT_EQ(camera.Requests().front(), "REQUEST UDP SESSION 17 42\r\n");
    EXPECT_EQ(camera.ClientAddress(), htonl(INADDR_LOOPBACK));
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CStreamForge forge(options);
    const auto pieces = forge.Forge(1.0);
    ASSERT_TRUE(common::IsConfigRecord(pieces.front().payload.data(), pieces.front().payload.size()));
    const sim::ForgedPiece& config = pieces.front();
    size_t sentFrames = 0;
    // Starts at 1 because piece 0 is the configuration, which travels only as the companion of the
    // other pieces.
    for (size_t i = 1; i < pieces.size(); ++i) {
        // Every datagram offers the configuration; it is used once.
        ASSERT_TRUE(camera.Send(sim::CSimUdpCamera::Datagram(pieces[i], &config)));
        // A frame can span several pieces; counting only the last piece of each gives frames, not
        // datagrams.
        if (pieces[i].header.IsVideo() && pieces[i].header.IsLastPiece()) ++sentFrames;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // stay under the socket buffer
        Wait([] { return true; }, 0);  // the players take the frames meanwhile
    }
    ASSERT_TRUE(Wait([&] {
        return std::count_if(videoOut.begin(), videoOut.end(), [](const Popped& p) {
                   return p.type == frame_type::kKey || p.type == frame_type::kNonKey;
               }) >= static_cast<long>(sentFrames);
    })) << videoOut.size() << " records, " << source->MalformedDatagrams() << " malformed, sent " << sentFrames
        << " dropped " << data.droppedPieces.load();
    ASSERT_FALSE(videoOut.empty());
    EXPECT_EQ(videoOut.front().type, frame_type::kConfig);
    EXPECT_EQ(videoOut.front().bytes, config.payload);
    EXPECT_EQ(std::count_if(videoOut.begin(), videoOut.end(), [](const Popped& p) { return p.type == frame_type::kConfig; }), 1);
    EXPECT_EQ(Count(kMsgPlayerVideoRestored), 1u);
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 0u);
}

TEST_F(UdpSessionTest, KeepAliveEveryTenSecondsOfTheInjectedClock) {
    Marker(1);
    EXPECT_EQ(camera.KeepAlives(), 0);
    // Just past ten seconds, so the first keep-alive falls due. The next 5 s are too few for
    // another; with the 6 s after them it is 11 s, and the second is due.
    clock.Advance(std::chrono::milliseconds(10001));
    ASSERT_TRUE(camera.WaitForKeepAlives(1, 10000));
    clock.Advance(std::chrono::seconds(5));
    // Two pieces take the source through its receiving work at the new time, so the unchanged
    // count below means it had the chance to send and did not.
    Marker(2);
    Marker(3);
    EXPECT_EQ(camera.KeepAlives(), 1);
    clock.Advance(std::chrono::seconds(6));
    ASSERT_TRUE(camera.WaitForKeepAlives(2, 10000));
    // Polled, because the camera may see the keep-alive before the source's own counter shows it.
    ASSERT_TRUE(Wait([&] { return source->KeepAlivesSent() == 2u; }));
}

TEST_F(UdpSessionTest, ForeignSendersAndMalformedDatagramsAreNeverQueued) {
    const std::uint32_t client = camera.ClientAddress();
    const std::uint16_t clientPort = camera.ClientPort();
    // Another host on loopback, and another port of the camera's address.
    platform::Socket otherHost = platform::Socket::Udp();
    // Same port as the camera but another address, so only a check of the address can reject it.
    // The next socket is the reverse: the camera's address with a port the system picks.
    ASSERT_TRUE(otherHost.Bind(inet_addr("127.0.0.2"), camera.Port()));
    platform::Socket otherPort = platform::Socket::Udp();
    ASSERT_TRUE(otherPort.Bind(htonl(INADDR_LOOPBACK), 0));
    // Well formed, so its sender is the only reason to drop it.
    const Bytes foreign = sim::CSimUdpCamera::Datagram(AudioPiece(0xEE));
    ASSERT_TRUE(otherHost.SendTo(foreign.data(), foreign.size(), client, clientPort));
    ASSERT_TRUE(otherPort.SendTo(foreign.data(), foreign.size(), client, clientPort));

    // A piece length past the datagram's end, and a datagram over 2047 bytes.
    Bytes shortPiece = sim::CSimUdpCamera::Datagram(AudioPiece(0xDD, 100));
    shortPiece.resize(68 + 50);
    ASSERT_TRUE(camera.Send(shortPiece));
    ASSERT_TRUE(camera.Send(Bytes(2100, 0)));
    Marker(7);
    EXPECT_FALSE(AudioHas(0xEE));
    EXPECT_FALSE(AudioHas(0xDD));
    // Only the two bad datagrams from the camera count; the foreign ones are dropped without being
    // counted.
    EXPECT_EQ(source->MalformedDatagrams(), 2u);
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 0u);
    EXPECT_EQ(camera.Requests().size(), 1u);
}

TEST_F(UdpSessionTest, ABadMagicIsOneLossAndANewSessionAfterThePause) {
    Marker(1);
    Bytes bad = sim::CSimUdpCamera::Datagram(AudioPiece(9));
    // Flipping every bit guarantees a different byte whatever the magic holds.
    bad[0] ^= 0xFF;
    const auto lostAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(camera.Send(bad));
    ASSERT_TRUE(camera.WaitForRequests(2, 10000));
    // The pause runs in real time, since the injected clock is not moved here. The 290 leaves 10
    // ms of tolerance under the configured 300.
    EXPECT_GE(std::chrono::steady_clock::now() - lostAt, std::chrono::milliseconds(290));
    EXPECT_EQ(source->Pauses(), std::vector<int>{300}) << "one wait that Stop ends, not a count of short sleeps";
    // The first restore belongs to the session from SetUp, the second to the new one.
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoRestored) == 2; }));
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 1u);
    EXPECT_EQ(camera.Connections(), 2);
    Marker(2);
}

class PushSourceTest : public QueuesTest {};

TEST_F(PushSourceTest, RefusedPushesQueueNothing) {
    CPushSource source(data, video, audio, nullptr);
    // The accepted push further down uses these same bytes, so each refusal comes from the one
    // thing its case changes.
    const Bytes good = AudioPiece(5).Bytes();
    EXPECT_FALSE(source.PushFrame(good.data(), good.size())) << "before Start";
    ASSERT_TRUE(source.Start());

    Bytes badMagic = good;
    badMagic[3] = 0;
    const Bytes tooLong = [&] { Bytes b = good; b.push_back(0); return b; }();
    const Bytes overBound = AudioPiece(6, (8u << 10) + 1).Bytes();
    // The size is kept apart from the bytes so that a case can pass a length that disagrees with
    // the header: good is 64 + 16 = 80 bytes, and is also offered as 79 and as 15.
    struct Case {
        const char* name;
        const Bytes* bytes;
        size_t size;
    } refused[] = {
        {"wrong magic", &badMagic, badMagic.size()},
        {"size above payload + 16", &tooLong, tooLong.size()},
        {"size below payload + 16", &good, good.size() - 1},
        {"shorter than a header", &good, 15},
        {"over the audio bound", &overBound, overBound.size()},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(source.PushFrame(c.bytes->data(), c.size)) << c.name;
        Wait([] { return true; });
        EXPECT_TRUE(audioOut.empty()) << c.name;
        EXPECT_TRUE(videoOut.empty()) << c.name;
    }
    EXPECT_TRUE(source.PushFrame(good.data(), good.size()));
    ASSERT_TRUE(Wait([&] { return AudioHas(5); }));
    source.Stop();
    // Forgets the accepted piece, so the last check speaks only of the push after Stop.
    audioOut.clear();
    EXPECT_FALSE(source.PushFrame(good.data(), good.size())) << "after Stop";
    Wait([] { return true; });
    EXPECT_TRUE(audioOut.empty());
}

TEST_F(PushSourceTest, PushedVideoPiecesMakeFrames) {
    auto made = CStreamSourceFactory::Create(source_type::kPush, {data, video, audio}, SourceSettings{});
    // The cast checks which class the factory chose and gives access to PushFrame.
    auto* source = dynamic_cast<CPushSource*>(made.get());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Start());
    sim::CStreamForge forge(sim::ForgeOptions{});
    size_t frames = 0;
    for (const auto& piece : forge.Forge(0.4)) {
        const Bytes bytes = piece.Bytes();
        ASSERT_TRUE(source->PushFrame(bytes.data(), bytes.size()));
        // A configuration piece is also video and may be a last piece, but it yields no picture,
        // so it is left out of the count.
        if (piece.header.IsVideo() && piece.header.IsLastPiece() &&
            !common::IsConfigRecord(piece.payload.data(), piece.payload.size()))
            ++frames;
        // Drains after every piece so the queue does not fill up and cost frames, which the exact
        // comparison below would show.
        Wait([] { return true; }, 0);
    }
    Wait([] { return true; }, 0);
    const auto pictures = std::count_if(videoOut.begin(), videoOut.end(), [](const Popped& p) {
        return p.type == frame_type::kKey || p.type == frame_type::kNonKey;
    });
    EXPECT_EQ(static_cast<size_t>(pictures), frames);
    EXPECT_EQ(videoOut.front().type, frame_type::kConfig);
}

// Counts the links in /proc/self/fd whose target begins with "socket:". A descriptor that closes
// between listing and reading sets ec and is skipped.
size_t OpenSockets() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

TEST_F(QueuesTest, MulticastSourceStartsAndReceivesNothing) {
    const size_t sockets = OpenSockets();
    auto made = CStreamSourceFactory::Create(source_type::kMulticast, {data, video, audio}, SourceSettings{});
    ASSERT_NE(dynamic_cast<CMulticastSource*>(made.get()), nullptr);
    ASSERT_TRUE(made->Start());
    // Compared with the count taken before the source was made, this shows that starting it leaves
    // no additional socket open.
    EXPECT_EQ(OpenSockets(), sockets);
    EXPECT_TRUE(made->Stop(10000));
    Wait([] { return true; }, 0);
    EXPECT_TRUE(videoOut.empty());
    EXPECT_TRUE(audioOut.empty());
    // Neither a loss nor a restore is reported, as there was never a stream.
    EXPECT_TRUE(numbers.empty());
}

}  // namespace
