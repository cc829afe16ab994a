#include "platform/MessageReceiver.h"

#include "platform/WindowRegistry.h"

namespace platform {

MessageReceiver::~MessageReceiver() {
    // Only a backstop: by now the derived parts are gone, so a derived class
    // must have unregistered in its own destructor.
    Unregister();
}

void MessageReceiver::Register() {
    if (id_.load() == kNoWindow) id_.store(WindowRegistry::Instance().Add(this));
}

void MessageReceiver::Unregister() {
    const WindowId id = id_.exchange(kNoWindow);
    if (id != kNoWindow) WindowRegistry::Instance().Remove(id);
}

void MessageReceiver::Dispatch(MessageDelivery& delivery) {
    delivery.Reply(HandleMessage(delivery.Get()));
}

}  // namespace platform
