/*
 * Ties each capture-card control to its window handle in a shared map, so that one window can
 * refer to another by number. The constructor adds the entry, the destructor removes it and
 * FromHandle looks it up, all under registryMutex. The map does not own the controls.
 */
#include "client/devices/CardWindow.h"

#include <map>
#include <mutex>

namespace client {

namespace {

// The live card windows by handle: a stale handle finds nothing.
std::mutex registryMutex;
std::map<std::int64_t, zorcard::CZORCardControlCtrl*>& Registry() {
    static std::map<std::int64_t, zorcard::CZORCardControlCtrl*> windows;
    return windows;
}

}  // namespace

CCardWindow::CCardWindow(std::unique_ptr<zorcard::CZORCardControlCtrl> window) : window_(std::move(window)) {
    std::lock_guard lock(registryMutex);
    Registry()[Handle()] = window_.get();
}

CCardWindow::~CCardWindow() {
    std::lock_guard lock(registryMutex);
    // Runs before window_ is destroyed, so Handle() still works and the entry goes before the
    // control does.
    Registry().erase(Handle());
}

std::unique_ptr<CCardWindow> CCardWindow::Create(QWidget* parent, platform::WindowId parentId,
                                                 unsigned controlId, const QRect& rect) {
    auto window = std::make_unique<zorcard::CZORCardControlCtrl>();
    if (window->Create(rect, parent, parentId, controlId) != 1) return nullptr;
    return std::make_unique<CCardWindow>(std::move(window));
}

zorcard::CZORCardControlCtrl* CCardWindow::FromHandle(std::int64_t handle) {
    if (handle == 0) return nullptr;
    // The lock covers only the lookup; the pointer returned stays valid only as long as the
    // CCardWindow that owns it.
    std::lock_guard lock(registryMutex);
    const auto found = Registry().find(handle);
    return found == Registry().end() ? nullptr : found->second;
}

}  // namespace client
