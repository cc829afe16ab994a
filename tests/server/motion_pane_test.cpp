// The motion pane on a settings channel without a camera: filling from known
// and unknown values, Apply with its range check and what it stores, region
// calls reaching the preview only while its owner lives, and Enter and
// Escape kept from closing it; then against a simulated camera console:
// the read on a refresh and the commands Apply sends. A picture is kept as
// motion_pane.png.

#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/MotionSetDlg.h"
#include "sim/SimCameraConsole.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <chrono>

using namespace server;

namespace {

// Writes down each preview call with its argument as a string, in order of arrival, so that one
// comparison checks which calls came, their values and their order.
class RecordingPreview : public IMotionPreview {
public:
    std::vector<std::string> calls;
    void SetMDRegionBegin(std::uint32_t colour) override { calls.push_back("begin " + std::to_string(colour)); }
    void SetEditMDRegionIndex(std::int32_t index) override { calls.push_back("edit " + std::to_string(index)); }
    void RemoveMDRegion(std::int32_t index) override { calls.push_back("remove " + std::to_string(index)); }
    void SetMDRegionEnd() override { calls.push_back("end"); }
    void ShowMDRegion(std::int32_t mode) override { calls.push_back("show " + std::to_string(mode)); }
};

// Each test gets a fresh store, channel and pane. Members are built in declaration order and
// destroyed in reverse, so the pane goes before the channel its callback points to, and the store
// before the db, clock and hasher it was built from.
class MotionPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The channel member was already constructed from this context; the fields are filled in
        // before Create is called.
        context.store = &store;
        context.manualTicks = true;
        channel.Create(platform::kNoWindow);  // no control; its command thread keeps the settings
        // Answers every message box with OK and keeps its text, so a refused Apply can be checked
        // without anyone pressing a button.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return platform::kIdOk;
        });
    }
    // The hook captures this fixture, which is destroyed after the test; replacing it with an
    // empty one keeps a later box from calling into a dead object.
    void TearDown() override { platform::SetMessageBoxHook({}); }
    // Reads the whole settings record, replaces only the motion part and writes it back, so the
    // channel's other settings stay as they were. With valid false the values count as unknown.
    void SetMotion(int on, int action, int sensitivity, bool valid) {
        ChannelSettingsCache s = channel.Settings();
        s.motion = {on, action, sensitivity, valid};
        channel.SetSettings(s);
    }

    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    ChannelContext context;
    CCameraChannel channel{context, 3};
    CMotionSetDlg pane{[this] { return &channel; }};
    std::vector<std::string> boxes;
};

TEST_F(MotionPaneTest, RefreshShowsKnownValuesAndClearsUnknownOnes) {
    // The action is a stored code, not a list position: 16 is shown as "FTP *.av" and, further
    // down, 1 as "E-mail JPEG".
    SetMotion(1, 16, 42, true);
    pane.Refresh(true);
    EXPECT_TRUE(pane.ControlAs<QRadioButton>(CMotionSetDlg::kIdYes)->isChecked());
    EXPECT_EQ(pane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text(), "42");
    EXPECT_EQ(pane.ControlAs<QComboBox>(CMotionSetDlg::kIdAction)->currentText(), "FTP *.av");
    EXPECT_FALSE(pane.Control(CMotionSetDlg::kIdApply)->isEnabled());
    EXPECT_FALSE(pane.Control(CMotionSetDlg::kIdBegin)->isEnabled()) << "no regions shown";

    pane.Refresh(false);  // reading not allowed: cleared, and the values count as unknown
    EXPECT_FALSE(pane.ControlAs<QRadioButton>(CMotionSetDlg::kIdYes)->isChecked());
    EXPECT_FALSE(pane.ControlAs<QRadioButton>(CMotionSetDlg::kIdNo)->isChecked());
    EXPECT_EQ(pane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text(), "0");
    EXPECT_FALSE(channel.Settings().motion.valid);

    // The refresh above marked the channel's own values as unknown, so they must be set again
    // before there is something to show.
    SetMotion(0, 1, 7, true);
    pane.Refresh(true);
    EXPECT_TRUE(pane.ControlAs<QRadioButton>(CMotionSetDlg::kIdNo)->isChecked());
    EXPECT_EQ(pane.ControlAs<QComboBox>(CMotionSetDlg::kIdAction)->currentText(), "E-mail JPEG");
}

TEST_F(MotionPaneTest, ApplyStoresAndRefusesSensitivityOutOfRange) {
    // Detection, action and sensitivity all start different from what is applied below, so each
    // check proves that a value was really stored.
    SetMotion(0, 0, 30, true);
    pane.Refresh(true);
    // click() emits the clicked signal as a user's press does; setChecked() would not.
    pane.ControlAs<QRadioButton>(CMotionSetDlg::kIdYes)->click();
    EXPECT_TRUE(pane.Control(CMotionSetDlg::kIdApply)->isEnabled()) << "an edit enables Apply";
    // Entry 2 of the list is stored as action 16, the code checked below.
    pane.ControlAs<QComboBox>(CMotionSetDlg::kIdAction)->setCurrentIndex(2);
    pane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->setText("55");
    pane.OnApply();
    auto m = channel.Settings().motion;
    EXPECT_EQ(m.detectionOn, 1);
    EXPECT_EQ(m.action, 16);
    EXPECT_EQ(m.sensitivity, 55);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(pane.Control(CMotionSetDlg::kIdApply)->isEnabled());

    for (const char* bad : {"100", "-1", "abc"}) {
        // Emptied each round, so the comparison below also proves that one refused Apply shows
        // exactly one box.
        boxes.clear();
        pane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->setText(bad);
        pane.OnApply();
        EXPECT_EQ(boxes, std::vector<std::string>{CMotionSetDlg::kSensitivityRangeText}) << bad;
        EXPECT_EQ(channel.Settings().motion.sensitivity, 55) << bad << ": the previous value stays";
        EXPECT_EQ(pane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text(), "55");
    }
}

