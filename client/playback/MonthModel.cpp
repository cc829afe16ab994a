/*
 * Works out dates on plain year, month and day values and builds a 42-cell month grid on them. The
 * free functions turn record entries or day bit masks into lists of dates. The model keeps its
 * marked days apart from the cells, so they survive a change of month: SetCurrentDate looks each
 * new cell up among them, and a mark added later is written to both places. Drawing and hit
 * testing share the cell size set by Resize, so a point maps to the cell drawn there.
 */
#include "client/playback/MonthModel.h"

#include <algorithm>
#include <chrono>

namespace client {

// The month must already be 1 to 12. StepMonth therefore carries into the year before it asks for
// a length. February 2024 gives 29.
int DaysInMonth(int year, int month) {
    // The day before the 1st of the following month.
    const std::chrono::year_month_day_last last{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                                std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

int Weekday(const CalendarDate& date) {
    const std::chrono::year_month_day ymd{std::chrono::year{date.year}, std::chrono::month{static_cast<unsigned>(date.month)},
                                          std::chrono::day{static_cast<unsigned>(date.day)}};
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding());
}

CalendarDate StepMonth(const CalendarDate& date, int step) {
    CalendarDate next = date;
    next.month += step;
    while (next.month < 1) {
        next.month += 12;
        --next.year;
    }
    while (next.month > 12) {
        next.month -= 12;
        ++next.year;
    }
    // Clamped only now, because the length depends on the final year and month: 31 January 2024
    // plus one month gives 29 February 2024.
    next.day = std::min(next.day, DaysInMonth(next.year, next.month));
    return next;
}

CalendarDate LocalDate(std::time_t time) {
    std::tm tm{};
    localtime_r(&time, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

CalendarDate NextDay(const CalendarDate& date) {
    if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
    // Stepping from the 1st keeps the clamp out of play. 31 December 2023 becomes month 13, which
    // carries to 1 January 2024.
    const CalendarDate next = StepMonth({date.year, date.month, 1}, 1);
    return {next.year, next.month, 1};
}

std::vector<CalendarDate> RecordDaysOfEntries(const std::vector<common::RecordFileEntry>& entries) {
    std::vector<CalendarDate> days;
    const auto add = [&days](const CalendarDate& day) {
        if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
    };
    for (const auto& entry : entries) {
        if (entry.REC_EndTime < entry.REC_StartTime) continue;
        CalendarDate day = LocalDate(entry.REC_StartTime);
        const CalendarDate last = LocalDate(entry.REC_EndTime);
        // The day is added before it is compared with the last one, so an entry within one day
        // still marks it, and one from 23:50 to 00:10 marks two. Days added before the cap stay.
        for (int walked = 0; walked < kMaxRecordSpanDays; ++walked) {
            add(day);
            if (day == last) break;
            day = NextDay(day);
        }
    }
    return days;
}

std::vector<CalendarDate> RecordDaysOfMasks(int year, int month, const std::array<std::uint32_t, 3>& masks) {
    std::vector<CalendarDate> days;
    for (int which = 0; which < 3; ++which) {
        // Index 0 is the month before, hence the minus one: for January 2024, bit 30 of the first
        // mask is 31 December 2023.
        const CalendarDate first = StepMonth({year, month, 1}, which - 1);
        const int length = DaysInMonth(first.year, first.month);
        for (int bit = 0; bit < 32; ++bit)
            if ((masks[static_cast<std::size_t>(which)] >> bit) & 1u) {
                if (bit + 1 > length) continue;  // no such day in that month
                days.push_back({first.year, first.month, bit + 1});
            }
    }
    return days;
}

void CMonthModel::SetCurrentDate(const CalendarDate& date) {
    // The lead is the number of cells before the 1st. September 2024 starts on a Sunday, so the
    // lead is 0, or 7 when other months are selectable; cells 0 to 6 then show 25 to 31 August,
    // and the 10th is cell 16.
    lead_ = Weekday(CalendarDate{date.year, date.month, 1});
    if (lead_ == 0 && otherMonthSelectable_) lead_ = 7;  // a whole week of the month before
    const CalendarDate previous = StepMonth(CalendarDate{date.year, date.month, 1}, -1);
    const int previousDays = DaysInMonth(previous.year, previous.month);
    const int days = DaysInMonth(date.year, date.month);
    const CalendarDate following = StepMonth(CalendarDate{date.year, date.month, 1}, 1);
    for (int i = 0; i < kCells; ++i) {
        Cell& cell = cells_[static_cast<std::size_t>(i)];
        if (i < lead_) {
            cell.date = {previous.year, previous.month, previousDays - lead_ + 1 + i};
            cell.monthOffset = -1;
        } else if (i < lead_ + days) {
            cell.date = {date.year, date.month, i - lead_ + 1};
            cell.monthOffset = 0;
        } else {
            cell.date = {following.year, following.month, i - lead_ - days + 1};
            cell.monthOffset = 1;
        }
        cell.recordDay = IsRecordDay(cell.date);
    }
    current_ = date;
    selected_ = date.day + lead_ - 1;
}

void CMonthModel::ClearRecordDays() {
    recordDays_.clear();
    for (auto& cell : cells_) cell.recordDay = false;
}

bool CMonthModel::AddRecordDay(const CalendarDate& date) {
    if (IsRecordDay(date)) return false;
    recordDays_.push_back(date);
    for (auto& cell : cells_)
        if (cell.date == date) cell.recordDay = true;
    return true;
}

bool CMonthModel::IsRecordDay(const CalendarDate& date) const {
    return std::find(recordDays_.begin(), recordDays_.end(), date) != recordDays_.end();
}

// The minimum sizes also keep the divisors in HitTest above zero. Division drops the remainder: a
// width of 200 gives cells of 28, and the last 4 pixels belong to no column.
void CMonthModel::Resize(int width, int height) {
    cellWidth_ = std::max(width / kColumns, kMinCellWidth);
    cellHeight_ = std::max((height - kGridTop) / kRows, kMinCellHeight);
}

CMonthModel::Rect CMonthModel::CellRect(int index) const {
    Rect r;
    r.left = (index % kColumns) * cellWidth_;
    r.top = (index / kColumns) * cellHeight_ + kGridTop;
    r.right = r.left + cellWidth_;
    r.bottom = r.top + cellHeight_;
    return r;
}

int CMonthModel::HitTest(int x, int y) const {
    // Tested before dividing, since a small negative offset would round towards zero and hit the
    // first column or row.
    if (x < 0 || y < kGridTop) return -1;
    const int column = x / cellWidth_;
    const int row = (y - kGridTop) / cellHeight_;
    if (column >= kColumns || row >= kRows) return -1;
    const int index = row * kColumns + column;
    if (!otherMonthSelectable_ && cells_[static_cast<std::size_t>(index)].monthOffset != 0) return -1;
    return index;
}

std::array<std::array<int, 2>, 3> CMonthModel::ArrowTriangle(Arrow arrow, int width) const {
    if (arrow == Arrow::Previous) return {{{24, 7}, {24, kTitleHeight - 7}, {10, 14}}};
    return {{{width - 24, 7}, {width - 24, kTitleHeight - 7}, {width - 10, 14}}};
}

CMonthModel::Arrow CMonthModel::ArrowAt(int x, int y, int width) const {
    for (const Arrow arrow : {Arrow::Previous, Arrow::Next}) {
        const auto t = ArrowTriangle(arrow, width);
        // Even-odd crossing test.
        bool inside = false;
        for (size_t i = 0, j = 2; i < 3; j = i++) {
            const int xi = t[i][0], yi = t[i][1], xj = t[j][0], yj = t[j][1];
            // The first test skips level edges, so the divisor is never zero. For Previous, the
            // point (20, 14) crosses only the edge at x = 24, so it lies inside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / static_cast<double>(yj - yi) + xi) inside = !inside;
        }
        if (inside) return arrow;
    }
    return Arrow::None;
}

}  // namespace client
