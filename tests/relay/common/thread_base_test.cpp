#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "relay/common/MyThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts its loops and sleeps between them, like the relays' workers.
class TickingWorker : public relay::CMyThread {
public:
    ~TickingWorker() override { Stop(); }
    int Run() override {
        while (Running()) {
            ++ticks;
            Sleep(10'000);
        }
        return 0;
    }
    std::atomic<int> ticks{0};
};

TEST(ThreadBase, StopOnAThreadThatNeverStartedReturnsAtOnce) {
    TickingWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.Stop(0));
    EXPECT_FALSE(worker.IsRunning());
}

TEST(ThreadBase, StopWakesALongSleepAndJoins) {
    TickingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    while (worker.ticks.load() == 0) std::this_thread::sleep_for(1ms);
    const auto begin = Clock::now();
    EXPECT_TRUE(worker.Stop(5000));
    EXPECT_LT(Clock::now() - begin, 2s);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ticks.load(), 1);
}

TEST(ThreadBase, StartsAgainAfterStopLikePooledObjects) {
    TickingWorker worker;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(worker.Start());
        EXPECT_FALSE(worker.Start()) << "a second start while a thread is held";
        while (worker.ticks.load() < round) std::this_thread::sleep_for(1ms);
        worker.Stop();
    }
    EXPECT_EQ(worker.ticks.load(), 3);
}

// Sleeps far longer than any test runs, and says when it has left Run.
class LongSleeper : public relay::CMyThread {
public:
    ~LongSleeper() override { Stop(); }
    int Run() override {
        while (Running()) Sleep(600'000);
        left = true;
        return 0;
    }
    std::atomic<bool> left{false};
};

TEST(ThreadBase, RequestStopEndsEveryWorkerBeforeAnyIsJoined) {
    LongSleeper first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    first.RequestStop();
    second.RequestStop();
    EXPECT_FALSE(first.Running());
    // Both leave their sleep with no Stop yet: told, not waited for. (The
    // deadline only keeps a broken wake from hanging the run.)
    const auto deadline = Clock::now() + 60s;
    while (!(first.left.load() && second.left.load()) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(first.left.load());
    EXPECT_TRUE(second.left.load());
    EXPECT_TRUE(first.IsRunning()) << "the thread is still held until Stop joins it";
    EXPECT_TRUE(first.Stop());
    EXPECT_TRUE(second.Stop());
    EXPECT_FALSE(first.IsRunning());
    // On a worker that never started it does nothing.
    LongSleeper idle;
    idle.RequestStop();
    EXPECT_FALSE(idle.IsRunning());
}

// A worker that ignores the flag until it is released: Stop reports it late
// but still joins, so the object is never freed under a running thread.
class SlowWorker : public relay::CMyThread {
public:
    ~SlowWorker() override { Stop(); }
    int Run() override {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        done = true;
        return 0;
    }
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
};

TEST(ThreadBase, LateThreadIsReportedAndStillJoined) {
    SlowWorker worker;
    ASSERT_TRUE(worker.Start());
    // Released only well after Stop has cleared the flag, so a 20 ms wait is
    // always too short, however the threads are scheduled.
    std::thread releaser([&] {
        while (worker.Running()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms);
        worker.release = true;
    });
    EXPECT_FALSE(worker.Stop(20));
    EXPECT_TRUE(worker.done.load());
    EXPECT_FALSE(worker.IsRunning());
    releaser.join();
}

// A worker that stops itself from its own thread must not deadlock.
class SelfStoppingWorker : public relay::CMyThread {
public:
    ~SelfStoppingWorker() override { Stop(); }
    int Run() override {
        Stop(1000);
        stoppedItself = !Running();
        return 0;
    }
    std::atomic<bool> stoppedItself{false};
};

TEST(ThreadBase, StopFromTheWorkerItselfOnlyClearsTheFlag) {
    SelfStoppingWorker worker;
    ASSERT_TRUE(worker.Start());
    while (worker.IsRunning() && !worker.stoppedItself.load()) std::this_thread::sleep_for(1ms);
    worker.Stop();
    EXPECT_TRUE(worker.stoppedItself.load());
    EXPECT_FALSE(worker.IsRunning());
}

}  // namespace
