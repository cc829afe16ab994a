// A fetched camera shown by the real player control, offscreen: a live
// channel of kind 0 against the simulated camera's MPEG-4 stream; the shown
// picture is compared with the source and kept as a PNG. The PTZ pad's
// commands on that playing channel reach the camera through the real driver
// library and the control's HTTP command sender.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "client/LiveChannel.h"
#include "client/PtzBinding.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/PelvaneWindow.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

using namespace player_test;

// Number of pictures in the looped MPEG-4 stream and also its key interval. The comparison has to
// search just these 25 pictures, which at 25 pictures a second pass in one second.
constexpr int kLoop = 25;

// Fills the trunix place with calls that do nothing. One class can serve both interfaces because a
// single override of a shared function such as Show covers both bases. Its Play returns 0, so a
// channel that wrongly played it would not report success.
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

// Leaves out SetVideoSource, SetDeviceType, SetTransfer and StartAlarm, which works because the
// interface does not demand them; a function made pure there must be added here.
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

// Builds real controls for the player and the pelvane and keeps plain pointers to them for the
// tests. The channel owns the controls, so those pointers are good only while the channel lives.
// The parent widget must outlive the channel as well.
struct RealPlayerFactory : client::ILiveControlFactory {
    explicit RealPlayerFactory(QWidget* parent) : parent_(parent) {}
    client::LiveControls Create(int) override {
        client::LiveControls controls;
        auto control = client::CreatePlayerControl(parent_, VIDREL_LIBRARY);
        if (control) {
            control->resize(720, 576);
            // Taken before the move in the next line, after which control is empty.
            player = control.get();
            controls.player = std::make_unique<client::CLivePlayerAdapter>(std::move(control));
        }
        auto pelvane = std::make_unique<outside::CPelvaneCtrl>(parent_);
        if (pelvane->Create(VIDREL_LIBRARY)) {
            // Window and picture have the same size here, so until something is zoomed one window
            // pixel is one picture pixel and the click positions in the zoom test can be worked
            // out by hand.
            pelvane->Control().resize(352, 288);
            mjpeg = &pelvane->Control();
            pelvaneCtrl = pelvane.get();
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
    outside::CPelvaneCtrl* pelvaneCtrl = nullptr;
};

// Source picture `index` as the control paints it with `part` stretched over
// the whole picture.
QImage ShownReference(int width, int height, int index, const QRect& part) {
    // The QImage below only refers to this buffer and does not copy it, so rgb must stay alive
    // until the painter has drawn. A row is width * 4 bytes because RGB32 uses four bytes for each
    // pixel.
    const auto rgb = SourceRgb(width, height, index, player::YuvRange::Full);
    const QImage source(rgb.data(), width, height, width * 4, QImage::Format_RGB32);
    QImage shown(width, height, QImage::Format_RGB32);
    QPainter painter(&shown);
    // Stretches the part over the full size: a part of 176 x 144 drawn into 352 x 288 is doubled
    // both ways.
    painter.drawImage(QRectF(0, 0, width, height), source, QRectF(part));
    return shown;
}

// The stream keeps running, so the picture on screen may be any of the count source pictures. Each
// is tried with the same part cut out, and the best PSNR is returned; a count of zero gives 0. The
// size is fixed to 352 x 288, the size of the pelvane window.
double BestPartMatch(const QImage& shown, int count, const QRect& part) {
    double best = 0;
    for (int i = 0; i < count; ++i) {
        const QImage reference = ShownReference(352, 288, i, part);
        std::vector<std::uint8_t> rgb(reference.constBits(), reference.constBits() + reference.sizeInBytes());
        best = std::max(best, RgbPsnr(shown, rgb, 352, 288));
    }
    return best;
}

// Sends both events straight to the widget, so their handlers have finished when this returns. The
// release names the left button as its cause but lists no button as still held, as Qt does for a
// real click.
void Click(QWidget& view, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &release);
}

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
    // Declared after the parent and before the channel, so at the end the channel deletes its
    // controls first and the parent has no deleted children left to care for.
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
    // Camera and server are both on the loopback address, so the picture is fetched directly and
    // the source string has no relay part.
    EXPECT_EQ(channel.SourceString(), "http://127.0.0.1:" + std::to_string(camera.Port()) + "/vdata.v");
    channel.ShowActive(1, true);
    ASSERT_EQ(channel.Play(), 1);

