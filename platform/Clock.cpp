/*
 * Supplies the real clocks and a hand-driven one behind the same interface. ManualClock guards its
 * two times with one mutex, so a reader gets a whole value while another thread moves them.
 */
#include "platform/Clock.h"

namespace platform {

std::optional<std::tm> Clock::LocalTime(std::time_t time) {
    // localtime_r need not look at TZ again by itself.
    ::tzset();
    std::tm out{};
    // Fails, for example, when the year does not fit the int in std::tm.
    if (::localtime_r(&time, &out) == nullptr) return std::nullopt;
    return out;
}

std::chrono::system_clock::time_point SystemClock::Now() const { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point SystemClock::MonotonicNow() const { return std::chrono::steady_clock::now(); }

SystemClock& SystemClock::Instance() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

ManualClock::ManualClock(std::time_t start) : now_(std::chrono::system_clock::from_time_t(start)) {}

std::chrono::system_clock::time_point ManualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::steady_clock::time_point ManualClock::MonotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::Advance(std::chrono::nanoseconds step) {
    // Zero is dropped as well, which changes nothing. Both times move under one lock.
    if (step.count() <= 0) return;
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
}

void ManualClock::SetNow(std::chrono::system_clock::time_point now) {
    // monotonic_ stays put, so time-outs measured with it do not notice a wall-clock jump, even a
    // backward one.
    std::lock_guard lock(mutex_);
    now_ = now;
}

// Leaves the locking to the other overload; taking the non-recursive mutex here too would
// deadlock.
void ManualClock::SetNow(std::time_t now) { SetNow(std::chrono::system_clock::from_time_t(now)); }

}  // namespace platform
