// The live road against the simulated camera: a framed MPEG-4 stream and an
// MJPEG stream fetched over HTTP, decoded and shown in an offscreen view; the
// order of the notifications; 401, faults, a camera that goes away and comes
// back; stopping a source that waits on a stalled camera; the relay detour.

#include "platform/QueueReceiver.h"
#include "platform/SettingsStore.h"
#include "player/ABuffer.h"
#include "player/FramePacer.h"
#include "player/HttpSource.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "player/VBuffer2.h"
#include "player/VideoPlayer.h"
#include "player/ui/VideoView.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace player;
using namespace player_test;

namespace {

constexpr int kLoop = 25;  // pictures in the camera's loop (one group of pictures)

struct Note {
    std::uint32_t number;
    std::int64_t lParam;
};

const sim::SimStreamContent& FramedContent() {
    static const sim::SimStreamContent content = [] {
        sim::ForgeOptions o;
        o.resolutionIndex = 2;  // 720 x 576
        o.keyInterval = kLoop;
        return sim::CSimCameraHttp::ForgeFramed(o, kLoop);
    }();
    return content;
}

const sim::SimStreamContent& MjpegContent() {
    static const sim::SimStreamContent content = [] {
        sim::ForgeOptions o;
        o.resolutionIndex = 0;  // 352 x 288
        return sim::CSimCameraHttp::ForgeMjpeg(o, 10);
    }();
    return content;
}

class LivePathTest : public ::testing::Test {
protected:
    LivePathTest()
        : window_([this](const platform::Message& m) {
              notes_.push_back({m.number, m.lParam});
              if (m.number == kMsgPlayerRawFrame) {
                  if (const auto* block = m.payload.As<std::vector<std::uint8_t>>()) rawFrames_.push_back(*block);
              }
              return std::int64_t{0};
          }) {
        // One receiver stands for the host and the control's window, so the
        // notifications of both keep their order.
        data_.hostWindow.store(window_.Id());
        data_.controlWindow.store(window_.Id());
        EXPECT_TRUE(video_.Init(2 << 20, 256 << 10, false));
        EXPECT_TRUE(audio_.Init(64 << 10, 8 << 10, false));
        camera_.SetAccount("admin", "secret");
        camera_.SetFrameRate(25);
        camera_.SetFramedStream(FramedContent());
        camera_.SetMjpegStream(MjpegContent());
        EXPECT_TRUE(camera_.Start());
        settings_.host = "127.0.0.1";
        settings_.port = camera_.Port();
        settings_.user = "admin";
        settings_.password = "secret";
        settings_.accountSet = true;
        settings_.reconnectionMs = 200;
        settings_.disconnectionTimeoutMs = 5000;
        view_ = std::make_unique<CVideoView>(player_);
    }
    ~LivePathTest() override {
        if (source_) source_->Stop();
        player_.Stop();
        camera_.Stop();
        view_.reset();
    }

    void Play(int type, const std::string& path) {
        settings_.path = path;
        data_.sourceType.store(type);
        source_ = CStreamSourceFactory::Create(type, {data_, video_, audio_}, settings_);
        ASSERT_TRUE(source_);
        ASSERT_TRUE(player_.Start());
        ASSERT_TRUE(source_->Start());
    }
    bool Wait(const std::function<bool()>& done, int ms = 10000) {
        return WaitFor([&] {
            window_.Pump();
            return done();
        }, ms);
    }
    size_t Count(std::uint32_t number) const {
        return static_cast<size_t>(std::count_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.number == number; }));
    }
    std::vector<std::uint32_t> Numbers() const {
        std::vector<std::uint32_t> out;
        for (const Note& n : notes_) out.push_back(n.number);
        return out;
    }
    std::uint32_t Shown() const { return state_.shownFrames.load(); }
    QImage Grab() { return GrabPainted(*view_); }

    sim::CSimCameraHttp camera_;
    DataPathState data_;
    VideoPlayerState state_;
    CVBuffer2 video_;
    CABuffer audio_;
    CFramePacer pacer_{30.0};
    std::vector<Note> notes_;
    std::vector<std::vector<std::uint8_t>> rawFrames_;
    platform::QueueReceiver window_;
    SourceSettings settings_;
    CVideoPlayer player_{video_, pacer_, data_, state_};
    std::unique_ptr<CVideoView> view_;
    std::unique_ptr<CStreamSource> source_;
};

}  // namespace

