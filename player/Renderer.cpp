/*
 * Binds presentation to one window and hands it a crop of the surface. Blit and the window's paint
 * share the source rectangle, under the mutex, and the pending flag. Blit stores the rectangle
 * before it posts, so the paint that follows the message finds it.
 */
#include "player/Renderer.h"

#include <algorithm>

namespace player {

bool CRenderer::Init(platform::WindowId window) {
    Release();
    if (window == platform::kNoWindow) return false;
    window_.store(window);
    return true;
}

void CRenderer::Release() {
    window_.store(platform::kNoWindow);
    pending_.store(false);
}

bool CRenderer::Blit(const CPictureSurface& surface, const SurfaceRect* source) {
    const platform::WindowId window = window_.load();
    if (window == platform::kNoWindow || !surface.Valid()) return false;
    SurfaceRect whole{0, 0, surface.Width(), surface.Height()};
    SurfaceRect rect = source != nullptr ? *source : whole;
    // A crop from the host is cut to the picture.
    rect.left = std::clamp(rect.left, 0, whole.right);
    rect.right = std::clamp(rect.right, rect.left, whole.right);
    rect.top = std::clamp(rect.top, 0, whole.bottom);
    rect.bottom = std::clamp(rect.bottom, rect.top, whole.bottom);
    // A crop lying wholly right of the picture ends with left and right both at the width, so the
    // whole picture is shown instead.
    if (rect.Empty()) rect = whole;
    {
        std::lock_guard lock(mutex_);
        source_ = rect;
    }
    if (!pending_.exchange(true)) {
        // No paint follows a failed post, so the flag is taken back; left set, it would keep later
        // calls from posting.
        if (!platform::PostMessage(window, platform::Message{kMsgPictureReady})) pending_.store(false);
    }
    return true;
}

SurfaceRect CRenderer::Source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

}  // namespace player
