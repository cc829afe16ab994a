/*
 * Maps ids to the live controls and runs calls on them under one lock.
 */
#include "player/PlaybackSyncRegistry.h"

namespace player {

CPlaybackSyncRegistry& CPlaybackSyncRegistry::Instance() {
    static CPlaybackSyncRegistry registry;
    return registry;
}

std::uint64_t CPlaybackSyncRegistry::Register(IPlaybackSyncTarget* target) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    targets_[id] = target;
    return id;
}

void CPlaybackSyncRegistry::Unregister(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    targets_.erase(id);
}

// The lock stays held while use runs, so Unregister on another thread waits for it; being
// recursive, it lets use call the registry again.
bool CPlaybackSyncRegistry::With(std::uint64_t id, const std::function<void(IPlaybackSyncTarget&)>& use) {
    std::lock_guard lock(mutex_);
    const auto it = targets_.find(id);
    if (it == targets_.end() || it->second == nullptr) return false;
    use(*it->second);
    return true;
}

}  // namespace player
