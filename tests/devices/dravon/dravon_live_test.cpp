// The DVR window offscreen against simulated DVRs of both families: the live
// picture against the source, loss and reconnection on virtual time, a
// Record2 file, snapshots, the alarm poll, the window's answers without a
// player or session, and what live view passes to the SDKs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"
#include "devices/dravon/DravonCtrl.h"
#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrLiveSession.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrSource.h"
#include "devices/dravon/NetDvrLiveSession.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/QtMessageReceiver.h"
#include "sim/SimDvr.h"
#include "sim/SimDvrWindows.h"

using namespace dravon;
using namespace std::chrono_literals;

namespace {

// Waits for a condition while running the Qt event loop on the test's thread, since window
// messages and repaints arrive there; a plain sleep would hold them back. The bound is real time,
// not the virtual clock, and passing it gives false.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = 20s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A file that cannot be opened reads as empty, so callers check the size before they use offsets.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins the error stream to the output, so an empty result means that the command had nothing to
// complain about. A failed start returns a text and cannot be mistaken for that.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// PSNR of an RGB32 picture against planar 4:2:0 (luma, Cb, Cr) converted
// here with the BT.601 full-range equations, over the three colours.
double Psnr(const platform::SurfacePicture& shown, const std::vector<std::uint8_t>& yuv, int w, int h,
            bool crFirst = false) {
    // A picture of the wrong size scores 0 dB and so fails the "greater than" checks of the
    // callers.
    if (shown.width != w || shown.height != h) return 0;
    const std::uint8_t* luma = yuv.data();
    // Each chroma plane has half the width and half the height. At 352 x 288 the luma takes 101376
    // bytes and a chroma plane 25344, so the second one starts at 126720. Width and height must be
    // even for these offsets to match the data.
    const std::uint8_t* first = luma + std::size_t(w) * h;
    const std::uint8_t* second = first + std::size_t(w / 2) * (h / 2);
    const std::uint8_t* cb = crFirst ? second : first;
    const std::uint8_t* cr = crFirst ? first : second;
    double squared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four neighbouring pixels share one chroma sample: at width 352 the pixel x = 3, y =
            // 5 uses index 2 * 176 + 1 = 353.
            const std::size_t c = std::size_t(y / 2) * (w / 2) + std::size_t(x / 2);
            const double Y = luma[std::size_t(y) * w + x], U = cb[c] - 128.0, V = cr[c] - 128.0;
            const double ref[3] = {std::clamp(Y + 1.402 * V, 0.0, 255.0),
                                   std::clamp(Y - 0.344136 * U - 0.714136 * V, 0.0, 255.0),
                                   std::clamp(Y + 1.772 * U, 0.0, 255.0)};
            const std::uint32_t p = shown.pixels[std::size_t(y) * w + x];
            const double got[3] = {double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF)};
            for (int i = 0; i < 3; ++i) squared += (ref[i] - got[i]) * (ref[i] - got[i]);
        }
    // Averages over three colours per pixel. A mean squared error of 1 gives about 48 dB, and the
    // 45 dB asked for in the tests allows about 2. An exact match would divide by zero, so it is
    // given 99.
    const double mse = squared / (3.0 * w * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Stands in for the host window: a widget to hold the control, and a receiver that notes the
// number and the sender of each message in order of arrival. The two lists grow together, so equal
// indexes belong to the same message.
class Parent {
  public:
    Parent()
        : receiver_([this](const platform::Message& m) {
              messages.push_back(m.number);
              senders.push_back(m.sender);
              return 0;
          }) {
        widget.resize(800, 600);
        widget.show();
    }
    platform::WindowId Id() const { return receiver_.Id(); }
    int Count(std::uint32_t number) const {
        return int(std::count(messages.begin(), messages.end(), number));
    }
    QWidget widget;
    std::vector<std::uint32_t> messages;
    std::vector<platform::WindowId> senders;

  private:
    // Declared last so that it is built after the lists its callback writes to and destroyed
    // before them.
    platform::QtMessageReceiver receiver_;
};

// Gives each test an empty device registry, an empty call log, its own folder and a window that
// runs on virtual time. Simulated DVRs are registered under a host and port, and the window finds
// them through the source address it is given.
class DravonLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        outside::dvr::ClearRegistry();
        // The returned log is thrown away; taking it empties it, and the tests use the same call
        // to drop what came before the step they look at.
        outside::dvr::TakeCallLog();
        sim::InstallDvrWindowPresenter();
        // The process number keeps test programs that run at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() / ("dravon_live_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // The window goes first, because its session may still be using a registered device or
        // writing a record into the folder.
        window_.reset();
        outside::dvr::ClearRegistry();
        std::filesystem::remove_all(folder_);
    }
    // The registry and the test share the device, so the test can go on steering it while the
    // window is connected.
    std::shared_ptr<sim::CSimDvr> AddDvr(const std::string& host, int port, sim::SimDvrOptions options = {}) {
        auto dvr = std::make_shared<sim::CSimDvr>(options);
        outside::dvr::RegisterDevice(host, port, dvr);
        return dvr;
    }
    // Builds the window and sets it up completely before Play. A second call destroys the window
    // made by the first, so a reference from an earlier call is then dangling.
    CDravonCtrl& MakeWindow(int deviceType, const std::string& source) {
        window_ = std::make_unique<CDravonCtrl>();
        window_->Create(QRect(0, 0, 352, 288), &parent_.widget, parent_.Id(), 100);
        window_->show();
        // Replaces real time and real pauses, so waits of seconds cost none and their sum can be
        // checked. Clock and waits must outlive the window.
        window_->SetTime(clock_, waits_);
        window_->SetDeviceType(deviceType);
        window_->SetSource(source);
        window_->SetAccountsPassword("admin", "admin");
        return *window_;
    }
    // Null while there is no session, while the session is of the other family, or before it has
    // its link. Waiting conditions therefore test the pointer first. The device stays owned by the
    // session's side.
    CDvrDevice* LiveDevice() {
        auto* session = dynamic_cast<CDvrLiveSession*>(window_->Session());
        return session && session->Link() ? session->Link()->GetDevice() : nullptr;
    }

    // The order of these members matters: destruction runs from the bottom up, so the window is
    // gone before the clock, the waits and the parent. A Qt parent deletes the children it still
    // has, which would clash with the window's unique_ptr.
    Parent parent_;
    platform::ManualClock clock_{std::time_t(1000)};
    CVirtualWaits waits_;
    std::unique_ptr<CDravonCtrl> window_;
    std::filesystem::path folder_;
};

}  // namespace

