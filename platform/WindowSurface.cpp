/*
 * Hands pictures from any thread to a window through a table of window ids and weakly held states.
 * Present looks up the state, fills its back buffer under the write lock, swaps it to the front
 * under the front lock, then posts a repaint message unless one is pending. Use lowers that
 * pending flag and reads the front picture.
 */
#include "platform/WindowSurface.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

constexpr int kMaxSide = 8192;

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowId, std::weak_ptr<WindowSurface::State>> surfaces;
};

Registry& Surfaces() {
    static Registry registry;
    return registry;
}

std::shared_ptr<WindowSurface::State> Find(WindowId window) {
    Registry& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.surfaces.find(window);
    return found == registry.surfaces.end() ? nullptr : found->second.lock();
}

}  // namespace

WindowSurface::WindowSurface(WindowId window) : state_(std::make_shared<State>()) {
    state_->window = window;
    Registry& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    registry.surfaces[window] = state_;
}

WindowSurface::~WindowSurface() {
    Registry& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.surfaces.find(state_->window);
    // A newer surface for the same id may have replaced the entry, which must then stay.
    if (found != registry.surfaces.end() && found->second.lock() == state_) registry.surfaces.erase(found);
}

bool WindowSurface::Present(WindowId window, const std::uint32_t* pixels, int width, int height, int stride) {
    return Present(window, pixels, width, height, stride, Painter());
}

bool WindowSurface::Present(WindowId window, const std::uint32_t* pixels, int width, int height, int stride,
                            const Painter& paint) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < width)
        return false;
    const std::shared_ptr<State> state = Find(window);
    if (!state) return false;
    {
        std::lock_guard write(state->writeMutex);
        SurfacePicture& back = state->back;
        back.width = width;
        back.height = height;
        back.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        // Row by row, because stride may exceed width: with width 3 and stride 4, row 2 is read
        // from pixel 8 and stored at pixel 6.
        for (int y = 0; y < height; ++y)
            std::memcpy(back.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                        static_cast<size_t>(width) * sizeof(std::uint32_t));
        // Runs without the front lock, so slow painting holds up other presenters but not a
        // reader.
        if (paint) paint(back);
        std::lock_guard front(state->frontMutex);
        std::swap(state->front, state->back);
    }
    state->presented.fetch_add(1);
    // Only the caller that turns the flag from false to true posts; a failed post lowers it again
    // so that a later picture can retry.
    if (!state->repaintPending.exchange(true)) {
        if (!PostMessage(window, Message(kMsgSurfaceRepaint))) state->repaintPending.store(false);
    }
    return true;
}

bool WindowSurface::Use(const std::function<void(const SurfacePicture&)>& use) {
    // Lowered before the read, so a picture swapped in afterwards posts a new message instead of
    // going unnoticed.
    state_->repaintPending.store(false);
    std::lock_guard lock(state_->frontMutex);
    if (state_->front.Empty()) return false;
    use(state_->front);
    return true;
}

SurfacePicture WindowSurface::Copy() const {
    std::lock_guard lock(state_->frontMutex);
    return state_->front;
}

void WindowSurface::Clear() {
    // Same lock order as in Present, so the two cannot deadlock.
    std::lock_guard write(state_->writeMutex);
    std::lock_guard lock(state_->frontMutex);
    state_->front = SurfacePicture();
    state_->back = SurfacePicture();
}

}  // namespace platform
