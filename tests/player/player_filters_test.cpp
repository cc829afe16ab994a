// The picture filters inside the video player, fed forged MPEG-4 frame
// records: motion entering a region tells the host once until the region is
// written again, mode 7 shows pictures one late, a failed filter set-up
// turns the filters off while pictures keep coming, and options and sizes
// that change while a stream plays stay clean under the sanitizers.

#include "platform/QueueReceiver.h"
#include "player/FramePacer.h"
#include "player/PlayerMessages.h"
#include "player/PostProc.h"
#include "player/VBuffer2.h"
#include "player/VideoPlayer.h"
#include "player/ui/VideoView.h"
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace player;
using namespace player_test;

namespace {

class PlayerFiltersTest : public ::testing::Test {
protected:
    PlayerFiltersTest()
        : host_([this](const platform::Message& m) {
              if (m.number == kMsgPlayerLocalMotion) {
                  std::lock_guard lock(motionMutex_);
                  motion_.push_back(static_cast<int>(m.lParam));
                  EXPECT_EQ(m.sender, control_.Id());
              }
              return std::int64_t{0};
          }),
          control_([](const platform::Message&) { return std::int64_t{0}; }) {
        EXPECT_TRUE(queue_.Init(4 << 20, 256 << 10, false));
        queue_.GetWritePos(write_);
        data_.controlWindow.store(control_.Id());
        data_.hostWindow.store(host_.Id());
        data_.sourceType.store(4);
        state_.liveViewDelay.store(0);
        view_ = std::make_unique<CVideoView>(player_);
        state_.motionRegions = [this] { return regions_.Regions(); };
    }
    ~PlayerFiltersTest() override {
        player_.Stop();
        view_.reset();
        SetPostProcProcessorTest(nullptr);
    }

    void Push(const ForgedFrame& f) {
        ASSERT_LT(f.bytes.size(), queue_.LargestRecord());
        std::memcpy(write_.data, f.bytes.data(), f.bytes.size());
        write_.length = static_cast<std::uint32_t>(f.bytes.size());
        write_.type = f.config ? frame_type::kConfig : f.key ? frame_type::kKey : frame_type::kNonKey;
        write_.aux = 0;
        write_.time = f.time;
        write_.rate = 25;
        queue_.Push(write_);
    }
    // As the control writes a region: into its table, then re-armed.
    void SetRegion(int index, int x1, int y1, int x2, int y2) {
        regions_.Set(index, x1, y1, x2, y2);
        state_.RearmMotionRegion(index);
    }
    std::uint32_t Shown() const { return state_.shownFrames.load(); }
    bool WaitShown(std::uint32_t n) {
        return WaitFor([&] { return Shown() >= n && queue_.Count() <= 1; }, 20000);
    }
    std::vector<int> MotionMessages() {
        host_.Pump();
        std::lock_guard lock(motionMutex_);
        return motion_;
    }

