#pragma once
// The Qt side of platform messages: a QObject that is a message receiver.
// Posted and cross-thread sent messages reach it as one custom QEvent type,
// posted to its thread with QCoreApplication::postEvent and handled in its
// event loop; a send made on its own thread is a direct call.
//
// A window keeps one as a member (declared last, so that it is destroyed
// first and no message reaches a half-destroyed window) and gives it the
// handler; the window's id is Id().

#include "platform/MessageReceiver.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class QtMessageReceiver final : public QObject, public MessageReceiver {
    Q_OBJECT
public:
    using Handler = std::function<std::int64_t(const Message&)>;

    // Lives in the calling thread (or in the parent's when one is given).
    explicit QtMessageReceiver(Handler handler, QObject* parent = nullptr);
    ~QtMessageReceiver() override;

    // The one event type that carries platform messages.
    static QEvent::Type EventType();

    void Enqueue(MessageDelivery delivery) override;
    bool OnOwnThread() const override;
    std::int64_t HandleMessage(const Message& message) override;

protected:
    bool event(QEvent* event) override;

private:
    Handler handler_;
    // The deliveries travel through our own locked queue and each event only
    // says "one more is waiting": the hand-over between threads stays in
    // synchronisation that the thread checker can see.
    std::mutex mutex_;
    std::deque<MessageDelivery> queue_;
};

}  // namespace platform
