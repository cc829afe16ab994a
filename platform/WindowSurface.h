#pragma once
// A per-window RGB32 picture that any thread presents into by the window's
// id, standing in for drawing straight onto a window from a worker. The
// picture is copied in under a lock into a back buffer and swapped with the
// front buffer, so the window never reads a torn picture; at most one repaint
// message (kMsgSurfaceRepaint) waits at the window at a time. A picture for a
// window whose surface is gone is dropped.

#include "platform/Message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kMsgSurfaceRepaint = 0x7E01;

struct SurfacePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width × height, rows top down, 0xAARRGGBB
    bool Empty() const { return width <= 0 || height <= 0; }
};

class WindowSurface {
public:
    explicit WindowSurface(WindowId window);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // Any thread: copies the picture (rows of `stride` pixels) into the
    // surface of `window` and asks it to repaint. False when the window has
    // no surface (the picture is dropped) or the size is not sane.
    static bool Present(WindowId window, const std::uint32_t* pixels, int width, int height, int stride);
    // Any thread: edits the back buffer in place before the swap (drawing
    // text and icons over a picture on the presenting thread).
    using Painter = std::function<void(SurfacePicture&)>;
    static bool Present(WindowId window, const std::uint32_t* pixels, int width, int height, int stride,
                        const Painter& paint);

    // Window thread: runs `use` with the front picture under its lock and
    // marks the pending repaint as taken. False when nothing was presented.
    bool Use(const std::function<void(const SurfacePicture&)>& use);
    // A copy of the front picture (empty when nothing was presented).
    SurfacePicture Copy() const;
    std::uint64_t Presented() const { return state_->presented.load(); }
    void Clear();

    struct State {
        WindowId window = kNoWindow;
        std::mutex writeMutex;  // one presenter at a time
        SurfacePicture back;
        mutable std::mutex frontMutex;
        SurfacePicture front;
        std::atomic<bool> repaintPending{false};
        std::atomic<std::uint64_t> presented{0};
    };

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
