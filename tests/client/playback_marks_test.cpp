// The record calendar's month and the time bar's marks, with the local time
// zone pinned to one that changes for daylight saving.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "client/LiveGrid.h"
#include "client/playback/MonthModel.h"
#include "client/playback/TimeBarMarks.h"

namespace {

using client::CalendarDate;
using client::CMonthModel;
using client::CTimeBarMarks;

class PinnedZone : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    static std::time_t At(int y, int mo, int d, int h, int mi, int s = 0) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
    static common::RecordFileEntry Entry(std::time_t start, std::time_t end) {
        common::RecordFileEntry e;
        e.REC_StartTime = static_cast<std::int32_t>(start);
        e.REC_EndTime = static_cast<std::int32_t>(end);
        return e;
    }
};

TEST(TileGrid, LastRowAndColumnStretchOnlyWhenAsked) {
    // 2 x 2 in 105 x 105: cells of 49, 2 apart from a 2-pixel border; the
    // remainder goes to the last column and row only when stretched.
    struct Case {
        int index;
        bool stretch;
        client::CellRectangle cell;
    };
    for (const Case c : {Case{0, true, {2, 2, 51, 51}}, Case{3, true, {53, 53, 103, 103}},
                         Case{3, false, {53, 53, 102, 102}}, Case{1, false, {53, 2, 102, 51}},
                         Case{4, false, {}}}) {
        EXPECT_EQ(client::GridCellRect(105, 105, 2, 0, c.index, c.stretch), c.cell) << c.index << " " << c.stretch;
    }
    // The hit test never counted the enlargement.
    EXPECT_EQ(client::GridHitTest(105, 105, 2, 0, 102, 102), -1);
    EXPECT_EQ(client::GridHitTest(105, 105, 2, 0, 101, 101), 3);
}

TEST(MonthModel, CellsLeadAndSelection) {
    struct Case {
        CalendarDate date;
        bool otherSelectable;
        int lead;
        CalendarDate first, last;
    };
    // February 2026 starts on a Sunday: a whole week of January in front
    // while other-month days are selectable.
    for (const Case c : {Case{{2026, 2, 14}, true, 7, {2026, 1, 25}, {2026, 3, 7}},
                         Case{{2026, 2, 14}, false, 0, {2026, 2, 1}, {2026, 3, 14}},
                         Case{{2026, 12, 31}, true, 2, {2026, 11, 29}, {2027, 1, 9}},
                         Case{{2024, 2, 29}, true, 4, {2024, 1, 28}, {2024, 3, 9}}}) {
        SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << " other " << c.otherSelectable);
        CMonthModel model(c.otherSelectable);
        model.SetCurrentDate(c.date);
        EXPECT_EQ(model.Lead(), c.lead);
        EXPECT_EQ(model.CellAt(0).date, c.first);
        EXPECT_EQ(model.CellAt(41).date, c.last);
        EXPECT_EQ(model.SelectedCell(), c.date.day + c.lead - 1);
        EXPECT_EQ(model.CellAt(model.SelectedCell()).date, c.date);
        EXPECT_EQ(model.CellAt(c.lead).monthOffset, 0);
        EXPECT_EQ(model.CellAt(41).monthOffset, 1);
    }
}

