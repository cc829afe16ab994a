// A fetched camera shown by the real player control, offscreen: a live
// channel of kind 0 against the simulated camera's MPEG-4 stream; the shown
// picture is compared with the source and kept as a PNG.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "client/LiveChannel.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/PelvaneWindow.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

using namespace player_test;

constexpr int kLoop = 25;

struct Inert : client::IPelvaneWindow, client::ITrunixWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play(int) override { return 0; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

struct InertDevice : client::IDeviceWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 0; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
};

struct RealPlayerFactory : client::ILiveControlFactory {
    explicit RealPlayerFactory(QWidget* parent) : parent_(parent) {}
    client::LiveControls Create(int) override {
        client::LiveControls controls;
        auto control = client::CreatePlayerControl(parent_, VIDREL_LIBRARY);
        if (control) {
            control->resize(720, 576);
            player = control.get();
            controls.player = std::make_unique<client::CLivePlayerAdapter>(std::move(control));
        }
        auto pelvane = std::make_unique<outside::CPelvaneCtrl>(parent_);
        if (pelvane->Create(VIDREL_LIBRARY)) {
            pelvane->Control().resize(352, 288);
            mjpeg = &pelvane->Control();
            controls.pelvane = std::make_unique<client::CPelvaneWindow>(std::move(pelvane));
        }
        controls.card = std::make_unique<InertDevice>();
        controls.dvr = std::make_unique<InertDevice>();
        controls.trunix = std::make_unique<Inert>();
        return controls;
    }
    QWidget* parent_;
    player::CVidrelcontrolctrl1* player = nullptr;
    player::CVidrelcontrolctrl1* mjpeg = nullptr;
};

TEST(LivePlayer, FetchedCameraIsShownByThePlayerControl) {
    sim::CSimCameraHttp camera;
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(25);
    sim::ForgeOptions options;
    options.resolutionIndex = 2;  // 720 x 576
    options.keyInterval = kLoop;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, kLoop));
    ASSERT_TRUE(camera.Start());

    QWidget parent;
    parent.resize(720, 576);
    RealPlayerFactory factory(&parent);
    client::LiveEnvironment environment;
    client::CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
    parent.show();
    channel.camera.name = "Gate";
    channel.camera.address = "127.0.0.1";
    channel.camera.serverAddress = "127.0.0.1";
    channel.camera.cameraPort = camera.Port();
    channel.sourceKind = 0;
    channel.user = "admin";
    channel.password = "secret";
    channel.SetUrl("127.0.0.1:" + std::to_string(camera.Port()));
    EXPECT_EQ(channel.SourceString(), "http://127.0.0.1:" + std::to_string(camera.Port()) + "/vdata.v");
    channel.ShowActive(1, true);
    ASSERT_EQ(channel.Play(), 1);

    double psnr = 0;
    QImage shown;
    ASSERT_TRUE(WaitFor(
        [&] {
            shown = GrabPainted(*factory.player->ControlWidget());
            return BestMatch(shown, 720, 576, kLoop, &psnr) >= 0 && psnr > 30.0;
        },
        20000))
        << "best PSNR " << psnr;
    shown.save("live_channel_player.png");
    std::printf("live channel, real player control offscreen: PSNR against the source %.2f dB\n", psnr);
    channel.Stop();
    EXPECT_EQ(channel.playState, 0);
    camera.Stop();
}

TEST(LivePlayer, IpCameraKindPlaysMotionJpegThroughTheLibraryWindow) {
    sim::CSimCameraHttp camera;
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(10);
    sim::ForgeOptions options;
    options.resolutionIndex = 0;  // 352 x 288
    camera.SetMjpegStream(sim::CSimCameraHttp::ForgeMjpeg(options, 10));
    ASSERT_TRUE(camera.Start());

    QWidget parent;
    parent.resize(720, 576);
    RealPlayerFactory factory(&parent);
    client::LiveEnvironment environment;
    client::CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
    ASSERT_NE(factory.mjpeg, nullptr);
    parent.show();
    channel.sourceKind = 1;
    channel.ipCameraPlayParameter = 10;
    channel.user = "admin";
    channel.password = "secret";
    channel.SetUrl("127.0.0.1:" + std::to_string(camera.Port()));
    EXPECT_EQ(channel.SourceString(),
              "http://127.0.0.1:" + std::to_string(camera.Port()) + "/nph-mjpeg.cgi?0");
    channel.ShowActive(1, true);
    ASSERT_EQ(channel.Play(), 1);

    double psnr = 0;
    QImage shown;
    ASSERT_TRUE(WaitFor(
        [&] {
            shown = GrabPainted(*factory.mjpeg->ControlWidget());
            return BestMatch(shown, 352, 288, 10, &psnr, player::YuvRange::Full) >= 0 && psnr > 30.0;
        },
        20000))
        << "best PSNR " << psnr;
    shown.save("live_channel_mjpeg.png");
    std::printf("kind 1 through the IP-camera library window: PSNR against the source %.2f dB\n", psnr);
    channel.Stop();
    camera.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    // No display in test runs; an explicit choice stays.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