    CVBuffer2 queue_;
    FrameRecord write_;
    CFramePacer pacer_{30.0};
    DataPathState data_;
    VideoPlayerState state_;
    CMotionRegions regions_;
    std::mutex motionMutex_;
    std::vector<int> motion_;
    platform::QueueReceiver host_;
    platform::QueueReceiver control_;
    CVideoPlayer player_{queue_, pacer_, data_, state_};
    std::unique_ptr<CVideoView> view_;
};

std::vector<ForgedFrame> Mpeg4Frames(std::uint32_t resolution, int pictures) {
    sim::ForgeOptions o;
    o.resolutionIndex = resolution;
    o.audio = common::AudioCoding::None;
    sim::CStreamForge forge(o);
    std::vector<sim::ForgedPiece> pieces;
    for (int i = 0; i < pictures; ++i) {
        auto next = forge.NextFrame();
        pieces.insert(pieces.end(), next.begin(), next.end());
    }
    return JoinFrames(pieces);
}

// 320 x 240, grey, with a 24 x 24 white square at x = 20 + 6 i, y = 100:
// the configuration record, then one key picture and predicted pictures.
std::vector<ForgedFrame> MovingSquare(int first, int count) {
    const int w = 320, h = 240;
    sim::CMpeg4Encoder encoder(w, h, 25);
    std::vector<ForgedFrame> frames;
    for (int i = 0; i < first + count; ++i) {
        std::vector<std::uint8_t> i420(static_cast<size_t>(w * h * 3 / 2), 128);
        std::memset(i420.data(), 90, static_cast<size_t>(w * h));
        const int x0 = 20 + 6 * i;
        for (int y = 100; y < 124; ++y)
            for (int x = x0; x < x0 + 24 && x < w; ++x) i420[static_cast<size_t>(y * w + x)] = 230;
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(encoder.Encode(i420.data(), i == 0, bytes));
        if (i == 0) {
            // As cameras send it: the VO and VOL headers make the
            // configuration record, the picture goes from its VOP on.
            auto startCode = [&](size_t from, std::uint8_t code, bool any) {
                for (size_t k = from; k + 4 <= bytes.size(); ++k)
                    if (bytes[k] == 0 && bytes[k + 1] == 0 && bytes[k + 2] == 1 && (any || bytes[k + 3] == code)) return k;
                return bytes.size();
            };
            const size_t vo = startCode(0, 0x00, false);
            const size_t vol = startCode(vo + 4, 0, true);
            const size_t volEnd = startCode(vol + 4, 0, true);
            const size_t vop = startCode(volEnd, 0xB6, false);
            EXPECT_LT(vop, bytes.size());
            frames.push_back({std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(vo),
                                                        bytes.begin() + static_cast<long>(volEnd)),
                              true, false, 0, 25});
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(vop));
        }
        if (i >= first || i == 0) frames.push_back({bytes, false, i == 0, static_cast<std::uint32_t>(i), 25});
    }
    return frames;
}

TEST_F(PlayerFiltersTest, MotionEnteringARegionFiresOnceUntilTheRegionIsWrittenAgain) {
    const auto frames = MovingSquare(0, 40);
    view_->resize(320, 240);
    state_.motionDetection.store(true);
    state_.motionSensitivity.store(10);
    SetRegion(3, 360, 0, 720, 576);  // x >= 160
    SetRegion(5, 0, 0, 100, 100);    // above the square's path
    SetRegion(6, 0, 0, 0, 576);      // empty
    ASSERT_TRUE(player_.Start());
    // The square's right edge is at x 43 + 6 i: up to picture 14 it stays
    // left of x 128, two blocks and more away from the region.
    for (size_t i = 0; i < 16; ++i) Push(frames[i]);  // configuration and pictures 0-14
    ASSERT_TRUE(WaitShown(15));
    EXPECT_TRUE(MotionMessages().empty());
    for (size_t i = 16; i < 31; ++i) Push(frames[i]);  // pictures 15-29: into the region
    ASSERT_TRUE(WaitShown(30));
    EXPECT_EQ(MotionMessages(), std::vector<int>{3});
    SetRegion(3, 360, 0, 720, 576);  // written again: armed again
    for (size_t i = 31; i < frames.size(); ++i) Push(frames[i]);  // pictures 30-39, inside
    ASSERT_TRUE(WaitShown(40));
    EXPECT_EQ(MotionMessages(), (std::vector<int>{3, 3}));
}

// JPEG pictures: motion detection on a copy of the luma; the temporal
// filter with blur and sharpen when motion detection is off.
TEST_F(PlayerFiltersTest, JpegPicturesRunMotionDetectionOrTheTemporalFilter) {
    sim::ForgeOptions o;
    o.video = sim::ForgeOptions::Video::Jpeg;
    o.resolutionIndex = 0;  // 352 x 288, a box moving through the lower third
    o.audio = common::AudioCoding::None;
    sim::CStreamForge forge(o);
    const auto frames = JoinFrames(forge.Forge(0.8));  // 20 pictures
    ASSERT_EQ(frames.size(), 20u);
    view_->resize(352, 288);
    state_.motionDetection.store(true);
    state_.motionSensitivity.store(8);
    SetRegion(0, 0, 0, 720, 576);
    ASSERT_TRUE(player_.Start());
    auto push = [&](const ForgedFrame& f) {
        std::memcpy(write_.data, f.bytes.data(), f.bytes.size());
        write_.length = static_cast<std::uint32_t>(f.bytes.size());
        write_.type = frame_type::kJpeg;
        write_.aux = 0;
        write_.time = f.time;
        write_.rate = 25;
        queue_.Push(write_);
    };
    for (size_t i = 0; i < 10; ++i) push(frames[i]);
    ASSERT_TRUE(WaitShown(10));
    EXPECT_EQ(MotionMessages(), std::vector<int>{0});
    state_.motionDetection.store(false);
    state_.deinterlaceFlag.store(16);
    for (size_t i = 10; i < frames.size(); ++i) push(frames[i]);
    ASSERT_TRUE(WaitShown(20));
    EXPECT_EQ(MotionMessages(), std::vector<int>{0});  // the temporal filter raises no events
}

