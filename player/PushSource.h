#pragma once
// Framed data the host pushes (source type 5, "stream"): each push is one
// stream piece (16-byte header and its payload), taken on the host's thread.
// There is no thread of its own; Start takes the write positions and Stop
// ends the pushing. The host must not push from two threads at once.

#include "player/StreamSource.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace player {

class CPushSource : public CStreamSource {
public:
    using CStreamSource::CStreamSource;
    ~CPushSource() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override { return 0; }

    // One piece: false (nothing queued) unless the source runs, the magic is
    // right, size is the payload length + 16 and the piece fits its queue;
    // else the result of delivering it.
    bool PushFrame(const std::uint8_t* bytes, std::size_t size);

private:
    std::mutex mutex_;
    bool pushing_ = false;  // guarded by mutex_
    FrameRecord video_;
    FrameRecord audio_;
};

}  // namespace player
