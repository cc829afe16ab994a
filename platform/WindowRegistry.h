#pragma once
// The process-wide table of live receivers behind PostMessage and
// SendMessage. An id maps to an entry that holds the receiver under the
// entry's lock, so a post racing with the receiver's Unregister() either
// enqueues before Unregister() returns or finds the entry empty.

#include "platform/Message.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

class MessageReceiver;

class WindowRegistry {
public:
    static WindowRegistry& Instance();

    WindowId Add(MessageReceiver* receiver);
    // Returns once no thread uses the receiver through the registry.
    void Remove(WindowId id);

    // Runs `use` with the live receiver of `id` held; false when there is
    // none. `use` must be quick: Unregister() of that receiver waits for it.
    bool With(WindowId id, const std::function<void(MessageReceiver&)>& use);

    bool Contains(WindowId id) const;

private:
    struct Entry {
        std::mutex mutex;
        MessageReceiver* receiver = nullptr;
    };

    WindowRegistry() = default;
    std::shared_ptr<Entry> Find(WindowId id) const;

    mutable std::mutex mutex_;
    std::unordered_map<WindowId, std::shared_ptr<Entry>> entries_;
    WindowId next_ = 1;
};

}  // namespace platform
