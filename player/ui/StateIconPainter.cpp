/*
 * Draws the state icons straight into the pixels of a CPictureSurface. The id first gives the
 * size; the surface is then created square, filled with magenta and told to treat that colour as
 * its key, so whatever the shape leaves uncovered counts as background. A QPainter over a QImage
 * sharing the surface's memory draws the shape last. All shapes are laid out as fractions of the
 * size, so one drawing serves small and large icons.
 */
#include "player/ui/StateIconPainter.h"

#include "player/StateIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace player {

namespace {

// Builds a triangle filling the box at x, y of size w by h, with its tip halfway down the right
// side, or the left side when right is false.
QPolygonF Triangle(double x, double y, double w, double h, bool right) {
    QPolygonF p;
    if (right) p << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    else p << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
    return p;
}

}  // namespace

bool PaintStateIcon(int id, CPictureSurface& surface) {
    const int size = StateIconSize(id);
    // An id without a size is turned away before the surface is touched.
    if (size == 0 || !surface.Create(size, size)) return false;
    surface.Fill(CPictureSurface::kMagenta);
    surface.SetColourKey(CPictureSurface::kMagenta);
    // The image wraps the surface's memory without copying it, so the drawing needs no step to
    // bring it back. The pitch is passed because a row may be longer than its visible pixels. The
    // painter is declared after the image and so is destroyed before it, as Qt requires.
    QImage image(surface.Bits(), size, size, surface.Pitch(), QImage::Format_RGB32);
    QPainter p(&image);
    // No smoothing: blended edges would turn the magenta key into pink fringes.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const double s = size;
    // At a size of 20 the margin is 3, which leaves a box of 14 for the shape.
    const double m = s * 0.15;  // margin
    const QColor green(40, 200, 70), white(245, 245, 245), red(220, 30, 30), amber(250, 170, 20),
        blue(60, 140, 240);
    // Rounds an odd id down to the even one before it, so both ids of a pair reach the same case
    // and differ only in the size found above.
    switch (id - (id % 2)) {
        case icon_id::kPlaySmall:
            p.setBrush(green);
            p.drawPolygon(Triangle(m, m, s - 2 * m, s - 2 * m, true));
            break;
        case icon_id::kReverseSmall:
            p.setBrush(green);
            p.drawPolygon(Triangle(m, m, s - 2 * m, s - 2 * m, false));
            break;
        case icon_id::kFastForwardSmall:
            p.setBrush(green);
            // Each triangle takes half the inner width and the second starts at the middle, so
            // they touch: at a size of 20 they span 3 to 10 and 10 to 17.
            p.drawPolygon(Triangle(m, m, (s - 2 * m) / 2, s - 2 * m, true));
            p.drawPolygon(Triangle(s / 2, m, (s - 2 * m) / 2, s - 2 * m, true));
            break;
        case icon_id::kFastReverseSmall:
            p.setBrush(green);
            p.drawPolygon(Triangle(m, m, (s - 2 * m) / 2, s - 2 * m, false));
            p.drawPolygon(Triangle(s / 2, m, (s - 2 * m) / 2, s - 2 * m, false));
            break;
        case icon_id::kPauseSmall:
            p.setBrush(white);
            p.drawRect(QRectF(m, m, s * 0.25, s - 2 * m));
            // Placed from the right edge inwards to mirror the first bar: at a size of 20 the bars
            // span 3 to 8 and 12 to 17.
            p.drawRect(QRectF(s - m - s * 0.25, m, s * 0.25, s - 2 * m));
            break;
        case icon_id::kRecordSmall:
            p.setBrush(red);
            p.drawEllipse(QRectF(m, m, s - 2 * m, s - 2 * m));
            break;
        case icon_id::kMotionSmall: {
            // A figure in motion: head, body and trailing stripes.
            p.setBrush(amber);
            p.drawEllipse(QRectF(s * 0.55, m, s * 0.22, s * 0.22));
            QPolygonF body;
            body << QPointF(s * 0.45, s * 0.4) << QPointF(s * 0.7, s * 0.4) << QPointF(s * 0.8, s - m)
                 << QPointF(s * 0.62, s - m) << QPointF(s * 0.55, s * 0.65) << QPointF(s * 0.42, s - m)
                 << QPointF(s * 0.25, s - m);
            p.drawPolygon(body);
            p.drawRect(QRectF(m, s * 0.42, s * 0.22, s * 0.08));
            p.drawRect(QRectF(m, s * 0.6, s * 0.18, s * 0.08));
            break;
        }
        case icon_id::kGpioSmall: {
            // A lightning bolt: an input contact has fired.
            p.setBrush(blue);
            QPolygonF bolt;
            bolt << QPointF(s * 0.6, m) << QPointF(s * 0.25, s * 0.55) << QPointF(s * 0.48, s * 0.55)
                 << QPointF(s * 0.38, s - m) << QPointF(s * 0.78, s * 0.42) << QPointF(s * 0.55, s * 0.42);
            p.drawPolygon(bolt);
            break;
        }
        default:
            // Reached by an id that has a size but no drawing; the surface has by then been
            // created and filled with magenta.
            return false;
    }
    return true;
}

}  // namespace player