    double psnr = 0;
    QImage shown;
    // Polls because connecting, decoding and painting take time. Each try grabs the window again
    // and must match one of the source pictures at more than 30 dB; psnr is kept outside so that a
    // timeout can report it.
    ASSERT_TRUE(WaitFor(
        [&] {
            shown = GrabPainted(*factory.player->ControlWidget());
            return BestMatch(shown, 720, 576, kLoop, &psnr) >= 0 && psnr > 30.0;
        },
        20000))
        << "best PSNR " << psnr;
    shown.save("live_channel_player.png");
    std::printf("live channel, real player control offscreen: PSNR against the source %.2f dB\n", psnr);
    // The channel is stopped before the camera, so playState 0 comes from the channel's own Stop
    // and not from a lost connection.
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
    // The factory leaves mjpeg null if the library window could not be created, and the code below
    // dereferences it.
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
            // The Motion JPEG pictures are compared as full range YUV, which the MPEG-4 test does
            // not ask for. With the wrong range the colours would be off and the PSNR would drop.
            return BestMatch(shown, 352, 288, 10, &psnr, player::YuvRange::Full) >= 0 && psnr > 30.0;
        },
        20000))
        << "best PSNR " << psnr;
    shown.save("live_channel_mjpeg.png");
    std::printf("kind 1 through the IP-camera library window: PSNR against the source %.2f dB\n", psnr);

    // The window menu's zoom tool: a click in the middle shows the middle
    // quarter of the picture over the whole window.
    QWidget& view = *factory.mjpeg->ControlWidget();
    channel.Controls().pelvane->PictureOperation(10001);
    Click(view, QPoint(176, 144));
    const QRect middle(88, 72, 176, 144);
    // The zoom halves the shown size around the click: 176 - 88 = 88 and 144 - 72 = 72 for left
    // and top, 264 and 216 for right and bottom. This Rect holds the four edges, while the QRect
    // above holds a corner with width and height.
    EXPECT_EQ(factory.pelvaneCtrl->ShownPart(), (outside::CPictureZoom::Rect{88, 72, 264, 216}));
    double zoomed = 0, whole = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            shown = GrabPainted(view);
            zoomed = BestPartMatch(shown, 10, middle);
            return zoomed > 30.0;
        },
        20000))
        << "best PSNR of the middle part " << zoomed;
    // The same grabbed picture is compared with the whole source pictures as well. It has to match
    // them at least 5 dB worse, otherwise the match with the middle part would not prove a zoom.
    BestMatch(shown, 352, 288, 10, &whole, player::YuvRange::Full);
    EXPECT_LT(whole, zoomed - 5) << "the whole picture is no longer shown";
    shown.save("live_channel_mjpeg_zoomed.png");
    std::printf("zoomed into the middle: PSNR %.2f dB against the middle part, %.2f dB against the whole\n",
                zoomed, whole);

    // Move: dragging 88 window pixels to the right shows 44 picture pixels
    // further left; restore shows the whole picture and puts the tool away.
    channel.Controls().pelvane->PictureOperation(10003);
    // The mouse goes from x 100 to 188, so 88 window pixels. The part is 176 wide in a window of
    // 352, half a picture pixel for each window pixel, so it shifts by 44: the left edge goes from
    // 88 to 44 and the right from 264 to 220.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A move has no button of its own as its cause but carries the left one as held, which is what
    // makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(188, 100), view.mapToGlobal(QPointF(188, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(188, 100), view.mapToGlobal(QPointF(188, 100)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &move);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_EQ(factory.pelvaneCtrl->ShownPart(), (outside::CPictureZoom::Rect{44, 72, 220, 216}));
    // Zooming out doubles the part from 176 x 144 to 352 x 288. That is the full picture, so the
    // shift left by the drag is gone and the edges are at 0 again.
    channel.Controls().pelvane->PictureOperation(10002);
    Click(view, QPoint(176, 144));
    EXPECT_EQ(factory.pelvaneCtrl->ShownPart(), (outside::CPictureZoom::Rect{0, 0, 352, 288}));
    // Zooms in once more so that the restore that follows has something to undo.
    channel.Controls().pelvane->PictureOperation(10001);
    Click(view, QPoint(176, 144));
    channel.Controls().pelvane->PictureOperation(10005);
    EXPECT_EQ(factory.pelvaneCtrl->CurrentTool(), outside::CPelvaneCtrl::Tool::None);
    // With the tool put away a click must change nothing. Were the zoom tool still active, this
    // click would show the middle quarter again.
    Click(view, QPoint(176, 144));
    EXPECT_EQ(factory.pelvaneCtrl->ShownPart(), (outside::CPictureZoom::Rect{0, 0, 352, 288}));
    ASSERT_TRUE(WaitFor(
        [&] {
            shown = GrabPainted(view);
            return BestMatch(shown, 352, 288, 10, &psnr, player::YuvRange::Full) >= 0 && psnr > 30.0;
        },
        20000))
        << "best PSNR after restore " << psnr;
    channel.Stop();
    camera.Stop();
}


