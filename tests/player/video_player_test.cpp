// The video player with its view, fed frame records directly: pictures reach
// the window, sizes follow the stream, and pausing, single steps, reverse and
// fast playback, the end of a stream and refused configurations behave.

#include "platform/QueueReceiver.h"
#include "player/FramePacer.h"
#include "player/PlayerMessages.h"
#include "player/VBuffer2.h"
#include "player/VideoPlayer.h"
#include "player/ui/VideoView.h"
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace player;
using namespace player_test;

namespace {

class VideoPlayerTest : public ::testing::Test {
protected:
    VideoPlayerTest()
        : control_([this](const platform::Message& m) {
              if (m.number == kMsgCtrlSourceEnded) ++sourceEnded_;
              return std::int64_t{0};
          }) {
        EXPECT_TRUE(queue_.Init(2 << 20, 256 << 10, false));
        queue_.GetWritePos(write_);
        data_.controlWindow.store(control_.Id());
        data_.sourceType.store(4);
        state_.liveViewDelay.store(0);  // live HTTP: shown as soon as decoded
        view_ = std::make_unique<CVideoView>(player_);
    }
    ~VideoPlayerTest() override {
        player_.Stop();
        view_.reset();
    }

    void Push(const std::vector<std::uint8_t>& bytes, std::uint32_t type, int aux = 0, std::uint32_t time = 1000,
              int rate = 25) {
        ASSERT_LT(bytes.size(), queue_.LargestRecord());
        if (!bytes.empty()) std::memcpy(write_.data, bytes.data(), bytes.size());
        write_.length = static_cast<std::uint32_t>(bytes.size());
        write_.type = type;
        write_.aux = aux;
        write_.time = time;
        write_.rate = rate;
        queue_.Push(write_);
    }
    void Push(const ForgedFrame& f, int aux = 0) {
        Push(f.bytes, f.config ? frame_type::kConfig : f.key ? frame_type::kKey : frame_type::kNonKey,
             f.config ? 0 : aux, f.time, f.rate);
    }
    std::uint32_t Shown() const { return state_.shownFrames.load(); }
    bool WaitShown(std::uint32_t n, int ms = 10000) {
        return WaitFor([&] { return Shown() >= n && queue_.Count() <= 1; }, ms);
    }
    // Waits until the player has finished every record pushed so far: it
    // takes the next record only after presenting the one before, and skips
    // a user-data record without touching its lock.
    bool Settle() {
        Push({}, frame_type::kUserData);
        return WaitFor([&] { return queue_.Count() <= 1; }, 10000);
    }
    QImage Grab() { return GrabPainted(*view_); }
    // A paced file play: the first key picture shown at once, then the
    // second queued at a sixteenth of the speed (due 16 s later: a new
    // configuration leaves no stream timing to pace by) and taken by the
    // player into its wait.
    void ShowTheFirstAndWaitOnTheSecond(const ForgedFrame& config, const std::vector<ForgedFrame>& keys) {
        data_.sourceType.store(1);
        view_->resize(320, 240);
        view_->show();
        ASSERT_TRUE(player_.Start());
        Push(config);
        Push(keys[0].bytes, frame_type::kKey, 1, keys[0].time, 25);
        ASSERT_TRUE(WaitFor([&] { return Shown() == 1; }, 10000));
        Push(config);
        Push(keys[1].bytes, frame_type::kKey, 10, keys[1].time, 1);
        // Taken by the player: the queue keeps only the record it works on.
        ASSERT_TRUE(WaitFor([&] { return queue_.Count() <= 1; }, 10000));
    }

    CVBuffer2 queue_;
    FrameRecord write_;
    CFramePacer pacer_{30.0};
    DataPathState data_;
    VideoPlayerState state_;
    int sourceEnded_ = 0;
    platform::QueueReceiver control_;
    CVideoPlayer player_{queue_, pacer_, data_, state_};
    std::unique_ptr<CVideoView> view_;
};

std::vector<ForgedFrame> Mpeg4Frames(std::uint32_t resolution, int pictures, int keyInterval) {
    sim::ForgeOptions o;
    o.resolutionIndex = resolution;
    o.keyInterval = keyInterval;
    o.audio = common::AudioCoding::None;
    sim::CStreamForge forge(o);
    std::vector<sim::ForgedPiece> pieces;
    for (int i = 0; i < pictures; ++i) {
        auto next = forge.NextFrame();
        pieces.insert(pieces.end(), next.begin(), next.end());
    }
    return JoinFrames(pieces);
}

}  // namespace

