/*
 * Draws the icon in code at 16, 32 and 48 pixels, with each shape sized as a fraction of the side
 * so that the sizes show one picture.
 */
#include "server/ui/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace server {

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 32, 48}) {
        QPixmap pixmap(side, side);
        // A new pixmap holds undefined pixels; the fill also keeps the corners outside the rounded
        // square see-through.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0x9f));
        p.drawRoundedRect(QRectF(0, 0, side, side), side / 6.0, side / 6.0);
        // A camera body and its lens.
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(side * 0.15, side * 0.3, side * 0.5, side * 0.4), side / 16.0, side / 16.0);
        QPolygonF lens;
        lens << QPointF(side * 0.65, side * 0.5) << QPointF(side * 0.88, side * 0.32) << QPointF(side * 0.88, side * 0.68);
        p.drawPolygon(lens);
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QPointF(side * 0.27, side * 0.42), side * 0.05, side * 0.05);
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace server
