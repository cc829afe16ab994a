#pragma once
// Picture timing of the card decoders, on times given by the caller (so
// tests drive it with their own clock).
//
// Live: r = time base × 100 / increment (frames per second in hundredths);
// the period is 100000 / r ms and the shortest wait 80000 / r ms; the first
// picture after a start is shown at once; after r × 30 pictures the base
// moves to now.
// Playback: i = time base × 10 / increment (tenths); the rate used is
// l = i × 2^(speed − 6), kept in 10..10000; each picture adds 10 to a
// counter and the next is due at base + counter × 1000 / l ms.

#include <chrono>
#include <cstdint>

namespace zorcard {

using TimingClock = std::chrono::steady_clock;

// Frames per second in hundredths (live) and tenths (playback); a time base
// below 1 counts as 25 and an increment below 1 as 1.
int LiveRate(int timeBase, int increment);
int PlaybackRate(int timeBase, int increment);
// The speed index of a FileForward step (1..10; others as 1).
int SpeedIndexOfStep(int step);

class CCardLiveTiming {
public:
    void SetRate(int timeBase, int increment) { rate_ = LiveRate(timeBase, increment); }
    bool HasRate() const { return rate_ > 0; }
    int Rate() const { return rate_; }
    double PeriodMs() const { return rate_ > 0 ? 100000.0 / rate_ : 0; }
    double ShortestWaitMs() const { return rate_ > 0 ? 80000.0 / rate_ : 0; }
    void Restart() { started_ = false; }
    void Clear() { rate_ = 0; started_ = false; }
    // How long to wait before showing the next picture, given now.
    std::chrono::microseconds NextWait(TimingClock::time_point now);

private:
    int rate_ = 0;
    bool started_ = false;
    TimingClock::time_point base_;
    std::int64_t count_ = 0;
};

class CCardPlaybackTiming {
public:
    void SetRate(int timeBase, int increment) { rate_ = PlaybackRate(timeBase, increment); }
    bool HasRate() const { return rate_ > 0; }
    int Rate() const { return rate_; }
    void SetSpeedIndex(int speed);
    int SpeedIndex() const { return speed_; }
    // The rate used at the current speed (tenths of pictures per second).
    int EffectiveRate() const;
    void Restart() { started_ = false; }
    // The wait before the next picture; *secondDone is set when one second of
    // video has been played with this picture.
    std::chrono::microseconds NextWait(TimingClock::time_point now, bool* secondDone);

private:
    int rate_ = 0;
    int speed_ = 6;
    bool started_ = false;
    TimingClock::time_point base_;
    std::int64_t counter_ = 0;
};

}  // namespace zorcard
