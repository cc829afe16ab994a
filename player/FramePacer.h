#pragma once
// Pacing of shown pictures: the interval arithmetic (stream rate, playback
// speed, live-view delay, the stream's own clock) and the pacer that waits
// out each interval on a wakeable event, so that a rate change or a stop
// takes effect at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace player {

// Playback speed codes 0..11 (the absolute value of a frame's speed word).
double SpeedRateFactor(int speedCode);
// Share of each group of pictures decoded at that speed (1 = all).
double SpeedDecodedShare(int speedCode);

struct PacingInput {
    int recordRate = 0;            // frames a second from the stream; 0 when it gives none
    double displayRate = 30.0;     // the control's display rate, used when the stream gives none
    int speedCode = 0;
    bool displayCorrection = false;  // the configuration asked for 5/6 of the rate
    int liveViewDelay = 0;         // milliseconds taken off each second per queued record
    int queued = 0;                // records waiting in the video queue
    int timeBetweenReferences = 0; // from the decoder, in ticks; 0 when unknown
    int timeResolution = 0;        // ticks a second
    bool jpeg = false;             // JPEG pictures always pace by the rate
};

// Milliseconds until the next picture; always above zero.
double PacingInterval(const PacingInput& input);

class CFramePacer {
public:
    explicit CFramePacer(double rate);

    // Changes the rate (ignored unless above 0) and wakes a waiting thread.
    void SetRate(double rate);
    double Rate() const;
    double Interval() const;

    // The next picture is due now; a wake not yet spent is dropped.
    void ResetDue();
    // Moves the due time on by the interval and waits until it, unless woken.
    void Wait(double intervalMs);
    // Ends a current wait at once (rate change, stop).
    void Wake();

private:
    using Clock = std::chrono::steady_clock;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool signalled_ = false;  // auto-reset: one wait consumes it
    double interval_;
    Clock::time_point due_;
};

}  // namespace player