TEST_F(VideoPlayerTest, Mpeg4PicturesReachTheView) {
    const auto frames = Mpeg4Frames(2, 10, 50);  // 720 x 576
    ASSERT_TRUE(frames.front().config);
    view_->resize(720, 576);
    view_->show();
    ASSERT_TRUE(player_.Start());
    // Key and non-key frames before a configuration record: the queue drops them.
    Push(frames[1]);
    for (const auto& f : frames) Push(f);
    ASSERT_TRUE(WaitShown(10));
    EXPECT_EQ(Shown(), 10u);
    EXPECT_EQ(state_.widthBS.load(), 720);
    EXPECT_EQ(state_.heightBS.load(), 576);

    const QImage shown = Grab();
    shown.save("video_player_mpeg4.png");
    double psnr = 0;
    EXPECT_EQ(BestMatch(shown, 720, 576, 10, &psnr), 9);
    std::printf("MPEG-4 720x576 in the view: PSNR against the source picture %.2f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);
}

TEST_F(VideoPlayerTest, JpegPicturesResizeTheSurface) {
    sim::ForgeOptions o;
    o.video = sim::ForgeOptions::Video::Jpeg;
    o.resolutionIndex = 0;  // 352 x 288
    o.audio = common::AudioCoding::None;
    sim::CStreamForge forge(o);
    const auto frames = JoinFrames(forge.Forge(0.12));  // 3 pictures
    ASSERT_EQ(frames.size(), 3u);
    view_->resize(352, 288);
    view_->show();
    ASSERT_TRUE(player_.Start());
    // JPEG pictures pass without a configuration record.
    for (const auto& f : frames) Push(f.bytes, frame_type::kJpeg, 0, f.time, f.rate);
    ASSERT_TRUE(WaitShown(3));
    EXPECT_EQ(player_.PictureWidth(), 352);
    EXPECT_EQ(state_.heightBS.load(), 288);
    double psnr = 0;
    EXPECT_EQ(BestMatch(Grab(), 352, 288, 3, &psnr, YuvRange::Full), 2);
    std::printf("JPEG 352x288 in the view: PSNR against the source picture %.2f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);
}

TEST_F(VideoPlayerTest, AHiddenControlTakesNoPictures) {
    const auto frames = Mpeg4Frames(8, 4, 50);
    state_.shown.store(false);
    ASSERT_TRUE(player_.Start());
    for (const auto& f : frames) Push(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Shown(), 0u);
    EXPECT_EQ(queue_.Count(), frames.size() + 1);  // all still queued, behind the consumer's front slot
    state_.shown.store(true);
    player_.ShownChanged();  // as the control does
    EXPECT_TRUE(WaitShown(4));
}

TEST_F(VideoPlayerTest, BrokenPicturesAndRefusedConfigurations) {
    const auto frames = Mpeg4Frames(8, 6, 3);  // 320 x 240, key frames at 0 and 3
    data_.recordingActive.store(true);  // the pictures carry the record icon
    view_->resize(320, 240);
    ASSERT_TRUE(player_.Start());
    Push(frames[0]);  // configuration
    Push(frames[1]);  // key
    Push(std::vector<std::uint8_t>(200, 0x11), frame_type::kNonKey);  // does not decode
    Push(frames[2]);  // depends on the broken one: dropped while skipping error streams
    ASSERT_TRUE(WaitShown(1));
    for (size_t i = 3; i < frames.size(); ++i) Push(frames[i]);  // configuration, key, non-key, non-key
    ASSERT_TRUE(WaitShown(4));
    EXPECT_TRUE(WaitFor([&] { return queue_.Count() <= 1; }, 2000));
    EXPECT_EQ(Shown(), 4u);
    EXPECT_EQ(sourceEnded_, 0);
    // The small record icon: 20 x 20 at (30, 240 - 40), red in its middle.
    const QImage shown = Grab();
    const QRgb icon = shown.pixel(40, 210), elsewhere = shown.pixel(40, 120);
    EXPECT_GT(qRed(icon), 180);
    EXPECT_LT(qGreen(icon), 80);
    EXPECT_FALSE(qRed(elsewhere) > 180 && qGreen(elsewhere) < 80);

    // A configuration the decoder refuses (a cut layer header): the control
    // is told to stop, and the picture size stays.
    const std::vector<std::uint8_t> layer = {0, 0, 1, 0, 0, 0, 1, 0x20, 0x08, 0x84, 0x40, 0xFA, 0x28, 0x7D,
                                             0x00, 0xFA, 0x3E, 0x80, 0x21, 0x00};
    Push(layer, frame_type::kConfig);
    ASSERT_TRUE(WaitFor([&] { return control_.Pump() > 0 || sourceEnded_ > 0; }, 5000));
    EXPECT_EQ(sourceEnded_, 1);
    EXPECT_EQ(player_.PictureWidth(), 320);

    // The end of a stream tells the control too.
    Push({}, frame_type::kEndOfStream);
    ASSERT_TRUE(WaitFor([&] {
        control_.Pump();
        return sourceEnded_ == 2;
    }, 5000));
}

TEST_F(VideoPlayerTest, PauseSingleStepAndStopDuringALongWait) {
    const auto frames = Mpeg4Frames(8, 8, 50);
    data_.sourceType.store(1);  // a file: paced
    state_.liveViewDelay.store(8);
    state_.filePause.store(true);
    ASSERT_TRUE(player_.Start());
    for (const auto& f : frames) Push(f, 1);
    // Paused: the first picture is shown, then the player holds.
    ASSERT_TRUE(WaitFor([&] { return Shown() >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Shown(), 1u);
    // Single steps: one picture each, then the speed is 0 again.
    state_.filePause.store(false);
    state_.playSpeed.store(0);
    for (std::uint32_t step = 2; step <= 3; ++step) {
        state_.playSpeed.store(11);
        ASSERT_TRUE(WaitFor([&] { return Shown() == step && state_.playSpeed.load() == 0; }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Shown(), step);
    }
    // Back to speed 1 at 1 frame a second at a sixteenth of the speed: a wait
    // of 16 s; Stop must not wait for it.
    state_.playSpeed.store(1);
    Push(frames[0]);
    Push(frames[1].bytes, frame_type::kKey, 10, 2000, 1);
    Push(frames[2].bytes, frame_type::kNonKey, 10, 2000, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    player_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(VideoPlayerTest, APictureIsShownOnlyWhenDueAndThePaintBeforeShowsThePreviousWithItsOverlay) {
    const auto frames = Mpeg4Frames(8, 2, 1);  // 320 x 240, every picture a key picture
    std::vector<ForgedFrame> keys;
    for (const auto& f : frames)
        if (f.key) keys.push_back(f);
    ASSERT_EQ(keys.size(), 2u);
    // The overlay marks the top left corner of every presented picture.
    constexpr std::uint32_t kMark = 0xFF00FF00u;
    state_.drawOverlay = [mark = kMark](CPictureSurface& surface, std::uint32_t, int) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) std::memcpy(surface.Bits() + y * surface.Pitch() + x * 4, &mark, 4);
    };
    auto shows = [&](int picture) {
        const QImage shown = Grab();
        return BestMatch(shown, 320, 240, 2) == picture && shown.pixel(8, 8) == kMark;
    };
    ASSERT_NO_FATAL_FAILURE(ShowTheFirstAndWaitOnTheSecond(frames[0], keys));
    EXPECT_TRUE(shows(0)) << "a paint while the next picture is made or waited for";
    // Stopped during the wait: decoded, never due, never shown.
    player_.Stop();
    EXPECT_EQ(Shown(), 1u);
    EXPECT_TRUE(shows(0)) << "the picture not yet due is not painted";
}

// A jump while the player waits to show a picture due 16 s later: the drop
// ends the wait, that picture is not shown, and the first picture after the
// jump is shown at once, although its own timing asks for 16 s too.
TEST_F(VideoPlayerTest, AJumpEndsTheWaitAndShowsItsFirstPictureAtOnce) {
    const auto frames = Mpeg4Frames(8, 3, 1);  // every picture a key picture
    std::vector<ForgedFrame> keys;
    for (const auto& f : frames)
        if (f.key) keys.push_back(f);
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(ShowTheFirstAndWaitOnTheSecond(frames[0], keys));
    queue_.DropForJump(write_);
    Push(frames[0]);
    Push(keys[2].bytes, frame_type::kKey, 10, keys[2].time, 1);
    // Well under the 16 s either wait would take.
    ASSERT_TRUE(WaitFor([&] { return Shown() == 2; }, 10000));
    EXPECT_EQ(BestMatch(Grab(), 320, 240, 3), 2);
}

TEST_F(VideoPlayerTest, ReverseShowsEachGroupBackwards) {
    // Groups of 4 pictures (0-3, 4-7, 8-11), sent group by group from the last.
    const auto frames = Mpeg4Frames(8, 12, 4);
    std::vector<std::vector<ForgedFrame>> groups(3);
    int picture = -1;
    for (const auto& f : frames) {
        if (f.config) ++picture, groups[static_cast<size_t>(picture / 4)].push_back(f);
        else groups[static_cast<size_t>((f.key ? picture : ++picture) / 4)].push_back(f);
    }
    view_->resize(320, 240);
    view_->show();
    ASSERT_TRUE(player_.Start());
    std::vector<int> order;
    auto showNext = [&](const ForgedFrame& f) {
        const auto before = Shown();
        Push(f, -1);
        ASSERT_TRUE(Settle());
        order.push_back(Shown() > before ? BestMatch(Grab(), 320, 240, 12) : -1);
    };
    for (int g = 2; g >= 0; --g)
        for (const auto& f : groups[static_cast<size_t>(g)])
            if (!f.config) showNext(f);
            else Push(f);
    // The last group is gathered first; then each picture of the next group
    // shows one of the group before, last picture first.
    const std::vector<int> expected = {-1, -1, -1, -1, 11, 10, 9, 8, 7, 6, 5, 4};
    EXPECT_EQ(order, expected);
}

TEST_F(VideoPlayerTest, FastPlaybackDecodesTheHeadOfEachGroup) {
    const auto frames = Mpeg4Frames(8, 75, 25);  // three groups: key + 24 non-key
    // A file source: blocking queue, so nothing is dropped for being fast.
    ASSERT_TRUE(queue_.Init(2 << 20, 256 << 10, true));
    queue_.GetWritePos(write_);
    data_.sourceType.store(1);
    state_.liveViewDelay.store(0);
    ASSERT_TRUE(player_.Start());
    std::vector<std::uint32_t> shownAfterGroup;
    auto groupDone = [&] {
        ASSERT_TRUE(Settle());
        shownAfterGroup.push_back(Shown());
    };
    bool first = true;
    for (const auto& f : frames) {
        // A configuration record empties the queue: let the group finish first.
        if (f.config && !std::exchange(first, false)) groupDone();
        Push(f.bytes, f.config ? frame_type::kConfig : f.key ? frame_type::kKey : frame_type::kNonKey,
             f.config ? 0 : 3, f.time, 200);
    }
    groupDone();
    ASSERT_EQ(shownAfterGroup.size(), 3u);
    // First group: the interval is not known yet, only the key frame shows.
    EXPECT_EQ(shownAfterGroup[0], 1u);
    // Then the key frame and 12 of the 24 non-key frames of each group.
    EXPECT_EQ(shownAfterGroup[1] - shownAfterGroup[0], 13u);
    EXPECT_EQ(shownAfterGroup[2] - shownAfterGroup[1], 13u);
    EXPECT_EQ(state_.streamPIRate.load(), 24);
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