TEST_F(LivePathTest, Mpeg4StreamIsShownAndComesBackAfterTheCameraDrops) {
    view_->resize(720, 576);
    view_->show();
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(Wait([&] { return Shown() >= 10; }));
    // First the connection, then the first piece.
    ASSERT_GE(notes_.size(), 2u);
    EXPECT_EQ(notes_[0].number, kMsgPlayerVideoRestored);
    EXPECT_EQ(notes_[1].number, kMsgPlayerMotion);
    EXPECT_EQ(notes_[1].lParam, 0);
    EXPECT_EQ(state_.widthBS.load(), 720);

    // Still the camera so the view holds a known picture: the queue drains
    // (as far as it had filled; a loaded run lags behind the camera) and
    // nothing more arrives than the camera sent before the stall.
    camera_.SetStalled(true);
    const std::uint64_t sent = camera_.FramesSent();
    Wait([&] { return false; }, 300);
    EXPECT_EQ(camera_.FramesSent(), sent);
    EXPECT_LE(Shown(), sent);
    const QImage shown = Grab();
    shown.save("live_mpeg4.png");
    double psnr = 0;
    EXPECT_GE(BestMatch(shown, 720, 576, kLoop, &psnr), 0);
    std::printf("live MPEG-4 720x576 in the view: PSNR against the source picture %.2f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);

    // The camera drops the connection and stays away for a while. (A slow
    // run may already have timed out on the stalled camera and reconnected.)
    camera_.SetDown(true);
    camera_.DropConnections();
    window_.Pump();
    const size_t restored = Count(kMsgPlayerVideoRestored);
    const size_t lost = Count(kMsgPlayerVideoLost);
    camera_.SetStalled(false);
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoLost) > lost; }));
    Wait([&] { return false; }, 500);
    EXPECT_EQ(Count(kMsgPlayerVideoRestored), restored);
    camera_.SetDown(false);
    const std::uint32_t before = Shown();
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoRestored) == restored + 1 && Shown() >= before + 10; }));
    // After the return: restored, then the first-piece motion, again.
    const auto numbers = Numbers();
    const auto last = std::find(numbers.rbegin(), numbers.rend(), kMsgPlayerVideoRestored);
    ASSERT_NE(last, numbers.rbegin());
    EXPECT_EQ(*(last - 1), kMsgPlayerMotion);
    camera_.SetStalled(true);  // a still picture to grab, as above
    EXPECT_GE(BestMatch(Grab(), 720, 576, kLoop, &psnr), 0);
    EXPECT_GT(psnr, 30.0);
}