TEST(MonthModel, MonthStepsClampTheDayAndCrossYears) {
    struct Case {
        CalendarDate from;
        int step;
        CalendarDate to;
    };
    for (const Case c : {Case{{2026, 1, 31}, 1, {2026, 2, 28}}, Case{{2024, 1, 31}, 1, {2024, 2, 29}},
                         Case{{2026, 12, 15}, 1, {2027, 1, 15}}, Case{{2026, 1, 10}, -1, {2025, 12, 10}},
                         Case{{2026, 3, 31}, -1, {2026, 2, 28}}, Case{{2026, 5, 31}, 1, {2026, 6, 30}}}) {
        EXPECT_EQ(client::StepMonth(c.from, c.step), c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day;
    }
    EXPECT_EQ(client::DaysInMonth(2100, 2), 28);
    EXPECT_EQ(client::DaysInMonth(2000, 2), 29);
}

TEST(MonthModel, RecordDaysAreUniqueAndMarkedInEveryCellShowingThem) {
    CMonthModel model;
    model.SetCurrentDate({2026, 2, 14});
    EXPECT_TRUE(model.AddRecordDay({2026, 1, 31}));
    EXPECT_FALSE(model.AddRecordDay({2026, 1, 31}));
    EXPECT_EQ(model.RecordDays().size(), 1u);
    EXPECT_TRUE(model.CellAt(6).recordDay);  // January 31 as an other-month day
    EXPECT_EQ(model.CellAt(6).monthOffset, -1);
    // The month it belongs to shows it too.
    model.SetCurrentDate({2026, 1, 5});
    int marked = 0;
    for (int i = 0; i < CMonthModel::kCells; ++i) marked += model.CellAt(i).recordDay ? 1 : 0;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(model.IsRecordDay({2026, 1, 31}));
    model.ClearRecordDays();
    EXPECT_FALSE(model.IsRecordDay({2026, 1, 31}));
    for (int i = 0; i < CMonthModel::kCells; ++i) EXPECT_FALSE(model.CellAt(i).recordDay);
}

TEST(MonthModel, HitTestsAndArrows) {
    CMonthModel model(false);
    model.SetCurrentDate({2026, 2, 14});
    model.Resize(210, 44 + 6 * 20);
    EXPECT_EQ(model.CellWidth(), 30);
    EXPECT_EQ(model.CellHeight(), 20);
    struct Case {
        int x, y, cell;
    };
    for (const Case c : {Case{0, 44, 0}, Case{209, 44, 6}, Case{35, 65, 8}, Case{5, 10, -1} /* title band */,
                         Case{5, 43, -1} /* weekday band */, Case{5, 44 + 120, -1} /* row 6 */,
                         Case{210, 50, -1} /* column 7 */, Case{-1, 50, -1},
                         Case{5, 44 + 5 * 20, -1} /* March 1: other month, not selectable */}) {
        EXPECT_EQ(model.HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
    }
    // A window smaller than the minimum keeps the minimum cell sizes.
    model.Resize(50, 50);
    EXPECT_EQ(model.CellWidth(), CMonthModel::kMinCellWidth);
    EXPECT_EQ(model.CellHeight(), CMonthModel::kMinCellHeight);

    using Arrow = CMonthModel::Arrow;
    struct ArrowCase {
        int x, y;
        Arrow arrow;
    };
    for (const ArrowCase c : {ArrowCase{18, 14, Arrow::Previous}, ArrowCase{23, 8, Arrow::Previous},
                              ArrowCase{11, 8, Arrow::None}, ArrowCase{5, 14, Arrow::None},
                              ArrowCase{182, 14, Arrow::Next}, ArrowCase{100, 14, Arrow::None}}) {
        EXPECT_EQ(model.ArrowAt(c.x, c.y, 200), c.arrow) << c.x << "," << c.y;
    }
}

TEST_F(PinnedZone, RecordDaysFromListsAndDvrMasks) {
    using D = CalendarDate;
    // Across midnight and across a month end; one ending before it starts
    // marks nothing; a bogus end walks 400 days at most.
    const auto days = client::RecordDaysOfEntries(
        {Entry(At(2026, 1, 30, 23, 0), At(2026, 2, 1, 0, 30)), Entry(At(2026, 3, 5, 10, 0), At(2026, 3, 4, 10, 0)),
         Entry(At(2026, 1, 31, 12, 0), At(2026, 1, 31, 13, 0))});
    EXPECT_EQ(days, (std::vector<D>{{2026, 1, 30}, {2026, 1, 31}, {2026, 2, 1}}));
    const auto bogus = client::RecordDaysOfEntries({Entry(At(2026, 1, 1, 0, 0), 0x7FFFFFFF)});
    EXPECT_EQ(bogus.size(), static_cast<std::size_t>(client::kMaxRecordSpanDays));

    // Masks of December 2025, January and February 2026: bit 30 is day 31,
    // which February lacks; bit 31 names no day at all.
    const auto marked = client::RecordDaysOfMasks(2026, 1, {1u << 30, (1u << 0) | (1u << 31), (1u << 27) | (1u << 28) | (1u << 30)});
    EXPECT_EQ(marked, (std::vector<D>{{2025, 12, 31}, {2026, 1, 1}, {2026, 2, 28}}));
}

TEST_F(PinnedZone, SpansMarkTheirMinutesAndTheGapsBetweenThem) {
    CTimeBarMarks marks;
    marks.SetDay(2026, 6, 10);
    // From the evening before to 00:10: hour 0, minutes 0..10, nothing else.
    marks.MarkRecords({Entry(At(2026, 6, 9, 23, 30), At(2026, 6, 10, 0, 10))});
    EXPECT_EQ(marks.HourDigits(), "100000000000000000000000");
    EXPECT_EQ(marks.Minute(0, 10), CTimeBarMarks::kRecorded);
    EXPECT_EQ(marks.Minute(0, 11), CTimeBarMarks::kNone);

    // Two records with a gap: the gap is the span's 2, the records 1.
    marks.SetDay(2026, 6, 10);
    marks.MarkRecords({Entry(At(2026, 6, 10, 10, 5), At(2026, 6, 10, 10, 20)),
                       Entry(At(2026, 6, 10, 11, 40), At(2026, 6, 10, 12, 10))});
    EXPECT_EQ(marks.HourDigits(), "000000000011100000000000");
    EXPECT_EQ(marks.Minute(10, 4), CTimeBarMarks::kNone);
    EXPECT_EQ(marks.Minute(10, 5), CTimeBarMarks::kRecorded);
    EXPECT_EQ(marks.Minute(10, 21), CTimeBarMarks::kSpan);
    EXPECT_EQ(marks.Minute(11, 39), CTimeBarMarks::kSpan);
    EXPECT_EQ(marks.Minute(11, 40), CTimeBarMarks::kRecorded);
    EXPECT_EQ(marks.Minute(12, 10), CTimeBarMarks::kRecorded);
    EXPECT_EQ(marks.Minute(12, 11), CTimeBarMarks::kNone);

    // Nothing for an entry that ends before it starts or misses the day; a
    // whole day and beyond marks every minute.
    marks.SetDay(2026, 6, 10);
    marks.MarkSpan(At(2026, 6, 10, 12, 0), At(2026, 6, 10, 11, 0), 1);
    marks.MarkSpan(At(2026, 6, 11, 0, 0), At(2026, 6, 11, 5, 0), 1);
    EXPECT_EQ(marks.HourDigits(), std::string(24, '0'));
    marks.MarkSpan(At(2026, 6, 9, 12, 0), At(2026, 6, 11, 5, 0), 1);
    EXPECT_EQ(marks.HourDigits(), std::string(24, '1'));
    EXPECT_EQ(marks.Minute(23, 59), 1);
}

TEST_F(PinnedZone, DaylightSavingDayKeepsTheClockHours) {
    // 2026-03-29: 02:00 becomes 03:00. 03:00-03:10 stays hour 3.
    CTimeBarMarks marks;
    marks.SetDay(2026, 3, 29);
    marks.MarkSpan(At(2026, 3, 29, 3, 0), At(2026, 3, 29, 3, 10), 1);
    EXPECT_EQ(marks.Hour(3), 1);
    EXPECT_EQ(marks.Hour(2), 0);
    EXPECT_EQ(marks.Minute(3, 10), 1);
    EXPECT_EQ(marks.Minute(3, 11), 0);
    // 2026-10-25: 03:00 comes back to 02:00; 22:00-23:59:59 is still hours 22 and 23.
    marks.SetDay(2026, 10, 25);
    marks.MarkSpan(At(2026, 10, 25, 22, 0), At(2026, 10, 25, 23, 59, 59), 1);
    EXPECT_EQ(marks.HourDigits(), "000000000000000000000011");
}

TEST_F(PinnedZone, CardTextAndDeviceLists) {
    CTimeBarMarks marks;
    marks.SetDay(2026, 6, 10);
    std::string text(24 * CTimeBarMarks::kCardHourBlock, '0');
    text[5 * 120 + 7 * 2] = '1';
    text[23 * 120 + 59 * 2] = '2';
    text[8 * 120 + 0] = '3';  // not a record
    marks.MarkCardText(text);
    EXPECT_EQ(marks.HourDigits(), "000001000000000000000001");
    EXPECT_EQ(marks.Minute(5, 7), 1);
    EXPECT_EQ(marks.Minute(5, 8), 0);
    marks.SetDay(2026, 6, 10);
    marks.MarkCardText(text.substr(0, 5 * 120 + 10));  // cut short: stops where it ends
    EXPECT_EQ(marks.HourDigits(), std::string(24, '0'));

    const auto entries = client::DeviceEntriesOnDay(
        {{10, 0, 0, 10, 30, 0}, {25, 0, 0, 26, 0, 0}, {9, 60, 0, 10, 0, 0}, {23, 0, 0, 23, 59, 59}}, 2026, 6, 10);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].REC_StartTime, At(2026, 6, 10, 10, 0));
    EXPECT_EQ(entries[0].REC_EndTime, At(2026, 6, 10, 10, 30));
    EXPECT_EQ(entries[1].REC_EndTime, At(2026, 6, 10, 23, 59, 59));
}

}  // namespace
