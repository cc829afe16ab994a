/*
 * A thread compares, once per interval, the record times that the watched controls show and pauses
 * those that lead. mutex_ guards the set against Add and Stop on other threads. Controls are
 * reached only through the registry, whose look-up fails once a control is gone.
 */
#include "player/PlaybackSync.h"

#include <algorithm>

namespace player {

CPlaybackSync::CPlaybackSync(CPlaybackSyncRegistry& registry, std::uint64_t hostId)
    : registry_(registry), hostId_(hostId) {}

CPlaybackSync::~CPlaybackSync() { CPlaybackSync::Stop(); }

void CPlaybackSync::Add(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    set_.push_back({id, -1});
}

bool CPlaybackSync::Stop(int waitMs) {
    // The thread is stopped before mutex_ is taken, because a Tick under way needs that lock to
    // finish.
    const bool inTime = CMyThread::Stop(waitMs);
    std::lock_guard lock(mutex_);
    set_.clear();
    return inTime;
}

size_t CPlaybackSync::Watched() {
    std::lock_guard lock(mutex_);
    return set_.size();
}

void CPlaybackSync::Tick() {
    int speed = 0;
    if (!registry_.With(hostId_, [&](IPlaybackSyncTarget& host) { speed = host.PlaybackSpeed(); })) return;
    // Speeds below 1 count as backwards, which makes the latest time the reference instead of the
    // earliest.
    const bool forward = speed >= 1;

    std::lock_guard lock(mutex_);
    std::erase_if(set_, [&](Watch& w) {
        const bool live = registry_.With(w.id, [&](IPlaybackSyncTarget& control) {
            const std::int64_t current = control.GetCurPlaybackTime();
            w.time = current < 0 ? -1 : control.GetFileStartTime() + current;
        });
        return !live;
    });
    bool haveReference = false;
    std::int64_t reference = 0;
    for (const Watch& w : set_) {
        if (w.time < 0) continue;
        if (!haveReference || (forward ? w.time < reference : w.time > reference)) reference = w.time;
        haveReference = true;
    }
    if (!haveReference) return;
    for (const Watch& w : set_) {
        if (w.time < 0) continue;
        const std::int64_t lead = forward ? w.time - reference : reference - w.time;
        if (lead <= kToleranceSeconds) continue;
        // Half the lead in milliseconds: 10 s ahead gives 5000. The cap of one day, 86400000,
        // keeps the value inside an int.
        const auto pauseMs = static_cast<int>(std::min<std::int64_t>(lead * 1000 / 2, 24 * 3600 * 1000));
        // The control may have gone since its time was read: the look-up says.
        registry_.With(w.id, [&](IPlaybackSyncTarget& control) { control.SyncPlaybackTime(pauseMs); });
    }
}

int CPlaybackSync::Run() {
    while (Running()) {
        Tick();
        Sleep(kIntervalMs);
    }
    return 0;
}

}  // namespace player
