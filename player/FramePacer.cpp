#include "player/FramePacer.h"

#include <algorithm>
#include <array>

namespace player {

namespace {
constexpr std::array<double, 12> kRateFactor = {1, 1, 2, 2, 2, 3, 4, 0.5, 0.25, 0.125, 0.0625, 1};
constexpr std::array<double, 12> kShare = {1, 1, 1, 0.5, 0.25, 0.125, 0.0625, 1, 1, 1, 1, 1};
constexpr double kDefaultRate = 30.0;
constexpr double kShortestInterval = 1.0;
}  // namespace

double SpeedRateFactor(int speedCode) {
    return speedCode >= 0 && speedCode < 12 ? kRateFactor[static_cast<size_t>(speedCode)] : 1.0;
}

double SpeedDecodedShare(int speedCode) {
    return speedCode >= 0 && speedCode < 12 ? kShare[static_cast<size_t>(speedCode)] : 1.0;
}

double PacingInterval(const PacingInput& in) {
    const double factor = SpeedRateFactor(in.speedCode);
    // A stream that gives no rate is shown at the display rate.
    double base = in.recordRate > 0 ? in.recordRate : in.displayRate;
    if (!(base > 0)) base = kDefaultRate;
    double rate = base * factor;
    if (in.recordRate > 0 && in.displayCorrection) rate = rate * 5.0 / 6.0;

    const double second = 1000.0 - static_cast<double>(in.liveViewDelay) * in.queued;
    double interval;
    // Fast playback skips pictures, so the clock's gap between the last two
    // decoded ones spans the skipped ones too: a key picture after three
    // skipped would wait four intervals and 4X would play at 2X.
    const bool skipping = in.speedCode >= 3 && in.speedCode <= 6 && in.recordRate > 0;
    if (!in.jpeg && !skipping && in.timeBetweenReferences > 0 && in.timeBetweenReferences < in.timeResolution) {
        interval = second * in.timeBetweenReferences / in.timeResolution / factor;
    } else {
        interval = second / rate;
    }
    // A long queue with a large delay setting would give no wait at all or a
    // negative one; the pacer then still moves on by a millisecond.
    return std::max(interval, kShortestInterval);
}

CFramePacer::CFramePacer(double rate)
    : interval_(1000.0 / (rate > 0 ? rate : kDefaultRate)), due_(Clock::now()) {}

void CFramePacer::SetRate(double rate) {
    if (!(rate > 0)) return;
    std::lock_guard lock(mutex_);
    interval_ = 1000.0 / rate;
    signalled_ = true;
    wake_.notify_all();
}

double CFramePacer::Rate() const {
    std::lock_guard lock(mutex_);
    return 1000.0 / interval_;
}

double CFramePacer::Interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

void CFramePacer::ResetDue() {
    std::lock_guard lock(mutex_);
    due_ = Clock::now();
    signalled_ = false;
}

void CFramePacer::Wait(double intervalMs) {
    std::unique_lock lock(mutex_);
    due_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(intervalMs));
    wake_.wait_until(lock, due_, [this] { return signalled_; });
    signalled_ = false;
}

void CFramePacer::Wake() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    wake_.notify_all();
}

}  // namespace player
