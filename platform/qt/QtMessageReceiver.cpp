#include "platform/qt/QtMessageReceiver.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_CHECKER 1
#endif
#endif

namespace platform {

QtMessageReceiver::QtMessageReceiver(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    Register();
}

QtMessageReceiver::~QtMessageReceiver() {
    Unregister();
    // Dropped deliveries tell waiting senders Gone. Taking the lock also
    // orders the events' allocation before QObject deletes the ones still
    // pending.
    std::lock_guard lock(mutex_);
    queue_.clear();
}

QEvent::Type QtMessageReceiver::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtMessageReceiver::Enqueue(MessageDelivery delivery) {
    QEvent* event;
    {
        // The event is made under the lock too, so that whoever takes the
        // lock later is ordered after its making (see event()).
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(delivery));
        event = new QEvent(EventType());
    }
#ifdef PLATFORM_THREAD_CHECKER
    // Posts to different receivers share the thread's event list, which Qt
    // guards with a lock the thread checker cannot see: one lock for all
    // posts makes their order visible to it.
    static std::mutex postMutex;
    std::lock_guard postLock(postMutex);
#endif
    QCoreApplication::postEvent(this, event);
}

bool QtMessageReceiver::OnOwnThread() const { return QThread::currentThread() == thread(); }

std::int64_t QtMessageReceiver::HandleMessage(const Message& message) {
    return handler_ ? handler_(message) : 0;
}

bool QtMessageReceiver::event(QEvent* event) {
#ifdef PLATFORM_THREAD_CHECKER
    // Qt hands events over with locks the thread checker cannot see; our
    // lock makes the hand-over visible to it.
    { std::lock_guard lock(mutex_); }
#endif
    if (event->type() != EventType()) return QObject::event(event);
    std::unique_lock lock(mutex_);
    if (queue_.empty()) return true;
    MessageDelivery delivery = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Dispatch(delivery);
    return true;
}

}  // namespace platform
