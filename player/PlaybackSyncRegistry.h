#pragma once
// The live controls that synchronised playback may watch, by an opaque id
// (the control's OcxPtr value). A control registers itself when it is made
// and unregisters in its destructor; Unregister waits for a look-up that is
// using the control, so nobody calls into a destroyed control. An id is never
// given out twice.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace player {

// What the sync thread reads and sets on a control.
class IPlaybackSyncTarget {
public:
    virtual ~IPlaybackSyncTarget() = default;
    // The playing file's first time, seconds since 1970.
    virtual std::int64_t GetFileStartTime() = 0;
    // Seconds of the shown picture from the file's first time; -1 without a source.
    virtual std::int64_t GetCurPlaybackTime() = 0;
    // Pauses a playing file source this many milliseconds.
    virtual void SyncPlaybackTime(int milliseconds) = 0;
    virtual int PlaybackSpeed() = 0;
};

class CPlaybackSyncRegistry {
public:
    static CPlaybackSyncRegistry& Instance();

    std::uint64_t Register(IPlaybackSyncTarget* target);
    void Unregister(std::uint64_t id);
    // Runs use with the control of id while it cannot go away; false (use
    // not called) for an unknown or unregistered id.
    bool With(std::uint64_t id, const std::function<void(IPlaybackSyncTarget&)>& use);

private:
    std::recursive_mutex mutex_;
    std::map<std::uint64_t, IPlaybackSyncTarget*> targets_;
    std::uint64_t nextId_ = 1;
};

}  // namespace player
