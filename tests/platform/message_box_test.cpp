/*
 * Drives the message box service in both ways it can answer: through an installed hook, and
 * through a real QMessageBox run by a modal loop. The hook test records requests and picks the
 * answers. The other tests go through ShowAndAct, which lets a timer find the open box and close
 * it while the service call is still blocked. They need the hook to be empty, so TearDown clears
 * it after each test.
 */
#include "platform/qt/MessageBoxService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace platform;

class MessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "message_box_test";
        static char* argv[] = {name, nullptr};
        // Qt keeps using argc and argv for the application's whole life, so they are static. If an
        // application already exists, app_ stays null and the teardown deletes nothing.
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    // A hook may capture a test's locals by reference, so it must not outlive the test.
    void TearDown() override { SetMessageBoxHook({}); }

    // Shows a real box and, once it is up, hands it to `act` (which must close it).
    static int ShowAndAct(unsigned type, const std::function<void(QMessageBox&)>& act) {
        bool acted = false;
        std::function<void()> poll;
        poll = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                QTimer::singleShot(5, poll);
                return;
            }
            acted = true;
            act(*box);
        };
        // Queued before the blocking call below, because only the box's own modal loop can run it.
        // If no modal box is active yet, poll tries again every 5 ms.
        QTimer::singleShot(0, poll);
        const int answer = ShowMessageBox(nullptr, "text", "caption", type);
        // Catches an answer that was given without a box ever being shown.
        EXPECT_TRUE(acted);
        return answer;
    }

    static QApplication* app_;
};

QApplication* MessageBoxTest::app_ = nullptr;

TEST_F(MessageBoxTest, HookAnswersAndSeesEveryRequest) {
    std::vector<MessageBoxRequest> seen;
    SetMessageBoxHook([&](const MessageBoxRequest& request) {
        seen.push_back(request);
        // The low four bits are compared alone, so the icon flag in the first request does not
        // disturb the match: it gets kIdNo, and the second request falls through to kIdCancel.
        return (request.type & 0x0Fu) == kMbYesNo ? kIdNo : kIdCancel;
    });
    EXPECT_EQ(ShowMessageBox(nullptr, "Delete?", "Tessarium", kMbYesNo | kMbIconQuestion), kIdNo);
    EXPECT_EQ(ShowMessageBox(nullptr, "Save?", "Kelvasto", kMbOkCancel), kIdCancel);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Delete?");
    EXPECT_EQ(seen[0].caption, "Tessarium");
    EXPECT_EQ(seen[0].type, kMbYesNo | kMbIconQuestion);
    EXPECT_EQ(seen[1].type, unsigned{kMbOkCancel});
}

TEST_F(MessageBoxTest, RealBoxShowsTheTypeAndAnswersTheButtonPressed) {
    struct Case {
        unsigned type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {kMbOk | kMbIconInformation, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, kIdOk},
        {kMbOkCancel | kMbIconWarning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning,
         QMessageBox::Cancel, kIdCancel},
        {kMbYesNoCancel | kMbIconQuestion, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Question, QMessageBox::Yes, kIdYes},
        {kMbYesNo | kMbIconError, QMessageBox::Yes | QMessageBox::No, QMessageBox::Critical, QMessageBox::No, kIdNo},
    };
    for (const Case& c : cases) {
        // Adds the type to failure messages, since all cases share the same expectations.
        SCOPED_TRACE(c.type);
        const int answer = ShowAndAct(c.type, [&](QMessageBox& box) {
            EXPECT_EQ(box.standardButtons(), c.buttons);
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.text(), "text");
            EXPECT_EQ(box.windowTitle(), "caption");
            box.button(c.press)->click();
        });
        EXPECT_EQ(answer, c.answer);
    }
}

// Rejecting the box clicks no button, so the answer has to come from the type: No for Yes/No,
// Cancel where there is one, and OK when that is the sole button.
TEST_F(MessageBoxTest, ClosingWithoutAButtonIsCancelOrNo) {
    const auto reject = [](QMessageBox& box) { box.reject(); };
    EXPECT_EQ(ShowAndAct(kMbYesNo, reject), kIdNo);
    EXPECT_EQ(ShowAndAct(kMbOkCancel, reject), kIdCancel);
    EXPECT_EQ(ShowAndAct(kMbOk, reject), kIdOk);
}

}  // namespace
