/*
 * Draws a month calendar and turns clicks on days, arrows and the two lists into a new current
 * date. CMonthModel holds the date, the cells and the hit tests; the widget keeps only the mouse
 * state and the lists. Changes by list or arrow run through ChooseDate, which updates the model,
 * refreshes the lists and emits dateChanged, while a click on a day does the same in the release
 * handler. SetCurrentDate called from outside emits nothing, so a caller can set the date without
 * hearing its own change back.
 */
#include "client/playback/MonthCalCtrlEx.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace client {

namespace {

const QColor kBackground(255, 255, 255);
const QColor kTitleBand(135, 206, 235);
const QColor kWeekdayBand(255, 255, 255);
const QColor kSeparator(135, 206, 235);
const QColor kArrowFill(0, 128, 255);
const QColor kArrowOutline(0, 128, 0);
const QColor kArrowHot(255, 128, 0);
const QColor kOtherMonthText(133, 184, 179);
const QColor kSelection(135, 206, 235);
const QColor kSelectedText(255, 255, 255);
const QColor kRecordBox(255, 0, 0);

QColor WeekdayColour(int column) {
    if (column == 0) return QColor(255, 0, 0);
    if (column == 6) return QColor(0, 0, 255);
    return QColor(0, 0, 0);
}

QFont CalendarFont() {
    // The CJK system font the calendar was drawn with, else a sans face.
    QFont font;
    // Qt tries the families in this order and takes the first one it can use.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPointSize(9);
    return font;
}

}  // namespace

CMonthCalCtrlEx::CMonthCalCtrlEx(const CalendarDate& today, QWidget* parent) : QWidget(parent), model_(true) {
    setFont(CalendarFont());
    // Without tracking, moves arrive only while a button is held and the arrows would not light up
    // under a passing cursor.
    setMouseTracking(true);
    setMinimumSize(CMonthModel::kColumns * CMonthModel::kMinCellWidth,
                   CMonthModel::kGridTop + CMonthModel::kRows * CMonthModel::kMinCellHeight);
    yearList_ = new QComboBox(this);
    yearList_->setObjectName(QStringLiteral("10001"));
    monthList_ = new QComboBox(this);
    monthList_->setObjectName(QStringLiteral("10002"));
    for (int m = 1; m <= 12; ++m) monthList_->addItem(QString::number(m));
    connect(yearList_, &QComboBox::currentIndexChanged, this, &CMonthCalCtrlEx::OnYearChosen);
    connect(monthList_, &QComboBox::currentIndexChanged, this, &CMonthCalCtrlEx::OnMonthChosen);
    // Must come after both lists are made and filled, because it selects the date's entries in
    // them.
    SetCurrentDate(today, false);
}

void CMonthCalCtrlEx::FillYearList() {
    const int year = model_.CurrentDate().year;
    // Clearing, filling and selecting make the lists emit currentIndexChanged. The flag makes the
    // two handlers ignore those signals, which would otherwise be taken for a user's choice and
    // change the date again.
    updatingLists_ = true;
    // The list spans five years either side, so 2024 offers 2019 to 2029. It is rebuilt only when
    // the year changes, which centres it on the new year.
    if (year != listYear_) {
        yearList_->clear();
        for (int y = year - 5; y <= year + 5; ++y) yearList_->addItem(QString::number(y));
        listYear_ = year;
    }
    yearList_->setCurrentIndex(yearList_->findText(QString::number(year)));
    monthList_->setCurrentIndex(model_.CurrentDate().month - 1);
    updatingLists_ = false;
}

void CMonthCalCtrlEx::SetCurrentDate(const CalendarDate& date, bool repaint) {
    // The model comes first, as FillYearList reads the new date from it.
    model_.SetCurrentDate(date);
    FillYearList();
    if (repaint) update();
}

void CMonthCalCtrlEx::ClearRecordDays() {
    model_.ClearRecordDays();
    update();
}

void CMonthCalCtrlEx::AddRecordDay(const CalendarDate& date) {
    if (model_.AddRecordDay(date)) update();
}

void CMonthCalCtrlEx::ChooseDate(const CalendarDate& date) {
    // Choosing the date already shown sends no signal, so listeners do not reload for nothing.
    if (date == model_.CurrentDate()) return;
    SetCurrentDate(date, true);
    emit dateChanged();
}

void CMonthCalCtrlEx::OnYearChosen(int index) {
    if (updatingLists_ || index < 0) return;
    CalendarDate date = model_.CurrentDate();
    date.year = yearList_->itemText(index).toInt();
    // Keeps the day inside the new month: 29 February 2024 moved to 2023 becomes the 28th. The
    // year must be set first, since the month's length depends on it.
    date.day = std::min(date.day, DaysInMonth(date.year, date.month));
    ChooseDate(date);
}

void CMonthCalCtrlEx::OnMonthChosen(int index) {
    if (updatingLists_ || index < 0) return;
    CalendarDate date = model_.CurrentDate();
    date.month = index + 1;
    // The same limit for a month change: 31 March moved to April becomes the 30th.
    date.day = std::min(date.day, DaysInMonth(date.year, date.month));
    ChooseDate(date);
}

void CMonthCalCtrlEx::resizeEvent(QResizeEvent*) {
    // Cell sizes follow the widget, so the model must learn the new size before the next paint or
    // hit test. At a width of 300 the year list spans 80 to 150 and the month list 170 to 220.
    model_.Resize(width(), height());
    const int w = width();
    yearList_->setGeometry(w / 2 - 70, 4, 70, 22);
    monthList_->setGeometry(w / 2 + 20, 4, 50, 22);
}

void CMonthCalCtrlEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(0, 0, width(), CMonthModel::kTitleHeight, kTitleBand);
    // Smoothing is on for the slanted arrows and the selection ellipse only; straight boxes and
    // bands are drawn without it to stay sharp.
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto arrow : {CMonthModel::Arrow::Previous, CMonthModel::Arrow::Next}) {
        const auto t = model_.ArrowTriangle(arrow, width());
        QPainterPath path;
        path.moveTo(t[0][0], t[0][1]);
        path.lineTo(t[1][0], t[1][1]);
        path.lineTo(t[2][0], t[2][1]);
        path.closeSubpath();
        p.fillPath(path, kArrowFill);
        p.setPen(QPen(arrow == hotArrow_ ? kArrowHot : kArrowOutline, 1));
        p.drawPath(path);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    const int weekdayTop = CMonthModel::kTitleHeight;
    p.fillRect(0, weekdayTop, width(), CMonthModel::kWeekdayHeight, kWeekdayBand);
    p.fillRect(0, weekdayTop + CMonthModel::kWeekdayHeight, width(), CMonthModel::kSeparatorHeight, kSeparator);
    static const char* const kNames[7] = {"Sun", "Mon", "Tue", "Wen", "Thu", "Fri", "Sat"};
    for (int c = 0; c < 7; ++c) {
        p.setPen(c == 0 ? QColor(255, 0, 0) : c == 6 ? QColor(0, 0, 255) : QColor(79, 49, 11));
        p.drawText(QRect(c * model_.CellWidth(), weekdayTop, model_.CellWidth(), CMonthModel::kWeekdayHeight),
                   Qt::AlignCenter, QString::fromLatin1(kNames[c]));
    }
    for (int i = 0; i < CMonthModel::kCells; ++i) {
        const auto& cell = model_.CellAt(i);
        // Days of neighbouring months are left blank when the model does not let them be selected.
        if (cell.monthOffset != 0 && !model_.OtherMonthSelectable()) continue;
        const auto r = model_.CellRect(i);
        const QRect box(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (i == pressed_ && leftDown_) {
            p.setPen(palette().color(QPalette::Dark));
            // drawRect with a one-pixel pen reaches one pixel beyond the width and height, so both
            // shrink by one to keep the line inside the cell.
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
        if (cell.recordDay) {
            p.setPen(kRecordBox);
            p.drawRect(QRect(QPoint(r.left + 1, r.top + 1), QPoint(r.right - 2, r.bottom - 2)));
        }
        const bool selected = i == model_.SelectedCell();
        if (selected) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(kSelection);
            p.drawEllipse(box.adjusted(2, 2, -3, -3));
            // The brush is cleared again, or the pressed and record boxes of later cells would be
            // filled as well.
            p.setBrush(Qt::NoBrush);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        // Selection wins over a neighbouring month, which wins over the weekday colour. The cells
        // run row by row, so i % 7 is the column: cell 13 is column 6. The number is drawn last,
        // on top of the ellipse.
        p.setPen(selected ? kSelectedText : cell.monthOffset != 0 ? kOtherMonthText : WeekdayColour(i % 7));
        p.drawText(box, Qt::AlignCenter, QString::number(cell.date.day));
    }
}

void CMonthCalCtrlEx::mousePressEvent(QMouseEvent* event) {
    // Another button also updates the pressed cell, but with leftDown_ false it is neither drawn
    // as pressed nor chosen on release.
    leftDown_ = event->button() == Qt::LeftButton;
    const int hit = model_.HitTest(event->position().toPoint().x(), event->position().toPoint().y());
    if (hit != pressed_) {
        pressed_ = hit;
        update();
    }
}

void CMonthCalCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const auto arrow = model_.ArrowAt(at.x(), at.y(), width());
    if (arrow != hotArrow_) {
        hotArrow_ = arrow;
        update();
    }
    // The pressed cell follows the cursor while the button is held, so the day under the release
    // is chosen, not the one first pressed.
    if (leftDown_) {
        const int hit = model_.HitTest(at.x(), at.y());
        if (hit != pressed_) {
            pressed_ = hit;
            update();
        }
    }
}

void CMonthCalCtrlEx::leaveEvent(QEvent*) {
    // With no pressed cell left, a release outside the days picks nothing.
    pressed_ = -1;
    hotArrow_ = CMonthModel::Arrow::None;
    update();
}

void CMonthCalCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDown = leftDown_;
    leftDown_ = false;
    if (!wasDown || event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // An arrow counts by where the button is released. The step starts from the selected cell's
    // date, or from the current date when no cell is selected.
    const auto arrow = model_.ArrowAt(at.x(), at.y(), width());
    if (arrow != CMonthModel::Arrow::None) {
        const int selected = model_.SelectedCell();
        const CalendarDate base = selected >= 0 ? model_.CellAt(selected).date : model_.CurrentDate();
        ChooseDate(StepMonth(base, arrow == CMonthModel::Arrow::Previous ? -1 : 1));
        return;
    }
    if (pressed_ < 0) return;
    // A copy, because SetCurrentDate below can refill the grid while the cell is still needed.
    const auto cell = model_.CellAt(pressed_);
    model_.SetSelectedCell(pressed_);
    pressed_ = -1;
    update();
    // The highlight has already moved; a click on the current date ends here without a signal.
    if (cell.date == model_.CurrentDate()) return;
    // Another month's day fills the grid afresh.
    SetCurrentDate(cell.date, cell.monthOffset != 0);
    emit dateChanged();
}

}  // namespace client
