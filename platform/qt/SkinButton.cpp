/*
 * Draws a button from one image of a horizontal strip, with edge, focus frame and text over it,
 * and keeps the check state of push buttons, check boxes and radio buttons. The event handlers set
 * the hover, pressed and checked flags; StateImage() turns those flags, with the enabled and down
 * state, into an image index at paint time, so nothing else has to be kept in step. Clicks and the
 * Space key both pass through ApplyCheckRules() to SetCheck(), which also clears the other radio
 * buttons of the group.
 */
#include "platform/qt/SkinButton.h"

#include <qdrawutil.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

namespace platform {

CSkinButton::CSkinButton(QWidget* parent, int controlId, Kind kind, int radioGroup)
    : CHoldButton(parent, controlId), kind_(kind), radioGroup_(radioGroup) {
    textColour_ = palette().color(QPalette::ButtonText);
    setAttribute(Qt::WA_Hover, true);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent() could not
    // bring the hover back after a click.
    setMouseTracking(true);
}

void CSkinButton::SetBitmaps(int blitMode, const QPixmap& strip, bool drawEdge, int textInset,
                             bool maskPresent) {
    blitMode_ = std::clamp(blitMode, 0, 2);
    textInset_ = std::max(textInset, 0);
    drawEdge_ = drawEdge;
    maskPresent_ = maskPresent;
    strip_ = strip;
    // With a mask the strip holds five images, otherwise four: 500 pixels with a mask, or 400
    // without, both give images 100 wide. A null strip gives a size of 0 by 0.
    imageWidth_ = strip.width() / (maskPresent ? 5 : 4);
    imageHeight_ = strip.height();
    setFixedSize(imageWidth_, imageHeight_);
    update();
}

// Only the low byte counts, and the check box test comes first: 0x0B satisfies both tests and
// gives a check box, 0x09 gives a radio button, 0x01 a push button.
CSkinButton::Kind CSkinButton::KindFromStyle(unsigned style) {
    const unsigned low = style & 0xFFu;
    if ((low & 3u) == 3u) return kCheckBox;
    if ((low & 9u) == 9u) return kRadio;
    return kPush;
}

bool CSkinButton::SetBitmapsFromFile(const QString& path, int blitMode, bool drawEdge, int textInset,
                                     bool maskPresent) {
    const QPixmap strip(path);
    SetBitmaps(blitMode, strip, drawEdge, textInset, maskPresent);
    return !strip.isNull();
}

void CSkinButton::SetTextColour(const QColor& colour) {
    textColour_ = colour;
    update();
}

// A push button never holds a check. The siblings' flags are written directly, so clearing them
// does not start another round of SetCheck() calls. Unchecking a radio button leaves the others
// alone, so a group may have none checked.
void CSkinButton::SetCheck(bool check) {
    checked_ = kind_ == kPush ? false : check;
    if (kind_ == kRadio && checked_ && parentWidget()) {
        for (auto* other : parentWidget()->findChildren<CSkinButton*>(Qt::FindDirectChildrenOnly)) {
            if (other == this || other->kind_ != kRadio || other->radioGroup_ != radioGroup_) continue;
            other->checked_ = false;
            other->update();
        }
    }
    update();
}

// The order is the priority: disabled hides everything, and down or checked hides the hover, so a
// checked box under the mouse still gives 2.
int CSkinButton::StateImage() const {
    if (!isEnabled()) return 3;
    if (isDown() || checked_) return 2;
    return hover_ ? 1 : 0;
}

QPixmap CSkinButton::ComposedImage(int index) const {
    // With images 100 wide, index 2 copies columns 200 to 299, and the mask below starts at column
    // 400.
    QPixmap image = strip_.copy(index * imageWidth_, 0, imageWidth_, imageHeight_);
    if (!maskPresent_) return image;
    // The mask's white parts let the background show through.
    QImage composed = image.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage mask = strip_.copy(4 * imageWidth_, 0, imageWidth_, imageHeight_).toImage();
    for (int y = 0; y < composed.height(); ++y)
        for (int x = 0; x < composed.width(); ++x)
            if (qGray(mask.pixel(x, y)) > 127) composed.setPixel(x, y, 0);
    return QPixmap::fromImage(composed);
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    QRect textRect = item.adjusted(textInset_ + 2, 0, -(textInset_ + 2), 0);
    const int index = StateImage();
    if (!strip_.isNull()) {
        const QPixmap image = ComposedImage(index);
        if (blitMode_ == 0)
            p.drawPixmap(0, 0, image);
        else
            p.drawPixmap(QRect(0, 0, imageWidth_, imageHeight_), image);
    }
    // The disabled text is drawn twice, the light copy first and the grey one a pixel up and left
    // over it, which makes it look engraved. The early return leaves out the focus frame and the
    // chosen text colour.
    if (index == 3) {
        if (drawEdge_) qDrawWinPanel(&p, item, palette(), false);
        p.setPen(palette().color(QPalette::Light));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
        textRect.translate(-1, -1);
        p.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    if (index == 2) {
        // The text moves with the pressed look; a checked button shares this index and so shows it
        // too.
        textRect.translate(2, 1);
        if (drawEdge_) qDrawWinPanel(&p, item, palette(), true);
    } else if (drawEdge_) {
        qDrawWinPanel(&p, item, palette(), false);
    }
    if (hasFocus() && textInset_ > 0) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = item.adjusted(textInset_, textInset_, -textInset_, -textInset_);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    p.setPen(textColour_);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CSkinButton::ApplyCheckRules() {
    if (kind_ == kCheckBox)
        SetCheck(!checked_);
    else if (kind_ == kRadio)
        SetCheck(true);
}

void CSkinButton::mousePressEvent(QMouseEvent* e) {
    hover_ = false;
    CHoldButton::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) pressedByMouse_ = true;
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* e) {
    // The check changes before the base class gets the release, so whatever it runs from there
    // already reads the new state. A release outside the button changes no check.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) ApplyCheckRules();
    if (e->button() == Qt::LeftButton) pressedByMouse_ = false;
    CHoldButton::mouseReleaseEvent(e);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* e) {
    // A press cleared the hover; the next move over the button brings it back.
    if (!pressedByMouse_ && !hover_ && rect().contains(e->position().toPoint())) {
        hover_ = true;
        update();
    }
    CHoldButton::mouseMoveEvent(e);
}

void CSkinButton::keyPressEvent(QKeyEvent* e) {
    // Auto-repeat is left out, otherwise holding Space down would keep toggling a check box.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) ApplyCheckRules();
    CHoldButton::keyPressEvent(e);
}

void CSkinButton::focusOutEvent(QFocusEvent* e) {
    // If the release never arrives here, a flag left set would keep mouse moves from restoring the
    // hover.
    pressedByMouse_ = false;
    CHoldButton::focusOutEvent(e);
}

void CSkinButton::enterEvent(QEnterEvent* e) {
    if (!hover_) {
        hover_ = true;
        update();
    }
    CHoldButton::enterEvent(e);
}

void CSkinButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    CHoldButton::leaveEvent(e);
}

}  // namespace platform
