// Live channels of kinds 3 to 6 with the real capture-card and DVR windows:
// the card window against the simulated card server, the DVR window against
// a simulated DVR registered with the SDK stand-in.

#include <gtest/gtest.h>

#include <array>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "client/LiveChannel.h"
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/CardRenderer.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/QtMessageReceiver.h"
#include "sim/SimCardServer.h"
#include "sim/SimDvr.h"
#include "sim/SimDvrWindows.h"

namespace {

// Runs the Qt event loop in short turns until done() holds, so that events posted to this thread
// are delivered while the test waits. A condition that already holds returns true at once, without
// handling events; running past the bound returns false, so callers assert on the result. The
// steady clock keeps the bound unaffected by changes of the system time.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One type fills three of the channel's control slots. The bodies do nothing and the getters
// answer 0, as the tests here use only the card and DVR kinds.
struct Inert : client::ILivePlayer, client::IPelvaneWindow, client::ITrunixWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 0; }
    int Play(int) override { return 0; }
    void Stop() override {}
    void SetStopState(int) override {}
    void ShowOcx(int) override {}
    void ShowTime2(int, int, int, std::uint32_t, int) override {}
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string&) override {}
    void ShowOSD(int, const std::string&) override {}
    void ShowMDRegion(int) override {}
    void StartEventChannel() override {}
    void StopEventChannel() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int) override {}
    int FrameRate() override { return 0; }
    int BitRate() override { return 0; }
    void PtzControl(const std::string&) override {}
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

// The real card and DVR windows, inert stand-ins for the other three.
struct DeviceFactory : client::ILiveControlFactory {
    // Messages sent to the receiver are answered with 0 and dropped. The parent is two 352 x 288
    // pictures wide; the DVR window is given the right half.
    DeviceFactory() : receiver([](const platform::Message&) { return 0; }) {
        parent.resize(704, 288);
        parent.show();
    }
    // Ownership of the controls passes to the caller, so plain pointers to the windows are noted
    // before the moves. They stay null when a window could not be created, which the tests check
    // before use. With a first id of 6000 the card gets 6400 and the DVR window 6600.
    client::LiveControls Create(int firstId) override {
        client::LiveControls controls;
        controls.player = std::make_unique<Inert>();
        controls.pelvane = std::make_unique<Inert>();
        controls.trunix = std::make_unique<Inert>();
        auto card = client::CCardWindow::Create(&parent, receiver.Id(), firstId + 400);
        auto dvr = client::CDvrWindow::Create(&parent, receiver.Id(), firstId + 600, QRect(352, 0, 352, 288));
        cardWindow = card ? &card->Window() : nullptr;
        dvrWindow = dvr ? &dvr->Window() : nullptr;
        dvrControl = dvr.get();
        controls.card = std::move(card);
        controls.dvr = std::move(dvr);
        return controls;
    }
    // Declared first and so destroyed last among the members, after the receiver.
    QWidget parent;
    platform::QtMessageReceiver receiver;
    // Not owned: these three are valid only as long as the controls handed out by Create live.
    zorcard::CZORCardControlCtrl* cardWindow = nullptr;
    dravon::CDravonCtrl* dvrWindow = nullptr;
    client::IDeviceWindow* dvrControl = nullptr;
};

