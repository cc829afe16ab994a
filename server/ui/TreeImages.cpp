#include "server/ui/TreeImages.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace server {
namespace {

constexpr int kWidth = 20;
constexpr int kHeight = 18;
constexpr int kCount = 19;

// A map pin centred on the icon's point (10, 9): a round head with a white
// eye and a tip below it, one colour a level.
void DrawPin(QPainter& p, int x, const QColor& colour) {
    QPainterPath pin;
    pin.addEllipse(QPointF(x + 10, 7), 6, 6);
    QPainterPath tip;
    tip.moveTo(x + 5, 10);
    tip.lineTo(x + 10, 17);
    tip.lineTo(x + 15, 10);
    tip.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour);
    p.drawPath(pin.united(tip));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x + 10, 7), 2.5, 2.5);
}

void DrawCamera(QPainter& p, int x, const QColor& body) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(x + 2.5, 5.5, 11, 8), 1.5, 1.5);
    QPolygonF lens{QPointF(x + 13.5, 8), QPointF(x + 18.5, 5.5), QPointF(x + 18.5, 13.5), QPointF(x + 13.5, 11)};
    p.drawPolygon(lens);
}

void DrawGroup(QPainter& p, int x) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 200, 60));
    p.drawRect(QRectF(x + 1.5, 4.5, 17, 11));
    p.drawRect(QRectF(x + 1.5, 2.5, 7, 2));
    DrawCamera(p, x + 2, QColor(80, 140, 220));
}

}  // namespace

namespace {

QImage DrawStrip() {
    QImage strip(kWidth * kCount, kHeight, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor levels[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 90, 220), QColor(200, 120, 0)};
    for (int i = 0; i < kCount; ++i) {
        const int x = i * kWidth;
        if (i == 13) {
            DrawCamera(p, x, QColor(80, 140, 220));
        } else if (i == 16) {
            DrawGroup(p, x);
        } else if (i == 0) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(230, 230, 230));
            p.drawRect(QRectF(x + 2.5, 2.5, 15, 13));
        } else if (i <= 12 || i == 14 || i == 15 || i >= 17) {
            // Pins: every group of three images belongs to one level.
            DrawPin(p, x, levels[std::clamp((i - 1) / 3, 0, 3)]);
        }
    }
    return strip;
}

// Drawn once; an image (not a pixmap) may outlive the application object.
const QImage& Strip() {
    static const QImage strip = DrawStrip();
    return strip;
}

}  // namespace

QPixmap EMapIconImages() { return QPixmap::fromImage(Strip()); }

QPixmap DeviceTreeImages() { return EMapIconImages(); }

QPixmap EMapIcon(int index) {
    return QPixmap::fromImage(Strip().copy(std::clamp(index, 0, kCount - 1) * kWidth, 0, kWidth, kHeight));
}

}  // namespace server
