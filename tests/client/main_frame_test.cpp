// The main frame: with fake controls (start-up, grid side, full screen, tray
// fallback, About, exit), and with the real player control offscreen against
// simulated cameras (a live grid, a GPIO alarm from a camera's event channel,
// and the exit with windows on unreachable cameras).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "client/ui/LiveControlFactory.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/MainFrameDlg.h"
#include "player/PlayerMessages.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimUnreachableCamera.h"
#include "tests/client/LiveViewFakes.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace live_test;
using SteadyClock = std::chrono::steady_clock;

// The frame is expected to cover exactly this screen. The full-screen test derives its rectangles
// from these two values, so they can change together without touching the expectations.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// A port nothing listens on, so the fetches fail at once.
int ClosedPort() {
    // Port 0 has the system pick a free port; the number is read while the probe still holds it,
    // and the probe goes out of scope on return.
    platform::Socket probe = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    return probe.LocalPort();
}

// Stands in for the sound device and counts samples instead of playing them. The factory in the
// fixture hands each instance away, so the count is static: a test reads it without holding an
// instance. It is a running total that Open and Close do not set back.
struct Capture : player::CAudioOutput {
    bool Open() override { return open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    bool Write(const std::int16_t*, std::size_t n) override {
        std::lock_guard lock(mutex);
        samples += n;
        return true;
    }
    void Reset() override {}
    void Abort() override {}
    static std::size_t Samples() {
        std::lock_guard lock(mutex);
        return samples;
    }
    bool open = false;
    // Guards the total, so one thread can write sound while the test polls Samples().
    static inline std::mutex mutex;
    static inline std::size_t samples = 0;
};

// Owns everything the frame points to, plus records of what it asked for (exit questions, About
// versions, opened views). A test adjusts settings and data, calls Make, then OnInitDialog itself,
// and drives the frame through OnCommand or window events.
class MainFrameTest : public ::testing::Test {
  protected:
    // The process id and test name in the folder keep parallel runs apart. Prepare runs inside the
    // initialiser list because the folder must exist, empty, before settings and data are built on
    // it.
    MainFrameTest()
        : folder_(fs::temp_directory_path() /
                  ("client_main_frame_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          settings(Prepare(folder_)),
          data(folder_.string()),
          app(&environment),
          sound([] { return std::make_unique<Capture>(); }) {
        app.login.commandPort = ClosedPort();
        app.login.serverAddress = "127.0.0.1";
    }
    ~MainFrameTest() override {
        // The frame goes first, since its context holds raw pointers to app, settings, data and
        // sound. The folder goes last, once the channels are stopped.
        frame.reset();
        app.StopAllChannels();
        fs::remove_all(folder_);
    }
    static std::string Prepare(const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder.string();
    }

    // Builds the frame without initialising it. An existing frame would be destroyed after the new
    // one is constructed, so a test that calls this repeatedly resets the frame first.
    void Make(client::ILiveControlFactory* controls) {
        client::MainFrameContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.sound = &sound;
        context.controls = controls;
        context.screenWidth = kScreenWidth;
        context.screenHeight = kScreenHeight;
        // The comma operator counts the question, then returns the answer. exitAnswer is read at
        // each call, so a test can change it after the frame is made.
        context.exitDialog = [this](QWidget*) { return ++exitAsked, exitAnswer; };
        context.showAbout = [this](const std::string& version) { aboutVersions.push_back(version); };
        context.openSavedView = [this](const std::string& name, bool) { openedViews.push_back(name); };
        context.live.panelTimers = &panelTimers;
        frame = std::make_unique<client::CMainFrameDlg>(context);
    }
    client::CLiveChannel& Channel(int i) { return *app.liveChannels[static_cast<std::size_t>(i)]; }

    // Members are constructed in this order: folder_ before settings and data, which need its
    // path, and environment before app, which takes its address. Moving a line changes that order.
    fs::path folder_;
    client::CClientSettings settings;
    client::CServerData data;
    client::LiveEnvironment environment;
    client::CTessariumApp app;
    client::CAlarmSound sound;
    FakeTimers panelTimers;
    std::unique_ptr<client::CMainFrameDlg> frame;
    int exitAsked = 0;
    bool exitAnswer = false;
    std::vector<std::string> aboutVersions, openedViews;
};

// In these cases the side is the square root of the channel maximum, capped at 4: 9 gives 3, while
// 36 would give 6 and ends at 4.
TEST_F(MainFrameTest, StartsWithTheGridSideOfMaxChannels) {
    struct Case {
        int maxChannels, side;
    } cases[] = {{16, 4}, {36, 4}, {9, 3}, {144, 4}, {1, 1}};
    for (const auto& c : cases) {
        FakeControls controls;
        settings.maxChannels = c.maxChannels;
        // Sets the live state afresh, so the side left by the previous case cannot make this one
        // pass.
        data.live = {0, 0, 4};
        Make(&controls);
        ASSERT_TRUE(frame->OnInitDialog());
        EXPECT_EQ(data.live.gridSide, c.side) << "MAXCH " << c.maxChannels;
        // The frame must go before controls leaves scope at the end of the iteration, and the
        // channels are stopped before the next frame starts.
        frame.reset();
        app.StopAllChannels();
    }
}

TEST_F(MainFrameTest, FrameCommandsFullScreenTrayAndAbout) {
    FakeControls controls;
    settings.maxChannels = 16;
    settings.currentViewName = "Lobby";
    Make(&controls);
    ASSERT_TRUE(frame->OnInitDialog());
    EXPECT_TRUE(frame->Initialised());
    EXPECT_EQ(frame->windowTitle(), "Tessarium");
    EXPECT_EQ(frame->geometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
    EXPECT_EQ(openedViews, std::vector<std::string>{"Lobby"});
    frame->show();

    // 1350..1353 set the side; side 3 with window 10 selected pages from 7.
    data.live.selectedWindow = 10;
    // 1352 is the third of the four commands, hence side 3 and nine windows to a page. A page from
    // 7 covers 7 to 15, which keeps window 10 in view; the start need not be a multiple of nine.
    frame->OnCommand(1352);
    EXPECT_EQ(data.live.gridSide, 3);
    EXPECT_EQ(data.live.pageStart, 7);
    frame->OnCommand(1214);  // no control sends it; it ends nothing
    EXPECT_EQ(exitAsked, 0);

    // Full screen: the video area alone at (0, 0) over the screen, and back
    // into the panel at (24, 23).
    client::CVIDRELCtrlDlg& area = frame->LivePanel().VideoArea();
    // Moves the area off its usual place, so the positions checked below must come from the
    // toggles themselves.
    area.move(100, 100);
    frame->OnCommand(1215);
    EXPECT_TRUE(frame->FullScreen());
    EXPECT_TRUE(area.isWindow());
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(area.geometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
    frame->ToggleFullScreen();
    EXPECT_FALSE(area.isWindow());
    EXPECT_EQ(area.parentWidget(), &frame->LivePanel());
    // With the 1024 x 768 screen this is 797 x 663: the panel keeps 227 pixels of width and 105 of
    // height for itself.
    EXPECT_EQ(area.geometry(), QRect(24, 23, kScreenWidth - 227, kScreenHeight - 105));
    EXPECT_TRUE(frame->isVisible());

    // Offscreen has no tray: the minimise button minimises, so the frame
    // can be found again.
    EXPECT_FALSE(frame->HasTray());
    frame->MinimiseFrame();
    EXPECT_TRUE(frame->isMinimized());
    frame->showNormal();

    // Alt+Space opens the small menu with the About item.
    QMenu* menu = frame->SystemMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->data().toInt(), 16);
    EXPECT_EQ(menu->actions()[0]->text(), "About Tessarium...");
    menu->actions()[0]->trigger();
    EXPECT_EQ(aboutVersions, std::vector<std::string>{"3.1.7"});
    client::CAboutDlg about("3.1.7");
    EXPECT_EQ(about.versionText->text(), "OCX Version: 3.1.7");
    EXPECT_EQ(static_cast<QPushButton*>(about.okButton)->text(), "Ok");

    // Enter and Escape end nothing; a close asks the exit dialog and ends
    // only when it confirmed.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(frame.get(), &press);
    }
    EXPECT_TRUE(frame->isVisible());
    // exitAnswer is still false, so the question is counted once and the frame stays visible.
    frame->close();
    EXPECT_EQ(exitAsked, 1);
    EXPECT_TRUE(frame->isVisible());
    exitAnswer = true;
    // The exit command asks the same question as closing the window; with the answer now true, the
    // frame disappears.
    frame->OnCommand(1216);
    EXPECT_EQ(exitAsked, 2);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, LiveGridAlarmAndExitWithTheRealControl) {
    // Serves as key interval, as stream length for ForgeFramed and as the number of source
    // pictures for BestMatch. The three must agree for the comparison to find the shown picture.
    constexpr int kLoop = 10;
    std::vector<std::unique_ptr<sim::CSimCameraHttp>> cameras;
    for (int i = 0; i < 4; ++i) {
        auto camera = std::make_unique<sim::CSimCameraHttp>();
        camera->SetAccount("admin", "secret");
        camera->SetFrameRate(10);
        sim::ForgeOptions options;
        options.resolutionIndex = 0;  // 352 x 288
        options.keyInterval = kLoop;
        camera->SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, kLoop));
        ASSERT_TRUE(camera->Start());
        cameras.push_back(std::move(camera));
    }
    const fs::path wave = folder_ / "gpio.wav";
    {
        // 0.25 s of a square wave, 8 kHz 16-bit mono.
        std::ofstream out(wave, std::ios::binary);
        const std::uint32_t samples = 2000;
        // Writes the bytes in the machine's own order; WAV fields are little-endian, so this
        // relies on a little-endian host.
        auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk,
        // 8 for the data header and 4000 of samples, 4036 in all.
        put32(36 + samples * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        // 8000 samples a second at 2 bytes each give the 16000 bytes a second in the next field.
        put32(8000);
        put32(16000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(samples * 2);
        // The sign flips every 8 samples, so a period is 16 samples, or 500 Hz at 8 kHz.
        for (std::uint32_t i = 0; i < samples; ++i) put16(static_cast<std::uint16_t>((i / 8) % 2 ? 6000 : -6000));
    }
    settings.maxChannels = 144;
    settings.motionTime = 10;
    settings.gpioSoundFile = wave.string();
    settings.gpioSoundEnabled = 1;
    data.live = {0, 0, 4};
    {
        // Make is not used here: leaving controls unset and naming the player library gives the
        // frame the real player control.
        client::MainFrameContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.sound = &sound;
        context.playerLibrary = VIDREL_LIBRARY;
        // A screen whose 4 x 4 cells are 352 x 288, the cameras' size: the
        // tiles show the pictures 1:1.
        context.screenWidth = 4 * 352 + 10 + 10 + 227;
        // This gives 1277, and the width 1655. Less the panel's 105 and 227, the video area is
        // 1428 x 1172: four cells of 352 x 288 each way plus 20 pixels.
        context.screenHeight = 4 * 288 + 10 + 10 + 105;
        context.exitDialog = [](QWidget*) { return true; };
        frame = std::make_unique<client::CMainFrameDlg>(context);
    }
    const auto created = SteadyClock::now();
    ASSERT_TRUE(frame->OnInitDialog());
    std::printf("144 live windows with the real controls made in %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - created).count()));
    EXPECT_FALSE(frame->LivePanel().VideoArea().OcxVersion().empty());
    frame->show();
    for (int i = 0; i < 4; ++i) {
        client::CLiveChannel& channel = Channel(i);
        channel.camera.id = 100 + i;
        channel.camera.serverAddress = "127.0.0.1";
        channel.sourceKind = 0;
        channel.user = "admin";
        channel.password = "secret";
        channel.SetUrl("127.0.0.1:" + std::to_string(cameras[static_cast<std::size_t>(i)]->Port()));
        channel.ShowActive(1, true);
        ASSERT_EQ(channel.Play(), 1);
    }
    // The cast holds because this frame was made without a fake controls factory. Channel(1) is
    // the second window, counted from zero.
    auto* tile = static_cast<client::CLivePlayerAdapter*>(Channel(1).Controls().player.get())->Control().ControlWidget();
    double psnr = 0;
    ASSERT_TRUE(player_test::WaitFor(
        [&] {
            // The stream loops, so the picture on screen at a given moment is unknown. Each poll
            // grabs the tile and looks for its best match among the kLoop source pictures, until
            // one exceeds 25 dB or 30 seconds pass.
            const QImage shown = player_test::GrabPainted(*tile);
            return !shown.isNull() && player_test::BestMatch(shown, 352, 288, kLoop, &psnr) >= 0 && psnr > 25;
        },
        30000))
        << "best PSNR " << psnr;
    std::printf("live tile 2 of the 4 x 4 grid (%dx%d): PSNR against the source %.2f dB\n",
                tile->width(), tile->height(), psnr);
    EXPECT_TRUE(frame->grab().save("main_frame_live.png"));

    // A GPIO alarm of window 2's camera, as the player control hands it on
    // (sent, with the inputs as its payload).
    const auto player2 = static_cast<platform::WindowId>(Channel(2).Controls().player->Handle());
    const auto area = frame->LivePanel().VideoArea().WindowId();
    // The message is sent, not posted, so the view has already switched when the checks below run.
    // The player's window id ties the alarm to channel 2, which then fills the grid: page start 2,
    // side 1.
    platform::SendMessage(area, platform::Message(player::kMsgPlayerGpio, player2, 1,
                                                  platform::MessagePayload::Of(std::vector<std::uint8_t>{1, 0, 1})),
                          std::chrono::milliseconds(1000));
    EXPECT_TRUE(frame->LivePanel().VideoArea().SingleView());
    EXPECT_EQ(data.live.pageStart, 2);
    EXPECT_EQ(data.live.gridSide, 1);
    EXPECT_EQ(app.alarm[2], 1);
    // 2000 is the sample count of the wave file, so this waits until the whole clip has been
    // written to the output.
    ASSERT_TRUE(player_test::WaitFor([&] { return Capture::Samples() >= 2000; }, 15000));
    EXPECT_EQ(sound.Played(), std::vector<std::string>{wave.string()});
    // The end of the alarm (lParam 100) changes nothing.
    platform::SendMessage(area, platform::Message(player::kMsgPlayerGpio, player2, 100),
                          std::chrono::milliseconds(1000));
    EXPECT_EQ(data.live.pageStart, 2);
    EXPECT_TRUE(frame->LivePanel().VideoArea().SingleView());
    EXPECT_EQ(sound.Played().size(), 1u);
    // The condition is always false, so this is simply a half-second pause before the grab.
    player_test::WaitFor([] { return false; }, 500);
    EXPECT_TRUE(frame->grab().save("alarm_single_view.png"));

    // Exit with every window on a camera that cannot be reached: half hang
    // in the connect, half in a login nobody answers.
    sim::CSimUnreachableCamera hanging(sim::CSimUnreachableCamera::Mode::FullQueue);
    sim::CSimUnreachableCamera silent(sim::CSimUnreachableCamera::Mode::Silent);
    ASSERT_TRUE(hanging.Start());
    ASSERT_TRUE(silent.Start());
    for (int i = 0; i < 144; ++i) {
        client::CLiveChannel& channel = Channel(i);
        channel.sourceKind = 0;
        channel.user = "admin";
        channel.password = "secret";
        // Odd windows get the hanging camera and even ones the silent one, 72 each. The first four
        // windows leave their live cameras here too.
        const int port = i % 2 ? hanging.Port() : silent.Port();
        channel.SetUrl("127.0.0.1:" + std::to_string(port));
        channel.Play();
        channel.PostConsoleCommand(client::CmdGetGpio, platform::kNoWindow);
    }
    // Waits for the 72 even windows to be connected, so the exit meets logins under way. The
    // result is not checked: after 5 seconds the test goes on regardless.
    player_test::WaitFor([&] { return silent.Accepted() >= 72; }, 5000);
    const auto exitStart = SteadyClock::now();
    // The exit dialog of this context confirms at once, so the measured time is that of the
    // shutdown. Afterwards each channel must report play state 0.
    frame->OnCommand(1216);
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - exitStart).count();
    std::printf("exit with 144 windows on unreachable cameras: %lld ms\n", static_cast<long long>(exitMs));
    // Only a hang is caught here; the figure is the benchmark's.
    EXPECT_LT(exitMs, 60000);
    for (int i = 0; i < 144; ++i) EXPECT_EQ(Channel(i).playState, 0) << i;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform on construction. The last argument 0
    // keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