// The frame bytes of a driver text "ptzcmd&baud=...&cmd=0x<hex>"; empty when
// the text has another form.
std::vector<int> FrameOf(const std::string& path) {
    // The hex digits must come in pairs and in lower case, and the match covers the whole text.
    // The loop below can therefore cut two digits at a time without a half byte at the end: "ff07"
    // gives 255 and 7.
    static const std::regex form("/ptzcmd&baud=[0-9]+[noe][0-9][12]&cmd=0x((?:[0-9a-f]{2})+)");
    std::smatch match;
    if (!std::regex_match(path, match, form)) return {};
    std::vector<int> bytes;
    const std::string hex = match[1];
    for (std::size_t i = 0; i < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(LivePlayer, PadMoveReachesTheCameraAsPelcoDText) {
    sim::CSimCameraHttp camera;
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(25);
    sim::ForgeOptions options;
    options.resolutionIndex = 0;
    options.keyInterval = kLoop;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, kLoop));
    ASSERT_TRUE(camera.Start());

    // The driver beside the program, bound as the client binds it.
    server::PtzDriver driver;
    ASSERT_TRUE(driver.Load(PANVEX_LIBRARY_PATH));
    const std::vector<std::string> protocols = driver.Protocols();
    // Looked up by name because the camera record stores the protocol as an index into the
    // driver's list, and that index depends on the order in which the driver reports its
    // protocols.
    const auto pelcoD = std::find(protocols.begin(), protocols.end(), "PELCO-D");
    ASSERT_NE(pelcoD, protocols.end());

    QWidget parent;
    parent.resize(720, 576);
    RealPlayerFactory factory(&parent);
    client::LiveEnvironment environment;
    client::CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
    parent.show();
    channel.camera.address = "127.0.0.1";
    channel.camera.serverAddress = "127.0.0.1";
    channel.camera.cameraPort = camera.Port();
    channel.camera.ptzProtocol = static_cast<std::int32_t>(pelcoD - protocols.begin());
    channel.camera.ptzAddress = 7;
    channel.camera.ptzBaudRate = 2400;
    channel.camera.ptzDirect = 0;
    channel.sourceKind = 0;
    channel.user = "admin";
    channel.password = "secret";
    channel.SetUrl("127.0.0.1:" + std::to_string(camera.Port()));
    channel.ShowActive(1, true);

    // Selecting the window binds its camera's PTZ settings.
    client::CopyCameraPtz(driver, channel.camera);
    // The camera's protocol, address and baud rate have to be copied into the driver first, since
    // the instance set up here is the one that builds the texts below.
    ASSERT_TRUE(client::InitPtzInstance(driver));
    // Asks the driver directly for the text of a direction, to compare with what the camera
    // receives. The buffer starts zeroed, so the result is an empty string if the driver writes
    // nothing.
    auto driverText = [&](int direction) {
        char text[ptz::kCommandBufferSize] = {};
        driver.Move(direction, text, 0);
        return std::string(text);
    };
    // The pad and the driver number their directions differently: "up" is 1 for the pad calls
    // below but 3 for the driver, while stop is 0 for both.
    const std::string up = driverText(3), stop = driverText(0);

    // Not playing yet: the pad sends nothing.
    client::PtzControl(driver, &channel, 1, 0);
    ASSERT_EQ(channel.Play(), 1);
    // Waits until the camera has an open stream, so the pad is used on a channel that is really
    // connected and not just told to play.
    ASSERT_TRUE(WaitFor([&] { return camera.OpenStreams() > 0; }, 20000));

    // The "up" button pressed, then released.
    client::PtzControl(driver, &channel, 1, 0);
    client::PtzControl(driver, &channel, 0, 0);
    // The camera also records the request for the picture stream, so only paths that begin with
    // "/ptzcmd" are kept, in the order in which they arrived.
    auto ptzPaths = [&] {
        std::vector<std::string> paths;
        for (const auto& request : camera.Requests())
            if (request.path.rfind("/ptzcmd", 0) == 0) paths.push_back(request.path);
        return paths;
    };
    ASSERT_TRUE(WaitFor([&] { return ptzPaths().size() >= 2; }, 20000));
    const std::vector<std::string> paths = ptzPaths();
    // Compares the full list, so order and number count: the up text, then the stop text, each
    // with a slash in front, and no third one from the call made before Play.
    EXPECT_EQ(paths, (std::vector<std::string>{"/" + up, "/" + stop}));
    EXPECT_EQ(paths[0].rfind("/ptzcmd&baud=2400n81&cmd=0x", 0), 0u) << paths[0];

    // Pelco-D frames for address 7: sync, address, command 1 and 2, data 1
    // and 2, and the sum of bytes 1 to 5.
    for (const auto& [path, command2] : {std::pair{paths[0], 0x08}, std::pair{paths[1], 0x00}}) {
        const std::vector<int> frame = FrameOf(path);
        ASSERT_EQ(frame.size(), 7u) << path;
        EXPECT_EQ(frame[0], 0xFF) << path;
        EXPECT_EQ(frame[1], 7) << path;
        EXPECT_EQ(frame[2], 0x00) << path;
        EXPECT_EQ(frame[3], command2) << path;
        // The sum leaves out the sync byte and keeps only the low eight bits. For up with a speed
        // of 0x20 and the other data byte 0 it would be 7 + 0 + 8 + 0 + 32 = 47, so 0x2F.
        EXPECT_EQ(frame[6], (frame[1] + frame[2] + frame[3] + frame[4] + frame[5]) & 0xFF) << path;
    }
    EXPECT_EQ(FrameOf(paths[1])[5], 0) << "stop carries no speed";
    EXPECT_NE(FrameOf(paths[0])[5], 0) << "up carries the tilt speed";
    std::printf("PTZ pad through the driver and the control: %s then %s\n", paths[0].c_str(), paths[1].c_str());

    channel.Stop();
    camera.Stop();
}
}  // namespace

int main(int argc, char** argv) {
    // No display in test runs; an explicit choice stays.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Has to exist before a test creates a widget. The platform is chosen while it is constructed,
    // so the environment variable must be set before this line; the 0 passed to setenv keeps a
    // value that is already there.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
