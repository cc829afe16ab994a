// Synchronised playback with fake controls: who is paused and for how long,
// forwards and backwards; stopped controls, unknown ids and destroyed
// controls change nothing; the thread compares by itself and stops at once.

#include "player/PlaybackSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace player;

namespace {

// A fake is known to the registry from construction to destruction, so its id stops resolving the
// moment the object dies. The registry must outlive each fake, since both ends go through
// registry_. Picture time is start_ plus current_, in seconds.
class FakeControl : public IPlaybackSyncTarget {
public:
    FakeControl(CPlaybackSyncRegistry& registry, std::int64_t start, std::int64_t current, int speed = 1)
        : registry_(registry), start_(start), current_(current), speed_(speed), id(registry.Register(this)) {}
    ~FakeControl() override { registry_.Unregister(id); }

    std::int64_t GetFileStartTime() override { return start_; }
    std::int64_t GetCurPlaybackTime() override { return current_; }
    // The pause list is a plain vector, while the counter is atomic. A test that runs the
    // comparing thread may read only pauseCount until that thread has stopped.
    void SyncPlaybackTime(int ms) override {
        pauses.push_back(ms);
        ++pauseCount;
    }
    int PlaybackSpeed() override { return speed_; }

    CPlaybackSyncRegistry& registry_;
    std::int64_t start_;
    std::int64_t current_;
    int speed_;
    const std::uint64_t id;
    std::vector<int> pauses;
    std::atomic<int> pauseCount{0};
};

// The pause is half the lead in milliseconds: 15 against 10 is 5 s, so 2500. A gap of 2 s is let
// pass, and 3 s already costs 1500. Backwards, the smaller time is further along, so the control
// at 10 waits for the one at 15.
TEST(PlaybackSync, PausesWhoRunsAheadForHalfTheLead) {
    struct Case {
        const char* name;
        int speed;
        std::int64_t a, b;  // picture times of the two controls (seconds into files starting at 1000)
        std::vector<int> pausesA, pausesB;
    } cases[] = {
        {"5 s apart forwards", 1, 10, 15, {}, {2500}},
        {"2 s apart", 1, 10, 12, {}, {}},
        {"2 s apart at speed 4", 4, 12, 10, {}, {}},
        {"3 s apart at speed 4", 4, 13, 10, {1500}, {}},
        {"backwards: the one behind waits", -1, 10, 15, {2500}, {}},
        {"stepping (speed 0) compares like backwards", 0, 20, 10, {}, {5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlaybackSyncRegistry registry;
        // Only the host gets the speed of the case. The two compared controls keep speed 1, so the
        // direction must come from the host, which is itself never added to the comparison.
        FakeControl host(registry, 1000, 0, c.speed);
        FakeControl a(registry, 1000, c.a), b(registry, 1000, c.b);
        CPlaybackSync sync(registry, host.id);
        sync.Add(a.id);
        sync.Add(b.id);
        sync.Tick();
        EXPECT_EQ(a.pauses, c.pausesA);
        EXPECT_EQ(b.pauses, c.pausesB);
    }
}

TEST(PlaybackSync, AfterThePauseTheyAreWithinToleranceAndNothingMoreHappens) {
    CPlaybackSyncRegistry registry;
    FakeControl host(registry, 0, 0, 1);
    FakeControl behind(registry, 2000, 10), ahead(registry, 2000, 15);
    CPlaybackSync sync(registry, host.id);
    sync.Add(behind.id);
    sync.Add(ahead.id);
    sync.Tick();
    ASSERT_EQ(ahead.pauses, std::vector<int>{2500});
    // The one ahead stood still 2.5 s while the other went on.
    behind.current_ += 3;
    ahead.current_ += 0;
    // Now 13 stands against 15, a gap of 2 s, which is within tolerance. The list must still hold
    // the single first pause after two more ticks.
    sync.Tick();
    sync.Tick();
    EXPECT_EQ(ahead.pauses, std::vector<int>{2500});
    EXPECT_TRUE(behind.pauses.empty());
}

TEST(PlaybackSync, StoppedUnknownAndDestroyedControlsChangeNothing) {
    CPlaybackSyncRegistry registry;
    FakeControl host(registry, 0, 0, 1);
    FakeControl stopped(registry, 5000, -1);  // no source
    FakeControl playing(registry, 1000, 10);
    auto gone = std::make_unique<FakeControl>(registry, 1000, 100);
    // The id is copied out because the object is destroyed before the tick, and the sync has to
    // cope with an id that no longer resolves.
    const std::uint64_t goneId = gone->id;
    CPlaybackSync sync(registry, host.id);
    sync.Add(stopped.id);
    sync.Add(playing.id);
    sync.Add(goneId);
    sync.Add(0xDEADBEEFCAFEull);  // never given out
    gone.reset();
    sync.Tick();
    EXPECT_TRUE(stopped.pauses.empty());
    EXPECT_TRUE(playing.pauses.empty());
    // The stopped control stays watched although its time of -1 keeps it out of the comparison.
    // Taken at face value it would be at 4999, far ahead of 1010.
    EXPECT_EQ(sync.Watched(), 2u);  // the gone and the unknown id are dropped

    // A host that is gone: nothing is compared.
    FakeControl ahead(registry, 1000, 20);
    // With a living host the 10 s between playing and ahead would earn a pause of 5000, so an
    // empty list shows that the missing host prevented it.
    auto host2 = std::make_unique<FakeControl>(registry, 0, 0, 1);
    CPlaybackSync orphan(registry, host2->id);
    orphan.Add(playing.id);
    orphan.Add(ahead.id);
    host2.reset();
    orphan.Tick();
    EXPECT_TRUE(ahead.pauses.empty());
}

TEST(PlaybackSync, TheThreadComparesEverySecondAndStopsAtOnce) {
    CPlaybackSyncRegistry registry;
    FakeControl host(registry, 0, 0, 1);
    FakeControl behind(registry, 1000, 0), ahead(registry, 1000, 9);
    CPlaybackSync sync(registry, host.id);
    sync.Add(behind.id);
    sync.Add(ahead.id);
    ASSERT_TRUE(sync.Start());
    // Polls for at most about 10 s and leaves early on the first pause. The fake times never move,
    // so the gap of 9 s persists and further pauses may follow, hence "at least one" below.
    for (int i = 0; i < 5000 && ahead.pauseCount.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(sync.Stop(2000));
    EXPECT_GE(ahead.pauseCount.load(), 1);
    EXPECT_EQ(sync.Watched(), 0u);
}

}  // namespace
