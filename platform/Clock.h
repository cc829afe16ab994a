#pragma once
// Time as code that must be testable sees it: wall-clock time, a monotonic
// time for time-outs, and the local-time breakdown of the C library (so TZ
// decides it, and tests pin TZ). Code takes a Clock& and tests hand it a
// ManualClock.

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::system_clock::time_point Now() const = 0;
    virtual std::chrono::steady_clock::time_point MonotonicNow() const = 0;

    std::time_t NowTime() const { return std::chrono::system_clock::to_time_t(Now()); }
    // The local time of now; nullopt only when the C library cannot convert.
    std::optional<std::tm> LocalNow() const { return LocalTime(NowTime()); }

    // localtime_r after tzset, so a changed TZ takes effect.
    static std::optional<std::tm> LocalTime(std::time_t time);
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point Now() const override;
    std::chrono::steady_clock::time_point MonotonicNow() const override;

    // One shared instance for code that is not given a clock.
    static SystemClock& Instance();
};

// A clock that moves only when told to; safe to use from several threads.
class ManualClock final : public Clock {
public:
    // Starts at the given wall time; monotonic time starts at its epoch.
    explicit ManualClock(std::chrono::system_clock::time_point start = {});
    explicit ManualClock(std::time_t start);

    std::chrono::system_clock::time_point Now() const override;
    std::chrono::steady_clock::time_point MonotonicNow() const override;

    // Moves both clocks forward (a negative step is ignored: monotonic time
    // never goes back).
    void Advance(std::chrono::nanoseconds step);
    // Sets the wall time only, as a clock change would.
    void SetNow(std::chrono::system_clock::time_point now);
    void SetNow(std::time_t now);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    std::chrono::steady_clock::time_point monotonic_;
};

}  // namespace platform