TEST_F(LivePathTest, MjpegStreamIsShownWithItsAudio) {
    view_->resize(352, 288);
    view_->show();
    Play(source_type::kMjpegHttp, "/nph-mjpeg.cgi?0");
    ASSERT_TRUE(Wait([&] { return Shown() >= 8; }));
    EXPECT_EQ(notes_.front().number, kMsgPlayerVideoRestored);
    EXPECT_EQ(Count(kMsgPlayerMotion), 0u);  // the MJPEG source does not announce pieces
    EXPECT_EQ(state_.widthBS.load(), 352);
    // The G.711 pieces between the pictures reached the audio queue with
    // the format of the embedded header. Taken while the stream runs: a
    // stall longer than the disconnection time-out reconnects, and a new
    // connection starts the queues afresh.
    FrameRecord a;
    ASSERT_TRUE(audio_.Pop(a));
    EXPECT_GT(a.length, 0u);
    camera_.SetStalled(true);
    Wait([&] { return false; }, 300);
    const QImage shown = Grab();
    shown.save("live_mjpeg.png");
    double psnr = 0;
    EXPECT_GE(BestMatch(shown, 352, 288, 10, &psnr, YuvRange::Full), 0);
    std::printf("live MJPEG 352x288 in the view: PSNR against the source picture %.2f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);
}

TEST_F(LivePathTest, MjpegReaderSurvivesJunkBetweenPictures) {
    // Random bytes (with stray FF D8 / FF D9 pairs and header magics), a
    // header announcing a huge audio piece, and a picture that never ends,
    // between good pictures: the good ones are still shown.
    sim::SimStreamContent content;
    std::uint32_t seed = 12345;
    auto junk = [&](size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return bytes;
    };
    common::StreamFrameHeader hugeAudio;
    hugeAudio.SetKind(1);
    hugeAudio.SetPayloadLength(0xFFFFFF);
    const auto audioHead = hugeAudio.Encode();
    const std::string hugeAudioBytes(reinterpret_cast<const char*>(audioHead.data()), audioHead.size());
    for (size_t i = 0; i < MjpegContent().frames.size(); ++i) {
        std::string frame = junk(i % 3 == 0 ? 70000 : 3000);
        if (i == 2) frame += hugeAudioBytes;
        if (i == 4) frame += "\xFF\xD8" + junk(300000);  // a picture without an end
        content.frames.push_back(frame + MjpegContent().frames[i]);
    }
    camera_.SetMjpegStream(content);
    Play(source_type::kMjpegHttp, "/nph-mjpeg.cgi?0");
    ASSERT_TRUE(Wait([&] { return Shown() >= 12; }, 20000));
    EXPECT_EQ(Count(kMsgPlayerVideoRestored), 1u);  // the junk does not lose the stream
}

TEST_F(LivePathTest, UnauthorisedIsReportedAndRetried) {
    settings_.password = "wrong";
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoLost) >= 2; }));
    const auto numbers = Numbers();
    ASSERT_GE(numbers.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(numbers.begin(), numbers.begin() + 4),
              (std::vector<std::uint32_t>{kMsgPlayerValidateFailed, kMsgPlayerVideoLost, kMsgPlayerValidateFailed,
                                          kMsgPlayerVideoLost}));
    const auto requests = camera_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].status, 401);
    EXPECT_EQ(requests[0].authorization, "Basic YWRtaW46d3Jvbmc=");  // admin:wrong
    EXPECT_EQ(Shown(), 0u);
}

TEST_F(LivePathTest, WithoutAnAccountNoAuthorisationIsSent) {
    camera_.SetAccount("", "");
    settings_.accountSet = false;  // the host never set one; the defaults stay unsent
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(Wait([&] { return Shown() >= 2; }));
    ASSERT_FALSE(camera_.Requests().empty());
    EXPECT_EQ(camera_.Requests().front().authorization, "");
}

TEST_F(LivePathTest, BrokenPiecesLoseTheStreamAndItReconnects) {
    Play(source_type::kHttp, "/vdata3.v");
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoRestored) == 1 && Shown() >= 2; }));
    using Fault = sim::CSimCameraHttp::Fault;
    size_t round = 1;
    for (const Fault fault : {Fault::EmptyFrame, Fault::BadMagic, Fault::OversizedPiece}) {
        camera_.InjectFault(fault);
        ++round;
        ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoRestored) == round; })) << static_cast<int>(fault);
        EXPECT_EQ(Count(kMsgPlayerVideoLost), round - 1);
        EXPECT_EQ(Count(kMsgPlayerEmptyFrame), 1u);  // only the first case sends one
    }
    const auto numbers = Numbers();
    const auto empty = std::find(numbers.begin(), numbers.end(), kMsgPlayerEmptyFrame);
    ASSERT_NE(empty, numbers.end());
    EXPECT_EQ(*(empty + 1), kMsgPlayerVideoLost);
    const std::uint32_t before = Shown();
    EXPECT_TRUE(Wait([&] { return Shown() >= before + 5; }));
    EXPECT_EQ(camera_.Requests().front().path, "/vdata3.v");
}

