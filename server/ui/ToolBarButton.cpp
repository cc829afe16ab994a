/*
 * Paints toolbar glyphs from plain shapes and gives the skinned base button a strip of four equal
 * frames, one per state. SetGlyph draws that strip through DrawStrip and DrawGlyph, while
 * LoadStrip takes it from a picture; both end in SetStrip. The frame order in the strip, the
 * colour tables and the State values must agree, because CurrentState casts the base's image index
 * straight to State.
 */
#include "server/ui/ToolBarButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace server {

namespace {

constexpr int kStates = 4;

// One face of a glyph in a w x h frame, drawn with `ink`.
void DrawGlyph(QPainter& p, CToolBarButton::Glyph glyph, const QRectF& r, const QColor& ink) {
    using Glyph = CToolBarButton::Glyph;
    const double w = r.width(), h = r.height();
    const QPointF c = r.center();
    // The line grows with the frame but never gets thinner than 2 pixels: a frame 56 wide gets 4,
    // one 20 wide gets 2.
    QPen pen(ink, std::max(2.0, w / 14));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Takes fractions of the frame, so glyphs scale with the button: box(0.2, 0.3, 0.6, 0.45)
    // spans 20 to 80 percent across and 30 to 75 percent down.
    auto box = [&](double x, double y, double bw, double bh) {
        return QRectF(r.left() + x * w, r.top() + y * h, bw * w, bh * h);
    };
    switch (glyph) {
    case Glyph::Logo: {
        p.setPen(ink);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(static_cast<int>(h * 0.45));
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, "KELVASTO");
        break;
    }
    case Glyph::RecordOff:
    case Glyph::RecordOn:
        p.setBrush(glyph == Glyph::RecordOn ? QColor(0xd0, 0x20, 0x20) : QColor(Qt::transparent));
        p.drawEllipse(c, w * 0.28, h * 0.28);
        break;
    case Glyph::Users:
        p.drawEllipse(QPointF(c.x(), r.top() + h * 0.35), w * 0.13, h * 0.13);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the ellipse: shoulders below the head.
        p.drawArc(box(0.22, 0.52, 0.56, 0.5), 0, 180 * 16);
        break;
    case Glyph::RecordPaths:
        p.drawRect(box(0.2, 0.3, 0.6, 0.45));
        p.drawLine(QPointF(r.left() + w * 0.2, r.top() + h * 0.3), QPointF(r.left() + w * 0.35, r.top() + h * 0.2));
        p.drawLine(QPointF(r.left() + w * 0.35, r.top() + h * 0.2), QPointF(r.left() + w * 0.5, r.top() + h * 0.2));
        break;
    case Glyph::SystemSettings:
        p.drawEllipse(c, w * 0.18, h * 0.18);
        for (int i = 0; i < 8; ++i) {
            // The rotation applies before the move to the centre, so each spoke turns about the
            // glyph's middle, 45 degrees per step.
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(i * 45);
            p.drawLine(t.map(QPointF(0, h * 0.2)), t.map(QPointF(0, h * 0.3)));
        }
        break;
    case Glyph::CameraList:
        for (int i = 0; i < 3; ++i) {
            const double y = 0.28 + i * 0.22;
            // The round pen cap makes this point a dot as wide as the line; the rows sit at 0.28,
            // 0.50 and 0.72 of the height.
            p.drawPoint(QPointF(r.left() + w * 0.25, r.top() + h * y));
            p.drawLine(QPointF(r.left() + w * 0.38, r.top() + h * y), QPointF(r.left() + w * 0.78, r.top() + h * y));
        }
        break;
    case Glyph::EMap: {
        QPainterPath map;
        map.moveTo(r.left() + w * 0.18, r.top() + h * 0.3);
        map.lineTo(r.left() + w * 0.4, r.top() + h * 0.22);
        map.lineTo(r.left() + w * 0.6, r.top() + h * 0.3);
        map.lineTo(r.left() + w * 0.82, r.top() + h * 0.22);
        // The lower edge repeats the upper zigzag half a frame height further down, in reverse
        // order, so the outline closes without crossing itself.
        map.lineTo(r.left() + w * 0.82, r.top() + h * 0.72);
        map.lineTo(r.left() + w * 0.6, r.top() + h * 0.8);
        map.lineTo(r.left() + w * 0.4, r.top() + h * 0.72);
        map.lineTo(r.left() + w * 0.18, r.top() + h * 0.8);
        map.closeSubpath();
        p.drawPath(map);
        break;
    }
    case Glyph::Log:
        p.drawRect(box(0.25, 0.18, 0.5, 0.64));
        for (int i = 0; i < 3; ++i) {
            const double y = 0.35 + i * 0.15;
            p.drawLine(QPointF(r.left() + w * 0.34, r.top() + h * y), QPointF(r.left() + w * 0.66, r.top() + h * y));
        }
        break;
    case Glyph::Exit:
        // Starts at 120 degrees and sweeps 300, ending at 60, which leaves a gap at the top for
        // the upright stroke.
        p.drawArc(box(0.22, 0.24, 0.56, 0.56), 120 * 16, 300 * 16);
        p.drawLine(QPointF(c.x(), r.top() + h * 0.18), QPointF(c.x(), r.top() + h * 0.5));
        break;
    case Glyph::About: {
        p.drawEllipse(c, w * 0.3, h * 0.3);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(static_cast<int>(h * 0.38));
        p.setFont(font);
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, "i");
        break;
    }
    case Glyph::CameraSettings:
        p.drawRect(box(0.2, 0.32, 0.45, 0.36));
        p.drawLine(QPointF(r.left() + w * 0.65, c.y()), QPointF(r.left() + w * 0.82, r.top() + h * 0.36));
        p.drawLine(QPointF(r.left() + w * 0.65, c.y()), QPointF(r.left() + w * 0.82, r.top() + h * 0.64));
        break;
    }
}

}  // namespace

