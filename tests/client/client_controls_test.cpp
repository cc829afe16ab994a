// The client's own controls: the slider's jump to the click and its guards,
// the news line's roll, the picture box's click, and a panel of the client's
// skinned controls kept as skinned_controls.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <vector>

#include "client/ui/DrawnImages.h"
#include "client/ui/PictureStatic.h"
#include "client/ui/ProSliderCtrl.h"
#include "client/ui/RollEdit.h"
#include "platform/qt/ControlEvents.h"
#include "platform/qt/SkinButton.h"
#include "platform/qt/SkinDialog.h"

namespace {

using namespace client;
using namespace platform;

// A parent that records what its controls send.
class Recorder : public QWidget {
  public:
    // notify tells the two event kinds apart: false for a command event, true for a notification,
    // which also carries an answer back.
    struct Entry {
        int id;
        int code;
        bool notify;
    };
    std::vector<Entry> entries;
    // An unusual answer, so a sender that returns 7 must have got it from this recorder and not
    // from a default of 0.
    long notifyResult = 7;

  protected:
    // Both control events are taken here before QWidget sees them, and true marks them as handled.
    // The answer is written into the event object itself, where the sender can read it once
    // delivery returns.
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

// Builds the event by hand and delivers it with sendEvent, which runs the handler before it
// returns, so the caller can check the result on its next line. A move carries no button of its
// own, as Qt expects; what is held during it goes in `held`.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// On release the left button is no longer among the held ones, which is how Qt reports a real
// release.
void Click(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

TEST(ClientControls, SliderClickLandsWhereItHits) {
    Recorder parent;
    CProSliderCtrl slider(Qt::Horizontal, &parent, 1500);
    slider.setRange(0, 100);
    slider.resize(220, 24);  // channel from 8, 200 pixels long
    slider.setValue(10);
    parent.show();
    struct {
        int x;
        int expectedValue;
        int expectedPage;
    } clicks[] = {{208, 100, 90}, {8, 0, 100}, {108, 50, 50}, {215, 100, 53}};
    for (const auto& c : clicks) {
        parent.entries.clear();
        Mouse(&slider, QEvent::MouseButtonPress, {c.x, 12}, Qt::LeftButton);
        EXPECT_TRUE(slider.dragging);
        EXPECT_EQ(slider.value(), c.expectedValue) << "x " << c.x;
        EXPECT_EQ(slider.pageStep(), c.expectedPage) << "x " << c.x;
        Mouse(&slider, QEvent::MouseButtonRelease, {c.x, 12});
        EXPECT_FALSE(slider.dragging);
        // Press and release together send one notification. This is an ASSERT because entries[0]
        // is read next.
        ASSERT_EQ(parent.entries.size(), 1u);
        EXPECT_TRUE(parent.entries[0].notify);
        EXPECT_EQ(parent.entries[0].code, kReleasedCapture);
        EXPECT_EQ(parent.entries[0].id, 1500);
    }
    // Dragging the thumb follows the mouse.
    slider.setValue(0);
    // With the value at 0 the thumb sits at the channel's start, x 8, so this press takes hold of
    // it. The move to 158 is 150 of 200 pixels along, hence 75.
    Mouse(&slider, QEvent::MouseButtonPress, {8, 12}, Qt::LeftButton);
    EXPECT_TRUE(slider.isSliderDown());
    Mouse(&slider, QEvent::MouseMove, {158, 12}, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 75);
    Mouse(&slider, QEvent::MouseButtonRelease, {158, 12});
    EXPECT_FALSE(slider.isSliderDown());

    // A slider 20 pixels wide or less has no channel to divide by.
    for (int width : {20, 12, 0}) {
        slider.resize(width, 24);
        slider.setValue(40);
        // 40 and 7 are marks: a click that still computed a position would overwrite one of them.
        // By the 220 to 200 ratio above, width 20 leaves a channel of 0 pixels and width 12 a
        // negative one.
        slider.setPageStep(7);
        Mouse(&slider, QEvent::MouseButtonPress, {width, 12}, Qt::LeftButton);
        Mouse(&slider, QEvent::MouseButtonRelease, {width, 12});
        EXPECT_EQ(slider.value(), 40) << width;
        EXPECT_EQ(slider.pageStep(), 7) << width;
    }
    // No default click: only the page size changes.
    slider.resize(220, 24);
    slider.setValue(10);
    // Same start value and click as the first row of the table, so the page is again 90, but the
    // value must stay at 10.
    slider.noDefaultClick = true;
    Mouse(&slider, QEvent::MouseButtonPress, {208, 12}, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 10);
    EXPECT_EQ(slider.pageStep(), 90);
    Mouse(&slider, QEvent::MouseButtonRelease, {208, 12});
}

TEST(ClientControls, SliderColoursHoverBlinkAndFill) {
    CProSliderCtrl slider;
    slider.setRange(0, 100);
    slider.resize(220, 24);
    slider.setValue(50);
    slider.show();
    const QPoint thumb = slider.ThumbRect().center();
    Mouse(&slider, QEvent::MouseMove, thumb);
    EXPECT_EQ(slider.thumbColour, slider.hoverColour);
    // Moving off the thumb, which stands mid-channel at value 50, must restore the normal colour.
    // The grab below relies on this when it compares the thumb's edge.
    Mouse(&slider, QEvent::MouseMove, {15, 12});
    EXPECT_EQ(slider.thumbColour, slider.normalColour);
    // The thumb's middle is lightened from its colour; the filled part from
    // the fill colour.
    slider.fillRange = 100;
    // A quarter of the 200 pixel channel is filled, from x 8 to about 58. So x 20 is sampled as
    // filled and x 150 as unfilled.
    slider.fillPosition = 25;
    QImage image = slider.grab().toImage();
    const QColor thumbEdge = image.pixelColor(slider.ThumbRect().left(), 2);
    EXPECT_EQ(thumbEdge, FromColorRef(slider.normalColour));
    const QColor fillEdge = image.pixelColor(20, slider.ChannelRect().top() - 4);
    EXPECT_EQ(fillEdge, FromColorRef(slider.fillColour));
    const QColor unfilled = image.pixelColor(150, slider.ChannelRect().top() - 4);
    EXPECT_NE(unfilled, FromColorRef(slider.fillColour));

    // The timer handler is called directly, so the test needs no waiting. The first call switches
    // the blink on, the second off, and StopBlink then puts the channel's resting colour back.
    slider.OnBlinkTimer();
    EXPECT_TRUE(slider.blinkState);
    EXPECT_EQ(slider.thumbColour, CProSliderCtrl::kBlinkOn);
    EXPECT_EQ(slider.channelColour, CProSliderCtrl::kBlinkOn);
    EXPECT_EQ(slider.grab().toImage().pixelColor(1, 0), FromColorRef(CProSliderCtrl::kBlinkOn));
    slider.OnBlinkTimer();
    EXPECT_EQ(slider.channelColour, CProSliderCtrl::kBlinkOff);
    slider.StopBlink();
    EXPECT_EQ(slider.channelColour, 0x877038u);
}

TEST(ClientControls, RollEditWrapsAtTheLeftEdge) {
    CRollEdit roll;
    roll.resize(200, 20);
    roll.show();
    // The text starts just outside the right edge, at the control's width of 200, and the last
    // argument is the step in pixels per Roll, so one call brings it to 190.
    roll.StartRoll(QStringLiteral("Welcome to Tessarium"), 400, 10);
    const int width = roll.TextWidth();
    ASSERT_GT(width, 20);
    EXPECT_EQ(roll.TextRect().left(), 200);
    EXPECT_EQ(roll.TextRect().width(), width);
    roll.Roll();
    EXPECT_EQ(roll.TextRect().left(), 190);
    // Roll until the text has left; the next tick brings it to the right.
    int ticks = 1;
    // The sum is used in place of QRect::right(), which is one less than left plus width. The loop
    // ends when the text's end is left of 0.
    while (roll.TextRect().x() + roll.TextRect().width() >= 0) {
        roll.Roll();
        ++ticks;
    }
    const int leftBefore = roll.TextRect().left();
    roll.Roll();
    // The wrap keeps the overshoot. With a text 115 wide, the loop ends at left -120; adding 115 +
    // 200 gives 195, and the same tick's step of 10 leaves 185.
    EXPECT_EQ(roll.TextRect().left(), leftBefore + width + 200 - 10);
    // Shown: black with some green text.
    while (roll.TextRect().left() > 20) roll.Roll();
    const QImage image = roll.grab().toImage();
    bool green = false;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Loose limits, since smoothed letter edges blend green with the black behind them.
            if (c.green() > 128 && c.red() < 60 && c.blue() < 60) green = true;
        }
    EXPECT_TRUE(green);
    EXPECT_EQ(image.pixelColor(199, 0), QColor(Qt::black));
}

TEST(ClientControls, PictureNotifiesOwnerElseParent) {
    QTemporaryDir dir;
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(QColor(200, 10, 10));
    // PNG is lossless, so the grabbed pixel can be compared with the exact fill colour.
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(picture.save(path));

    // Declared before the box, so the box is destroyed first and leaves its parent's child list;
    // otherwise the parent would delete an object on the stack.
    Recorder parent, owner;
    parent.resize(100, 100);
    CPictureStatic box(&parent, 1301);
    box.setGeometry(0, 0, 40, 20);
    EXPECT_TRUE(box.SetImage(path));
    EXPECT_FALSE(box.SetImage(dir.filePath(QStringLiteral("missing.bmp"))));
    // Loaded again after the failed load, so the grab does not depend on what a failure leaves in
    // the box.
    EXPECT_TRUE(box.SetImage(path));
    parent.show();
    EXPECT_EQ(box.grab().toImage().pixelColor(39, 19), QColor(200, 10, 10)) << "scaled to the whole box";
    Click(&box, {5, 5});
    ASSERT_EQ(parent.entries.size(), 1u);
    EXPECT_EQ(parent.entries[0].code, kPictureClicked);
    EXPECT_EQ(parent.entries[0].id, 1301);
    box.SetOwner(&owner);
    // The owner's 7 comes back as the return value, and the parent's count stays at the one entry
    // from the click. With neither owner nor parent the answer is 0.
    EXPECT_EQ(box.NotifyParent(kPictureClicked), 7);
    EXPECT_EQ(owner.entries.size(), 1u);
    EXPECT_EQ(parent.entries.size(), 1u);
    CPictureStatic alone;
    EXPECT_EQ(alone.NotifyParent(kPictureClicked), 0);
}

TEST(ClientControls, PanelPicture) {
    CSkinDialog panel;
    panel.SetBackground(drawn::DialogFrame());
    panel.resize(420, 170);
    const drawn::Glyph glyphs[] = {drawn::Glyph::ArrowUp, drawn::Glyph::ArrowLeft, drawn::Glyph::Play,
                                   drawn::Glyph::Stop,    drawn::Glyph::Record,    drawn::Glyph::Camera};
    // Declared after the panel so the buttons go first; a panel destroyed earlier would delete its
    // children and the unique_ptrs would delete them again.
    std::vector<std::unique_ptr<CSkinButton>> buttons;
    int x = 14;
    for (std::size_t i = 0; i < std::size(glyphs); ++i) {
        auto button = std::make_unique<CSkinButton>(&panel, 1300 + static_cast<int>(i));
        // Odd glyphs use a masked strip, and the same flag goes to both the strip and SetBitmaps,
        // so the picture shows both kinds.
        const bool masked = i % 2 == 1;
        button->SetBitmaps(1, drawn::ButtonStrip({36, 30}, glyphs[i], masked), false, 0, masked);
        button->move(x, 30);
        x += 44;
        buttons.push_back(std::move(button));
    }
    // Index 2 is Play, as the buttons were pushed in the order of glyphs; it shows the disabled
    // look.
    buttons[2]->setEnabled(false);
    for (int side = 1; side <= 4; ++side) {
        auto grid = std::make_unique<CSkinButton>(&panel, 1349 + side, CSkinButton::kRadio, 1);
        grid->SetBitmaps(1, drawn::ButtonStrip({30, 30}, drawn::Glyph::Grid, false, side));
        grid->move(14 + (side - 1) * 38, 70);
        if (side == 4) grid->SetCheck(true);
        buttons.push_back(std::move(grid));
    }
    auto text = std::make_unique<CSkinButton>(&panel, 1270);
    text->SetBitmaps(1, drawn::ButtonStrip({80, 30}, drawn::Glyph::None));
    text->setText(QStringLiteral("Talk"));
    text->SetTextColour(drawn::Ink());
    text->move(176, 70);
    CProSliderCtrl slider(Qt::Horizontal, &panel);
    slider.setGeometry(270, 70, 136, 24);
    slider.setRange(0, 100);
    slider.setValue(60);
    slider.fillRange = 100;
    // Differs from the value of 60, so the fill and the thumb can be told apart in the picture.
    slider.fillPosition = 40;
    CRollEdit roll(&panel);
    roll.setGeometry(14, 112, 392, 22);
    CPictureStatic tree(&panel);
    tree.setGeometry(14, 140, 64, 16);
    tree.SetImage(drawn::CameraTreeImages().toImage());
    CPictureStatic maps(&panel);
    maps.setGeometry(90, 140, 260, 20);
    maps.SetImage(drawn::EMapTreeImages().toImage());
    panel.show();
    roll.StartRoll(QStringLiteral("Welcome to Tessarium"), 400, 10);
    // The text starts out of view at the right edge, 392. Twelve steps of 10 bring it to 272, so
    // the picture shows it.
    for (int i = 0; i < 12; ++i) roll.Roll();
    QApplication::processEvents();
    // The look is not compared with anything; the test fails only if the picture cannot be written
    // to the working directory.
    EXPECT_TRUE(panel.grab().save(QStringLiteral("skinned_controls.png")));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. qputenv replaces
    // a value that is already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
