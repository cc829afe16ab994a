/*
 * Draws and drives a slider whose geometry is worked out once, along and across, for both
 * orientations. ThumbRect turns the position into pixels and ValueAt turns pixels back into a
 * value, and dragging relies on the two agreeing. The thumb colour is shared by the blink timer,
 * the mouse handlers and the painter, so the hover and release code leaves it alone while the
 * timer runs.
 */
#include "client/ui/ProSliderCtrl.h"

#include <qdrawutil.h>

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "platform/qt/ControlEvents.h"

namespace client {

using platform::SetControlId;
using platform::SendControlNotify;
using platform::kReleasedCapture;

// Red sits in the low byte: 0x877038 becomes red 0x38, green 0x70 and blue 0x87.
QColor FromColorRef(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

// A component above the ceiling stays as it is, the others rise and stop at 255. 0x877038 raised
// by 5 gives 0x8C753D.
std::uint32_t Lighten(std::uint32_t bgr, int amount, int ceiling) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = static_cast<int>((bgr >> shift) & 0xFF);
        if (c <= ceiling) c = std::min(c + amount, 255);
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

}  // namespace

CProSliderCtrl::CProSliderCtrl(Qt::Orientation orientation, QWidget* parent, int controlId)
    : QSlider(orientation, parent) {
    SetControlId(this, controlId);
    setMouseTracking(true);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] { OnBlinkTimer(); });
}

int CProSliderCtrl::Length() const {
    return orientation() == Qt::Horizontal ? width() : height();
}

int CProSliderCtrl::Thickness() const {
    return orientation() == Qt::Horizontal ? height() : width();
}

int CProSliderCtrl::AlongOf(const QPointF& point) const {
    return static_cast<int>(orientation() == Qt::Horizontal ? point.x() : point.y());
}

int CProSliderCtrl::AcrossOf(const QPointF& point) const {
    return static_cast<int>(orientation() == Qt::Horizontal ? point.y() : point.x());
}

QRect CProSliderCtrl::ChannelRect() const {
    return QRect(kMargin, Thickness() / 2 - 2, std::max(Usable(), 0), 4);
}

// With a length of 220 and a range of 0 to 100, 200 pixels are usable; position 50 puts the centre
// at 8 + 100 = 108 and the thumb on 103 to 113. An empty range or no usable length rests the
// centre on the margin.
QRect CProSliderCtrl::ThumbRect() const {
    const int span = maximum() - minimum();
    const int usable = Usable();
    const int centre =
        kMargin +
        (span > 0 && usable > 0
             ? static_cast<int>(static_cast<long long>(sliderPosition() - minimum()) * usable / span)
             : 0);
    return QRect(centre - 5, 2, 11, std::max(Thickness() - 4, 1));
}

int CProSliderCtrl::ValueAt(int along) const {
    const int usable = Usable();
    if (usable <= 0) return value();
    const long long span = static_cast<long long>(maximum()) - minimum();
    // Adding half the usable length rounds to the nearest value. In a 220 pixel slider from 0 to
    // 100, point 108 gives 10100 / 200 = 50 and 109 gives 51; points beyond the ends are clamped.
    const long long v = minimum() + (static_cast<long long>(along - kMargin) * span + usable / 2) / usable;
    return static_cast<int>(std::clamp<long long>(v, minimum(), maximum()));
}

void CProSliderCtrl::StartBlink(int intervalMs) {
    blinkTimer_.start(intervalMs);
}

void CProSliderCtrl::StopBlink() {
    blinkTimer_.stop();
    blinkState = false;
    channelColour = 0x877038;
    thumbColour = normalColour;
    update();
}

void CProSliderCtrl::OnBlinkTimer() {
    blinkState = !blinkState;
    thumbColour = channelColour = blinkState ? kBlinkOn : kBlinkOff;
    update();
}

