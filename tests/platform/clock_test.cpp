/*
 * Checks that clocks keep wall time and monotonic time apart and turn wall time into local time by
 * the TZ variable. The manual clock is driven by hand and read through the base interface, so the
 * expected values are exact; the system clock can only be compared with readings taken around it.
 * Tests that look at local fields pin the zone first and get the old one back at scope end. TZ
 * belongs to the whole process, so such scopes must not overlap across threads.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::ManualClock;
using platform::SystemClock;

// Pins TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (old != nullptr) saved_ = old;
        hadOld_ = old != nullptr;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        if (hadOld_) ::setenv("TZ", saved_.c_str(), 1); else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    // Tells an unset TZ from an empty one, which saved_ alone cannot; the two can select different
    // zones.
    bool hadOld_ = false;
};

TEST(Clock, LocalTimeFollowsTimeZone) {
    const std::time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
    {
        ScopedTimeZone zone("UTC0");
        std::optional<std::tm> tm = Clock::LocalTime(t);
        ASSERT_TRUE(tm.has_value());
        // tm_year counts from 1900 and tm_mon from 0, so 123 and 10 mean November 2023.
        EXPECT_EQ(tm->tm_year, 123);
        EXPECT_EQ(tm->tm_mon, 10);
        EXPECT_EQ(tm->tm_mday, 14);
        EXPECT_EQ(tm->tm_hour, 22);
        EXPECT_EQ(tm->tm_min, 13);
        EXPECT_EQ(tm->tm_sec, 20);
    }
    {
        // Eight hours east of UTC: past midnight, the next day.
        ScopedTimeZone zone("CST-8");
        // In a POSIX zone string a minus sign means east, so 22:13 plus eight hours is 06:13 on
        // the 15th.
        std::optional<std::tm> tm = Clock::LocalTime(t);
        ASSERT_TRUE(tm.has_value());
        EXPECT_EQ(tm->tm_mday, 15);
        EXPECT_EQ(tm->tm_hour, 6);
    }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    ScopedTimeZone zone("UTC0");
    ManualClock clock(std::time_t{1700000000});
    const Clock& base = clock;
    EXPECT_EQ(base.NowTime(), 1700000000);
    auto mono = base.MonotonicNow();
    EXPECT_EQ(base.MonotonicNow(), mono);

    clock.Advance(1500ms);
    EXPECT_EQ(base.Now(), std::chrono::system_clock::from_time_t(1700000000) + 1500ms);
    // Monotonic time is compared as a difference from an earlier reading, so its starting value
    // does not matter.
    EXPECT_EQ(base.MonotonicNow() - mono, 1500ms);

    clock.Advance(-10s);  // monotonic time never goes back
    EXPECT_EQ(base.MonotonicNow() - mono, 1500ms);

    // A wall-clock change leaves monotonic time alone.
    clock.SetNow(std::time_t{1000});
    EXPECT_EQ(base.NowTime(), 1000);
    EXPECT_EQ(base.MonotonicNow() - mono, 1500ms);
    std::optional<std::tm> tm = base.LocalNow();
    ASSERT_TRUE(tm.has_value());
    // 1000 seconds after the start of 1970 is 00:16:40, hence year 70, minute 16 and second 40.
    EXPECT_EQ(tm->tm_year, 70);
    EXPECT_EQ(tm->tm_min, 16);
    EXPECT_EQ(tm->tm_sec, 40);
}

TEST(Clock, ManualClockIsSafeAcrossThreads) {
    ManualClock clock;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&clock] {
            for (int j = 0; j < 1000; ++j) {
                clock.Advance(1ms);
                (void)clock.Now();
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads each add 1000 steps of 1 ms; a single lost update would leave the sum below
    // 4000 ms.
    EXPECT_EQ(clock.MonotonicNow().time_since_epoch(), 4000ms);
}

TEST(Clock, SystemClockIsTheRealTime) {
    const Clock& clock = SystemClock::Instance();
    auto before = std::chrono::system_clock::now();
    auto now = clock.Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60s);
    auto m1 = clock.MonotonicNow();
    auto m2 = clock.MonotonicNow();
    // Equality is allowed because two readings in a row may fall on the same tick.
    EXPECT_GE(m2, m1);
}

}  // namespace
