#include "platform/qt/SkinDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace platform {

CSkinDialog::CSkinDialog(QWidget* parent) : QDialog(parent) {}

void CSkinDialog::SetBackground(const QPixmap& frame) {
    background_ = frame;
    UpdateShape();
    update();
}

void CSkinDialog::SetRoundCorners(int width, int height) {
    roundWidth_ = std::max(width, 0);
    roundHeight_ = std::max(height, 0);
    UpdateShape();
}

QImage CSkinDialog::ComposeBackground(QSize client) const {
    if (background_.isNull() || client.isEmpty()) return {};
    const int W = background_.width(), H = background_.height();
    const int cx = client.width(), cy = client.height();
    const int halfW = W / 2, halfH = H / 2;
    QImage image(client, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // Edges first, stretched from strips W/100 wide and H/100 high through
    // the middle of the picture; a strip of width 0 draws nothing.
    const int stripW = W / 100, stripH = H / 100;
    const int spanX = cx - W - 1, spanY = cy - H - 1;
    if (stripW > 0 && spanX > 0) {
        p.drawPixmap(QRect(halfW, 0, spanX, halfH), background_, QRect(halfW, 0, stripW, halfH));
        p.drawPixmap(QRect(halfW, cy - halfH - 1, spanX, halfH), background_,
                     QRect(halfW, halfH, stripW, halfH));
    }
    if (stripH > 0 && spanY > 0) {
        p.drawPixmap(QRect(0, halfH, halfW, spanY), background_, QRect(0, halfH, halfW, stripH));
        p.drawPixmap(QRect(cx - halfW - 1, halfH, halfW, spanY), background_,
                     QRect(halfW, halfH, halfW, stripH));
    }
    p.drawPixmap(0, 0, background_, 0, 0, halfW, halfH);
    p.drawPixmap(cx - halfW - 1, 0, background_, halfW, 0, halfW, halfH);
    p.drawPixmap(0, cy - halfH - 1, background_, 0, halfH, halfW, halfH);
    p.drawPixmap(cx - halfW - 1, cy - halfH - 1, background_, halfW, halfH, halfW, halfH);
    return image;
}

void CSkinDialog::paintEvent(QPaintEvent* e) {
    if (background_.isNull()) {
        QDialog::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, ComposeBackground(size()));
}

void CSkinDialog::UpdateShape() {
    if (background_.isNull()) return;
    if (roundWidth_ == 0 && roundHeight_ == 0) {
        setMask(QRegion(rect()));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), roundWidth_ / 2.0, roundHeight_ / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CSkinDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!background_.isNull()) {
        update();
        UpdateShape();
    }
}

void CSkinDialog::mousePressEvent(QMouseEvent* e) {
    if (dragEnabled && e->button() == Qt::LeftButton) {
        // The window system moves a top-level window where it can; otherwise
        // the dialog follows the mouse itself.
        if (isWindow() && windowHandle() && windowHandle()->startSystemMove()) {
            e->accept();
            return;
        }
        dragging_ = true;
        dragOffset_ = e->globalPosition().toPoint() - pos();
    }
    QDialog::mousePressEvent(e);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(e);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}

}  // namespace platform
