#pragma once
// The record calendar's month without a window: the 42 day cells of a month
// (6 rows of 7, Sunday first, the neighbouring months' days around it), the
// days marked as holding recordings, stepping by month, and the geometry of
// cells and arrows that the painted calendar and its mouse handling share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "common/RemoteProtocol.h"

namespace client {

struct CalendarDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

int DaysInMonth(int year, int month);
// 0 Sunday .. 6 Saturday.
int Weekday(const CalendarDate& date);
// The month before (step -1) or after (+1), the day kept but no later than
// the new month's last day.
CalendarDate StepMonth(const CalendarDate& date, int step);

// The local date of a time.
CalendarDate LocalDate(std::time_t time);
CalendarDate NextDay(const CalendarDate& date);

// The days a camera's record list covers: every local date from each entry's
// start to its end, both included. An entry that ends before it starts marks
// nothing, and one entry walks at most kMaxRecordSpanDays days (a bogus end
// time would walk for ever).
inline constexpr int kMaxRecordSpanDays = 400;
std::vector<CalendarDate> RecordDaysOfEntries(const std::vector<common::RecordFileEntry>& entries);
// A DVR's calendar: day masks of the month before, the chosen month and the
// month after (bit i: day i + 1). Bits past a month's last day mark nothing.
std::vector<CalendarDate> RecordDaysOfMasks(int year, int month, const std::array<std::uint32_t, 3>& masks);

class CMonthModel {
  public:
    static constexpr int kColumns = 7;
    static constexpr int kRows = 6;
    static constexpr int kCells = 42;
    static constexpr int kTitleHeight = 28;
    static constexpr int kSeparatorHeight = 1;
    static constexpr int kWeekdayHeight = 15;
    static constexpr int kMinCellWidth = 20;
    static constexpr int kMinCellHeight = 12;
    static constexpr int kGridTop = kTitleHeight + kSeparatorHeight + kWeekdayHeight;

    struct Cell {
        CalendarDate date;
        int monthOffset = 0;  // -1 previous month, 0 shown, 1 next
        bool recordDay = false;
    };
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    enum class Arrow { None = -1, Previous = 0, Next = 1 };

    explicit CMonthModel(bool otherMonthSelectable = true) : otherMonthSelectable_(otherMonthSelectable) {}

    // Fills the cells for the date's month and makes the date current.
    void SetCurrentDate(const CalendarDate& date);
    const CalendarDate& CurrentDate() const { return current_; }
    int Lead() const { return lead_; }
    int SelectedCell() const { return selected_; }
    void SetSelectedCell(int cell) { selected_ = cell; }
    const Cell& CellAt(int index) const { return cells_[static_cast<std::size_t>(index)]; }
    bool OtherMonthSelectable() const { return otherMonthSelectable_; }

    void ClearRecordDays();
    // False when the day was already there; every cell showing it is marked.
    bool AddRecordDay(const CalendarDate& date);
    bool IsRecordDay(const CalendarDate& date) const;
    const std::vector<CalendarDate>& RecordDays() const { return recordDays_; }

    // Geometry of a client area of width x height.
    void Resize(int width, int height);
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    Rect CellRect(int index) const;
    // The cell under a point, -1 for none (outside the grid, or an
    // other-month day while those are not selectable).
    int HitTest(int x, int y) const;
    // The arrow under a point of a client area of the given width.
    Arrow ArrowAt(int x, int y, int width) const;
    // The three corners of an arrow's triangle.
    std::array<std::array<int, 2>, 3> ArrowTriangle(Arrow arrow, int width) const;

  private:
    std::array<Cell, kCells> cells_{};
    std::vector<CalendarDate> recordDays_;
    CalendarDate current_{};
    int lead_ = 0;
    int selected_ = -1;
    bool otherMonthSelectable_ = true;
    int cellWidth_ = kMinCellWidth;
    int cellHeight_ = kMinCellHeight;
};

}  // namespace client
