// The time bar's painted grids: hour and minute cells coloured from the
// marks, hour clicks select (the label column does nothing), minute clicks
// report the minute; grabbed to the build folder's tests/client/playback/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstdlib>

#include "client/playback/TimeBarGrids.h"

namespace {

using client::CHourGrid;
using client::CMinuteGrid;
using client::CTimeBarMarks;

// Builds a left press at a point in the widget's own coordinates and delivers it with sendEvent,
// so the handler and the slots it triggers have run when Press returns.
void Press(QWidget* to, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), to->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Local time on 10 June 2026, the day given to SetDay; tm_mon counts from 0, so 5 is June. With
// tm_isdst at -1, mktime works out summer time itself.
std::time_t At(int h, int m) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 10;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// 26 pixels over 4 columns give 6 each and 2 left over, so the widths are 6, 6, 7, 7. The last
// edge equals the full width, even when that is 0.
TEST(TimeBarGrids, ColumnEdgesGiveTheRemainderToTheLastColumns) {
    EXPECT_EQ(client::ColumnEdges(26, 4), (std::vector<int>{0, 6, 12, 19, 26}));
    EXPECT_EQ(client::ColumnEdges(600, 60).back(), 600);
    EXPECT_EQ(client::ColumnEdges(0, 24).back(), 0);
}

TEST(TimeBarGrids, MarksColourTheCellsAndClicksSelect) {
    // Must come before the first At call, because mktime turns local time into seconds by the zone
    // in force.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    CTimeBarMarks marks;
    marks.SetDay(2026, 6, 10);
    common::RecordFileEntry a, b;
    a.REC_StartTime = static_cast<std::int32_t>(At(10, 5));
    a.REC_EndTime = static_cast<std::int32_t>(At(10, 20));
    b.REC_StartTime = static_cast<std::int32_t>(At(11, 40));
    b.REC_EndTime = static_cast<std::int32_t>(At(12, 10));
    marks.MarkRecords({a, b});

    QWidget window;
    window.setWindowTitle("Time bar");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* hours = new CHourGrid(marks);
    auto* minutes = new CMinuteGrid(marks);
    hours->setFixedHeight(2 * CHourGrid::kRowHeight);
    minutes->setFixedHeight(CMinuteGrid::kRowHeight);
    layout->addWidget(minutes);
    layout->addWidget(hours);
    // The 8 covers the left and right margins, leaving 687 pixels for the grids: 63 plus 24 hour
    // columns of 26.
    window.resize(63 + 24 * 26 + 8, 80);
    int clickedMinute = -1;
    QObject::connect(hours, &CHourGrid::hourSelected, minutes, &CMinuteGrid::SetHour);
    QObject::connect(minutes, &CMinuteGrid::minuteClicked, [&](int m) { clickedMinute = m; });
    window.show();
    // Lets the layout settle, since the presses below depend on the final widths.
    QApplication::processEvents();

    // The label column does nothing; hour 10's column selects hour 10.
    int selected = -1;
    QObject::connect(hours, &CHourGrid::hourSelected, [&](int h) { selected = h; });
    Press(hours, QPoint(10, 30));
    EXPECT_EQ(selected, -1);
    Press(hours, QPoint(CHourGrid::kLabelWidth + 10 * 26 + 5, 30));
    EXPECT_EQ(selected, 10);
    EXPECT_EQ(minutes->Hour(), 10);
    Press(minutes, QPoint(client::ColumnEdges(minutes->width(), 60)[21] + 2, 7));
    EXPECT_EQ(clickedMinute, 21);

    const QImage hourImage = hours->grab().toImage();
    const auto hourColour = [&](int h) {
        return hourImage.pixelColor(CHourGrid::kLabelWidth + h * 26 + 13, CHourGrid::kRowHeight + 3);
    };
    EXPECT_EQ(hourColour(9), QColor(255, 255, 255));
    EXPECT_EQ(hourColour(10), QColor(255, 0, 0));
    // The second record ends at 12:10, so an hour turns red even when only part of it is recorded.
    EXPECT_EQ(hourColour(12), QColor(255, 0, 0));
    const QImage minuteImage = minutes->grab().toImage();
    const auto edges = client::ColumnEdges(minutes->width(), 60);
    const auto minuteColour = [&](int m) { return minuteImage.pixelColor(edges[static_cast<std::size_t>(m)] + 2, 12); };
    // The press on hour 10 set the minute grid's hour, so these are 10:04, just before the first
    // record, and 10:06, inside it.
    EXPECT_EQ(minuteColour(4), QColor(255, 255, 255));
    EXPECT_EQ(minuteColour(6), QColor(255, 0, 0));
    EXPECT_EQ(minuteColour(30), QColor(0, 255, 0));  // the gap inside the day's span
    QDir().mkpath("playback");
    EXPECT_TRUE(window.grab().save("playback/time_bar.png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which picks the platform then. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