// Follows the channel number 3 from the source address to the picture, the PTZ calls and the sound
// calls.
TEST_F(DravonLiveTest, LivePictureIsTheSourceAndPtzAndSoundReachTheChannel) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 5;
    auto dvr = AddDvr("192.168.1.10", 9000, options);
    CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, "http://192.168.1.10:9000/vdata3.v");
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= 3; }));
    const double psnr = Psnr(window.Surface().Copy(), dvr->SourcePicture(3), 352, 288);
    std::printf("live picture PSNR against the source: %.2f dB\n", psnr);
    EXPECT_GT(psnr, 45.0);

    window.PtzControl(11, 5);  // mode 0: preset action 32
    window.PtzControl(7, 1);   // not in the table: 20
    const auto ptz = dvr->PtzCalls();
    ASSERT_EQ(ptz.size(), 2u);
    EXPECT_EQ(ptz[0].channel, 3);
    EXPECT_EQ(ptz[0].code, 32);
    EXPECT_EQ(ptz[0].value, 5);
    EXPECT_EQ(ptz[1].code, 20);

    // Drops the calls made by Play, so the lines found below come from switching the sound on.
    outside::dvr::TakeCallLog();
    window.SetEnableAudio(1);
    const auto log = outside::dvr::TakeCallLog();
    // Compares the start and the end of a line and leaves out what lies between. The length test
    // comes first because the subtraction in the compare would wrap round for a line shorter than
    // the suffix.
    auto has = [&](const std::string& prefix, const std::string& suffix) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0 && line.size() >= suffix.size() &&
                   line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    };
    EXPECT_TRUE(has("HI_DVR_NET_OpenStreamSound", " 3"));
    EXPECT_TRUE(has("HI_DVR_MEDIA_SetMute", " 3 0")) << "the channel itself is unmuted";
    window.Stop();
    EXPECT_FALSE(window.IsRunning());
}

