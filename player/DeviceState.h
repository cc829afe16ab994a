#pragma once
// What the control learns from the camera's console replies: how it reports
// motion and GPIO alarms, which camera variant it is, the motion regions it
// holds and the answer to the variant question. The command channel's
// thread writes through ParseConsoleReply; the UI thread reads and waits.

#include "player/MotionRegions.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace player {

// Reply types of the console commands the control queues.
namespace reply_type {
inline constexpr int kSetMotionRegion = 1, kGetMotionRegion = 2, kSetMotionReply = 3, kGetMotionReply = 4,
                     kSetGpioReply = 5, kGetGpioReply = 6, kLeftButton = 8, kRightButton = 9, kReferenceOn = 10,
                     kReferenceIndex = 11, kReferenceTime = 12, kKeyDown = 13, kObralVariant = 14, kMotionMask = 16;
}

class CDeviceState {
public:
    explicit CDeviceState(CMotionRegions& regions) : regions_(regions) {}

    // One reply (its line end already removed) to a command of `type`,
    // queued with `value`. True when the reply was read into what is kept.
    bool ParseConsoleReply(int type, int value, std::string_view text);

    std::uint32_t MotionReplyMode() const;  // 0 "16", 1 "144", 2 "USER", 3 "NONE"
    std::uint32_t GpioReplyMode() const;
    int Variant() const;                    // 0 unknown, 1 standard, 2 TRX712K, 3 TRX68W
    void Reset();                           // at Stop: the variant is learnt again

    // The variant question: opens it (the answer is -1 until it comes) and
    // waits for the answer at most `seconds` (limited to 0..60).
    void OpenVariantQuestion();
    int WaitVariantAnswer(int seconds);

private:
    CMotionRegions& regions_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::uint32_t motionReplyMode_ = 0;
    std::uint32_t gpioReplyMode_ = 0;
    int variant_ = 0;
    int variantAnswer_ = 0;
};

}  // namespace player
