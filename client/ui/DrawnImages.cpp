/*
 * Paints pictures for the user interface at run time with QPainter. The colour functions form one
 * palette, DrawGlyph scales a symbol into the rectangle it gets, and the strip builders set equal
 * cells side by side in one pixmap. A cell is cut out by index times cell width, so the order of
 * cells is a contract with the index constants of the users. TalkBackTreeImages takes its cells
 * from CameraTreeImages, so a change there shows in both. Nothing is cached: each call paints
 * anew, and the pixmaps need a running Qt GUI application.
 */
#include "client/ui/DrawnImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace client::drawn {

QColor Background() {
    return QColor(0x1b, 0x1f, 0x24);
}
QColor Face() {
    return QColor(0x2e, 0x36, 0x40);
}
QColor FaceHover() {
    return QColor(0x3e, 0x4b, 0x5a);
}
QColor FacePressed() {
    return QColor(0x1f, 0x6f, 0xb0);
}
QColor FaceDisabled() {
    return QColor(0x26, 0x29, 0x2d);
}
QColor Ink() {
    return QColor(0xe8, 0xec, 0xf0);
}
QColor InkDisabled() {
    return QColor(0x6a, 0x70, 0x78);
}
QColor Accent() {
    return QColor(0x00, 0xd0, 0x60);
}
QColor Outline() {
    return QColor(0x0e, 0x10, 0x13);
}

namespace {

// The triangle points right around the origin, then is moved to the centre and turned there;
// translating before rotating keeps the centre fixed. Since y runs downwards, angles go clockwise:
// 90 points down. In a 100 x 50 rectangle s is 16, so the tip lies 16 px from the centre and the
// base 11.2 px behind it.
void Arrow(QPainter& p, const QRectF& r, double angleDegrees) {
    const QPointF c = r.center();
    const double s = std::min(r.width(), r.height()) * 0.32;
    QPolygonF tri;
    tri << QPointF(s, 0) << QPointF(-s * 0.7, -s * 0.8) << QPointF(-s * 0.7, s * 0.8);
    p.save();
    p.translate(c);
    p.rotate(angleDegrees);
    p.drawPolygon(tri);
    p.restore();
}

}  // namespace