// Loses the stream during a recording and checks three things: the messages to the parent, the
// virtual time spent on reconnecting, and a file that still decodes from end to end.
TEST_F(DravonLiveTest, LossPostsLostReconnectsEveryThreeVirtualSecondsAndRecordsThroughout) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 2;
    options.keyInterval = 10;
    auto dvr = AddDvr("192.168.1.10", 9000, options);
    CDravonCtrl& window = MakeWindow(kDeviceTypeBraxAlarm, "http://192.168.1.10:9000/vdata1.v");
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return LiveDevice() && LiveDevice()->IsLive(1); }));
    const std::string path = (folder_ / "a" / "b" / "live.264").string();
    ASSERT_TRUE(window.Record2(1, path)) << "folders are made first";
    EXPECT_TRUE(window.IsRecording());
    ASSERT_TRUE(PumpUntil([&] { return window.GetRecTotalSize() > 200000; }));

    const auto before = waits_.Total();
    // Set before the stream is lost, as the reconnects begin on another thread once it is. In the
    // other order the first attempt could get through.
    dvr->FailStarts(2);  // two reconnects fail, the third works
    dvr->LoseStream(1);
    ASSERT_TRUE(PumpUntil([&] { return parent_.Count(kMsgPlayerVideoRestored) == 1; }));
    ASSERT_GE(parent_.messages.size(), 2u);
    EXPECT_EQ(parent_.messages[0], kMsgPlayerVideoLost);
    EXPECT_EQ(parent_.messages[1], kMsgPlayerVideoRestored);
    EXPECT_EQ(parent_.senders[0], window.Id()) << "wParam is the control";
    // Two failed attempts and the good one make three, each after a pause of three seconds. That
    // gives 9000 ms, and the bound below 12000 ms rules out a fourth pause.
    EXPECT_EQ(LiveDevice()->Reconnects(1), 3);
    EXPECT_GE(waits_.Total() - before, 9000ms);
    EXPECT_LT(waits_.Total() - before, 12000ms);
    // Compares with the size after the restoration, so the growth has to come from the new
    // connection.
    const long bytesAfterLoss = window.GetRecTotalSize();
    ASSERT_TRUE(PumpUntil([&] { return window.GetRecTotalSize() > bytesAfterLoss + 100000; }))
        << "a record goes on after the reconnection";

    // The recorded time follows the pieces, so the new value shows once one has arrived after the
    // jump. The clock started at 1000, which makes 1600 the last time in the file.
    clock_.Advance(600s);
    ASSERT_TRUE(PumpUntil([&] { return window.GetRecTotalTime() == 600; }));
    // Switching the record off completes the file; the tail read below depends on it.
    ASSERT_TRUE(window.Record2(0, ""));
    EXPECT_FALSE(window.IsRecording());
    window.Stop();

    const auto file = ReadFile(path);
    // A record has 512 bytes of header in front and 16 bytes of tail at the end. This check also
    // keeps the subtraction for the chunk area from wrapping round.
    ASSERT_GT(file.size(), 512u + 16u);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto tail = common::ReadRecordTail(fd);
    ::close(fd);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->firstTime, 1000u);
    EXPECT_EQ(tail->lastTime, 1600u);
    EXPECT_EQ(common::ReadDvrHeader(std::span<const std::uint8_t>(file).first(512), 1).resolutionCode, 2);
    // Hands the reader just the chunks between header and tail: for a file of 10000 bytes that
    // would be 9472.
    common::CDvrChunkReader reader(std::span<const std::uint8_t>(file).subspan(512, file.size() - 512 - 16));
    std::vector<std::uint8_t> h264;
    int video = 0;
    while (auto chunk = reader.Next()) {
        // Other chunk kinds would break the raw H.264 stream, so they are skipped and the video
        // payloads are joined in file order.
        if (chunk->kind != common::DvrChunkKind::Video) continue;
        ++video;
        h264.insert(h264.end(), chunk->payload.begin(), chunk->payload.end());
    }
    EXPECT_GT(video, 8);
    const std::string raw = (folder_ / "video.h264").string();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(h264.data()), std::streamsize(h264.size()));
    // At this log level ffmpeg prints errors only, so empty output means that the video from
    // before and after the loss decodes as one stream.
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f h264 -i " + raw + " -f null -"), "");
}

