/*
 * Draws a progress bar whose width and caption are worked out afresh in paintEvent from the stored
 * position, range and text. The setters store their values and schedule a repaint with update().
 * Positions are kept as given and clamped only when used, so a later SetRange can bring an
 * outlying position back into view.
 */
#include "client/backup/TextProgressCtrl.h"

#include <QPainter>

namespace client {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) { setMinimumHeight(18); }

void CTextProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    update();
}

int CTextProgressCtrl::BarWidth() const {
    if (lower_ >= upper_) return 0;
    const int clamped = std::clamp(pos_, lower_, upper_);
    // With a width of 200, a range of 0 to 100 and position 25 the bar is 50 pixels wide. The
    // product is formed in long long because width times position can exceed an int.
    return static_cast<int>(static_cast<long long>(width()) * (clamped - lower_) / (upper_ - lower_));
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = pos_;
    pos_ = position;
    // The percentage can change while the bar's width does not.
    if (position != previous) update();
    return previous;
}

void CTextProgressCtrl::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

QString CTextProgressCtrl::ShownText() const {
    if (!text_.isEmpty()) return text_;
    if (lower_ >= upper_) return {};
    const int clamped = std::clamp(pos_, lower_, upper_);
    // Integer division rounds down: position 2 in a range of 0 to 3 shows 66%.
    return QString::asprintf("%d%%", (clamped - lower_) * 100 / (upper_ - lower_));
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    if (lower_ >= upper_) return;
    QPainter p(this);
    const int bar = BarWidth();
    p.fillRect(QRect(0, 0, bar, height()), QColor(128, 128, 255));
    p.fillRect(QRect(bar, 0, width() - bar, height()), Qt::white);
    p.setPen(QColor(255, 0, 0));
    p.drawText(rect(), Qt::AlignCenter, ShownText());
}

}  // namespace client