TEST_F(PlayerFiltersTest, Mode7ShowsEachPictureOneLateFromTheThird) {
    const auto frames = Mpeg4Frames(8, 6);  // 320 x 240, one configuration record
    ASSERT_TRUE(frames.front().config);
    view_->resize(320, 240);
    view_->show();
    state_.deinterlaceFlag.store(7 << 16);
    ASSERT_TRUE(player_.Start());
    Push(frames[0]);
    std::vector<int> shownPictures;
    for (std::uint32_t i = 0; i < 6; ++i) {
        Push(frames[i + 1]);
        ASSERT_TRUE(WaitShown(i + 1));
        shownPictures.push_back(BestMatch(GrabPainted(*view_), 320, 240, 6));
    }
    EXPECT_EQ(shownPictures, (std::vector<int>{0, 1, 1, 2, 3, 4}));
    EXPECT_EQ(state_.deinterlaceFlag.load(), 7 << 16);
}

TEST_F(PlayerFiltersTest, FailedFilterSetUpTurnsTheFlagOffAndPicturesKeepComing) {
    SetPostProcProcessorTest([] { return false; });
    const auto frames = Mpeg4Frames(8, 10);
    view_->resize(320, 240);
    state_.deinterlaceFlag.store(8 | 4);
    ASSERT_TRUE(player_.Start());
    for (const auto& f : frames) Push(f);
    ASSERT_TRUE(WaitShown(10));
    EXPECT_EQ(state_.deinterlaceFlag.load(), 0);
    EXPECT_EQ(Shown(), 10u);
}

// Every option changes while pictures play, and the size changes twice;
// the sanitizers judge.
TEST_F(PlayerFiltersTest, OptionsAndSizeChangeWhilePlaying) {
    const auto small = Mpeg4Frames(8, 30);  // 320 x 240
    const auto large = Mpeg4Frames(0, 30);  // 352 x 288
    view_->resize(352, 288);
    ASSERT_TRUE(player_.Start());
    std::atomic<bool> done{false};
    std::thread control([&] {
        const int flags[] = {0, 1 | 4, 8, 8 | 4, 16, 1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16, 7 << 16,
                             (7 << 16) | 16 | 4, 9 << 16};
        for (unsigned n = 0; !done.load(); ++n) {
            state_.deinterlaceFlag.store(flags[n % std::size(flags)]);
            state_.rotateImage.store(n % 3 == 0);
            state_.rescaleColor.store(static_cast<int>(n % 5));
            state_.motionDetection.store(n % 4 < 2);
            state_.motionSensitivity.store(static_cast<int>(n % 20));
            SetRegion(static_cast<int>(n % 16), 0, 0, 720, 576);
            if (n % 7 == 0) state_.RearmMotionRegions();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::uint32_t expected = 0;
    for (const auto* stream : {&small, &large, &small}) {
        for (const auto& f : *stream) {
            // The queue holds 24 records; a full one drops pictures.
            ASSERT_TRUE(WaitFor([&] { return queue_.Count() < 16; }, 20000));
            Push(f);
        }
        expected += 30;
        EXPECT_TRUE(WaitShown(expected)) << Shown() << " of " << expected;
    }
    done.store(true);
    control.join();
    EXPECT_EQ(player_.PictureWidth(), 320);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