// Makes the first opening fail, removes the cause, and shows that the request stays alive and is
// taken up again by the arriving stream once the clock has moved on.
TEST_F(DravonLiveTest, AFailedRecordOpenIsRetriedByTheStreamAtMostOnceASecond) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 2;
    AddDvr("192.168.1.10", 9000, options);
    CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, "http://192.168.1.10:9000/vdata0.v");
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= 1; }));
    // A file stands where the record's folder should be.
    const auto blocker = folder_ / "blocked";
    // The temporary stream creates the file and closes it at the end of the statement.
    std::ofstream(blocker).put('x');
    const std::string path = (blocker / "live.264").string();
    EXPECT_FALSE(window.Record2(1, path));
    // A real folder now stands where the file was, so from here on the only thing holding back the
    // open is the clock.
    std::filesystem::remove(blocker);
    std::filesystem::create_directories(blocker);
    const auto presented = window.Surface().Presented();
    // Ten more pictures prove that pieces did arrive within the same virtual second; without them
    // the missing record would show nothing.
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= presented + 10; }));
    EXPECT_FALSE(window.IsRecording()) << "pieces of the same second do not open again";
    EXPECT_FALSE(std::filesystem::exists(path));
    clock_.Advance(1s);
    ASSERT_TRUE(PumpUntil([&] { return window.IsRecording(); })) << "the next second's piece opens it";
    // More than 512 bytes means that stream data has followed the header.
    ASSERT_TRUE(PumpUntil([&] { return window.GetRecTotalSize() > 512; }));
    ASSERT_TRUE(window.Record2(0, ""));
    EXPECT_GT(std::filesystem::file_size(path), 512u + 16u);
}

TEST_F(DravonLiveTest, SnapshotIsAJpegOfThePictureAndPureRedStaysRed) {
    auto dvr = AddDvr("192.168.1.10", 9000);
    // By the full-range equations Y 76, Cb 85, Cr 255 gives red 76 + 1.402 * 127 = 254, green 76 +
    // 14.8 - 90.7 = 0.1 and blue 76 - 1.772 * 43 = -0.2, cut to 0. Exchanged chroma planes or
    // limited-range conversion would miss the bounds below.
    dvr->SetSolidColour(76, 85, 255);  // pure red, full range
    CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, "http://192.168.1.10:9000/vdata0.v");
    EXPECT_EQ(window.SnapShot(0, 0, 0, (folder_ / "none.jpg").string()), -1) << "no player";
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= 1; }));
    const std::string asked = (folder_ / "shots" / "b.bmp").string();
    ASSERT_EQ(window.SnapShot(0, 0, 0, asked), 1);
    EXPECT_FALSE(std::filesystem::exists(asked));
    EXPECT_FALSE(std::filesystem::exists(asked + ".bmp")) << "no temporary BMP";
    // The ending is added to the name as given, even when it already has one: b.bmp is saved as
    // b.bmp.jpg. The missing folder is created on the way.
    QImage image(QString::fromStdString(asked + ".jpg"), "JPG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 352);
    EXPECT_EQ(image.height(), 288);
    // Two opposite corners and the middle catch a picture that is shifted, cropped or padded. The
    // bounds leave room for JPEG loss.
    for (const QPoint at : {QPoint(0, 0), QPoint(175, 143), QPoint(351, 287)}) {
        const QColor c = image.pixelColor(at);
        EXPECT_GT(c.red(), 235) << at.x();
        EXPECT_LT(c.green(), 20) << at.x();
        EXPECT_LT(c.blue(), 20) << at.x();
    }
}