CToolBarButton::CToolBarButton(QWidget* parent) : platform::CSkinButton(parent) {
    setAttribute(Qt::WA_Hover);
    // A click on the toolbar leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QPixmap CToolBarButton::DrawStrip(Glyph glyph, QSize size) {
    // At least one pixel each way, since an empty size would give a null image that cannot be
    // painted on.
    const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    QImage strip(w * kStates, h, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[kStates] = {QColor(0xf4, 0xf6, 0xf8), QColor(0xdd, 0xe8, 0xf4), QColor(0xb8, 0xcc, 0xe4),
                                   QColor(0xf4, 0xf4, 0xf4)};
    const QColor inks[kStates] = {QColor(0x1f, 0x4f, 0x8f), QColor(0x10, 0x3c, 0x78), QColor(0x08, 0x28, 0x50),
                                  QColor(0xb0, 0xb0, 0xb0)};
    for (int state = 0; state < kStates; ++state) {
        // The inset keeps the outline inside its own frame: with w = 40, state 2 runs from 81.5 to
        // 118.5 within 80 to 120.
        const QRectF frame(state * w + 1.5, 1.5, w - 3, h - 3);
        // Normal and disabled frames get an outline just darker than their face; hover and pressed
        // ones are outlined in the ink colour.
        p.setPen(QPen(state == 0 || state == 3 ? faces[state].darker(108) : inks[state], 1));
        p.setBrush(faces[state]);
        p.drawRoundedRect(frame, 5, 5);
        // The pressed glyph moves one pixel right and down, so it seems to sink while its face
        // stays put.
        DrawGlyph(p, glyph, frame.translated(state == 2 ? 1 : 0, state == 2 ? 1 : 0), inks[state]);
    }
    // Painting must be finished before the image is converted.
    p.end();
    return QPixmap::fromImage(strip);
}

void CToolBarButton::SetStrip(QPixmap strip) {
    SetBitmaps(0, strip);
}

void CToolBarButton::SetGlyph(Glyph glyph, QSize size) {
    glyph_ = glyph;
    fromFile_ = false;
    SetStrip(DrawStrip(glyph, size));
}

bool CToolBarButton::LoadStrip(const std::string& path) {
    QPixmap picture;
    // Returns before anything is changed, so the previous strip and the fromFile_ flag still
    // match.
    if (!picture.load(QString::fromStdString(path)) || picture.isNull()) return false;
    // glyph_ is left alone, so CurrentGlyph still names the last glyph set, not the picture.
    fromFile_ = true;
    // A picture of another size is fitted to the button's place.
    if (width() > 0 && height() > 0)
        picture = picture.scaled(4 * width(), height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // By now a button that has a size got four frames of its own width: 40 by 30 makes a strip of
    // 160 by 30.
    SetStrip(std::move(picture));
    return true;
}

CToolBarButton::State CToolBarButton::CurrentState() const {
    return static_cast<State>(StateImage());
}

}  // namespace server
