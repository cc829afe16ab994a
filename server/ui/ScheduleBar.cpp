/*
 * Turns mouse events into changes of the hour values and the hover state, and paints the bar from
 * that state. Presses and moves go through the two hit tests; a hit on a cell may set an hour, a
 * hit on the legend picks the type or the hover text. Draw builds the whole picture as an image,
 * which paintEvent copies to the screen. The hit tests and Draw share the cell sizes and
 * LegendOrigin, so what is drawn and what can be clicked stay in step.
 */
#include "server/ui/ScheduleBar.h"

#include "server/LangString.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace server {

namespace {

struct Rgb {
    int r, g, b;
};
// The index in all three tables is the record type, in the same order as kLegendStrings. Hover
// colours are the normal ones with 255 lowered to 225; locked ones are greys 30 apart.
constexpr Rgb kNormal[CScheduleBar::kTypes] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}};
constexpr Rgb kHover[CScheduleBar::kTypes] = {{225, 225, 225}, {225, 0, 0}, {0, 225, 0}, {0, 0, 225}, {0, 225, 225}};
constexpr Rgb kLocked[CScheduleBar::kTypes] = {
    {208, 208, 208}, {178, 178, 178}, {148, 148, 148}, {118, 118, 118}, {88, 88, 88}};
const QColor kFill(236, 233, 216);

// A value the owner wrote outside the table is drawn as the nearest type.
QColor FromTable(const Rgb (&table)[CScheduleBar::kTypes], int value) {
    // A value of 7 is drawn as type 4, and -1 as type 0.
    const Rgb& c = table[std::clamp(value, 0, CScheduleBar::kTypes - 1)];
    return QColor(c.r, c.g, c.b);
}

}  // namespace

QColor CScheduleBar::NormalColour(int value) {
    return FromTable(kNormal, value);
}
QColor CScheduleBar::HoverColour(int value) {
    return FromTable(kHover, value);
}
QColor CScheduleBar::LockedColour(int value) {
    return FromTable(kLocked, value);
}

CScheduleBar::CScheduleBar(platform::WindowId owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    // Without tracking, moves arrive only while a button is held, and hovering would show nothing.
    setMouseTracking(true);
}

void CScheduleBar::Lock() {
    locked_ = true;
    // Ends a drag under way, or it would go on painting after Unlock.
    dragging_ = false;
    update();
}

void CScheduleBar::Unlock() {
    locked_ = false;
    update();
}

// Two entries to a row, 20 pixels apart, starting 5 below the cells. Entry 0 is at (172, 21);
// entry 3 is in the right column of the second row, at (288, 41).
QPoint CScheduleBar::LegendOrigin(int entry) {
    const int left = kWidth / 2 - 20;
    const int right = static_cast<int>(0.75 * kWidth);
    return {entry % 2 == 0 ? left : right, kHeight + 5 + 20 * (entry / 2)};
}

// The lower border line (y = 16) still counts as a cell. x stops at 383, and 383 / 16 = 23, so a
// hit is always a valid index into the hour values.
int CScheduleBar::CellHitTest(QPoint point) {
    if (point.x() < 0 || point.y() < 0 || point.x() >= kWidth || point.y() > kCellHeight) return -1;
    return point.x() / kCellWidth;
}

int CScheduleBar::LegendHitTest(QPoint point) {
    for (int i = 0; i < kTypes; ++i) {
        const QPoint o = LegendOrigin(i);
        // An entry is 96 pixels wide, so its text can be clicked as well as its square. The left
        // column covers x 172 to 267; 268 to 287 belongs to no entry.
        const int right = static_cast<int>(o.x() + 0.25 * kWidth);
        if (point.x() >= o.x() && point.x() < right && point.y() >= o.y() && point.y() < o.y() + 20) return i;
    }
    return -1;
}

// The hour must be 0 to 23, as CellHitTest gives it. An unchanged value posts nothing, so a drag
// moving about within one cell tells the owner once. Values written through GetValues do not pass
// here and post nothing.
void CScheduleBar::SetHour(int hour, int value) {
    if (values_[static_cast<std::size_t>(hour)] == value) return;
    values_[static_cast<std::size_t>(hour)] = value;
    if (owner_ != platform::kNoWindow) platform::PostMessage(owner_, platform::Message(kMsgScheduleChanged));
}

