// The painted record calendar: clicks on days, arrows and lists change the
// date and notify; record days are boxed in red, the selected day gets its
// disc. The whole window is grabbed to the build folder's
// tests/client/playback/ (the screen itself when run on an X display).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "client/playback/MonthCalCtrlEx.h"

namespace {

using client::CalendarDate;
using client::CMonthCalCtrlEx;
using client::CMonthModel;

void Send(QWidget* to, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

void Click(QWidget* to, QPoint at) {
    Send(to, QEvent::MouseMove, at);
    Send(to, QEvent::MouseButtonPress, at);
    Send(to, QEvent::MouseButtonRelease, at);
}

QPoint CellCentre(const CMonthCalCtrlEx& calendar, int cell) {
    const auto r = calendar.Model().CellRect(cell);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(PlaybackCalendar, ClicksOnDaysArrowsAndListsChangeTheDate) {
    CMonthCalCtrlEx calendar({2026, 1, 31});
    calendar.resize(220, 190);
    calendar.show();
    QApplication::processEvents();
    struct {
        int n = 0;
        int count() const { return n; }
    } changed;
    QObject::connect(&calendar, &CMonthCalCtrlEx::dateChanged, [&changed] { ++changed.n; });

    // The title band between arrows and lists, and the weekday row: nothing.
    Click(&calendar, QPoint(40, 20));
    Click(&calendar, QPoint(40, 35));
    EXPECT_EQ(changed.count(), 0);

    // January 2026 starts on a Thursday: cell 4 + 14 is the 15th.
    Click(&calendar, CellCentre(calendar, 4 + 14));
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2026, 1, 15}));
    EXPECT_EQ(changed.count(), 1);
    // The same day again: no notification.
    Click(&calendar, CellCentre(calendar, 4 + 14));
    EXPECT_EQ(changed.count(), 1);

    // From the 31st the right arrow lands on February 28.
    calendar.SetCurrentDate({2026, 1, 31}, true);
    Click(&calendar, QPoint(calendar.width() - 18, 14));
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2026, 2, 28}));
    EXPECT_EQ(changed.count(), 2);
    // A day of the next month shown at the end of the grid moves to that month.
    Click(&calendar, CellCentre(calendar, 41));
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2026, 3, 7}));
    EXPECT_EQ(calendar.MonthList()->currentIndex(), 2);
    // The left arrow from March 7: February 7.
    Click(&calendar, QPoint(18, 14));
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2026, 2, 7}));

    // The lists: year and month keep the day within the month.
    calendar.SetCurrentDate({2024, 3, 31}, true);
    calendar.MonthList()->setCurrentIndex(1);
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2024, 2, 29}));
    calendar.YearList()->setCurrentIndex(calendar.YearList()->findText("2025"));
    EXPECT_EQ(calendar.CurrentDate(), (CalendarDate{2025, 2, 28}));
    EXPECT_EQ(changed.count(), 6);
}

TEST(PlaybackCalendar, RecordDaysAndSelectionAsPainted) {
    QWidget window;
    window.setWindowTitle("Record calendar");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new CMonthCalCtrlEx({2026, 6, 10});
    layout->addWidget(calendar);
    window.resize(231, 200);
    calendar->AddRecordDay({2026, 6, 3});
    calendar->AddRecordDay({2026, 6, 10});
    calendar->AddRecordDay({2026, 5, 31});  // shown as the previous month's day
    window.show();
    QApplication::processEvents();

    const QImage image = calendar->grab().toImage();
    const auto& model = calendar->Model();
    const int lead = model.Lead();  // June 2026 starts on a Monday
    ASSERT_EQ(lead, 1);
    const auto boxAt = [&](int cell) {
        const auto r = model.CellRect(cell);
        return image.pixelColor(r.left + 1, (r.top + r.bottom) / 2);
    };
    EXPECT_EQ(boxAt(lead + 2), QColor(255, 0, 0));  // June 3
    EXPECT_EQ(boxAt(0), QColor(255, 0, 0));         // May 31
    EXPECT_NE(boxAt(lead + 3), QColor(255, 0, 0));  // June 4
    const auto selected = model.CellRect(model.SelectedCell());
    EXPECT_EQ(model.SelectedCell(), lead + 9);
    EXPECT_EQ(image.pixelColor(selected.left + 6, (selected.top + selected.bottom) / 2), QColor(135, 206, 235));
    EXPECT_EQ(image.pixelColor(30, 3), QColor(135, 206, 235));  // title band

    QDir().mkpath("playback");
    if (QGuiApplication::platformName() != "xcb") {
        EXPECT_TRUE(window.grab().save("playback/calendar.png"));
        return;
    }
    // On an X display: the screen as a person sees it, once the window's
    // title band has reached it (mapping and painting are asynchronous).
    const QPoint band = calendar->mapToGlobal(QPoint(30, 3));
    QImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (screen.valid(band) && screen.pixelColor(band) == QColor(135, 206, 235)) break;
    }
    EXPECT_EQ(screen.pixelColor(band), QColor(135, 206, 235));
    EXPECT_TRUE(screen.save("playback/calendar_screen.png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless a display was chosen (the X display grab).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