// Sizes derive from the shorter side, so a glyph keeps its shape in a wide cell: for 80 x 50, s is
// 50 and box a centred 30 px square. Filled shapes use the brush without a pen; stroked ones
// switch to line. The save and restore pair gives the caller its pen, brush and hints back. Only
// Grid reads parameter.
void DrawGlyph(QPainter& p, const QRectF& r, Glyph glyph, const QColor& colour, int parameter) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double s = std::min(r.width(), r.height());
    const QPointF c = r.center();
    const QRectF box(c.x() - s * 0.3, c.y() - s * 0.3, s * 0.6, s * 0.6);
    QPen line(colour, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
        case Glyph::None:
            break;
        case Glyph::ArrowRight:
            Arrow(p, r, 0);
            break;
        case Glyph::ArrowDownRight:
            Arrow(p, r, 45);
            break;
        case Glyph::ArrowDown:
            Arrow(p, r, 90);
            break;
        case Glyph::ArrowDownLeft:
            Arrow(p, r, 135);
            break;
        case Glyph::ArrowLeft:
            Arrow(p, r, 180);
            break;
        case Glyph::ArrowUpLeft:
            Arrow(p, r, 225);
            break;
        case Glyph::ArrowUp:
            Arrow(p, r, 270);
            break;
        case Glyph::ArrowUpRight:
            Arrow(p, r, 315);
            break;
        case Glyph::Plus:
            p.setPen(line);
            p.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
            p.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()));
            break;
        case Glyph::Minus:
            p.setPen(line);
            p.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
            break;
        case Glyph::Play:
            Arrow(p, r, 0);
            break;
        case Glyph::Pause:
            p.drawRect(QRectF(box.left(), box.top(), box.width() * 0.35, box.height()));
            p.drawRect(QRectF(box.right() - box.width() * 0.35, box.top(), box.width() * 0.35, box.height()));
            break;
        case Glyph::Stop:
            p.drawRect(box.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05));
            break;
        case Glyph::Record:
            p.drawEllipse(box);
            break;
        case Glyph::Dot:
            p.drawEllipse(c, s * 0.12, s * 0.12);
            break;
        case Glyph::Camera: {
            const QRectF body(box.left(), c.y() - s * 0.18, box.width() * 0.65, s * 0.36);
            p.drawRoundedRect(body, s * 0.05, s * 0.05);
            QPolygonF lens;
            lens << QPointF(body.right(), c.y()) << QPointF(box.right(), c.y() - s * 0.18)
                 << QPointF(box.right(), c.y() + s * 0.18);
            p.drawPolygon(lens);
            break;
        }
        case Glyph::Speaker: {
            QPolygonF cone;
            cone << QPointF(box.left(), c.y() - s * 0.1) << QPointF(box.left() + s * 0.15, c.y() - s * 0.1)
                 << QPointF(box.left() + s * 0.35, c.y() - s * 0.28)
                 << QPointF(box.left() + s * 0.35, c.y() + s * 0.28)
                 << QPointF(box.left() + s * 0.15, c.y() + s * 0.1) << QPointF(box.left(), c.y() + s * 0.1);
            p.drawPolygon(cone);
            p.setPen(line);
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: starting
            // at -45 and spanning 90 degrees gives the sound wave on the right.
            p.drawArc(QRectF(c.x() - s * 0.2, c.y() - s * 0.2, s * 0.4, s * 0.4), -45 * 16, 90 * 16);
            break;
        }
        case Glyph::Microphone:
            p.drawRoundedRect(QRectF(c.x() - s * 0.1, box.top(), s * 0.2, s * 0.38), s * 0.1, s * 0.1);
            p.setPen(line);
            // The capsule ends 0.08 s below the centre and the stem starts at 0.15 s, so a thin
            // gap stays between them even with the stem's round cap.
            p.drawLine(QPointF(c.x(), c.y() + s * 0.15), QPointF(c.x(), box.bottom()));
            break;
        case Glyph::Grid: {
            // At least 1, as the box is divided by n. Each square loses half a pixel on every
            // side: a 30 px box with n = 3 gives cells of 10 px, squares of 9 px and 1 px gaps.
            const int n = std::max(1, parameter);
            const double cell = box.width() / n;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    p.drawRect(QRectF(box.left() + x * cell + 0.5, box.top() + y * cell + 0.5, cell - 1.0,
                                      cell - 1.0));
            break;
        }
        case Glyph::Close:
            p.setPen(line);
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
            break;
        case Glyph::Minimise:
            p.setPen(line);
            p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
            break;
        case Glyph::Map: {
            QPolygonF fold;
            fold << box.topLeft() << QPointF(c.x(), box.top() + s * 0.08) << box.topRight()
                 << box.bottomRight() << QPointF(c.x(), box.bottom() - s * 0.08) << box.bottomLeft();
            p.drawPolygon(fold);
            break;
        }
        case Glyph::Gear:
            p.drawEllipse(c, s * 0.28, s * 0.28);
            // The hub is painted over the disc in the face colour, not cut out, so it must follow
            // the disc.
            p.setBrush(Face());
            p.drawEllipse(c, s * 0.1, s * 0.1);
            break;
    }
    p.restore();
}

// The cells are normal, hover, pressed and disabled, then the optional mask: 40 x 30 with a mask
// gives a 200 x 30 strip. A label shares the cell with the glyph; an empty one leaves the glyph
// the whole cell.
QPixmap ButtonStrip(QSize imageSize, Glyph glyph, bool withMask, int parameter, const QString& label) {
    const int count = withMask ? 5 : 4;
    const int w = imageSize.width();
    const int h = imageSize.height();
    QPixmap strip(w * count, h);
    strip.fill(Background());
    QPainter p(&strip);
    const QColor faces[4] = {Face(), FaceHover(), FacePressed(), FaceDisabled()};
    const double radius = std::min(w, h) * 0.18;
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * w, 0, w, h);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Outline(), 1));
        p.setBrush(faces[i]);
        // The half-pixel inset puts the 1 px outline on whole pixels inside the cell, so its
        // straight edges stay sharp and do not reach the next cell.
        p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        const QColor ink = i == 3 ? InkDisabled() : Ink();
        QRectF glyphRect = cell;
        if (!label.isEmpty()) {
            // In a 50 px high cell the glyph gets the top 31 px and the text the band from 30 to
            // 49 px, in a 10 px font; the font size is held at 7 px or more.
            glyphRect.setHeight(h * 0.62);
            QFont font = p.font();
            font.setPixelSize(std::max(7, h / 5));
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(cell.left(), cell.top() + h * 0.6, w, h * 0.38), Qt::AlignCenter, label);
        }
        DrawGlyph(p, glyphRect, glyph, ink, parameter);
    }
    if (withMask) {
        const QRectF cell(4 * w, 0, w, h);
        // The mask is to hold pure black and white; smoothing would leave grey pixels along the
        // corners.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(cell, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(cell, radius, radius);
    }
    return strip;
}

QPixmap StripImage(const QPixmap& strip, int imageWidth, int index) {
    return strip.copy(index * imageWidth, 0, imageWidth, strip.height());
}

