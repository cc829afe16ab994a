// The schedule bar: hits on cells and legend, painting hours by click and
// drag with one message per changed hour, the release outside, the locked
// bar, clamped values, and its pictures (schedule_bar.png,
// schedule_bar_locked.png).

#include "platform/qt/QtMessageReceiver.h"
#include "server/ui/ScheduleBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

using namespace server;

namespace {

// Drives the schedule bar with hand-built mouse events and checks the hour values, the selected
// type, the hover state and the pixels of the drawn image. The geometry is tested through static
// functions without a widget; the other tests share a fixture that owns a message receiver and a
// bar posting to it. Input goes straight into the bar, while its change messages are counted after
// the event queue is drained. A painting test unlocks the bar first, then picks a type in the
// legend, then presses on an hour.
TEST(ScheduleBar, CellAndLegendHits) {
    struct {
        QPoint p;
        int hour;
    } cells[] = {{{0, 0}, 0}, {{383, 16}, 23}, {{384, 0}, -1}, {{15, 16}, 0}, {{16, 1}, 1}, {{10, 17}, -1}};
    // Cells are 16 pixels wide: x 383 gives 383 / 16 = 23, while x 384 is past the last cell.
    // Downwards y 16 still hits and y 17 misses.
    for (const auto& c : cells) EXPECT_EQ(CScheduleBar::CellHitTest(c.p), c.hour) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(CScheduleBar::LegendOrigin(0), QPoint(172, 21));
    // Entries fill two columns 116 apart and rows 20 apart, left to right: entry 3 is column 1,
    // row 1, so 172 + 116 = 288 and 21 + 20 = 41.
    EXPECT_EQ(CScheduleBar::LegendOrigin(3), QPoint(288, 41));
    EXPECT_EQ(CScheduleBar::LegendOrigin(4), QPoint(172, 61));
    struct {
        QPoint p;
        int entry;
    } legend[] = {
        {{172, 21}, 0}, {{171, 21}, -1}, {{267, 40}, 0}, {{268, 21}, -1}, {{172, 41}, 2},
        {{288, 21}, 1}, {{383, 60}, 3},  {{384, 60}, -1}, {{180, 80}, 4}, {{180, 81}, -1},
    };
    // An entry's hit area is 96 by 20 from its origin: entry 0 covers x 172 to 267 and y 21 to 40,
    // and the gap from 268 to 287 belongs to no entry.
    for (const auto& c : legend)
        EXPECT_EQ(CScheduleBar::LegendHitTest(c.p), c.entry) << c.p.x() << "," << c.p.y();
}

class ScheduleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 24 hours of 16 pixels make 384; the extra column holds the closing grid line.
        bar.resize(385, 80);
        bar.show();
    }
    // The button is the one that changed, the held set is what is down after the event. A release
    // therefore names the left button but holds none, and a move names none.
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), bar.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    }
    void Press(QPoint p) { Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void Move(QPoint p, bool held) { Mouse(QEvent::MouseMove, p, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // The messages posted so far, once the queue is drained.
    int Messages() {
        // The count is never reset, so a later expectation in the same test includes the earlier
        // messages.
        QApplication::processEvents();
        return messages;
    }
    // The middle of the hour's cell, 8 pixels in, clear of the grid lines: hour 3 gives x 56.
    static QPoint Hour(int h) { return {h * 16 + 8, 8}; }

    int messages = 0;
    // Declared before the bar, which needs its Id at construction; the bar is also destroyed
    // first, so it cannot outlive its receiver.
    platform::QtMessageReceiver owner{[this](const platform::Message& m) {
        if (m.number == CScheduleBar::kMsgScheduleChanged) ++messages;
        return std::int64_t{0};
    }};
    CScheduleBar bar{owner.Id()};
};

TEST_F(ScheduleBarTest, DragPaintsOneMessagePerChangedHour) {
    bar.Unlock();
    Press(CScheduleBar::LegendOrigin(2) + QPoint(30, 5));  // the legend's text picks the type too
    EXPECT_EQ(bar.SelectedType(), 2);
    Release(CScheduleBar::LegendOrigin(2));
    Press(Hour(3));
    for (int h = 3; h <= 7; ++h) Move(Hour(h) + QPoint(2, 0), true);  // moves within one hour repeat it
    for (int h = 3; h <= 7; ++h) Move(Hour(h), true);
    Release(Hour(7));
    // One press and ten moves touch hours 3 to 7, but only the first touch of an hour changes its
    // value.
    EXPECT_EQ(Messages(), 5);
    for (int h = 0; h < 24; ++h) EXPECT_EQ(bar.GetValues()[static_cast<std::size_t>(h)], h >= 3 && h <= 7 ? 2 : 0) << h;
    EXPECT_FALSE(bar.Dragging());
    Move(Hour(9), false);
    EXPECT_EQ(bar.GetValues()[9], 0) << "no painting after the release";
    EXPECT_EQ(bar.HoverText(), "09:00-09:59");
    Press(Hour(3));  // already 2: no change, no message
    Release(Hour(3));
    EXPECT_EQ(Messages(), 5);
}

TEST_F(ScheduleBarTest, ReleaseOutsideKeepsPainting) {
    bar.Unlock();
    Press(CScheduleBar::LegendOrigin(1));
    Release(CScheduleBar::LegendOrigin(1));
    Press(Hour(0));
    Move({500, 8}, true);  // outside: ignored
    Release({500, 8});
    EXPECT_TRUE(bar.Dragging());
    // No button is held here, yet the hours are painted: the release outside did not end the drag,
    // only one over the bar does.
    Move(Hour(1), false);
    Move(Hour(2), false);
    Release(Hour(2));
    EXPECT_FALSE(bar.Dragging());
    Move(Hour(3), false);
    // Hours 0, 1 and 2 changed once each; the move to hour 3 came after the drag ended.
    EXPECT_EQ(Messages(), 3);
    EXPECT_EQ(bar.GetValues()[2], 1);
    EXPECT_EQ(bar.GetValues()[3], 0);
    Move(CScheduleBar::LegendOrigin(4) + QPoint(3, 3), false);
    EXPECT_EQ(bar.Hover(), CScheduleBar::kHoverLegend);
    EXPECT_EQ(bar.HoverText(), "Motion or GPIO Record");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.HoverText(), "");
}

TEST_F(ScheduleBarTest, LockedBarIgnoresInputAndIsGrey) {
    EXPECT_TRUE(bar.Locked()) << "locked at construction";
    // Writing through GetValues works on a locked bar and posts no message, as the zero count
    // below shows.
    for (int h = 0; h < 24; ++h) bar.GetValues()[static_cast<std::size_t>(h)] = h % 5;
    Press(CScheduleBar::LegendOrigin(3));
    Press(Hour(0));
    Move(Hour(1), true);
    Release(Hour(1));
    EXPECT_EQ(Messages(), 0);
    EXPECT_EQ(bar.SelectedType(), 0);
    // The attempted drag with type 3 would have turned both hours to 3; they keep h % 5.
    EXPECT_EQ(bar.GetValues()[0], 0);
    EXPECT_EQ(bar.GetValues()[1], 1);
    EXPECT_EQ(bar.HoverText(), "");
    const QImage image = bar.Draw();
    // Hours 0 to 4 hold types 0 to 4, so five cells cover the five locked colours.
    for (int h = 0; h < 5; ++h) EXPECT_EQ(image.pixelColor(h * 16 + 8, 8), CScheduleBar::LockedColour(h)) << h;
    EXPECT_EQ(image.pixelColor(CScheduleBar::LegendOrigin(1) + QPoint(8, 8)), QColor(178, 178, 178));
    EXPECT_TRUE(image.save(QStringLiteral("schedule_bar_locked.png")));
}

TEST_F(ScheduleBarTest, PicturePixelsAndClampedValues) {
    bar.Unlock();
    for (int h = 0; h < 24; ++h) bar.GetValues()[static_cast<std::size_t>(h)] = h % 5;
    // Entry 2 must be selected before drawing, since the pixels below look for its frame.
    Press(CScheduleBar::LegendOrigin(2));
    Release(CScheduleBar::LegendOrigin(2));
    QImage image = bar.Draw();
    EXPECT_EQ(image.size(), QSize(385, 80));
    EXPECT_TRUE(image.save(QStringLiteral("schedule_bar.png")));
    const QColor fill(236, 233, 216);
    struct {
        QPoint p;
        QColor colour;
    } pixels[] = {
        {{1, 1}, QColor(255, 255, 255)},      // hour 0's inside starts at x 1, y 1
        {{16 + 15, 15}, QColor(255, 0, 0)},   // hour 1 ends at x 31, y 15
        {{16, 8}, QColor(Qt::black)},         // grid line
        {{384, 8}, QColor(Qt::black)},        // last grid line at W
        {{0, 40}, fill},
        {{173, 22}, QColor(255, 255, 255)},   // swatch 0's inside
        {{172, 21}, QColor(Qt::black)},       // swatch outline
        {{288 + 8, 41 + 8}, QColor(0, 0, 255)},
        {{172 - 2, 61 + 8}, fill},            // no frame around entry 4
        {{172 - 2, 41 - 2}, QColor(Qt::black)},  // frame around the selected entry 2
        {{172 + 18, 41 + 18}, QColor(Qt::black)},
    };
    for (const auto& c : pixels) EXPECT_EQ(image.pixelColor(c.p), c.colour) << c.p.x() << "," << c.p.y();
    // Hover refills the cell in its hover colour.
    Move(Hour(2), false);
    EXPECT_EQ(bar.Draw().pixelColor(Hour(2)), QColor(0, 225, 0));
    // Values outside the table draw as the nearest type.
    bar.GetValues()[5] = 9;
    bar.GetValues()[6] = -3;
    image = bar.Draw();
    // Types run from 0 to 4: 9 draws as type 4 and -3 as type 0, the white of swatch 0.
    EXPECT_EQ(image.pixelColor(Hour(5)), QColor(0, 255, 255));
    EXPECT_EQ(image.pixelColor(Hour(6)), QColor(255, 255, 255));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