TEST_F(DravonLiveTest, AlarmPollPostsMotionAndInputAndMarksAnUnreadableState) {
    auto dvr = AddDvr("192.168.1.10", 9000);
    // Each of the four states takes two bytes, and a channel is one bit in them: channel 2 is 1 <<
    // 2 = 0x04. The order is video, motion, alarm input and the fourth state.
    const std::uint8_t state[8] = {0x04, 0, 0x04, 0, 0x00, 0, 0x04, 0};  // channel 2: video, motion, fourth
    dvr->SetState(state);
    CDravonCtrl& window = MakeWindow(kDeviceTypeBraxAlarm, "http://192.168.1.10:9000/vdata2.v");
    EXPECT_FALSE(window.StartAlarm()) << "no player";
    ASSERT_EQ(window.Play(), 1);
    // Waits for the decoder because the state marks are set on it, and its number is needed to
    // recognise them in the log.
    ASSERT_TRUE(PumpUntil([&] { return LiveDevice() && LiveDevice()->DecoderOf(2) != 0; }));
    const HI_DECODER decoder = LiveDevice()->DecoderOf(2);
    // Emptied before the poll starts, so the first entries seen later belong to its first pass.
    outside::dvr::TakeCallLog();
    ASSERT_TRUE(window.StartAlarm());
    // Two messages from one unchanged state show that motion is posted again on later passes and
    // not just when it begins.
    ASSERT_TRUE(PumpUntil([&] { return parent_.Count(kMsgPlayerMotion) >= 2; }));
    EXPECT_EQ(parent_.Count(kMsgPlayerGpio), 0);
    const std::uint8_t input[8] = {0x04, 0, 0x00, 0, 0x04, 0, 0x00, 0};  // alarm input only
    dvr->SetState(input);
    ASSERT_TRUE(PumpUntil([&] { return parent_.Count(kMsgPlayerGpio) >= 1; }));

    // A count this high keeps the reads failing until the window is stopped.
    dvr->FailGetState(1000);
    auto* session = dynamic_cast<CDvrLiveSession*>(window.Session());
    ASSERT_NE(session, nullptr);
    // The marks change at the fourth failure. Waiting for the fifth makes sure that the fourth has
    // been dealt with completely.
    ASSERT_TRUE(PumpUntil([&] { return session->StateFailures() >= 5; }));
    window.Stop();  // joins the poll
    std::vector<std::string> states;
    for (const auto& line : outside::dvr::TakeCallLog())
        if (line.rfind("HI_DVR_MEDIA_SetState", 0) == 0) states.push_back(line);
    const std::string prefix = "HI_DVR_MEDIA_SetState " + std::to_string(decoder) + " 2 ";
    // Compares a run of marks starting at the given index; a run that reaches past the end of the
    // list does not match.
    auto at = [&](const std::vector<int>& expected, std::size_t from) {
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (from + i >= states.size() || states[from + i] != prefix + std::to_string(expected[i]))
                return false;
        return true;
    };
    // Eight entries are the first four and the last four without overlap. The check also keeps
    // size() - 4 below from wrapping round.
    ASSERT_GE(states.size(), 8u);
    // Odd codes mark a state as present and the following even code as absent. Video 1, motion 3
    // and fourth 7 are on, while 6 says that there is no input. After the failures these turn into
    // 2, 4, 6 and 8.
    EXPECT_TRUE(at({1, 3, 6, 7}, 0)) << states[0];
    // From the fourth failed read in a row: no video, no motion, no input, no fourth.
    EXPECT_TRUE(at({2, 4, 6, 8}, states.size() - 4)) << states.back();
}