void CProSliderCtrl::GradientBox(QPainter& p, QRect box, std::uint32_t colour, int firstLightening,
                                 bool shrinkAlong) const {
    if (box.isEmpty()) return;
    p.setPen(FromColorRef(colour));
    p.setBrush(FromColorRef(colour));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    const int a = shrinkAlong ? 1 : 0;
    box.adjust(a, 1, -a, -1);
    colour = Lighten(colour, firstLightening, 255);
    // Each pass takes a pixel off both long sides, so the loop ends. An 11 by 16 thumb, which
    // shrinks at its ends too, gets five inner boxes, from 9 by 14 to 1 by 6.
    while (!box.isEmpty()) {
        p.setPen(FromColorRef(colour));
        p.setBrush(FromColorRef(colour));
        p.drawRoundedRect(box.adjusted(0, 0, -1, -1), 1, 1);
        box.adjust(a, 1, -a, -1);
        colour = Lighten(colour, 10, 245);
    }
}

void CProSliderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Swaps x and y so that the code below can draw flat; a vertical slider has its minimum at the
    // top.
    if (orientation() == Qt::Vertical) p.setTransform(QTransform(0, 1, 1, 0, 0, 0));
    const QRect client(0, 0, Length(), Thickness());
    if (isSliderDown()) thumbColour = pressedColour;
    if (drawBackground) GradientBox(p, client, channelColour, 5, false);
    QRect channel = ChannelRect().adjusted(0, -5, 0, 5);
    qDrawShadePanel(&p, channel, palette(), true, 1);
    channel.adjust(0, 1, 0, -1);
    const int length = ChannelRect().width();
    // With a 200 pixel channel, 25 of 100 fills columns 9 to 58. Without a range the end is 9,
    // which makes the box empty, and nothing is drawn.
    const int fillEnd =
        fillRange == 0 ? 9 : 9 + static_cast<int>(static_cast<long long>(length) * fillPosition / fillRange);
    GradientBox(p, QRect(QPoint(9, channel.top()), QPoint(fillEnd - 1, channel.bottom())), fillColour, 20,
                false);
    GradientBox(p, ThumbRect(), thumbColour, 5, true);
}

void CProSliderCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(e);
        return;
    }
    dragging = true;
    const int along = AlongOf(e->position());
    // A page as long as the distance to the click, so that the one page the
    // click moves lands where it hit. A channel of no length pages nothing.
    const int usable = Usable();
    if (usable > 0) {
        const long long span = static_cast<long long>(maximum()) - minimum();
        // For 0 to 100 over 200 usable pixels, a click at 108 with the position at 20 gives 50 -
        // 20 = 30, and one page up reaches 50.
        const long long page = std::llabs(span * (along - kMargin) / usable - sliderPosition());
        setPageStep(static_cast<int>(std::min<long long>(page, INT32_MAX)));
    }
    e->accept();
    if (noDefaultClick) return;
    const QRect thumb = ThumbRect();
    if (along >= thumb.left() && along <= thumb.right()) {
        // Keeps the thumb from jumping to the pointer: grabbed at 111 with its centre at 108, it
        // has the offset 3 taken off again on each move.
        grabOffset_ = along - thumb.center().x();
        setSliderDown(true);
    } else if (usable > 0) {
        triggerAction(along > thumb.center().x() ? SliderPageStepAdd : SliderPageStepSub);
    }
    update();
}

void CProSliderCtrl::mouseMoveEvent(QMouseEvent* e) {
    const int along = AlongOf(e->position());
    const int across = AcrossOf(e->position());
    const QRect hot = ThumbRect().adjusted(-2, 2, 2, -2);
    const bool over =
        along >= hot.left() && along <= hot.right() && across >= hot.top() && across <= hot.bottom();
    if (!isSliderDown() && !blinkTimer_.isActive()) thumbColour = over ? hoverColour : normalColour;
    if (isSliderDown()) setSliderPosition(ValueAt(along - grabOffset_));
    update();
    e->accept();
}

void CProSliderCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(e);
        return;
    }
    dragging = false;
    if (isSliderDown()) setSliderDown(false);
    if (!blinkTimer_.isActive()) thumbColour = normalColour;
    update();
    e->accept();
    // Sent last, once dragging is false and the thumb is up, so the owner reads the settled state.
    // Clicks that moved nothing send it too.
    SendControlNotify(this, kReleasedCapture);
}

}  // namespace client
