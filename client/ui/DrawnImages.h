#pragma once
// Every picture of the client is drawn here, in one flat style: button
// strips (normal, hover, pressed, disabled, and an optional mask), the two
// tree image lists, and the frame of the skinned dialogs. Windows that need
// a new picture add a glyph or a function here so that all look alike.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace client::drawn {

// The palette.
QColor Background();   // window background
QColor Face();         // a button at rest
QColor FaceHover();    // under the mouse
QColor FacePressed();  // pressed or checked
QColor FaceDisabled();
QColor Ink();  // glyphs and text
QColor InkDisabled();
QColor Accent();  // live, selected
QColor Outline();

enum class Glyph {
    None,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUpLeft,
    ArrowUpRight,
    ArrowDownLeft,
    ArrowDownRight,
    Plus,
    Minus,
    Play,
    Pause,
    Stop,
    Record,
    Camera,
    Speaker,
    Microphone,
    Grid,  // parameter: the grid side
    Close,
    Minimise,
    Dot,
    Map,
    Gear,
};

// Draws a glyph centred in rect. parameter: the side of a Grid glyph.
void DrawGlyph(QPainter& painter, const QRectF& rect, Glyph glyph, const QColor& colour, int parameter = 0);

// A horizontal strip of four state images of imageSize (normal, hover,
// pressed, disabled), with a fifth mask image when withMask is set (white
// where the background shows through: outside the rounded face). The label,
// when given, is drawn under the glyph.
QPixmap ButtonStrip(QSize imageSize, Glyph glyph, bool withMask = false, int parameter = 0,
                    const QString& label = {});

// Image index of a strip of images imageWidth wide.
QPixmap StripImage(const QPixmap& strip, int imageWidth, int index);

// The camera tree's images, 16 x 16 each: 0 server, 1 group, 2 camera that
// no window shows, 3 camera on a live window.
inline constexpr int kCameraTreeImageWidth = 16;
QPixmap CameraTreeImages();

// The talk-back trees' images, 16 x 16 each: 0 server, 1 group, 2 camera
// open in the live grid, 5 camera not open, 6 group without cameras in that
// tree (3 and 4 are empty).
QPixmap TalkBackTreeImages();

// The e-map tree's images, 20 x 20 each: 0 server; 1, 4, 7 and 10 a map of
// level 1 to 4 (the others are alarm states of those).
inline constexpr int kEMapTreeImageWidth = 20;
QPixmap EMapTreeImages();

// The frame a skinned dialog stretches over its client area.
QPixmap DialogFrame(QSize size = QSize(200, 200));

}  // namespace client::drawn