TEST_F(LivePathTest, StopIsQuickWhileTheCameraStalls) {
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(Wait([&] { return Shown() >= 2; }));
    camera_.SetStalled(true);
    Wait([&] { return false; }, 300);  // the source now waits in a read (5 s time-out)
    const auto start = std::chrono::steady_clock::now();
    source_->Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("stopping a source blocked on a stalled camera took %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(LivePathTest, WithoutRetryTheFirstLossEndsTheSource) {
    settings_.liveViewRetry = false;
    settings_.clientCode = 200000;
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(Wait([&] { return Shown() >= 2; }));
    camera_.DropConnections();
    ASSERT_TRUE(Wait([&] { return Count(kMsgCtrlSourceEnded) == 1; }));
    EXPECT_EQ(Count(kMsgPlayerVideoLost), 0u);
    // Raw frames went to the host as copies: total, header, payload.
    ASSERT_FALSE(rawFrames_.empty());
    const auto& block = rawFrames_.front();
    ASSERT_GE(block.size(), 20u);
    const std::uint32_t total = block[0] | block[1] << 8 | block[2] << 16 | static_cast<std::uint32_t>(block[3]) << 24;
    EXPECT_EQ(total + 4, block.size());
    EXPECT_EQ(common::StreamFrameHeader::Decode(block.data() + 4).magic, common::kStreamFrameMagic);
}

TEST_F(LivePathTest, PiecesOfEverySizeArriveWholeAcrossReadsAndReconnections) {
    // Pieces shorter than a header, of a header's length, of a camera's 1 KiB
    // and around the source's 64 KiB read-ahead, each frame sent in one go:
    // every piece must reach the host as it was sent, and a new connection
    // must start with the stream's first piece, nothing of the old one.
    const std::vector<std::vector<std::uint32_t>> frames{{1024, 1, 17, 70000}, {65536, 15, 16}, {65535, 2000, 3}};
    sim::SimStreamContent content;
    std::vector<std::string> expected;  // every piece, header and payload, in sending order
    for (const auto& sizes : frames) {
        std::string frame;
        for (size_t i = 0; i < sizes.size(); ++i) {
            common::StreamFrameHeader header;
            header.SetKind(0);
            header.SetPayloadLength(sizes[i]);
            header.SetFlag(common::frame_flags::kLastPiece, i + 1 == sizes.size());
            std::string piece(common::kStreamFrameHeaderSize + sizes[i], '\0');
            header.Encode(reinterpret_cast<std::uint8_t*>(piece.data()));
            for (std::uint32_t k = 0; k < sizes[i]; ++k)
                piece[common::kStreamFrameHeaderSize + k] = static_cast<char>(0x40 + (k * 7 + expected.size()) % 61);
            if (i == 0) piece.replace(common::kStreamFrameHeaderSize, 4, std::string("\0\0\1\xB6", 4));
            expected.push_back(piece);
            frame += piece;
        }
        content.frames.push_back(frame);
    }
    camera_.SetFramedStream(content);
    settings_.clientCode = 200000;  // every piece goes to the host as a copy
    Play(source_type::kHttp, "/vdata.v");

    const size_t loop = expected.size();
    // Each connection's pieces: they follow the sent order from its first one.
    auto checkRun = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const auto& block = rawFrames_[i];
            const std::string got(block.begin() + 4, block.end());
            ASSERT_EQ(got, expected[(i - from) % loop]) << "piece " << i - from;
        }
    };
    ASSERT_TRUE(Wait([&] { return rawFrames_.size() >= 2 * loop; }));
    const size_t firstRun = rawFrames_.size();
    checkRun(0, firstRun);
    camera_.DropConnections();
    ASSERT_TRUE(Wait([&] { return Count(kMsgPlayerVideoRestored) >= 2 && rawFrames_.size() >= firstRun + 2 * loop; }));
    // A slow run may have read more of the first connection before the drop.
    const auto restored = std::find_if(notes_.rbegin(), notes_.rend(), [](const Note& n) { return n.number == kMsgPlayerVideoRestored; });
    ASSERT_NE(restored, notes_.rend());
    size_t secondStart = 0;
    for (auto it = notes_.begin(); it != restored.base() - 1; ++it) secondStart += it->number == kMsgPlayerRawFrame;
    ASSERT_GE(secondStart, firstRun);
    checkRun(0, secondStart);
    checkRun(secondStart, rawFrames_.size());
}

