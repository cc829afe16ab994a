/*
 * Scrolls one line of text on a timer: StartRoll measures it and parks it just past the right
 * edge, Roll moves its rectangle, and the painter draws the text wherever that rectangle stands.
 */
#include "client/ui/RollEdit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include "platform/qt/ControlEvents.h"

namespace client {

using platform::SetControlId;

CRollEdit::CRollEdit(QWidget* parent, int controlId) : QWidget(parent) {
    SetControlId(this, controlId);
    connect(&timer_, &QTimer::timeout, this, [this] { Roll(); });
}

QFont CRollEdit::RollFont() {
    QFont font(QFontDatabase::families().contains(QStringLiteral("Arial")) ? QStringLiteral("Arial")
                                                                           : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(10);
    return font;
}

void CRollEdit::StartRoll(const QString& text, int intervalMs, int stepPixels) {
    text_ = text;
    interval_ = intervalMs;
    step_ = stepPixels;
    textRect_ = rect();
    // Measured in the font the painter uses, or the wrap in Roll would come early or late.
    textWidth_ = QFontMetrics(RollFont()).horizontalAdvance(text_);
    textRect_.setWidth(textWidth_);
    textRect_.moveLeft(width());
    timer_.start(interval_);
}

void CRollEdit::Roll() {
    // The jump is text plus window width, so an overshoot carries over: in a 300 pixel window a 95
    // pixel text at -100 goes to 295, then takes its step.
    if (textRect_.x() + textRect_.width() < 0) textRect_.translate(textWidth_ + width(), 0);
    textRect_.translate(-step_, 0);
    update();
}

void CRollEdit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setFont(RollFont());
    p.setPen(QColor(0, 255, 0));
    p.drawText(textRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text_);
}

}  // namespace client
