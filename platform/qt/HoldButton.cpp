#include "platform/qt/HoldButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/qt/ControlEvents.h"

namespace platform {

CHoldButton::CHoldButton(QWidget* parent, int controlId) : QPushButton(parent) {
    SetControlId(this, controlId);
    connect(this, &QPushButton::clicked, this, [this] { SendControlCommand(this, kButtonClicked); });
}

bool CHoldButton::event(QEvent* e) {
    // The parent hears of the press or release before the button's own
    // handling runs (and before the click that handling may send).
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                SendControlCommand(this,
                                   e->type() == QEvent::MouseButtonPress ? kButtonPressed : kButtonReleased);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)
                SendControlCommand(this, e->type() == QEvent::KeyPress ? kButtonPressed : kButtonReleased);
            break;
        default:
            break;
    }
    return QPushButton::event(e);
}

}  // namespace platform
