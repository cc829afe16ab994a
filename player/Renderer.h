#pragma once
// Presentation of the picture surface in the control's window. The window
// paints the surface itself (under the player's lock, which it only tries);
// the renderer keeps the source rectangle of the last presentation and asks
// the window to repaint by a posted message, one at a time, so a fast stream
// cannot flood the window's queue.

#include "platform/Message.h"
#include "player/PictureSurface.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace player {

// Posted to the window when a new picture is ready to be painted.
inline constexpr std::uint32_t kMsgPictureReady = 2061;

class CRenderer {
public:
    // Binds the renderer to the window that shows the pictures; false for no window.
    bool Init(platform::WindowId window);
    void Release();
    bool Valid() const { return window_.load() != platform::kNoWindow; }
    platform::WindowId Window() const { return window_.load(); }

    // Presents the surface: the source rectangle (all of it when null) is
    // kept for the window's paint, which is requested unless one is pending.
    bool Blit(const CPictureSurface& surface, const SurfaceRect* source);

    // The window's paint calls this when it paints: a new request may follow.
    void OnPainted() { pending_.store(false); }
    SurfaceRect Source() const;

private:
    std::atomic<platform::WindowId> window_{platform::kNoWindow};
    std::atomic<bool> pending_{false};
    mutable std::mutex mutex_;
    SurfaceRect source_;
};

}  // namespace player
