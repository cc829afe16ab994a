/*
 * Paints a dialog from one frame picture, cut into pieces and stretched to the client size, and
 * keeps the window mask in step with that size. ComposeBackground() chooses the cutting scheme and
 * paintEvent() draws its result, composed anew for each paint. A new frame, new corner sizes and a
 * resize all lead to UpdateShape(). The mouse handlers move the dialog, through the window system
 * if it agrees, otherwise by a stored offset.
 */
#include "platform/qt/SkinDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace platform {

CSkinDialog::CSkinDialog(QWidget* parent, PieceTable pieces) : QDialog(parent), pieces_(pieces) {}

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
    QImage image(client, QImage::Format_RGB32);
    // The fill must come first: the pieces drawn over it do not cover the centre, which stays
    // black.
    image.fill(Qt::black);
    QPainter p(&image);
    if (pieces_ == PieceTable::Quarters)
        ComposeQuarters(p, client);
    else
        ComposeRightThirds(p, client);
    return image;
}

void CSkinDialog::ComposeQuarters(QPainter& p, QSize client) const {
    const int W = background_.width(), H = background_.height();
    const int cx = client.width(), cy = client.height();
    const int halfW = W / 2, halfH = H / 2;
    // Edges first, stretched from strips W/100 wide and H/100 high through
    // the middle of the picture; a strip of width 0 draws nothing.
    const int stripW = W / 100, stripH = H / 100;
    // For a 200 by 100 picture in a 500 by 300 client, spanX is 299 and spanY 199. The top edge
    // then fills columns 100 to 398 and the right corner starts at 399, so the two meet without a
    // gap.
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
    // The corners keep their size. In a client smaller than the picture they overlap, and the one
    // drawn later lies on top.
    p.drawPixmap(0, 0, background_, 0, 0, halfW, halfH);
    p.drawPixmap(cx - halfW - 1, 0, background_, halfW, 0, halfW, halfH);
    p.drawPixmap(0, cy - halfH - 1, background_, 0, halfH, halfW, halfH);
    p.drawPixmap(cx - halfW - 1, cy - halfH - 1, background_, halfW, halfH, halfW, halfH);
}

void CSkinDialog::ComposeRightThirds(QPainter& p, QSize client) const {
    const unsigned W = static_cast<unsigned>(background_.width()), H = static_cast<unsigned>(background_.height());
    const int cx = client.width(), cy = client.height();
    // The left half is cut at half the height, the right half at one third: for a height of 300
    // the right pieces are 100 and 200 high, the left ones 150 each.
    const int w2 = static_cast<int>(W / 2), h2 = static_cast<int>(H / 2), h3 = static_cast<int>(H / 3),
              h23 = static_cast<int>(2 * H / 3);
    const int stripW = static_cast<int>(W / 25), stripH = static_cast<int>(H / 25);
    // A 250 by 300 picture in a 500 by 600 client gives spans of 250 and 300. The top edge covers
    // columns 125 to 374 while the right corner starts at 374, so they share one column; the edge,
    // drawn later, decides what shows there.
    const int spanX = cx - static_cast<int>(W), spanY = cy - static_cast<int>(H);
    // Corners, then the edges over them, in this order.
    p.drawPixmap(QRect(0, 0, w2, h2), background_, QRect(0, 0, w2, h2));
    p.drawPixmap(QRect(cx - w2 - 1, 0, w2, h3), background_, QRect(w2, 0, w2, h3));
    p.drawPixmap(QRect(0, cy - h2 - 1, w2, h2), background_, QRect(0, h2, w2, h2));
    p.drawPixmap(QRect(cx - w2 - 1, cy - h23 - 1, w2, h23), background_, QRect(w2, h3, w2, h23));
    // A client narrower or lower than the picture has no edge to stretch.
    if (stripW > 0 && spanX > 0) {
        p.drawPixmap(QRect(w2, cy - h2 - 1, spanX, h2), background_, QRect(w2, h2, stripW, h2));
        p.drawPixmap(QRect(w2, 0, spanX, h2), background_, QRect(w2, 0, stripW, h2));
    }
    if (stripH > 0 && spanY > 0) {
        p.drawPixmap(QRect(0, h2, w2, spanY), background_, QRect(0, h2, w2, stripH));
        p.drawPixmap(QRect(cx - w2 - 1, h3, w2, spanY), background_, QRect(w2, h3, w2, stripH));
    }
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
    // The stored sizes are whole ellipse axes and the path wants radii, hence the halving: a width
    // of 20 rounds with a radius of 10.
    path.addRoundedRect(QRectF(rect()), roundWidth_ / 2.0, roundHeight_ / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CSkinDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!background_.isNull()) {
        update();
        // The mask is built from the current rect(), so without this a grown dialog would stay cut
        // to its old outline.
        UpdateShape();
    }
}

void CSkinDialog::mousePressEvent(QMouseEvent* e) {
    if (dragEnabled && e->button() == Qt::LeftButton) {
        // The window system moves a top-level window where it can; otherwise
        // the dialog follows the mouse itself.
        if (isWindow() && windowHandle() && windowHandle()->startSystemMove()) {
            // Once the window system has taken the move, dragging_ stays false, so the handlers
            // below do not move the dialog a second time.
            e->accept();
            return;
        }
        dragging_ = true;
        // The offset stays fixed during the drag: a press at (510, 320) on a dialog at (500, 300)
        // stores (10, 20), and a move to (600, 400) puts the dialog at (590, 380).
        dragOffset_ = e->globalPosition().toPoint() - pos();
    }
    QDialog::mousePressEvent(e);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* e) {
    // The button state is tested as well, so a drag whose release was missed does not go on moving
    // the dialog.
    if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(e);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}

}  // namespace platform
