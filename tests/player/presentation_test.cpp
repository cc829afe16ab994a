// Pacing arithmetic, the pacer's wake-up, state icon placement, the alarm
// indicator and the picture surface's keyed copy.

#include "player/FramePacer.h"
#include "player/PictureSurface.h"
#include "player/StateIcons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace player;

// The base is 1000 divided by the rate, so 25 gives 40 ms, and speed or delay then scales it. Ten
// queued pictures at delay 2 take 20 thousandths off: 40 becomes 39.2. At 1000 thousandths or more
// the result is held at 1 ms, never zero or negative. The stream clock replaces the rate only
// while its gap is smaller than its resolution, so 25 over 25 falls back to the rate of 30.
TEST(Pacing, IntervalTable) {
    struct Case {
        const char* what;
        PacingInput in;
        double expected;
    };
    const Case cases[] = {
        {"stream rate", {.recordRate = 25}, 40.0},
        {"no stream rate: display rate", {.recordRate = 0, .displayRate = 30.0}, 1000.0 / 30},
        {"no rate anywhere", {.recordRate = 0, .displayRate = 0.0}, 1000.0 / 30},
        {"speed 2 doubles", {.recordRate = 25, .speedCode = 2}, 20.0},
        {"speed 7 halves", {.recordRate = 25, .speedCode = 7}, 80.0},
        {"speed 10 sixteenth", {.recordRate = 25, .speedCode = 10}, 640.0},
        {"display correction 5/6", {.recordRate = 30, .displayCorrection = true}, 40.0},
        {"live delay 2 x 10 queued", {.recordRate = 25, .liveViewDelay = 2, .queued = 10}, 39.2},
        {"stream clock", {.recordRate = 30, .timeBetweenReferences = 1, .timeResolution = 25}, 40.0},
        {"stream clock at speed 2",
         {.recordRate = 30, .speedCode = 2, .timeBetweenReferences = 1001, .timeResolution = 30000},
         1000.0 * 1001 / 30000 / 2},
        {"fast playback skipping pictures: the rate, not the clock's gap over them",
         {.recordRate = 10, .speedCode = 3, .timeBetweenReferences = 6, .timeResolution = 10},
         50.0},
        {"... and without a stream rate the clock",
         {.recordRate = 0, .speedCode = 3, .timeBetweenReferences = 1, .timeResolution = 10},
         50.0},
        {"clock not below resolution", {.recordRate = 30, .timeBetweenReferences = 25, .timeResolution = 25}, 1000.0 / 30},
        {"JPEG ignores the clock", {.recordRate = 10, .timeBetweenReferences = 1, .timeResolution = 25, .jpeg = true}, 100.0},
        {"delay past a second stays positive", {.recordRate = 25, .liveViewDelay = 50, .queued = 24}, 1.0},
        {"delay of exactly a second", {.recordRate = 25, .liveViewDelay = 100, .queued = 10}, 1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(PacingInterval(c.in), c.expected, 1e-9) << c.what;
    // These shares are powers of two and exact as doubles, so plain equality works. Speed 3
    // decodes half the pictures, which is why its interval in the table only halves, from 100 to
    // 50 ms. An unknown code such as 42 leaves the rate alone.
    EXPECT_EQ(SpeedDecodedShare(3), 0.5);
    EXPECT_EQ(SpeedDecodedShare(6), 0.0625);
    EXPECT_EQ(SpeedRateFactor(42), 1.0);
}

TEST(Pacing, WakeEndsALongWait) {
    CFramePacer pacer(30.0);
    EXPECT_NEAR(pacer.Interval(), 1000.0 / 30, 1e-9);
    // A rate of zero would give no usable interval, so it is ignored and the earlier 30 stays in
    // force.
    pacer.SetRate(0.0);  // refused
    EXPECT_NEAR(pacer.Rate(), 30.0, 1e-9);
    pacer.ResetDue();
    const auto start = std::chrono::steady_clock::now();
    std::thread waker([&] {
        // The delay gives the main thread time to enter its wait, so that the wake-up meets a wait
        // in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pacer.Wake();
    });
    pacer.Wait(60000.0);
    waker.join();
    // Two seconds is far above the 50 ms before the wake-up and far below the 60 s asked for, so a
    // slow machine passes and a missed wake-up does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // A short interval is waited out.
    pacer.ResetDue();
    const auto before = std::chrono::steady_clock::now();
    pacer.Wait(30.0);
    // Asks for 25 of the 30 ms, which leaves a little room for timing differences.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
}

// Each expected entry is the icon number, x and y. Icons sit 40 above the bottom edge in both
// sizes, so 576 gives 536 and 288 gives 248. They start at x 10 and step by their own size: 10,
// 42, 74, 106 for large and 10, 30, 50, 70 for small. The speed or pause icon takes the first
// place but comes last in the list, and the comparison depends on that order.
TEST(StateIcons, PlacementBySizeAndState) {
    using P = StateIconPlacement;
    struct Case {
        const char* what;
        StateIconState state;
        std::vector<P> expected;
    };
    const Case cases[] = {
        {"live, nothing", {.width = 704, .height = 576}, {}},
        {"704x576 large, all",
         {.width = 704, .height = 576, .frameSpeed = 1, .recording = true, .motionIndicator = true, .gpioIndicator = true},
         {{211, 42, 536}, {205, 74, 536}, {207, 106, 536}, {227, 10, 536}}},
        {"352x288 small, all",
         {.width = 352, .height = 288, .frameSpeed = 1, .recording = true, .motionIndicator = true, .gpioIndicator = true},
         {{210, 30, 248}, {204, 50, 248}, {206, 70, 248}, {226, 10, 248}}},
        {"640x480 is large", {.width = 640, .height = 480, .frameSpeed = -1}, {{223, 10, 440}}},
        {"720x288 is small", {.width = 720, .height = 288, .frameSpeed = 4}, {{228, 10, 248}}},
        {"fast reverse", {.width = 352, .height = 288, .frameSpeed = -3}, {{224, 10, 248}}},
        {"pause replaces speed", {.width = 704, .height = 576, .frameSpeed = 4, .paused = true}, {{209, 10, 536}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceStateIcons(c.state), c.expected) << c.what;
    EXPECT_EQ(StateIconSize(205), 32);
    EXPECT_EQ(StateIconSize(226), 20);
    // A number that is not one of the state icons has size 0.
    EXPECT_EQ(StateIconSize(212), 0);
}

// Time comes only from the seconds passed in with the pictures, so the test needs no sleeping. The
// return value and Running are separate: the picture at 105 still returns true, although the same
// call ends the run.
TEST(StateIcons, AlarmIndicatorRunsAboutThreeSeconds) {
    CAlarmIndicator indicator;
    EXPECT_FALSE(indicator.OnPicture(100));
    indicator.Start();
    // time: 100 (new), 100 (same), 101 (next second), 101, 103 (new), 105 (new: clears)
    EXPECT_TRUE(indicator.OnPicture(100));
    EXPECT_FALSE(indicator.OnPicture(100));
    EXPECT_TRUE(indicator.OnPicture(101));
    EXPECT_TRUE(indicator.OnPicture(101));
    EXPECT_TRUE(indicator.OnPicture(103));
    EXPECT_TRUE(indicator.Running());
    EXPECT_TRUE(indicator.OnPicture(105));
    EXPECT_FALSE(indicator.Running());
    // Once cleared, later pictures do not restart the indicator. That takes another Start.
    EXPECT_FALSE(indicator.OnPicture(106));
}

TEST(PictureSurface, KeyedCopyIsClipped) {
    CPictureSurface picture, icon;
    EXPECT_FALSE(picture.Create(0, 10));
    // Both refusals happen on the surface that is created properly next, so a failed Create must
    // leave it usable.
    EXPECT_FALSE(picture.Create(5000, 5000));
    ASSERT_TRUE(picture.Create(8, 6));
    picture.Fill(0x000000);
    ASSERT_TRUE(icon.Create(4, 4));
    icon.Fill(CPictureSurface::kMagenta);
    icon.SetColourKey(CPictureSurface::kMagenta);
    // One opaque pixel per row in column 1; the rest is transparent.
    for (int y = 0; y < 4; ++y) icon.Bits()[static_cast<size_t>(y) * icon.Pitch() + 4 + 2] = 0x00;  // red off: blue
    // Column 1 of the icon lands on x 7, the last one inside. Of its four rows, only those at y 4
    // and 5 fit. In the second copy that column falls on x -2, and what remains inside is
    // transparent.
    picture.DrawKeyed(icon, 6, 4);  // hangs over the right and bottom edges
    picture.DrawKeyed(icon, -3, -3);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool opaque = x == 7 && y >= 4;  // the copy at (-3, -3) leaves nothing inside
            // The mask drops the top byte, so only the colour is compared. Magenta without its red
            // byte is 0000FF.
            EXPECT_EQ(picture.Pixel(x, y) & 0xFFFFFF, opaque ? 0x0000FFu : 0u) << x << "," << y;
        }
    }
}