TEST(DeviceWindows, CardChannelPlaysTheCardServersChannel) {
    sim::CSimCardServer server;
    ASSERT_TRUE(server.Start());
    DeviceFactory factory;
    client::LiveEnvironment environment;
    // Declared after the factory and the environment, so it is destroyed before both: it holds a
    // pointer to the environment, and its windows are children of the factory's parent.
    client::CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
    ASSERT_NE(factory.cardWindow, nullptr);

    // The card source the panel hands over is the handle of the window that
    // holds the card server's login; a stale handle finds nothing.
    auto stray = client::CCardWindow::Create(&factory.parent, platform::kNoWindow, 2);
    ASSERT_NE(stray, nullptr);
    // The number is kept after its window is gone, so the lookup has to go by the windows that
    // exist now and not turn the number straight into a pointer.
    const std::int64_t stale = stray->Handle();
    stray.reset();
    EXPECT_EQ(client::CCardWindow::FromHandle(stale), nullptr);
    EXPECT_EQ(client::CCardWindow::FromHandle(0), nullptr);
    auto source = client::CCardWindow::Create(&factory.parent, platform::kNoWindow, 1);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(client::CCardWindow::FromHandle(source->Handle()), &source->Window());
    source->SetSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/cdata0.v");
    source->SetAccountsPassword("admin", "admin");
    // This window logs in to the card server; the channel's own window later plays through it, so
    // it must be running before the channel starts.
    ASSERT_EQ(source->Window().Play(), 1);
    // Captures source by reference and asks for the handle at call time, so source has to outlive
    // the channel's playing. It is reset only after Stop.
    environment.cardSource = [&](const client::ClientCameraRecord&) { return source->Handle(); };

    channel.sourceKind = 3;
    channel.channelNumber = 3;
    channel.user = "admin";
    channel.password = "admin";
    channel.SetUrl("127.0.0.1:" + std::to_string(server.Port()));
    channel.ShowActive(1, true);
    ASSERT_EQ(channel.Play(), 1);
    // The address given to SetUrl has neither scheme nor path; the channel adds both, taking the 3
    // in ddata3 from its number.
    EXPECT_EQ(factory.cardWindow->GetSource(),
              "http://127.0.0.1:" + std::to_string(server.Port()) + "/ddata3.v");
    // Player and Renderer are tested for null before Drawn is read, as they may not exist yet
    // while the window starts. Three drawn pictures show a running stream and not just a first
    // frame.
    ASSERT_TRUE(PumpUntil([&] {
        return factory.cardWindow->IsRunning() && factory.cardWindow->Player() &&
               factory.cardWindow->Player()->Renderer() &&
               factory.cardWindow->Player()->Renderer()->Drawn() >= 3;
    }));
    EXPECT_EQ(source->Window().IsLogin(), 1);
    // Fetches the server's records anew on each call, so it can be polled. A record reads as
    // command number, ^, channel.
    auto count = [&](const std::string& record) {
        const auto records = server.Records();
        return std::count(records.begin(), records.end(), record);
    };
    EXPECT_EQ(count("103^3"), 1) << "channel 3 is opened through the card's login";
    channel.DevicePtzControl(14, 0);  // through a bound window: 168
    ASSERT_TRUE(PumpUntil([&] { return count("168^3") == 1; }));
    // The window stops at once, but the close command still has to travel to the server, so its
    // record is waited for while the server and the login window are alive.
    channel.Stop();
    EXPECT_EQ(channel.playState, 0);
    EXPECT_FALSE(factory.cardWindow->IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return count("104^3") == 1; })) << "the channel is closed on the card";
    source.reset();
    server.Stop();
}

