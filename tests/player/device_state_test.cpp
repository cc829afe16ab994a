// The camera's console replies as the control reads them.

#include "player/DeviceState.h"

#include <gtest/gtest.h>

#include <thread>

using namespace player;

// One state runs through all rows, so the expected columns are what has built up so far: "TRX68W"
// changes the variant and keeps motion mode 1 from the row before.
TEST(DeviceStateTest, RepliesSetModesVariantAndRegions) {
    CMotionRegions regions;
    CDeviceState state(regions);
    struct Case {
        // For the set replies the value carries the mode, because the text only says "OK".
        int type, value;
        const char* text;
        std::uint32_t motionMode, gpioMode;
        int variant;
    };
    const Case cases[] = {
        {reply_type::kGetMotionReply, 0, "144\r\n", 1, 0, 1},
        {reply_type::kGetMotionReply, 0, "TRX68W", 1, 0, 3},  // the mode stays
        {reply_type::kGetMotionReply, 0, "USER", 2, 0, 1},
        {reply_type::kGetMotionReply, 0, "TRX712K", 2, 0, 2},
        {reply_type::kGetMotionReply, 0, "NONE", 3, 0, 1},
        {reply_type::kGetMotionReply, 0, "16", 0, 0, 1},
        {reply_type::kGetMotionReply, 0, "ERROR", 0, 0, 0},
        {reply_type::kGetGpioReply, 0, "ON", 0, 1, 0},
        {reply_type::kGetGpioReply, 0, "OFF", 0, 0, 0},
        {reply_type::kSetGpioReply, 1, "OK", 0, 1, 0},
        {reply_type::kSetMotionReply, 2, "OK", 2, 1, 0},
        {reply_type::kSetMotionReply, 9, "OK", 2, 1, 0},  // not a mode
        {reply_type::kKeyDown, 0, "OK", 2, 1, 0},
    };
    for (const Case& c : cases) {
        state.ParseConsoleReply(c.type, c.value, c.text);
        EXPECT_EQ(state.MotionReplyMode(), c.motionMode) << c.text;
        EXPECT_EQ(state.GpioReplyMode(), c.gpioMode) << c.text;
        EXPECT_EQ(state.Variant(), c.variant) << c.text;
    }
    // The value 3 picks the region and the text gives its four numbers. Four zeros bring its state
    // back from 2 to 0.
    state.ParseConsoleReply(reply_type::kGetMotionRegion, 3, "10 20 300 400\r\n");
    EXPECT_EQ(regions.Region(3), (MotionRegion{2, 10, 20, 300, 400}));
    state.ParseConsoleReply(reply_type::kGetMotionRegion, 3, "0 0 0 0");
    EXPECT_EQ(regions.Region(3).state, 0);
}

TEST(DeviceStateTest, VariantQuestionWaitsForItsAnswer) {
    CMotionRegions regions;
    CDeviceState state(regions);
    state.OpenVariantQuestion();
    // With no time to wait and no answer yet, the result is -1.
    EXPECT_EQ(state.WaitVariantAnswer(0), -1);
    EXPECT_EQ(state.WaitVariantAnswer(-5), -1);  // limited to 0
    // The question was opened before this thread starts, so an answer arriving before the wait
    // below begins still counts.
    std::thread channel([&] {
        state.ParseConsoleReply(reply_type::kObralVariant, 0, "junk");  // unreadable: still open
        state.ParseConsoleReply(reply_type::kObralVariant, 0, "7\r\n");
    });
    // 60 is only the upper limit; the unreadable reply must not end the wait, and the line end
    // after 7 is ignored.
    EXPECT_EQ(state.WaitVariantAnswer(60), 7);  // returns when the answer comes
    channel.join();
}
