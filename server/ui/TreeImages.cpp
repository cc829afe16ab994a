/*
 * Paints small icons into one wide transparent pixmap per strip. The Draw helpers fit their shape
 * to the box they are given; the Build functions divide the strip into cells, shrink a cell by a
 * margin and pass it to a helper with a colour. Callers address images by index, so the cell order
 * must stay as it is and agree with the counts in the header, which set the strip width.
 */
#include "server/ui/TreeImages.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace server {
namespace {

const QColor kBlue(0x1f, 0x5f, 0xc8);
const QColor kGreen(0x1f, 0x9f, 0x3f);
const QColor kRed(0xd0, 0x20, 0x20);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kDark(0x30, 0x30, 0x30);

// A monitor in the box (x, y, w, h): frame, screen and foot.
void DrawMonitor(QPainter& p, QRectF box, const QColor& frame, bool split) {
    // The foot takes the lower fifth of the box, half of it for the post and half for the base. In
    // a box 14 high that is 2.8, which leaves 11.2 for the body.
    const qreal footH = box.height() * 0.2;
    QRectF body(box.left(), box.top(), box.width(), box.height() - footH);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(body, 1.5, 1.5);
    QRectF screen = body.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setBrush(QColor(0xd8, 0xec, 0xff));
    p.drawRect(screen);
    if (split) {
        p.setPen(QPen(frame, 1.0));
        p.drawLine(QPointF(screen.center().x(), screen.top()), QPointF(screen.center().x(), screen.bottom()));
        p.drawLine(QPointF(screen.left(), screen.center().y()), QPointF(screen.right(), screen.center().y()));
        p.setPen(Qt::NoPen);
    }
    p.setBrush(frame);
    const qreal cx = box.center().x();
    p.drawRect(QRectF(cx - 1, body.bottom(), 2, footH * 0.5));
    p.drawRect(QRectF(cx - box.width() * 0.25, box.bottom() - footH * 0.5, box.width() * 0.5, footH * 0.5));
}

// A camera in the box: a body with a lens cone on the right and a small stand.
void DrawCamera(QPainter& p, QRectF box, const QColor& body) {
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    const qreal w = box.width();
    const qreal h = box.height();
    // Sizes are shares of the box, so the same code serves both strips. In a box of 14 by 15 the
    // shell is 9.52 wide and runs from 3 to 9.75 below the top.
    QRectF shell(box.left(), box.top() + h * 0.2, w * 0.68, h * 0.45);
    p.drawRoundedRect(shell, 1.5, 1.5);
    QPolygonF lens;
    lens << QPointF(shell.right(), shell.center().y() - h * 0.08) << QPointF(box.right(), shell.top())
         << QPointF(box.right(), shell.bottom()) << QPointF(shell.right(), shell.center().y() + h * 0.08);
    p.drawPolygon(lens);
    p.drawRect(QRectF(box.left() + w * 0.25, shell.bottom(), w * 0.12, h * 0.2));
    p.drawRect(QRectF(box.left() + w * 0.1, box.bottom() - h * 0.12, w * 0.42, h * 0.12));
}

// A map pin whose point is at the middle of the box's bottom, marked with the level.
void DrawPin(QPainter& p, QRectF box, const QColor& colour, int level) {
    // An e-map cell less its margins is 14 by 18, so r is 5.04 and the level digit gets a pixel
    // size of 7.
    const qreal r = std::min(box.width(), box.height()) * 0.36;
    const QPointF head(box.center().x(), box.top() + r + 0.5);
    QPainterPath path;
    path.addEllipse(head, r, r);
    QPolygonF tail;
    tail << QPointF(head.x() - r * 0.7, head.y() + r * 0.6) << QPointF(head.x() + r * 0.7, head.y() + r * 0.6)
         << QPointF(box.center().x(), box.bottom());
    path.addPolygon(tail);
    // Head and tail overlap. Odd-even filling would leave a hole there; winding fill joins them,
    // and simplified removes the outline inside the shape.
    path.setFillRule(Qt::WindingFill);
    p.setPen(QPen(colour.darker(150), 1.0));
    p.setBrush(colour);
    p.drawPath(path.simplified());
    if (level > 0) {
        QFont font = p.font();
        font.setPixelSize(static_cast<int>(r * 1.5));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(level));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(head, r * 0.35, r * 0.35);
    }
}

