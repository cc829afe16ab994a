/*
 * Draws one image stretched over the whole widget, whatever its proportions, and reports left
 * clicks through the control-notify service.
 */
#include "client/ui/PictureStatic.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/qt/ControlEvents.h"

namespace client {

using platform::SetControlId;
using platform::SendControlNotify;
using platform::kPictureClicked;

CPictureStatic::CPictureStatic(QWidget* parent, int controlId) : QWidget(parent) {
    SetControlId(this, controlId);
}

bool CPictureStatic::SetImage(const QString& path) {
    // A failed load replaces the old picture with a null image, which paintEvent skips.
    image_ = QImage(path);
    update();
    return !image_.isNull();
}

void CPictureStatic::SetImage(const QImage& image) {
    image_ = image;
    update();
}

long CPictureStatic::NotifyParent(int code) {
    // owner_ is a QPointer, so an owner already destroyed is passed as null.
    return SendControlNotify(this, code, owner_.data());
}

void CPictureStatic::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect(), image_);
}

void CPictureStatic::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) NotifyParent(kPictureClicked);
    QWidget::mouseReleaseEvent(e);
}

}  // namespace client