void CScheduleBar::mousePressEvent(QMouseEvent* event) {
    if (!locked_ && event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        if (const int hour = CellHitTest(p); hour >= 0) {
            // The type is fixed at the press and used for the whole drag.
            dragType_ = selectedType_;
            dragging_ = true;
            SetHour(hour, selectedType_);
            update();
        } else if (const int entry = LegendHitTest(p); entry >= 0) {
            selectedType_ = entry;
            update();
        }
    }
    QWidget::mousePressEvent(event);
}

void CScheduleBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // While the button is held the window system keeps sending moves from
    // outside; the bar takes none of them.
    if (!rect().contains(p)) return QWidget::mouseMoveEvent(event);
    if (!locked_) {
        if (const int hour = CellHitTest(p); hour >= 0) {
            hoverArea_ = kHoverCell;
            hoverIndex_ = hour;
            if (dragging_) SetHour(hour, dragType_);
        } else if (const int entry = LegendHitTest(p); entry >= 0) {
            hoverArea_ = kHoverLegend;
            hoverIndex_ = entry;
        } else {
            // The index keeps its old value, so readers must test the area first.
            hoverArea_ = kHoverNone;
        }
    }
    update();
    QWidget::mouseMoveEvent(event);
}

void CScheduleBar::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the bar does not end the painting.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CScheduleBar::leaveEvent(QEvent* event) {
    // Only the hover ends; a drag goes on when the mouse comes back with the button held.
    hoverArea_ = kHoverNone;
    update();
    QWidget::leaveEvent(event);
}

// Hour 7 gives "07:00-07:59"; a legend entry gives the name of its type.
QString CScheduleBar::HoverText() const {
    if (locked_) return {};
    if (hoverArea_ == kHoverCell && hoverIndex_ >= 0)
        return QString::asprintf("%02d:00-%02d:59", hoverIndex_, hoverIndex_);
    if (hoverArea_ == kHoverLegend && hoverIndex_ >= 0 && hoverIndex_ < kTypes)
        return QString::fromStdString(LoadLangString(kLegendStrings[static_cast<std::size_t>(hoverIndex_)]));
    return {};
}

QImage CScheduleBar::Draw() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(kFill);
    QPainter p(&image);
    p.setPen(Qt::black);
    for (int r = 0; r <= kRows; ++r) p.drawLine(0, r * kCellHeight, width(), r * kCellHeight);
    for (int c = 0; c <= kColumns; ++c) p.drawLine(c * kCellWidth, 0, c * kCellWidth, kCellHeight);
    auto colour = [this](int value) { return locked_ ? LockedColour(value) : NormalColour(value); };
    // Both corners belong to the rectangle: hour 1 fills x 17 to 31 and leaves the grid lines at
    // 16 and 32 standing.
    for (int h = 0; h < kColumns; ++h)
        p.fillRect(QRect(QPoint(h * kCellWidth + 1, 1), QPoint((h + 1) * kCellWidth - 1, kCellHeight - 1)),
                   colour(values_[static_cast<std::size_t>(h)]));
    // Painted over the normal fill of that one cell.
    if (!locked_ && hoverArea_ == kHoverCell && hoverIndex_ >= 0 && hoverIndex_ < kColumns) {
        const int h = hoverIndex_;
        p.fillRect(QRect(QPoint(h * kCellWidth + 1, 1), QPoint((h + 1) * kCellWidth - 1, kCellHeight - 1)),
                   HoverColour(values_[static_cast<std::size_t>(h)]));
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setStyleHint(QFont::SansSerif);
    p.setFont(font);
    // drawText places the baseline, so the ascent is added to get from the top of a line to it.
    const int textBase = QFontMetrics(font).ascent();
    for (int i = 0; i < kTypes; ++i) {
        const QPoint o = LegendOrigin(i);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // The selected type gets a frame 2 pixels outside its square.
        if (i == selectedType_) p.drawRect(o.x() - 2, o.y() - 2, kCellWidth + 4, kCellHeight + 4);
        p.setBrush(Qt::white);
        p.drawRect(o.x(), o.y(), kCellWidth, kCellHeight);
        p.fillRect(QRect(QPoint(o.x() + 1, o.y() + 1), QPoint(o.x() + kCellWidth - 1, o.y() + kCellHeight - 1)),
                   colour(i));
        p.drawText(o.x() + kCellWidth + 6, o.y() + 2 + textBase,
                   QString::fromStdString(LoadLangString(kLegendStrings[static_cast<std::size_t>(i)])));
    }
    const QString hover = HoverText();
    // Level with the first legend row, in the free space left of x 172.
    if (!hover.isEmpty()) p.drawText(0, kHeight + 5 + textBase, hover);
    return image;
}

void CScheduleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Draw());
}

}  // namespace server
