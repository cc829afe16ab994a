#include "platform/WindowRegistry.h"

namespace platform {

WindowRegistry& WindowRegistry::Instance() {
    // Never destroyed: receivers that are static objects may unregister
    // after other statics are gone.
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

WindowId WindowRegistry::Add(MessageReceiver* receiver) {
    auto entry = std::make_shared<Entry>();
    entry->receiver = receiver;
    std::lock_guard lock(mutex_);
    const WindowId id = next_++;
    entries_.emplace(id, std::move(entry));
    return id;
}

void WindowRegistry::Remove(WindowId id) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return;
        entry = std::move(found->second);
        entries_.erase(found);
    }
    // Waits for a post or send that found the entry before it was erased.
    std::lock_guard lock(entry->mutex);
    entry->receiver = nullptr;
}

std::shared_ptr<WindowRegistry::Entry> WindowRegistry::Find(WindowId id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second;
}

bool WindowRegistry::With(WindowId id, const std::function<void(MessageReceiver&)>& use) {
    if (id == kNoWindow) return false;
    auto entry = Find(id);
    if (!entry) return false;
    std::lock_guard lock(entry->mutex);
    if (entry->receiver == nullptr) return false;
    use(*entry->receiver);
    return true;
}

bool WindowRegistry::Contains(WindowId id) const { return Find(id) != nullptr; }

}  // namespace platform