TEST_F(LivePathTest, AHiddenControlsSourceReadsInBatchesAndLosesNothing) {
    // Nobody watches: the source lets frames gather in the connection and
    // reads them in batches. Every frame must still reach the queue whole,
    // alone and in order. After the camera's configuration (once a
    // connection), each frame is one piece: a picture start, its number,
    // padding.
    constexpr std::uint32_t kPayload = 3000;
    sim::SimStreamContent content;
    content.head = FramedContent().frames.front();
    for (std::uint32_t n = 0; n < kLoop; ++n) {
        common::StreamFrameHeader header;
        header.SetKind(0);
        header.SetPayloadLength(kPayload);
        header.SetFlag(common::frame_flags::kLastPiece, true);
        header.SetFlag(common::frame_flags::kNonKey, n != 0);
        std::string frame(common::kStreamFrameHeaderSize + kPayload, static_cast<char>(0x55));
        header.Encode(reinterpret_cast<std::uint8_t*>(frame.data()));
        frame.replace(common::kStreamFrameHeaderSize, 5, std::string("\0\0\1\xB6", 4) + static_cast<char>(n));
        content.frames.push_back(frame);
    }
    camera_.SetFramedStream(content);
    data_.picturesWatched.store(false);
    Play(source_type::kHttp, "/vdata.v");
    player_.Stop();  // the test takes the frames itself
    FrameRecord record{};
    std::vector<std::string> got;
    size_t others = 0;  // the key frame of the head
    WaitFor([&] {
        while (video_.Pop(record)) {
            if (record.type != frame_type::kKey && record.type != frame_type::kNonKey) continue;
            if (record.length != kPayload) {
                ++others;
                continue;
            }
            got.emplace_back(reinterpret_cast<const char*>(record.data), record.length);
        }
        return got.size() >= 3 * kLoop;
    }, 10000);
    ASSERT_GE(got.size(), 3u * kLoop);
    EXPECT_LE(others, 1u);
    EXPECT_EQ(video_.Dropped(), 0u);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].compare(0, 4, std::string("\0\0\1\xB6", 4)), 0) << "frame " << i;
        if (i > 0) {
            ASSERT_EQ(static_cast<int>(got[i][4]), (got[i - 1][4] + 1) % kLoop) << "frame " << i;
        }
    }
}

TEST_F(LivePathTest, RelayDetourOnlyWhenTheSettingSaysSo) {
    // A second simulated camera stands for the local relay and records what it is asked.
    sim::CSimCameraHttp relay;
    ASSERT_TRUE(relay.Start());
    const auto folder = TempFolder("relay_settings");
    platform::SettingsStore store(folder.string());
    ASSERT_TRUE(store.SetInt(kPlayerSettingsKey, kRelayPortName, relay.Port()));

    struct Case {
        const char* what;
        bool detour;
        const char* host;
        std::string expectedHost;
        std::string expectedPath;
    };
    const Case cases[] = {
        {"setting off", false, "127.0.0.2", "127.0.0.2", "/vdata.v"},
        {"camera on 127.0.0.1", true, "127.0.0.1", "127.0.0.1", "/vdata.v"},
        {"camera named localhost", true, "localhost", "localhost", "/vdata.v"},
        {"camera elsewhere", true, "127.0.0.2", "127.0.0.1", "/admin:secret@127.0.0.2:8080/vdata.v"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store.SetInt(kPlayerSettingsKey, kRelayDetourName, c.detour ? 1 : 0));
        SourceSettings s = settings_;
        s.host = c.host;
        s.port = 8080;
        ReadRelayDetour(store, s);
        EXPECT_EQ(s.relayPort, relay.Port());
        CHttpSource source(data_, video_, audio_, nullptr, s);
        std::string host, path;
        std::uint16_t port = 0;
        ASSERT_TRUE(source.Target(host, port, path)) << c.what;
        EXPECT_EQ(host, c.expectedHost) << c.what;
        EXPECT_EQ(path, c.expectedPath) << c.what;
        EXPECT_EQ(port, c.detour && c.expectedHost != c.host ? relay.Port() : 8080) << c.what;
    }
    // The detoured request reaches the relay with the account in its path.
    settings_.host = "127.0.0.2";
    settings_.port = 8080;
    settings_.relayDetour = true;
    settings_.relayPort = relay.Port();
    Play(source_type::kHttp, "/vdata.v");
    ASSERT_TRUE(relay.WaitForRequests(1, 5000));
    EXPECT_EQ(relay.Requests().front().path, "/admin:secret@127.0.0.2:8080/vdata.v");
    source_->Stop();
    relay.Stop();
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
