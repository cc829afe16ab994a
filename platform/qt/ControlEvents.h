#pragma once
// How the client's own controls talk to the window that holds them: a
// command event (control id and notification code, as a button's press,
// release or click) and a notify event (control id and code, as a picture's
// click or a slider's release). Both are sent synchronously to the owner, or
// to the parent widget; the receiver handles them in event() and may set a
// result. A control's id is a dynamic property set with SetControlId.

#include <QEvent>
#include <QWidget>

namespace platform {

// Button notification codes of a command event.
enum ButtonCode : int { kButtonClicked = 0, kButtonPressed = 2, kButtonReleased = 3 };
// Notify codes used by the controls.
inline constexpr int kPictureClicked = 2028;
inline constexpr int kReleasedCapture = -16;  // the slider's thumb was let go

void SetControlId(QWidget* control, int id);
// 0 when the widget has no id.
int ControlId(const QWidget* control);

class ControlCommandEvent : public QEvent {
  public:
    static QEvent::Type EventType();
    ControlCommandEvent(QWidget* sender, int controlId, int code)
        : QEvent(EventType()), sender(sender), controlId(controlId), code(code) {}
    QWidget* sender;
    int controlId;
    int code;
};

class ControlNotifyEvent : public QEvent {
  public:
    static QEvent::Type EventType();
    ControlNotifyEvent(QWidget* sender, int controlId, int code)
        : QEvent(EventType()), sender(sender), controlId(controlId), code(code) {}
    QWidget* sender;
    int controlId;
    int code;
    long result = 0;
};

// Sends a command event from control to receiver (or its parent when
// receiver is null); false when there is nobody to send to.
bool SendControlCommand(QWidget* control, int code, QObject* receiver = nullptr);
// Sends a notify event; the receiver's result, 0 when there is no receiver.
long SendControlNotify(QWidget* control, int code, QObject* receiver = nullptr);

}  // namespace platform