TEST_F(DravonLiveTest, GarbageInTheStreamAndAnUnknownModelNeverCrash) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 2;
    options.keyInterval = 5;
    auto dvr = AddDvr("192.168.1.10", 9000, options);
    CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, "http://192.168.1.10:9000/vdata2.v");
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= 2; }));
    // Bytes that start no chunk, then a chunk whose H.264 is nonsense.
    std::vector<std::uint8_t> garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 37 + 11);
    // A start code and the header byte of a key slice, followed by bytes that are no valid slice.
    // Wrapped as a proper chunk it passes the chunk reader, so it is the decoder that has to cope.
    const std::vector<std::uint8_t> nonsense = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto bad = common::MakeDvrVideoChunk(2, true, nonsense);
    garbage.insert(garbage.end(), bad.begin(), bad.end());
    dvr->InjectGarbage(2, garbage);
    const auto before = window.Surface().Presented();
    // With a key picture every five pictures, ten more span two intervals, so the decoder has had
    // a fresh start before the quality is measured.
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= before + 10; }));
    EXPECT_GT(Psnr(window.Surface().Copy(), dvr->SourcePicture(2), 352, 288), 45.0)
        << "the picture after the garbage is the source again";
    window.Stop();

    // A model the library does not know has no channels: the channel start
    // fails five times, 500 ms of virtual time apart, and nothing is shown.
    sim::SimDvrOptions unknown;
    unknown.modelCode = 0x7777777;
    AddDvr("192.168.1.11", 9000, unknown);
    CDravonCtrl& other = MakeWindow(kDeviceTypeBrax, "http://192.168.1.11:9000/vdata0.v");
    // The total runs on from the first window, so the pauses of this one are measured as a
    // difference.
    const auto waited = waits_.Total();
    ASSERT_EQ(other.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return waits_.Total() - waited >= 2500ms; }));
    other.Session()->Join();  // in or after its fifth pause
    ASSERT_NE(LiveDevice(), nullptr);
    EXPECT_EQ(LiveDevice()->ChannelCount(), 0);
    // Five pauses of 500 ms make 2500 ms exactly. The session has been joined by now, so no
    // further pause can slip in between the wait and this comparison.
    EXPECT_EQ(waits_.Total() - waited, 2500ms);
    EXPECT_EQ(other.SnapShot(0, 0, 0, (folder_ / "x").string()), -1);
    EXPECT_EQ(other.Surface().Presented(), 0u);
}

