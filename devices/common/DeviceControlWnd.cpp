/*
 * Forwards a child window's mouse activity to its parent as messages and routes the window's own
 * incoming messages to OnWindowMessage. Create supplies the parent's id, so it has to run before
 * messages can reach the parent. Mouse events are posted without waiting, whereas
 * SendMessageToParent waits for an answer.
 */
#include "devices/common/DeviceControlWnd.h"

#include "player/PlayerMessages.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace devices {

CDeviceControlWnd::CDeviceControlWnd()
    : receiver_(std::make_unique<platform::QtMessageReceiver>(
          [this](const platform::Message& message) { return OnWindowMessage(message); })) {
    // Copied out of the receiver so that Id() still works after StopMessages has destroyed it.
    id_ = receiver_->Id();
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

CDeviceControlWnd::~CDeviceControlWnd() { StopMessages(); }

int CDeviceControlWnd::Create(const QRect& rect, QWidget* parent, platform::WindowId parentId, unsigned id,
                              unsigned) {
    setParent(parent);
    setGeometry(rect);
    parentId_ = parentId;
    controlId_ = id;
    // Qt hides a widget when setParent is called, so it must be shown again if the parent is
    // already on screen.
    if (parent != nullptr && parent->isVisible()) show();
    return 1;
}

void CDeviceControlWnd::SetAccountsPassword(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

bool CDeviceControlWnd::PostToParent(std::uint32_t number, std::int64_t lParam) {
    return platform::PostMessage(parentId_, platform::Message(number, Id(), lParam));
}

std::int64_t CDeviceControlWnd::SendMessageToParent(int code) {
    if (parentId_ == platform::kNoWindow || !platform::IsWindow(parentId_)) return 0;
    const platform::SendResult result = platform::SendMessage(
        parentId_,
        platform::Message(kMsgNotify, Id(), controlId_, platform::MessagePayload::Of(NotifyHeader{Id(), controlId_, code})),
        std::chrono::milliseconds(5000));
    // The wait is limited to five seconds. A timeout gives 0, which the caller cannot tell from a
    // parent that answered 0.
    return result.Delivered() ? result.value : 0;
}

std::int64_t CDeviceControlWnd::OnWindowMessage(const platform::Message&) { return 0; }

void CDeviceControlWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PostToParent(player::kMsgPlayerLButtonDown);
    if (event->button() == Qt::RightButton) PostToParent(player::kMsgPlayerRButtonDown);
    QWidget::mousePressEvent(event);
}

void CDeviceControlWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PostToParent(player::kMsgPlayerLButtonUp);
    if (event->button() == Qt::RightButton) PostToParent(player::kMsgPlayerRButtonUp);
    QWidget::mouseReleaseEvent(event);
}

void CDeviceControlWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // The double click stands in for the second press, as on the host's
    // platform of origin: no second button-down message.
    if (event->button() == Qt::LeftButton) PostToParent(player::kMsgPlayerLButtonDblClk);
    // The base handler is not called: QWidget's version calls mousePressEvent, which would post
    // the button-down message after all.
    event->accept();
}

void CDeviceControlWnd::mouseMoveEvent(QMouseEvent* event) {
    PostToParent(player::kMsgPlayerMouseMove);
    QWidget::mouseMoveEvent(event);
}

void CDeviceControlWnd::wheelEvent(QWheelEvent* event) {
    PostToParent(player::kMsgPlayerMouseWheel);
    QWidget::wheelEvent(event);
}

}  // namespace devices
