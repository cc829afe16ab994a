// Across deliverables: the player's HTTP source with its relay detour on
// shows the simulated camera through the HTTP relay in an offscreen view.
// The camera listens on 127.0.0.2 (the detour skips cameras on 127.0.0.1).

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/QueueReceiver.h"
#include "player/ABuffer.h"
#include "player/FramePacer.h"
#include "player/HttpSource.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "player/VBuffer2.h"
#include "player/VideoPlayer.h"
#include "player/ui/VideoView.h"
#include "relay/avelorn/TransferServer.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"

using namespace player;
using namespace player_test;

namespace {

constexpr int kLoop = 25;

TEST(PlayerThroughRelay, DetouredStreamIsShown) {
    sim::ForgeOptions options;
    options.resolutionIndex = 2;  // 720 x 576
    options.keyInterval = kLoop;
    sim::CSimCameraHttp camera;
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(25);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, kLoop));
    camera.SetBindAddress(inet_addr("127.0.0.2"));
    ASSERT_TRUE(camera.Start());

    avelorn::CTransferServer relay;
    relay.SetBindAddress(htonl(INADDR_LOOPBACK));
    relay.SetPort(0);
    ASSERT_EQ(relay.AllowList().Set("127.0.0.2:" + std::to_string(camera.Port())), 1);
    ASSERT_TRUE(relay.Start());

    platform::QueueReceiver window([](const platform::Message&) { return std::int64_t{0}; });
    DataPathState data;
    data.hostWindow.store(window.Id());
    data.controlWindow.store(window.Id());
    VideoPlayerState state;
    CVBuffer2 video;
    CABuffer audio;
    ASSERT_TRUE(video.Init(2 << 20, 256 << 10, false));
    ASSERT_TRUE(audio.Init(64 << 10, 8 << 10, false));
    CFramePacer pacer{30.0};
    CVideoPlayer player{video, pacer, data, state};
    CVideoView view(player);
    view.resize(720, 576);
    view.show();

    SourceSettings settings;
    settings.host = "127.0.0.2";
    settings.port = camera.Port();
    settings.user = "admin";
    settings.password = "secret";
    settings.accountSet = true;
    settings.path = "/vdata.v";
    settings.reconnectionMs = 200;
    settings.disconnectionTimeoutMs = 5000;
    settings.relayDetour = true;
    settings.relayPort = relay.Port();
    data.sourceType.store(source_type::kHttp);
    auto source = CStreamSourceFactory::Create(source_type::kHttp, {data, video, audio}, settings);
    ASSERT_TRUE(source);
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(source->Start());

    const bool shown = WaitFor([&] {
        window.Pump();
        return state.shownFrames.load() >= 10;
    }, 20000);
    EXPECT_TRUE(shown);
    // It came through the relay: one device, the camera asked once by it.
    EXPECT_EQ(relay.ActiveDevices(), 1);
    ASSERT_TRUE(camera.WaitForRequests(1, 5000));
    EXPECT_EQ(camera.Requests().front().path, "/vdata.v");
    camera.SetStalled(true);  // a still picture to grab
    WaitFor([&] {
        window.Pump();
        return false;
    }, 300);
    double psnr = 0;
    EXPECT_GE(BestMatch(GrabPainted(view), 720, 576, kLoop, &psnr), 0);
    std::printf("MPEG-4 720x576 through the relay: PSNR against the source picture %.2f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);

    source->Stop();
    player.Stop();
    relay.Stop();
    camera.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
