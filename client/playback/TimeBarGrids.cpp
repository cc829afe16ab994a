/*
 * Paints one day's marks as an hour strip and a minute strip, and turns mouse presses back into an
 * hour or a minute. Both grids read the shared marks while painting, so a change to the marks
 * shows after the next repaint. Painting and hit testing both take their columns from ColumnEdges,
 * which keeps a press on the cell that was drawn under it. The grids do not know each other: the
 * hour signalled by one has to be passed to SetHour of the other.
 */
#include "client/playback/TimeBarGrids.h"

#include <QMouseEvent>
#include <QPainter>

namespace client {

// Returns count + 1 offsets, the first 0 and the last the full width, so no pixel is lost to
// rounding. With width 100 and count 24 the base is 4 and the remainder 4, so columns 20 to 23 are
// 5 wide. A negative width counts as 0; count must not be 0, as it is the divisor.
std::vector<int> ColumnEdges(int width, int count) {
    std::vector<int> edges(static_cast<std::size_t>(count) + 1, 0);
    const int base = std::max(width, 0) / count;
    const int wider = std::max(width, 0) % count;
    for (int i = 0; i < count; ++i)
        edges[static_cast<std::size_t>(i) + 1] = edges[static_cast<std::size_t>(i)] + base + (i >= count - wider ? 1 : 0);
    return edges;
}

QColor MarkColour(int mark) {
    if (mark == CTimeBarMarks::kRecorded) return QColor(255, 0, 0);
    if (mark == CTimeBarMarks::kSpan) return QColor(0, 255, 0);
    return QColor(255, 255, 255);
}

namespace {
const QColor kHeader(135, 206, 235);
const QColor kGridLine(192, 192, 192);
}  // namespace

CHourGrid::CHourGrid(const CTimeBarMarks& marks, QWidget* parent) : QWidget(parent), marks_(marks) {
    setMinimumSize(kLabelWidth + 24 * 8, 2 * kRowHeight);
}

void CHourGrid::SelectHour(int hour) {
    // An hour out of range leaves the selection alone, because paintEvent uses hour_ as an
    // unchecked index.
    if (hour < 0 || hour > 23) return;
    hour_ = hour;
    update();
}

int CHourGrid::HourAt(int x) const {
    if (x < kLabelWidth) return -1;
    const auto edges = ColumnEdges(width() - kLabelWidth, 24);
    for (int h = 0; h < 24; ++h)
        if (x - kLabelWidth < edges[static_cast<std::size_t>(h) + 1]) return h;
    return -1;
}

void CHourGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto edges = ColumnEdges(width() - kLabelWidth, 24);
    const int rows = kRowHeight;
    p.fillRect(0, 0, width(), 2 * rows, Qt::white);
    p.fillRect(0, 0, width(), rows, kHeader);
    p.fillRect(0, rows, kLabelWidth, rows, kHeader);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kLabelWidth, rows), Qt::AlignCenter, QStringLiteral("HOURS"));
    p.drawText(QRect(0, rows, kLabelWidth, rows), Qt::AlignCenter, QStringLiteral("DATA"));
    for (int h = 0; h < 24; ++h) {
        const int left = kLabelWidth + edges[static_cast<std::size_t>(h)];
        const int w = edges[static_cast<std::size_t>(h) + 1] - edges[static_cast<std::size_t>(h)];
        p.setPen(Qt::white);
        p.drawText(QRect(left, 0, w, rows), Qt::AlignCenter, QString::asprintf("%02d", h));
        p.fillRect(QRect(left, rows, w, rows), MarkColour(marks_.Hour(h)));
    }
    // The lines come after the fills, which would otherwise paint over them.
    p.setPen(kGridLine);
    for (const int edge : edges) p.drawLine(kLabelWidth + edge, 0, kLabelWidth + edge, 2 * rows);
    p.drawLine(0, rows, width(), rows);
    p.drawRect(0, 0, width() - 1, 2 * rows - 1);
    // The selected hour's data cell has the focus frame.
    const int left = kLabelWidth + edges[static_cast<std::size_t>(hour_)];
    const int w = edges[static_cast<std::size_t>(hour_) + 1] - edges[static_cast<std::size_t>(hour_)];
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(left + 1, rows + 1, w - 3, rows - 3);
}

void CHourGrid::mousePressEvent(QMouseEvent* event) {
    const int hour = HourAt(event->position().toPoint().x());
    if (hour < 0) return;  // the label column does nothing
    SelectHour(hour);
    // The signal goes out even when the hour was already selected; SelectHour called from code
    // emits nothing.
    emit hourSelected(hour);
}

// The marks are held by reference and must outlive the grid.
CMinuteGrid::CMinuteGrid(const CTimeBarMarks& marks, QWidget* parent) : QWidget(parent), marks_(marks) {
    setMinimumSize(60 * 4, kRowHeight);
    QFont small = font();
    small.setPixelSize(9);
    small.setWeight(QFont::Medium);
    setFont(small);
}

void CMinuteGrid::SetHour(int hour) {
    if (hour < 0 || hour > 23) return;
    hour_ = hour;
    update();
}

int CMinuteGrid::MinuteAt(int x) const {
    const auto edges = ColumnEdges(width(), 60);
    for (int m = 0; m < 60; ++m)
        if (x >= edges[static_cast<std::size_t>(m)] && x < edges[static_cast<std::size_t>(m) + 1]) return m;
    return -1;
}

void CMinuteGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto edges = ColumnEdges(width(), 60);
    for (int m = 0; m < 60; ++m) {
        const QRect cell(edges[static_cast<std::size_t>(m)], 0,
                         edges[static_cast<std::size_t>(m) + 1] - edges[static_cast<std::size_t>(m)], kRowHeight);
        p.fillRect(cell, MarkColour(marks_.Minute(hour_, m)));
        p.setPen(kGridLine);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        if (m % 5 == 0) {
            p.setPen(Qt::black);
            p.drawText(cell.adjusted(0, 0, 8, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%02d", m));
        }
    }
}

void CMinuteGrid::mousePressEvent(QMouseEvent* event) {
    const int minute = MinuteAt(event->position().toPoint().x());
    if (minute >= 0) emit minuteClicked(minute);
}

}  // namespace client
