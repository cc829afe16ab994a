// The skinned controls shared by both programs: strip sizes, press and
// release reaching the parent (also a release outside), radio groups, state
// images and the mask, the dialog frame's pieces and dragging.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <vector>

#include "platform/qt/ControlEvents.h"
#include "platform/qt/HoldButton.h"
#include "platform/qt/SkinButton.h"
#include "platform/qt/SkinDialog.h"

namespace {

using namespace platform;

// A parent that records what its controls send.
class Recorder : public QWidget {
  public:
    struct Entry {
        int id;
        int code;
        // Tells the two event types apart, since both carry an id and a code: true for a notify
        // event, false for a command.
        bool notify;
    };
    std::vector<Entry> entries;
    // Written into the notify event while it is being handled, so a control that sends the event
    // synchronously can read the answer afterwards.
    long notifyResult = 7;

  protected:
    // Both control events are consumed here by returning true. Everything else must go on to
    // QWidget, or the parent would no longer paint or lay out its children.
    bool event(QEvent* e) override {
        if (e->type() == ControlCommandEvent::EventType()) {
            auto* c = static_cast<ControlCommandEvent*>(e);
            entries.push_back({c->controlId, c->code, false});
            return true;
        }
        if (e->type() == ControlNotifyEvent::EventType()) {
            auto* n = static_cast<ControlNotifyEvent*>(e);
            entries.push_back({n->controlId, n->code, true});
            n->result = notifyResult;
            return true;
        }
        return QWidget::event(e);
    }
};

// Delivers straight to the widget without hit testing, so a position outside it still arrives, as
// it would under a mouse grab. `held` is the button state after the event: the left button for a
// press, none for a release. A move names no button of its own.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// Sent directly to the widget, so it arrives even if the offscreen window never became active.
void Key(QWidget* w, QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(w, &e);
}

// Keeps the order of arrival and drops the ids and the command/notify flag, so a whole press
// sequence can be compared in one line.
std::vector<int> Codes(const Recorder& r) {
    std::vector<int> codes;
    for (const auto& e : r.entries) codes.push_back(e.code);
    return codes;
}

TEST(SkinControls, StripGivesOneImageSize) {
    // The width is divided by four, or by five with a mask frame, and the remainder is dropped:
    // 200 / 4 = 50, 200 / 5 = 40, 203 / 4 = 50, 3 / 4 = 0. The blit value varies between the cases
    // to show that it has no influence on the size.
    struct {
        QSize strip;
        bool mask;
        int blit;
        QSize expected;
    } cases[] = {
        {{200, 30}, false, 1, {50, 30}},
        {{200, 30}, true, 1, {40, 30}},
        {{203, 17}, false, 9, {50, 17}},
        {{250, 30}, true, 0, {50, 30}},
        {{3, 10}, false, -4, {0, 10}},
    };
    for (const auto& c : cases) {
        Recorder parent;
        CSkinButton button(&parent, 1300);
        button.move(33, 44);
        QPixmap strip(c.strip);
        strip.fill(Qt::red);
        button.SetBitmaps(c.blit, strip, false, -3, c.mask);
        EXPECT_EQ(button.size(), c.expected) << c.strip.width() << " mask " << c.mask;
        // The button was moved before it got its bitmaps, so this shows that the resize keeps the
        // top-left corner.
        EXPECT_EQ(button.pos(), QPoint(33, 44));
    }
}

TEST(SkinControls, HoldButtonSendsPressAndReleaseAlsoOutside) {
    Recorder parent;
    parent.resize(300, 100);
    CHoldButton button(&parent, 1311);
    button.setGeometry(10, 10, 40, 20);
    parent.show();

    Mouse(&button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // The position is in the button's own coordinates, and the button is only 40 x 20. The parent
    // must still hear of the release, but no click follows it.
    Mouse(&button, QEvent::MouseButtonRelease, {200, 70});  // let go far outside
    EXPECT_EQ(Codes(parent), (std::vector<int>{kButtonPressed, kButtonReleased}));
    for (const auto& e : parent.entries) EXPECT_EQ(e.id, 1311);

    parent.entries.clear();
    Click(&button, {5, 5});
    EXPECT_EQ(Codes(parent), (std::vector<int>{kButtonPressed, kButtonReleased, kButtonClicked}));

    parent.entries.clear();
    // Space has to give the same three codes in the same order as a mouse click inside the button.
    button.setFocus();
    Key(&button, QEvent::KeyPress);
    Key(&button, QEvent::KeyRelease);
    EXPECT_EQ(Codes(parent), (std::vector<int>{kButtonPressed, kButtonReleased, kButtonClicked}));
}

TEST(SkinControls, RadioAndCheckRules) {
    Recorder parent;
    parent.resize(400, 100);
    QPixmap strip(4 * 40, 24);
    strip.fill(Qt::darkGray);
    // The last argument is the radio group: a, b and c share group 1, while `other` is alone in
    // group 2, though all of them have the same parent.
    CSkinButton a(&parent, 1, CSkinButton::kRadio, 1), b(&parent, 2, CSkinButton::kRadio, 1),
        c(&parent, 3, CSkinButton::kRadio, 1), other(&parent, 4, CSkinButton::kRadio, 2),
        check(&parent, 5, CSkinButton::kCheckBox), push(&parent, 6, CSkinButton::kPush);
    int x = 0;
    // The 160 pixel strip makes each button 40 wide, so steps of 50 keep them from overlapping.
    for (CSkinButton* button : {&a, &b, &c, &other, &check, &push}) {
        button->SetBitmaps(1, strip);
        button->move(x, 0);
        x += 50;
    }
    parent.show();
    a.SetCheck(true);
    other.SetCheck(true);
    Click(&b, {3, 3});
    EXPECT_FALSE(a.GetCheck());
    EXPECT_TRUE(b.GetCheck());
    EXPECT_FALSE(c.GetCheck());
    EXPECT_TRUE(other.GetCheck()) << "another group is left alone";
    // StateImage is the index of the frame in the strip: 2 for a checked button and 0 for an idle
    // one. Further down, a disabled button gives 3.
    EXPECT_EQ(b.StateImage(), 2);
    EXPECT_EQ(a.StateImage(), 0);

    Click(&check, {3, 3});
    EXPECT_TRUE(check.GetCheck());
    // Pressed inside, released outside: no toggle.
    Mouse(&check, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton);
    Mouse(&check, QEvent::MouseButtonRelease, {300, 80});
    EXPECT_TRUE(check.GetCheck());
    check.setFocus();
    Key(&check, QEvent::KeyPress);
    // The box changes on the key press already, before the release is sent. It was checked by the
    // click above, so one toggle clears it.
    EXPECT_FALSE(check.GetCheck()) << "Space toggles a check box";
    Key(&check, QEvent::KeyRelease);

    push.SetCheck(true);
    // A push button has no checked state, so SetCheck leaves it as it was.
    EXPECT_FALSE(push.GetCheck());
    push.setEnabled(false);
    EXPECT_EQ(push.StateImage(), 3);
}

TEST(SkinControls, DrawnStateImagesAndMask) {
    Recorder parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(palette);
    parent.resize(200, 60);
    // Four flat states and a mask whose left half is white.
    QPixmap strip(5 * 20, 20);
    QPainter p(&strip);
    const QColor states[4] = {Qt::red, Qt::blue, Qt::yellow, Qt::gray};
    for (int i = 0; i < 4; ++i) p.fillRect(i * 20, 0, 20, 20, states[i]);
    // The mask is the fifth frame, columns 80 to 99 of the strip. Its white half makes the
    // button's columns 0 to 9 transparent and its black half keeps columns 10 to 19.
    p.fillRect(80, 0, 10, 20, Qt::white);
    p.fillRect(90, 0, 10, 20, Qt::black);
    // The painter has to let go of the strip before the strip is handed to the button.
    p.end();
    CSkinButton button(&parent, 9, CSkinButton::kCheckBox);
    button.SetBitmaps(0, strip, false, 0, true);
    button.move(100, 10);
    parent.show();
    // Every call renders the parent with its children anew, so it shows the state of that moment.
    // Points are in the parent's coordinates: with the button at (100, 10), the point (115, 18) is
    // (15, 8) in the button, in the opaque half, and (102, 18) is (2, 8), in the transparent one.
    auto pixel = [&](QPoint at) { return parent.grab().toImage().pixelColor(at); };
    EXPECT_EQ(button.size(), QSize(20, 20));
    EXPECT_EQ(pixel({115, 18}), QColor(Qt::red));
    EXPECT_EQ(pixel({102, 18}), QColor(10, 200, 30)) << "the mask's white shows the parent";
    button.SetCheck(true);
    EXPECT_EQ(pixel({115, 18}), QColor(Qt::yellow));
    button.SetCheck(false);
    // The enter event is made by hand because no real pointer moves over an offscreen window.
    // Hovering selects the second frame, blue.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(105, 15));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(pixel({115, 18}), QColor(Qt::blue));
    Click(&button, {15, 10});
    EXPECT_FALSE(button.Hovering()) << "a press clears the hover";
    // A move inside the button is enough to bring the hover back; no new enter event is needed.
    Mouse(&button, QEvent::MouseMove, {16, 10});
    EXPECT_TRUE(button.Hovering());
    // The click above also toggled the box, so it is unchecked again before the remaining states
    // are looked at.
    button.SetCheck(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.Hovering());
    button.setEnabled(false);
    EXPECT_EQ(pixel({115, 18}), QColor(Qt::gray));
}

TEST(SkinControls, DialogFrameCornersAndEdges) {
    // A 200 x 200 frame with four coloured quarters and a marked middle.
    QPixmap frame(200, 200);
    QPainter p(&frame);
    p.fillRect(0, 0, 100, 100, Qt::red);
    p.fillRect(100, 0, 100, 100, Qt::green);
    p.fillRect(0, 100, 100, 100, Qt::blue);
    p.fillRect(100, 100, 100, 100, Qt::yellow);
    // Painted last, so it replaces the first two columns of the green and yellow quarters. Magenta
    // in the result therefore marks pixels taken from the middle of the picture.
    p.fillRect(100, 0, 2, 200, Qt::magenta);  // the strip the top and bottom edges stretch
    p.end();
    CSkinDialog dialog;
    dialog.SetBackground(frame);
    // Each corner is a 100 x 100 quarter. In a 500 x 400 client the right ones start at column 399
    // and the lower ones at row 299, which leaves columns 100 to 398 and rows 100 to 298 to the
    // stretched edges and the black centre.
    const QImage image = dialog.ComposeBackground({500, 400});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(500 - 100 - 1, 0), QColor(Qt::magenta))
        << "top-right corner starts at cx - W/2 - 1";
    // Column 402 is three past the corner's start, so it shows frame column 103, just beyond the
    // two magenta ones.
    EXPECT_EQ(image.pixelColor(500 - 100 + 2, 0), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(0, 400 - 100 - 1), QColor(Qt::blue));
    // The last frame pixel (199, 199) lands here, since 399 + 99 = 498 and 299 + 99 = 398.
    EXPECT_EQ(image.pixelColor(498, 398), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(250, 5), QColor(Qt::magenta)) << "top edge from the middle strip";
    EXPECT_EQ(image.pixelColor(20, 200), QColor(Qt::blue)) << "left edge from the lower-left half";
    EXPECT_EQ(image.pixelColor(480, 200), QColor(Qt::yellow)) << "right edge from the lower-right half";
    EXPECT_EQ(image.pixelColor(250, 200), QColor(Qt::black)) << "the centre is black";
    CSkinDialog plain;
    // Without a background there is nothing to compose, and the caller gets a null image instead
    // of a black one.
    EXPECT_TRUE(plain.ComposeBackground({300, 200}).isNull());
}

TEST(SkinControls, DialogDragsByItsClientArea) {
    QWidget desk;
    desk.resize(600, 400);
    // The dialog is a child of the desk, which deletes it, and its pos() is therefore relative to
    // the desk.
    auto* dialog = new CSkinDialog(&desk);
    dialog->setGeometry(50, 40, 200, 100);
    desk.show();
    Mouse(dialog, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    Mouse(dialog, QEvent::MouseMove, {60, 30}, Qt::LeftButton);
    Mouse(dialog, QEvent::MouseButtonRelease, {60, 30});
    // The pointer went 50 right and 20 down, so (50, 40) becomes (100, 60). The release is mapped
    // to global coordinates through the dialog's new place, which puts it further on than the
    // move, yet it must not shift the dialog again.
    EXPECT_EQ(dialog->pos(), QPoint(100, 60));
    // The same gesture is repeated with dragging switched off, and the dialog has to stay where
    // the first drag left it.
    dialog->dragEnabled = false;
    Mouse(dialog, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    Mouse(dialog, QEvent::MouseMove, {60, 30}, Qt::LeftButton);
    Mouse(dialog, QEvent::MouseButtonRelease, {60, 30});
    EXPECT_EQ(dialog->pos(), QPoint(100, 60));
}

TEST(SkinControls, KindFromStyleWord) {
    // Only the low bits choose the kind: 0x50010009 ends in 9 and gives a radio button like the
    // plain 9, while the 3 in 0x300 sits too high to make a check box.
    struct {
        unsigned style;
        CSkinButton::Kind kind;
    } cases[] = {{3, CSkinButton::kCheckBox}, {9, CSkinButton::kRadio},  {11, CSkinButton::kCheckBox},
                 {7, CSkinButton::kCheckBox}, {4, CSkinButton::kPush},   {0, CSkinButton::kPush},
                 {0x50010009, CSkinButton::kRadio}, {0x300, CSkinButton::kPush}};
    for (const auto& c : cases) EXPECT_EQ(CSkinButton::KindFromStyle(c.style), c.kind) << c.style;
}

// Four solid frames: red, green, blue, grey; with a mask frame white left,
// black right.
QPixmap SolidStrip(bool mask) {
    QPixmap strip((mask ? 5 : 4) * 50, 30);
    QPainter p(&strip);
    const QColor faces[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)};
    for (int i = 0; i < 4; ++i) p.fillRect(i * 50, 0, 50, 30, faces[i]);
    if (mask) {
        p.fillRect(200, 0, 25, 30, Qt::white);
        p.fillRect(225, 0, 25, 30, Qt::black);
    }
    return strip;
}

TEST(SkinControls, StatesFromFileAndTheirPictures) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.bmp"));
    // The colours are compared exactly further down, so the file format must not alter them; BMP
    // stores these pixels without loss.
    ASSERT_TRUE(SolidStrip(false).save(path));
    Recorder parent;
    parent.resize(200, 30);
    // Widgets can be neither copied nor moved, so the vector holds pointers. It is declared after
    // the parent and so destroyed first, which takes the buttons out of the parent before the
    // parent would delete them itself.
    std::vector<std::unique_ptr<CSkinButton>> buttons;
    for (int i = 0; i < 4; ++i) {
        auto button = std::make_unique<CSkinButton>(&parent, 1 + i);
        ASSERT_TRUE(button->SetBitmapsFromFile(path, 0));
        button->move(i * 50, 0);
        buttons.push_back(std::move(button));
    }
    parent.show();
    // Each button is put into another state, in the order of the strip: idle, hovered, pressed,
    // disabled. The grabbed row should then look like the strip itself.
    QEnterEvent enter(QPointF(5, 5), QPointF(55, 5), QPointF(55, 5));
    QApplication::sendEvent(buttons[1].get(), &enter);
    buttons[2]->setDown(true);
    buttons[3]->setEnabled(false);
    const QImage picture = parent.grab().toImage();
    // Written to the working directory, so the test also fails where that cannot be written to.
    EXPECT_TRUE(picture.save(QStringLiteral("skin_buttons.png")));
    EXPECT_EQ(picture.size(), QSize(200, 30));
    const QColor expected[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(picture.pixelColor(i * 50 + 25, 15), expected[i]) << "button " << i;
    CSkinButton missing(&parent);
    EXPECT_FALSE(missing.SetBitmapsFromFile(dir.filePath(QStringLiteral("none.bmp")), 0));

    QWidget yellow;
    yellow.setAutoFillBackground(true);
    QPalette palette = yellow.palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 0));
    yellow.setPalette(palette);
    yellow.resize(50, 30);
    CSkinButton masked(&yellow);
    // The strip is 250 wide, so with the mask each frame is 50. The mask is white up to column 24:
    // column 10 shows the yellow parent and column 40 the red idle frame.
    masked.SetBitmaps(0, SolidStrip(true), false, 0, true);
    yellow.show();
    const QImage maskPicture = yellow.grab().toImage();
    EXPECT_TRUE(maskPicture.save(QStringLiteral("skin_button_mask.png")));
    EXPECT_EQ(maskPicture.pixelColor(10, 15), QColor(255, 255, 0)) << "white in the mask shows the parent";
    EXPECT_EQ(maskPicture.pixelColor(40, 15), QColor(255, 0, 0));
}