TEST(DeviceWindows, DvrChannelShowsTheDvrsPictureAndTakesPtzAndTransfer) {
    // The registry is shared by the whole process, so it is emptied before and after, and no other
    // test sees this device.
    outside::dvr::ClearRegistry();
    sim::InstallDvrWindowPresenter();
    sim::SimDvrOptions options;
    // A short interval between live pictures keeps the wait for three of them brief.
    options.liveIntervalMs = 5;
    // The test keeps its own share of the simulated DVR to read its source picture and the PTZ
    // calls it received.
    auto dvr = std::make_shared<sim::CSimDvr>(options);
    outside::dvr::RegisterDevice("192.168.1.10", 9000, dvr);
    {
        // The inner scope destroys the channel and its windows before the registry is cleared at
        // the end.
        DeviceFactory factory;
        client::LiveEnvironment environment;
        client::CLiveChannel channel(&environment);
        ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
        ASSERT_NE(factory.dvrWindow, nullptr);
        channel.sourceKind = 4;
        channel.channelNumber = 3;
        channel.camera.address = "192.168.1.10";
        channel.camera.cameraPort = 9000;
        channel.camera.serverAddress = "192.168.1.2";
        channel.camera.transferPort = 10003;
        channel.camera.dvrChannel = 3;
        channel.user = "admin";
        channel.password = "admin";
        channel.SetUrl("192.168.1.10:9000");
        channel.ShowActive(1, true);
        ASSERT_EQ(channel.Play(), 1);
        EXPECT_EQ(factory.dvrWindow->GetDeviceType(), 0);
        // Three presented pictures are awaited, then one copy is taken, so the comparison works on
        // a fixed picture while new ones may still arrive.
        auto& surface = factory.dvrWindow->Surface();
        ASSERT_TRUE(PumpUntil([&] { return surface.Presented() >= 3; }));
        // The shown picture is the source picture of channel 3 (both BT.601
        // full range), luma only for brevity.
        const auto shown = surface.Copy();
        const auto source = dvr->SourcePicture(3);
        ASSERT_EQ(shown.width, 352);
        double squared = 0;
        for (int i = 0; i < 352 * 288; ++i) {
            const std::uint32_t p = shown.pixels[static_cast<std::size_t>(i)];
            // Turns a packed pixel, red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
            // back into luma. The weights add up to 1, so white gives 255.
            const double y = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
            squared += (y - source[static_cast<std::size_t>(i)]) * (y - source[static_cast<std::size_t>(i)]);
        }
        // Peak signal to noise over 352 x 288 samples. Identical pictures would divide by zero, so
        // they count as 99.
        const double psnr = squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 352 * 288 / squared);
        std::printf("kind 4 through the DVR window: luma PSNR against the source %.2f dB\n", psnr);
        // 35 dB is a mean squared error of about 20.6, or roughly 4.5 grey levels, which leaves
        // room for coding and colour conversion losses.
        EXPECT_GT(psnr, 35.0);  // another picture gives about 10 dB

        // The record calendar of the month before, the month and the month
        // after, through the window as the playback tiles ask it (the
        // simulated DVR holds records on every day).
        std::array<std::uint32_t, 3> masks{};
        // Names the device and channel that the calendar question is about, so it comes first.
        factory.dvrControl->SetSourceIPPortChn("192.168.1.10", 9000, 3);
        EXPECT_GE(factory.dvrControl->GetVideoFileCalendar(2026, 3, 10, masks), 1);
        // A month of n days has its n lowest bits set: 28 for February 2026, which is no leap
        // year, 31 for March and 30 for April.
        EXPECT_EQ(masks, (std::array<std::uint32_t, 3>{(1u << 28) - 1, 0x7FFFFFFFu, (1u << 30) - 1}));

        channel.DevicePtzControl(11, 5);  // a preset call
        // Read without pumping events, so the call must have reached the DVR by the time
        // DevicePtzControl returns. The size is asserted before the first entry is read.
        ASSERT_EQ(dvr->PtzCalls().size(), 1u);
        EXPECT_EQ(dvr->PtzCalls()[0].channel, 3);
        EXPECT_EQ(dvr->PtzCalls()[0].value, 5);
        channel.Stop();
        EXPECT_FALSE(factory.dvrWindow->IsRunning());

        // Through the server's transfer: the window gets the server's
        // transfer source and the DVR's own address and port.
        environment.dvrTransfer = 1;
        channel.sourceKind = 6;
        // The result is not checked: the expectations below are about what the window was handed.
        // Kind 6 sets device type 2, where kind 4 gave 0.
        channel.Play();
        EXPECT_EQ(factory.dvrWindow->GetDeviceType(), 2);
        // Built from the camera's server address and transfer port, with 3 as the channel; the
        // DVR's own address and port travel apart as the transfer text and value.
        EXPECT_EQ(factory.dvrWindow->GetSource(), "http://192.168.1.2:10003/vdata3.v");
        EXPECT_EQ(factory.dvrWindow->TransferText(), "192.168.1.10");
        EXPECT_EQ(factory.dvrWindow->TransferValue(), 9000);
        channel.Stop();
    }
    outside::dvr::ClearRegistry();
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument, 0, keeps a platform already set in the environment, so the windows can be
    // watched on a real display. It has to run before QApplication is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