QPixmap CameraTreeImages() {
    constexpr int w = kCameraTreeImageWidth;
    QPixmap strip(4 * w, w);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, true);
    // 0 server: a tower with two bays.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa8, 0xb8));
    // The server and the folder use fixed pixel positions reaching 15 px into their cells; unlike
    // the camera glyphs, they do not follow a change of the cell width.
    p.drawRoundedRect(QRectF(3, 1, 10, 14), 1.5, 1.5);
    p.setBrush(Background());
    p.drawRect(QRectF(5, 4, 6, 2));
    p.drawRect(QRectF(5, 8, 6, 2));
    p.setBrush(Accent());
    p.drawEllipse(QPointF(8, 12.5), 1.2, 1.2);
    // 1 group: a folder.
    p.setBrush(QColor(0xe0, 0xb0, 0x40));
    p.drawRoundedRect(QRectF(w + 1, 3, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(w + 1, 5, 14, 9), 1.5, 1.5);
    // 2 and 3 camera: grey when idle, green when on a live window.
    for (int i = 2; i < 4; ++i)
        DrawGlyph(p, QRectF(i * w, 0, w, w), Glyph::Camera, i == 2 ? QColor(0x90, 0x98, 0xa0) : Accent());
    return strip;
}

QPixmap TalkBackTreeImages() {
    constexpr int w = kCameraTreeImageWidth;
    const QPixmap camera = CameraTreeImages();
    // Seven cells though five are painted: 3 and 4 stay transparent so that the positions match
    // CBroadcast::Image, where the closed camera is 5 and the empty group 6.
    QPixmap strip(7 * w, w);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.drawPixmap(0, 0, camera, 0, 0, 2 * w, w);          // server, group
    p.drawPixmap(2 * w, 0, camera, 3 * w, 0, w, w);      // open: the live camera
    p.drawPixmap(5 * w, 0, camera, 2 * w, 0, w, w);      // not open: the idle camera
    // Opacity acts on later drawing only, so the faded cell comes last.
    p.setOpacity(0.4);
    p.drawPixmap(6 * w, 0, camera, w, 0, w, w);          // an empty group, faded
    return strip;
}

QPixmap EMapTreeImages() {
    constexpr int w = kEMapTreeImageWidth;
    // One server cell plus four levels of three states: 1 + 4 * 3 = 13.
    constexpr int count = 13;
    QPixmap strip(count * w, w);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa8, 0xb8));
    p.drawRoundedRect(QRectF(4, 2, 12, 16), 2, 2);
    p.setBrush(Background());
    p.drawRect(QRectF(7, 5, 6, 2));
    p.drawRect(QRectF(7, 9, 6, 2));
    // Maps of levels 1..4 at 1, 4, 7, 10, each followed by two alarm states.
    const QColor levels[4] = {QColor(0x4c, 0xa3, 0xe0), QColor(0x56, 0xc2, 0x8a), QColor(0xd8, 0xb0, 0x4a),
                              QColor(0xc0, 0x7a, 0xd0)};
    for (int level = 0; level < 4; ++level) {
        for (int state = 0; state < 3; ++state) {
            // Level 2 in state 1 lands at 1 + 2 * 3 + 1 = 8, the red cell of the map numbered 3.
            const int index = 1 + level * 3 + state;
            const QColor colour =
                state == 0 ? levels[level] : (state == 1 ? QColor(0xe0, 0x40, 0x40) : Ink());
            const QRectF cell(index * w, 0, w, w);
            DrawGlyph(p, cell, Glyph::Map, colour);
            p.setPen(Background());
            QFont font = p.font();
            font.setPixelSize(8);
            font.setBold(true);
            p.setFont(font);
            p.drawText(cell, Qt::AlignCenter, QString::number(level + 1));
            p.setPen(Qt::NoPen);
        }
    }
    return strip;
}

QPixmap DialogFrame(QSize size) {
    QPixmap frame(size);
    frame.fill(Qt::black);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF outer(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    p.setPen(QPen(Outline(), 1));
    p.setBrush(Face());
    p.drawRoundedRect(outer, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Leaves the title band on top and a 6 px border: for 200 x 100 the black panel runs from
    // (6.5, 22.5) to (193.5, 93.5), so the accent line at 18 to 19.5 px falls above it.
    p.drawRoundedRect(outer.adjusted(6, 22, -6, -6), 4, 4);
    // A thin accent line under the title band.
    p.setBrush(Accent());
    p.drawRect(QRectF(10, 18, size.width() - 20.0, 1.5));
    return frame;
}

}  // namespace client::drawn
