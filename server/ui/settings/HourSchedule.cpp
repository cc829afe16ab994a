/*
 * Draws 24 values as a strip of coloured cells and lets the user step them with the left mouse
 * button. SetValues and the click handler both keep the values within 0..4, which the colour table
 * relies on. Both setters and the click handler request a repaint, but changed() comes from a
 * click alone, so loading values does not look like an edit.
 */
#include "server/ui/settings/HourSchedule.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace server {

namespace {

constexpr int kLabelHeight = 16;

QColor ValueColour(std::int32_t value) {
    static const QColor kColours[] = {QColor(235, 235, 235), QColor(70, 160, 70), QColor(60, 110, 200),
                                      QColor(220, 150, 40), QColor(200, 60, 60)};
    return kColours[std::clamp(value, 0, 4)];
}

}  // namespace

CHourSchedule::CHourSchedule(QWidget* parent) : QWidget(parent) { setMinimumSize(24 * 12, 40); }

void CHourSchedule::SetValues(const std::array<std::int32_t, 24>& values) {
    for (std::size_t h = 0; h < values.size(); ++h) values_[h] = std::clamp(values[h], 0, 4);
    update();
}

void CHourSchedule::SetLocked(bool locked) {
    locked_ = locked;
    update();
}

int CHourSchedule::HourAt(int x) const {
    if (x < 0 || x >= width()) return -1;
    // Scales x to an hour: at width 288, x 100 gives 2400 / 288 = 8, and the last pixel, 287,
    // gives 23.
    return std::min(23, x * 24 / std::max(1, width()));
}

void CHourSchedule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int cellsTop = kLabelHeight;
    const int cellsHeight = height() - kLabelHeight - 1;
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    for (int h = 0; h < 24; ++h) {
        const int left = h * width() / 24;
        const int right = (h + 1) * width() / 24;
        // drawRect paints its outline one pixel past the rectangle's width, hence the - 1: at
        // width 288, hour 0 covers pixels 0 to 11 and hour 1 starts at 12.
        const QRect cell(left, cellsTop, right - left - 1, cellsHeight);
        QColor colour = ValueColour(values_[static_cast<std::size_t>(h)]);
        if (locked_) colour = colour.lighter(140);
        painter.fillRect(cell, colour);
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(cell);
        painter.setPen(palette().color(locked_ ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
        // Every second hour is labelled, and its text may run over two cells, because a narrow
        // cell has little room for two digits.
        if (h % 2 == 0) painter.drawText(QRect(left, 0, 2 * (right - left), kLabelHeight), Qt::AlignLeft, QString::number(h));
        painter.setPen(Qt::black);
        painter.drawText(cell, Qt::AlignCenter, QString::number(values_[static_cast<std::size_t>(h)]));
    }
}

void CHourSchedule::mousePressEvent(QMouseEvent* event) {
    if (locked_ || event->button() != Qt::LeftButton) return;
    const int hour = HourAt(static_cast<int>(event->position().x()));
    if (hour < 0) return;
    auto& value = values_[static_cast<std::size_t>(hour)];
    // Wraps around: 3 becomes 4, and 4 goes back to 0.
    value = (value + 1) % 5;
    update();
    emit changed();
}

}  // namespace server