TEST(SkinControls, ServerPieceTable) {
    // Left half red above row 45, green below; right half blue above row
    // 30, yellow in rows 30-44, cyan below.
    QPixmap frame(100, 90);
    QPainter p(&frame);
    p.fillRect(0, 0, 50, 45, QColor(200, 0, 0));
    p.fillRect(0, 45, 50, 45, QColor(0, 200, 0));
    p.fillRect(50, 0, 50, 30, QColor(0, 0, 200));
    p.fillRect(50, 30, 50, 15, QColor(200, 200, 0));
    p.fillRect(50, 45, 50, 45, QColor(0, 200, 200));
    p.end();
    // With this table the right-hand pieces are cut at a third of the picture's height, row 30 of
    // 90, and the left-hand ones at half, row 45. The frame's colours change at exactly these
    // rows.
    CSkinDialog dialog(nullptr, CSkinDialog::PieceTable::RightThirds);
    dialog.SetBackground(frame);
    dialog.resize(400, 300);
    const QImage image = dialog.ComposeBackground({400, 300});
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QStringLiteral("skin_dialog.png")));
    const QColor red(200, 0, 0), green(0, 200, 0), blue(0, 0, 200), yellow(200, 200, 0), cyan(0, 200, 200),
        black(Qt::black);
    // With a 100 x 90 picture in a 400 x 300 client, the right corners start at 400 - 50 - 1 = 349
    // and the lower right one at 300 - 60 - 1 = 239. That corner begins with frame row 30, so
    // client row 254 shows frame row 45, the first cyan one. The corners are 50 wide and end at
    // column 398, which is why column 399 stays black; row 299 stays black in the same way.
    struct {
        int x, y;
        QColor colour;
        const char* what;
    } pixels[] = {
        {0, 0, red, "top-left corner"},
        {49, 44, red, "top-left corner's end"},
        {348, 0, blue, "top edge up to the right corner"},
        {349, 0, blue, "top-right corner at cx - W/2 - 1"},
        {398, 29, blue, "top-right corner, a third high"},
        {360, 35, yellow, "right edge from the third"},
        {360, 238, yellow, "right edge reaches cy - 2H/3 - 1"},
        {360, 240, yellow, "bottom-right corner's yellow rows"},
        {360, 254, cyan, "bottom-right corner below the half"},
        {200, 10, blue, "top edge from the W/25 strip"},
        {200, 40, yellow, "top edge's lower rows"},
        {200, 270, cyan, "bottom edge"},
        {20, 100, green, "left edge"},
        {20, 260, green, "bottom-left corner"},
        {200, 150, black, "centre"},
        {399, 10, black, "the last column stays"},
        {10, 299, black, "the last row stays"},
    };
    for (const auto& c : pixels) EXPECT_EQ(image.pixelColor(c.x, c.y), c.colour) << c.what;
    // A client smaller than the picture: corners only, nothing stretched.
    const QImage small = dialog.ComposeBackground({60, 50});
    // The corners overlap at this size, but by the same sums the right ones start at 60 - 50 - 1 =
    // 9, so pixel (0, 0) still belongs to the top-left corner.
    EXPECT_EQ(small.pixelColor(0, 0), red);
}

TEST(SkinControls, DialogWithoutBackgroundKeepsItsShape) {
    CSkinDialog dialog(nullptr, CSkinDialog::PieceTable::RightThirds);
    dialog.resize(200, 100);
    // Asking for round corners before the dialog is shown must not be enough to cut its window;
    // that takes a background as well.
    dialog.SetRoundCorners(20, 20);
    dialog.show();
    EXPECT_TRUE(dialog.mask().isEmpty()) << "no window region without a background";
    EXPECT_FALSE(dialog.HasBackground());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    // The offscreen plugin lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and pixmaps need a living QApplication, so it is created before the tests run and
    // outlives them all. It also takes Qt's own options out of argv before the test framework
    // reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
