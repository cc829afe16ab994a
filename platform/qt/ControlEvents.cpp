/*
 * Stores a control's id as a dynamic property and delivers command and notify events carrying that
 * id to a given receiver or, without one, to the control's parent.
 */
#include "platform/qt/ControlEvents.h"

#include <QCoreApplication>
#include <QVariant>

namespace platform {

namespace {
constexpr const char* kIdProperty = "controlId";
}

void SetControlId(QWidget* control, int id) {
    control->setProperty(kIdProperty, id);
}

int ControlId(const QWidget* control) {
    // A property that was never set reads as an invalid QVariant, which toInt turns into 0.
    return control ? control->property(kIdProperty).toInt() : 0;
}

QEvent::Type ControlCommandEvent::EventType() {
    // The static registers the type once, so each later call compares or sends with the same
    // value.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type ControlNotifyEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool SendControlCommand(QWidget* control, int code, QObject* receiver) {
    QObject* target = receiver ? receiver : control->parentWidget();
    if (!target) return false;
    // The event can live on the stack because sendEvent returns only after it is handled and takes
    // no ownership.
    ControlCommandEvent event(control, ControlId(control), code);
    QCoreApplication::sendEvent(target, &event);
    return true;
}

long SendControlNotify(QWidget* control, int code, QObject* receiver) {
    QObject* target = receiver ? receiver : control->parentWidget();
    if (!target) return 0;
    ControlNotifyEvent event(control, ControlId(control), code);
    QCoreApplication::sendEvent(target, &event);
    return event.result;
}

}  // namespace platform