// Takes the window through three stages, no player, a player without a session and a live session,
// since the same question is answered differently in each.
TEST_F(DravonLiveTest, WindowAnswersWithoutPlayerOrSession) {
    CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, "");
    // No player at all.
    EXPECT_FALSE(window.IsRunning());
    EXPECT_EQ(window.SnapShot(0, 0, 0, "/tmp/x"), -1);
    EXPECT_EQ(window.GetRecTotalSize(), -1);
    EXPECT_EQ(window.GetRecTotalTime(), -1);
    EXPECT_EQ(window.FileForward(3), -1);
    EXPECT_EQ(window.FileRewind(3), -1);
    EXPECT_FALSE(window.Record2(1, "/tmp/x"));
    EXPECT_FALSE(window.IsRecording());
    EXPECT_FALSE(window.ToDownLoadFile("a", "b"));
    EXPECT_FALSE(window.StartAlarm());
    window.Stop();  // harmless

    // A player whose Play failed (an empty source).
    EXPECT_EQ(window.Play(), 0);
    // Play makes the player before it looks at the source, so the window counts as running even
    // though Play answered 0. The totals are now 0 instead of the -1 of a window without a player,
    // and Stop brings the first stage back.
    EXPECT_TRUE(window.IsRunning());
    EXPECT_EQ(window.GetRecTotalTime(), 0);
    EXPECT_EQ(window.GetRecTotalSize(), 0);
    EXPECT_EQ(window.FileForward(11), -1);
    EXPECT_EQ(window.SnapShot(0, 0, 0, "/tmp/x"), -1);
    window.SetSource("http://192.168.1.10:9000/vdata9.v");  // channel outside 0..7
    EXPECT_EQ(window.Play(), 0);
    window.SetDeviceType(kDeviceTypeNetDvr2);
    window.SetSource("rmtp://srv:10001/a.264:3");
    EXPECT_EQ(window.Play(), 0);
    window.Stop();
    EXPECT_FALSE(window.IsRunning());

    // A live session exists (its DVR is absent): FileForward 1..11 answers 1.
    window.SetDeviceType(kDeviceTypeBrax);
    window.SetSource("http://10.9.9.9:9000/vdata1.v");
    // No device is registered at this address, yet Play answers 1: it starts the session, and the
    // connection is left to that.
    ASSERT_EQ(window.Play(), 1);
    EXPECT_EQ(window.FileForward(11), 1);
    EXPECT_EQ(window.FileForward(12), -1);
    EXPECT_EQ(window.FileForward(0), -1);
    EXPECT_EQ(window.GetRecTotalSize(), 0);
    window.Stop();

    // Stored texts are cut; InitNETDVR starts the library once per window.
    window.SetSourceIPPortChn(std::string(300, 'a'), 9001, 5);
    // Of the 300 characters 255 are kept, and of the 200 transfer characters 127. Longer input is
    // cut without an error.
    EXPECT_EQ(window.Address(), std::string(255, 'a'));
    window.SetTransfer(std::string(200, 't').c_str(), 10003);
    EXPECT_EQ(window.TransferText(), std::string(127, 't'));
    EXPECT_EQ(window.TransferValue(), 10003);
    outside::dvr::TakeCallLog();
    window.InitNETDVR();
    window.InitNETDVR();
    const auto log = outside::dvr::TakeCallLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("NETDVR_startup", 0) == 0; }),
              1);
    EXPECT_TRUE(window.NetDvrStarted());
}

// What live view passes to the SDK, row by row, for a private and a relayed
// public address.
TEST_F(DravonLiveTest, LiveViewCallLog) {
    AddDvr("192.168.1.10", 9000);
    AddDvr("10.0.0.5", 9000);
    outside::dvr::RegisterTransferService("203.0.113.7", 9000);
    // An open line with an empty transfer text shows two spaces in a row, because the empty field
    // is still written between its separators. The stream argument is 1 for the private address
    // and 0 for the relayed one.
    struct Row {
        const char* source;
        const char* transfer;
        long transferPort;
        const char* open;
        int streamArgument;
    } rows[] = {
        {"http://192.168.1.10:9000/vdata1.v", "", 0,
         "HI_DVR_NET_Open_Device 192.168.1.10 9000 9000 admin 0  0 1", 1},
        {"http://203.0.113.7:9000/vdata1.v", "10.0.0.5", 9000,
         "HI_DVR_NET_Open_Device 203.0.113.7 9000 9000 admin 0 10.0.0.5 9000 1", 0},
    };
    for (const auto& row : rows) {
        CDravonCtrl& window = MakeWindow(kDeviceTypeBrax, row.source);
        window.SetTransfer(row.transfer, row.transferPort);
        // Emptied after MakeWindow, which destroys the window of the previous row, so no call of
        // that window ends up in this row's log.
        outside::dvr::TakeCallLog();
        ASSERT_EQ(window.Play(), 1) << row.source;
        ASSERT_TRUE(PumpUntil([&] { return LiveDevice() && LiveDevice()->IsLive(1); })) << row.source;
        // Read before Stop, while the session still has its device; the expected lines are built
        // from it.
        const HI_HANDLE h = LiveDevice()->Handle();
        window.Stop();
        auto log = outside::dvr::TakeCallLog();
        const std::string handle = std::to_string(h);
        // These four calls must open the log in this order. The last value of the decoder line is
        // the reverse of the stream argument: 0 there gives 1 here.
        const std::vector<std::string> expected = {
            row.open,
            "HI_DVR_NET_SetTransfer " + handle + " " + row.transfer + " " + std::to_string(row.transferPort),
            "HI_DVR_NET_SetRealDataCallBack " + handle + " 1 context callback",
            "HI_DVR_MEDIA_OpenDecoder 16777473 33710595 1 " + std::to_string(row.streamArgument == 0 ? 1 : 0),
        };
        ASSERT_GE(log.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]) << row.source;
        // Looked up anywhere in the log, so its position among the later calls is left open.
        const std::string start = "HI_DVR_NET_StartRealAV " + handle + " 1 1 0 0 1 " +
                                  std::to_string(row.streamArgument) + " admin";
        EXPECT_NE(std::find(log.begin(), log.end(), start), log.end()) << row.source;
        EXPECT_NE(std::find(log.begin(), log.end(), "HI_DVR_NET_Close_Device " + handle), log.end());
        // MakeWindow uses the same word for account and password, so a logged password would
        // follow the account as the same word again.
        for (const auto& line : log)
            EXPECT_EQ(line.find("admin admin"), std::string::npos) << "no password: " << line;
    }
}

