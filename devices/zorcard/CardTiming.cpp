/*
 * Converts a stream's time base and increment into a picture rate, and that rate into the wait
 * before each picture. Both classes count pictures from a base time, so a picture shown late
 * shortens the waits after it instead of shifting the whole schedule. Live periods divide by the
 * rate, so SetRate has to come before NextWait.
 */
#include "devices/zorcard/CardTiming.h"

#include <algorithm>
#include <cmath>

namespace zorcard {

int LiveRate(int timeBase, int increment) {
    if (timeBase < 1) timeBase = 25;
    if (increment < 1) increment = 1;
    // At least one hundredth of a picture a second: a stream announcing less
    // would make the period endless.
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(timeBase) * 100.0 / increment)));
}

int PlaybackRate(int timeBase, int increment) {
    if (timeBase < 1) timeBase = 25;
    if (increment < 1) increment = 1;
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(timeBase) * 10.0 / increment)));
}

int SpeedIndexOfStep(int step) {
    // Step 1 is normal speed (6), steps 2 to 6 double it up to index 11, and 7 to 10 halve it down
    // to index 2. Entry 0 is never read.
    static const int kIndex[11] = {6, 6, 7, 8, 9, 10, 11, 5, 4, 3, 2};
    return step >= 1 && step <= 10 ? kIndex[step] : 6;
}

std::chrono::microseconds CCardLiveTiming::NextWait(TimingClock::time_point now) {
    using std::chrono::microseconds;
    // The base is renewed after rate × 30 pictures, which is 50 minutes at any rate: 75000
    // pictures at 25 a second.
    if (!started_ || (rate_ > 0 && count_ >= static_cast<std::int64_t>(rate_) * 30)) {
        started_ = true;
        base_ = now;
        count_ = 0;
        return microseconds(0);
    }
    ++count_;
    const double periodUs = 100000000.0 / rate_;
    const auto due = base_ + microseconds(static_cast<std::int64_t>(std::llround(periodUs * static_cast<double>(count_))));
    const auto wait = std::chrono::duration_cast<microseconds>(due - now);
    const auto shortest = microseconds(static_cast<std::int64_t>(80000000.0 / rate_));
    const auto longest = microseconds(static_cast<std::int64_t>(periodUs));
    return std::clamp(wait, shortest, longest);
}

void CCardPlaybackTiming::SetSpeedIndex(int speed) { speed_ = std::clamp(speed, 2, 11); }

int CCardPlaybackTiming::EffectiveRate() const {
    long long rate = rate_;
    if (speed_ > 6) rate <<= (speed_ - 6);
    if (speed_ < 6) rate >>= (6 - speed_);
    return static_cast<int>(std::clamp<long long>(rate, 10, 10000));
}

std::chrono::microseconds CCardPlaybackTiming::NextWait(TimingClock::time_point now, bool* secondDone) {
    using std::chrono::microseconds;
    *secondDone = false;
    if (!started_) {
        started_ = true;
        base_ = now;
        counter_ = 0;
        return microseconds(0);
    }
    counter_ += 10;
    // Compared with the unscaled rate, so this counts a second of video at any speed. At 125, the
    // count 130 leaves 5 for the next second.
    if (rate_ > 0 && counter_ >= rate_) {
        *secondDone = true;
        base_ = now;
        counter_ %= rate_;
    }
    const auto due = base_ + microseconds(counter_ * 1000000LL / EffectiveRate());
    return std::max(std::chrono::duration_cast<microseconds>(due - now), microseconds(1000));
}

}  // namespace zorcard