TEST_F(MotionPaneTest, RegionCallsOnlyWhileThePreviewOwnerLives) {
    auto preview = std::make_shared<RecordingPreview>();
    pane.SetPreviewOwner(preview);
    // The chosen region goes into both calls below: OnBegin passes it on as "edit 5" and OnRemove
    // as "remove 5".
    pane.ControlAs<QComboBox>(CMotionSetDlg::kIdRegion)->setCurrentIndex(5);
    pane.OnBegin();
    pane.OnRemove();
    pane.OnEnd();
    pane.ControlAs<QCheckBox>(CMotionSetDlg::kIdShowRegions)->setChecked(true);
    pane.OnShowRegions();
    EXPECT_TRUE(pane.Control(CMotionSetDlg::kIdBegin)->isEnabled());
    pane.ControlAs<QCheckBox>(CMotionSetDlg::kIdShowRegions)->setChecked(false);
    pane.OnShowRegions();
    EXPECT_FALSE(pane.Control(CMotionSetDlg::kIdEnd)->isEnabled());
    // OnBegin makes two calls, the colour and then the region index. Unticking the box also makes
    // two: "show 0" and a closing "end", which is why "end" appears twice.
    EXPECT_EQ(preview->calls, (std::vector<std::string>{"begin 255", "edit 5", "remove 5", "end", "show 2", "show 0",
                                                        "end"}));
    // Expires only if the test held the last strong reference, which proves that the pane does not
    // keep the preview alive.
    std::weak_ptr<RecordingPreview> gone = preview;
    preview.reset();  // the add-camera dialog closed
    ASSERT_TRUE(gone.expired());
    pane.OnBegin();
    pane.OnEnd();
    pane.OnRemove();
    SUCCEED() << "no call reaches a preview that is gone";
}

TEST_F(MotionPaneTest, EnterAndEscapeKeepItOpenAndPicture) {
    pane.show();
    ASSERT_TRUE(pane.isVisible());
    // Return is the main key and Enter the one on the keypad. A plain QDialog closes on Escape and
    // presses its default button on the other two. sendEvent delivers at once, so visibility can
    // be checked right after.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&pane, &press);
        EXPECT_TRUE(pane.isVisible()) << key;
    }
    EXPECT_EQ(pane.windowTitle(), "Motion Set");
    EXPECT_TRUE(pane.grab().save(QStringLiteral("motion_pane.png")));
}

TEST_F(MotionPaneTest, ReadsAndAppliesThroughTheCameraConsole) {
    sim::CSimCameraConsole camera;
    ASSERT_TRUE(camera.Start());
    // Scripts the reply to each read command. The action comes back as a name, while Apply sends
    // it as a number.
    camera.Script("emd show detection", "1");
    camera.Script("module show motionaction", "EMAIL_JPG");
    camera.Script("emd show sensitivity", "30");
    CCameraChannel live(context, 4);
    live.SetCameraType(0);
    live.SetAccount("admin", "admin");
    live.SetSource("http://127.0.0.1:" + std::to_string(camera.Port()) + "/x");
    live.Create(platform::kNoWindow);
    CMotionSetDlg livePane([&] { return &live; });

    livePane.Refresh(true);  // unknown values: cleared, and a read is queued
    // The reply reaches the pane through the event loop, so events are processed while waiting.
    // The refresh cleared the field, so "30" can only come from the camera; on a timeout the check
    // below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (livePane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text() != "30" &&
           std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(livePane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->text(), "30") << "the reply refreshed it";
    EXPECT_TRUE(livePane.ControlAs<QRadioButton>(CMotionSetDlg::kIdYes)->isChecked());
    EXPECT_EQ(livePane.ControlAs<QComboBox>(CMotionSetDlg::kIdAction)->currentText(), "E-mail JPEG");
    auto lines = camera.Lines(sim::CSimCameraConsole::Channel::Console);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "emd show detection"), lines.end());

    // Forgets the read commands, so the lines awaited below are those that follow Apply.
    camera.ClearLines();
    livePane.ControlAs<QComboBox>(CMotionSetDlg::kIdAction)->setCurrentIndex(2);
    livePane.ControlAs<QLineEdit>(CMotionSetDlg::kIdSensitivity)->setText("55");
    livePane.OnApply();
    ASSERT_TRUE(camera.WaitForLines(sim::CSimCameraConsole::Channel::Console, 4, 10000));
    lines = camera.Lines(sim::CSimCameraConsole::Channel::Console);
    // Detection was not edited, yet it is sent along with the two changed values. The search
    // accepts the commands in any order.
    for (const char* sent : {"emd set detection 1", "module set motionaction 16", "emd set sensitivity 55"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), sent), lines.end()) << sent;
    // The channel is stopped before the console it talks to.
    live.Stop(false);
    camera.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin; offscreen
    // needs no display. The fixture's pane is a widget, so the application must exist before any
    // test runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