TEST_F(DravonLiveTest, NetDvr2LivePictureSnapshotAndRestartAfterConnectionLoss) {
    sim::SimDvrOptions options;
    options.family = outside::dvr::DvrFamily::NetDvr2;
    options.netDvrChannels = 16;
    options.liveIntervalMs = 5;
    // The source address below names no port, so the device has to be registered on the one this
    // family uses by default, 8670.
    auto dvr = AddDvr("192.168.1.20", 8670, options);
    CDravonCtrl& window = MakeWindow(kDeviceTypeNetDvr2, "http://192.168.1.20/vdata9.v");
    ASSERT_EQ(window.Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() >= 2; }));
    int w = 0, h = 0;
    const auto source = dvr->Picture(9, w, h);
    // This family's source picture stores the Cr plane before Cb; read the other way round, red
    // and blue would change places and the score would collapse. The limit of 40 dB corresponds to
    // a mean squared error of about 6.5.
    const double psnr = Psnr(window.Surface().Copy(), source, w, h, /*crFirst=*/true);
    std::printf("NetDvr2 live picture PSNR against the source: %.2f dB\n", psnr);
    EXPECT_GT(psnr, 40.0);
    auto* session = dynamic_cast<CNetDvrLiveSession*>(window.Session());
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->SubStream()) << "a private address uses the main stream";

    outside::dvr::TakeCallLog();
    ASSERT_EQ(window.SnapShot(0, 0, 0, (folder_ / "n").string()), 1);
    const auto log = outside::dvr::TakeCallLog();
    ASSERT_FALSE(log.empty());
    // Here the library writes the snapshot itself, so the test checks the call and the .jpg added
    // to the name instead of a file.
    EXPECT_EQ(log.back().rfind("NETDVR_snapshot", 0), 0u) << log.back();
    EXPECT_NE(log.back().find("n.jpg"), std::string::npos) << log.back();

    const NETDVR_HANDLE first = session->Handle();
    const auto presented = window.Surface().Presented();
    dvr->LoseStream(9);
    // The handle must be new and not zero: zero stands for a session without a connection, and the
    // old value for one that has not yet noticed the loss.
    ASSERT_TRUE(PumpUntil([&] { return session->Handle() != 0 && session->Handle() != first; }));
    ASSERT_TRUE(PumpUntil([&] { return window.Surface().Presented() > presented + 2; }))
        << "pictures again after the restart";
    window.Stop();
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Fixes the time zone before Qt or a session converts a time, so local times do not depend on
    // the machine.
    setenv("TZ", "UTC", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
