#pragma once
// Keeps several controls that play record files side by side in step: once a
// second it compares the times of the pictures they show and pauses the ones
// that run ahead (behind, when the host control plays backwards) for half
// their lead. Controls are watched by registry id; a control that is gone is
// dropped from the set, one that shows nothing is left alone.

#include "player/PlaybackSyncRegistry.h"
#include "relay/common/MyThread.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace player {

class CPlaybackSync : public relay::CMyThread {
public:
    static constexpr int kIntervalMs = 1000;
    static constexpr std::int64_t kToleranceSeconds = 2;

    CPlaybackSync(CPlaybackSyncRegistry& registry, std::uint64_t hostId);
    ~CPlaybackSync() override;

    // Adds a control to watch; an unknown id is dropped at the next look.
    void Add(std::uint64_t id);
    // Stops the thread, then forgets the set.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // One comparison (the thread makes one a second).
    void Tick();
    size_t Watched();

private:
    struct Watch {
        std::uint64_t id;
        std::int64_t time;
    };

    CPlaybackSyncRegistry& registry_;
    const std::uint64_t hostId_;
    std::mutex mutex_;
    std::vector<Watch> set_;
};

}  // namespace player
