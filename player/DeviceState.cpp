/*
 * Turns console replies into a few values that other threads read. ParseConsoleReply strips the
 * line end, hands motion regions to their own object and keeps the rest under one mutex, which the
 * getters take too. The variant question runs in two steps: OpenVariantQuestion marks the answer
 * as missing, then WaitVariantAnswer sleeps until a parsed reply fills it in or the time is up.
 */
#include "player/DeviceState.h"

#include <algorithm>
#include <charconv>

namespace player {

bool CDeviceState::ParseConsoleReply(int type, int value, std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    // Passed on before mutex_ is taken, so this lock is not held while the regions are read in.
    if (type == reply_type::kGetMotionRegion) return regions_.SetFromReply(value, text);
    std::lock_guard lock(mutex_);
    switch (type) {
        case reply_type::kSetMotionReply:
            if (value < 0 || value > 3) return false;
            motionReplyMode_ = static_cast<std::uint32_t>(value);
            return true;
        case reply_type::kGetMotionReply:
            // A TRX answer or an unknown one changes variant_ alone; the reply mode keeps its last
            // value.
            if (text == "16") motionReplyMode_ = 0, variant_ = 1;
            else if (text == "144") motionReplyMode_ = 1, variant_ = 1;
            else if (text == "USER") motionReplyMode_ = 2, variant_ = 1;
            else if (text == "NONE") motionReplyMode_ = 3, variant_ = 1;
            else if (text == "TRX712K") variant_ = 2;
            else if (text == "TRX68W") variant_ = 3;
            else variant_ = 0;
            return true;
        case reply_type::kSetGpioReply: gpioReplyMode_ = value != 0 ? 1 : 0; return true;
        case reply_type::kGetGpioReply: gpioReplyMode_ = text == "ON" ? 1 : 0; return true;
        case reply_type::kObralVariant: {
            int answer = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), answer);
            if (ec != std::errc() || end == text.data()) return false;  // an unreadable answer leaves the question open
            variantAnswer_ = answer;
            answered_.notify_all();
            return true;
        }
        default: return false;  // the other replies carry nothing the control keeps
    }
}

std::uint32_t CDeviceState::MotionReplyMode() const {
    std::lock_guard lock(mutex_);
    return motionReplyMode_;
}

std::uint32_t CDeviceState::GpioReplyMode() const {
    std::lock_guard lock(mutex_);
    return gpioReplyMode_;
}

int CDeviceState::Variant() const {
    std::lock_guard lock(mutex_);
    return variant_;
}

void CDeviceState::Reset() {
    std::lock_guard lock(mutex_);
    variant_ = 0;
}

void CDeviceState::OpenVariantQuestion() {
    std::lock_guard lock(mutex_);
    // Open the question before its command goes out: done later, this would wipe out an answer
    // that had already come.
    variantAnswer_ = -1;
}

int CDeviceState::WaitVariantAnswer(int seconds) {
    std::unique_lock lock(mutex_);
    // The test also catches an answer that came before the wait began; a time-out returns -1.
    answered_.wait_for(lock, std::chrono::seconds(std::clamp(seconds, 0, 60)), [this] { return variantAnswer_ != -1; });
    return variantAnswer_;
}

}  // namespace player