QPixmap MakeStrip(int width, int height) {
    QPixmap strip(width, height);
    strip.fill(Qt::transparent);
    return strip;
}

QPixmap BuildEMapStrip() {
    QPixmap strip = MakeStrip(kEMapIconWidth * kEMapIconCount, kEMapIconHeight);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    auto cell = [](int i) { return QRectF(i * kEMapIconWidth, 0, kEMapIconWidth, kEMapIconHeight); };
    const QColor colours[3] = {kBlue, kGreen, kRed};
    DrawPin(p, cell(0).adjusted(3, 0, -3, 0), kBlue, 0);
    // Level 1 fills cells 1 to 3 and level 4 fills cells 10 to 12, right up to the cameras, which
    // start at 13.
    for (int level = 1; level <= 4; ++level)
        for (int c = 0; c < 3; ++c) DrawPin(p, cell(level * 3 - 2 + c).adjusted(3, 0, -3, 0), colours[c], level);
    for (int c = 0; c < 3; ++c) DrawCamera(p, cell(13 + c).adjusted(1, 1, -1, -1), colours[c]);
    for (int c = 0; c < 3; ++c) DrawMonitor(p, cell(16 + c).adjusted(2, 1, -2, -1), colours[c], true);
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return strip;
}

QPixmap BuildDeviceTreeStrip() {
    constexpr int s = kDeviceTreeImageSide;
    QPixmap strip = MakeStrip(s * kDeviceTreeImageCount, s);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    auto cell = [](int i) { return QRectF(i * s, 0, s, s); };
    DrawMonitor(p, cell(0).adjusted(1, 1, -1, -1), kDark, false);
    DrawMonitor(p, cell(1).adjusted(1, 1, -1, -1), kDark, true);
    for (int i = 2; i <= 5; ++i) DrawCamera(p, cell(i).adjusted(0.5, 0, -1.5, -1), i == 2 ? kGrey : kDark);
    // Marks in the lower right corner of the cameras.
    p.setPen(Qt::NoPen);
    // The marks use strip coordinates, not cell ones: 3 * s + 9 is x 57, nine pixels into image 3.
    // They come after the cameras so that they lie on top.
    p.setBrush(kBlue);
    QPolygonF play;
    play << QPointF(3 * s + 9, 8) << QPointF(3 * s + 15.5, 12) << QPointF(3 * s + 9, 16);
    p.drawPolygon(play);
    p.setBrush(kRed);
    p.setPen(QPen(Qt::white, 1.0));
    p.drawEllipse(QPointF(4 * s + 12, 12), 3.5, 3.5);
    p.setPen(QPen(kRed, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5 * s + 9, 8.5), QPointF(5 * s + 15, 14.5));
    p.drawLine(QPointF(5 * s + 15, 8.5), QPointF(5 * s + 9, 14.5));
    p.end();
    return strip;
}

}  // namespace

// Drawn at each call (well under a millisecond): a pixmap kept in a static
// would outlive the application object.
QPixmap DeviceTreeImages() { return BuildDeviceTreeStrip(); }

QPixmap EMapIconImages() { return BuildEMapStrip(); }

QPixmap EMapIcon(int index) {
    // An index of -1 gives image 0, and 40 gives image 18, which starts at x 360. The whole strip
    // is drawn for a single icon, so a caller that needs one often should keep it.
    index = std::clamp(index, 0, kEMapIconCount - 1);
    return EMapIconImages().copy(index * kEMapIconWidth, 0, kEMapIconWidth, kEMapIconHeight);
}

}  // namespace server
