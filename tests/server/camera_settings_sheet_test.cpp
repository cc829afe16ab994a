// The camera settings sheet and its pages, offscreen, through real channel
// command threads against simulated camera consoles: what each page reads
// and writes, apply to all with its question and group filter, the refusals
// that queue nothing, and the sheet's own rules (page switch, last page,
// Enter and Escape, OK and Cancel).

#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/AVSettingDlg.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "server/ui/settings/DDNSDlg.h"
#include "server/ui/settings/FTPDlg.h"
#include "server/ui/settings/NetworkDlg.h"
#include "server/ui/settings/PPPoEDlg.h"
#include "server/ui/settings/PtzSettingDlg.h"
#include "server/ui/settings/RECSettingDlg.h"
#include "server/ui/settings/SMTPDlg.h"
#include "server/ui/settings/StarDotAvSettingDlg.h"
#include "server/ui/settings/StatusInfoDlg.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimStarDot.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace server;
using sim::CSimCameraConsole;

namespace {

// One simulated camera and the channel that serves its settings pages.
struct Camera {
    // Declared before the channel, so it is destroyed after it: members go in reverse order, and
    // the channel's connection ends before the console it talks to.
    CSimCameraConsole console;
    std::unique_ptr<CCameraChannel> channel;
};

// Each test gets a fresh fixture, while the QApplication is shared by the suite. AddCamera pairs a
// scripted console with a real channel and registers it in `sheet`, from which the tests build the
// dialog. Tests then call OnApply, OnOk and OnTreeSelection directly, and WaitUntil runs the event
// loop so that replies from the command threads reach the pages.
class CameraSettingsSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and not locals of this function.
        static int argc = 1;
        static char name[] = "camera_settings_sheet_test";
        static char* argv[] = {name, nullptr};
        // Must happen before the QApplication is built, since the platform plugin is chosen then.
        // A platform already named in the environment is kept.
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt allows one application object per process. StoredSettingsTest inherits this function,
        // so it runs once per suite; TearDownTestSuite clears the pointer so that the next suite
        // builds a new object.
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override {
        // Stands in for the user: each box is answered at once with `answer` and its text is kept
        // in the order shown. The lambda holds `this`, so TearDown has to remove it before the
        // fixture is gone.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return answer;
        });
        // The last page is static state of the dialog class and would carry over from the test
        // that ran before.
        CCameraSetDlg::SetLastPageIndex(0);
    }
    void TearDown() override {
        platform::SetMessageBoxHook({});
        // Channels go while their consoles still answer, and before any fixture member is
        // destroyed. Derived fixtures depend on this, because their members are destroyed before
        // the ones declared here.
        for (auto& camera : cameras) {
            camera->channel.reset();
            camera->console.Stop();
        }
    }

    // A console camera in `group`, its channel bound and its thread running.
    CCameraChannel& AddCamera(std::int32_t group, std::int32_t type = 0) {
        // Held by pointer, so that references to a console or channel taken by a test stay valid
        // when the vector grows.
        auto camera = std::make_unique<Camera>();
        EXPECT_TRUE(camera->console.Start());
        ScriptCamera(camera->console);
        // The count before the new camera is added: the first camera is index 0, named cam0, and
        // the sheet lists it as NO-01.
        const auto index = static_cast<std::int32_t>(cameras.size());
        camera->channel = std::make_unique<CCameraChannel>(context, index);
        CCameraChannel& channel = *camera->channel;
        channel.SetCameraType(type);
        // Read only after Start above, when the console is listening on its port. The port goes
        // into the source alone; the entry below carries the bare address, which is what the
        // camera line shows.
        channel.SetSource("127.0.0.1:" + std::to_string(camera->console.Port()));
        channel.SetAccount("admin", "admin");
        CameraEntry entry;
        entry.group = group;
        entry.position = index;
        entry.name = "cam" + std::to_string(index);
        entry.address = "127.0.0.1";
        channel.SetCamera(entry);
        // Comes last, after type, source, account and entry are set, so that whatever it starts
        // finds the channel fully described.
        channel.Create(platform::kNoWindow);
        sheet.cameras.push_back(&channel);
        // The first camera added is the one the sheet edits. Later ones are only in the list,
        // where apply to all can reach them.
        if (!sheet.channel) sheet.channel = &channel;
        cameras.push_back(std::move(camera));
        return channel;
    }

    static void ScriptCamera(CSimCameraConsole& c) {
        // The PAL in this reply selects the seven-rate list. Reads answer with words where writes
        // send codes: the tests expect VGA to go back as 4, 512 as 4 and ON as 1.
        c.Script("video show cameratype", "IPCAM PAL");
        c.Script("system show version", "V1.2.3");
        c.Script("video show resolution", "VGA");
        c.Script("video show cbr", "512");
        c.Script("video show framerate", "20");
        c.Script("video show compression", "7");
        c.Script("video show piratio", "20");
        c.Script("audio show onoff", "ON");
        c.Script("net show pppoe enable", "1");
        c.Script("net show pppoe user", "dsl");
        c.Script("net show pppoe password", "secret");
        c.Script("net show pppoe notify", "0");
        c.Script("net show ip", "81.2.3.4");
        c.Script("net show gateway", "81.2.3.1");
        c.Script("net show dns server 0", "9.9.9.9");
        c.Script("net show dns server 1", "1.1.1.1");
        // The PPPoE page shows state 3 as Connected, and the test waits for that word.
        c.Script("net show pppoe state", "3");
        c.Script("net show ftp server 0", "ftp.example.org");
        c.Script("net show ftp user 0", "up");
        c.Script("net show ftp password 0", "pw");
        c.Script("net show ftp path 0", "/in");
        c.Script("net show ftp port 0", "2121");
    }

    // Processes events until `done` holds; false after the hang guard.
    static bool WaitUntil(const std::function<bool()>& done) {
        // The steady clock keeps the guard unaffected by changes of the system time. The condition
        // is tested before the first event is processed, so one that already holds returns at once
        // and leaves pending replies undelivered.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Returns only the commands, without the line that opens a connection. WaitForLines counts
    // that line too, which is why a write of five commands is awaited as 6 lines and one of six
    // commands as 7.
    static std::vector<std::string> Commands(CSimCameraConsole& console) {
        std::vector<std::string> lines;
        for (const std::string& line : console.Lines(CSimCameraConsole::Channel::Console)) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (line.rfind("IPCAM CONSOLE", 0) != 0) lines.push_back(line);
        }
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        // Compares whole lines: "video set compression 1" is not found in a list that holds only
        // "video set compression 11".
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    CameraSheetContext sheet;
    ChannelContext context;
    // Declared after `context`, so the channels built with that context are destroyed before it.
    std::vector<std::unique_ptr<Camera>> cameras;
    servertest::TempDir dir;
    // Built from the path of `dir`, which therefore has to be declared above it.
    CServerSettings settings{dir.Path(), nullptr};
    std::vector<std::string> boxes;
    // Yes by default, so a test that doesn't care about the apply to all question passes through
    // it.
    int answer = platform::kIdYes;
    static inline QApplication* app_ = nullptr;
};

template <class Page>
Page* PageOf(CCameraSetDlg& dlg, int index) {
    // The cast is unchecked: the caller must pair the tree index with the right page class, such
    // as 6 with CFTPDlg or 3 with CPPPoEDlg.
    return static_cast<Page*>(dlg.ConsolePage(index));
}

TEST_F(CameraSettingsSheetTest, ConsolePagesReadAndWriteThroughTheCommandThread) {
    sheet.settings = &settings;
    AddCamera(0);
    CSimCameraConsole& console = cameras[0]->console;

    // FTP: the read fills the page; Apply writes exactly the page's lines
    // and the reply shows the stored values without a second read.
    CCameraSetDlg::SetLastPageIndex(6);
    // The dialog opens on the page set just above and starts that page's read. Settings and
    // cameras have to be in place in `sheet` by now.
    CCameraSetDlg dlg(sheet);
    auto* ftp = PageOf<CFTPDlg>(dlg, 6);
    ASSERT_TRUE(WaitUntil([&] { return ftp->ControlAs<QLineEdit>(CFTPDlg::kIdServer)->text() == "ftp.example.org"; }));
    EXPECT_EQ(ftp->ControlAs<QSpinBox>(CFTPDlg::kIdPort)->value(), 2121);
    // Compares the whole list, so a read started by another page, or a second read of this one,
    // would fail here.
    EXPECT_EQ(Commands(console), (std::vector<std::string>{"net show ftp server 0", "net show ftp user 0",
                                                           "net show ftp password 0", "net show ftp path 0",
                                                           "net show ftp port 0"}));
    // Drops the lines of the read, so that the counts and lists below cover the write alone.
    console.ClearLines();
    // The blank is deliberate: the path goes out unquoted as the rest of its line. Writes also
    // have their own order, with the port before the path, while the read asks for the path first.
    ftp->ControlAs<QLineEdit>(CFTPDlg::kIdPath)->setText("/up load");
    dlg.OnApply();
    ASSERT_TRUE(console.WaitForLines(CSimCameraConsole::Channel::Console, 6, 10000));
    EXPECT_EQ(Commands(console),
              (std::vector<std::string>{"net set ftp server 0 ftp.example.org", "net set ftp user 0 up",
                                        "net set ftp password 0 pw", "net set ftp port 0 2121",
                                        "net set ftp path 0 /up load"}));

    // PPPoE of a connected camera shows its addresses.
    console.ClearLines();
    // Switching the page starts the read of the new page, with no call to the page itself.
    dlg.OnTreeSelection(3);
    auto* pppoe = PageOf<CPPPoEDlg>(dlg, 3);
    ASSERT_TRUE(WaitUntil([&] { return pppoe->ControlAs<QLineEdit>(CPPPoEDlg::kIdState)->text() == "Connected"; }));
    EXPECT_EQ(pppoe->ControlAs<QLineEdit>(CPPPoEDlg::kIdAddress)->text(), "81.2.3.4");
    EXPECT_EQ(pppoe->ControlAs<QLineEdit>(CPPPoEDlg::kIdDns1)->text(), "1.1.1.1");
    EXPECT_EQ(CCameraSetDlg::LastPageIndex(), 3);
}

TEST_F(CameraSettingsSheetTest, AudioVideoPageReadsTheVersionInfoOnceForItsRateList) {
    // The rate list depends on the camera's version text, so this page needs two reads: its own
    // values and the version info. The list filling up marks the point where both have arrived.
    sheet.settings = &settings;
    AddCamera(0);
    CSimCameraConsole& console = cameras[0]->console;
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    auto* av = PageOf<CAVSettingDlg>(dlg, 1);
    auto* rates = av->ControlAs<QComboBox>(CAVSettingDlg::kIdFrameRate);
    ASSERT_TRUE(WaitUntil([&] { return rates->count() == 7; }));  // PAL: 1 2 4 5 10 20 25
    // The scripted rate 20 is found in the list by its value; it is the item at index 5.
    EXPECT_EQ(rates->currentText(), "20");
    EXPECT_EQ(av->ControlAs<QComboBox>(CAVSettingDlg::kIdResolution)->currentText(), "VGA");
    EXPECT_EQ(av->ControlAs<QComboBox>(CAVSettingDlg::kIdBitRate)->currentText(), "512Kbps");
    EXPECT_EQ(av->ControlAs<QComboBox>(CAVSettingDlg::kIdCompression)->currentText(), "7");
    // Taken once, so that both counts below judge the same moment.
    const auto reads = Commands(console);
    // One AV read, then one version read, then the values: no read without end.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "video show resolution"), 1);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "video show cameratype"), 1);

    // Apply: the item's rate from this camera's PAL table.
    console.ClearLines();
    // Index 6 of 1 2 4 5 10 20 25 is 25, so the write must say 25 and not the index.
    rates->setCurrentIndex(6);
    dlg.OnApply();
    // The audio line is the last of the six writes, so once it has arrived the lines checked below
    // are there too.
    ASSERT_TRUE(WaitUntil([&] { return Has(Commands(console), "audio set onoff 1"); }));
    EXPECT_TRUE(Has(Commands(console), "video set framerate 25"));
    EXPECT_TRUE(Has(Commands(console), "video set resolution 4"));
}

TEST_F(CameraSettingsSheetTest, RepliesNeitherUndoEditsNorAbortALaterApply) {
    sheet.settings = &settings;
    int replies = 0;
    // Counts the replies the sheet handles. An Apply adds 2: one for the write and one for the
    // read that the write's reply starts.
    sheet.replyObserved = [&](const std::string&) { ++replies; };
    AddCamera(0);
    CSimCameraConsole& console = cameras[0]->console;
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    auto* av = PageOf<CAVSettingDlg>(dlg, 1);
    auto* compression = av->ControlAs<QComboBox>(CAVSettingDlg::kIdCompression);
    ASSERT_TRUE(WaitUntil([&] { return av->ControlAs<QComboBox>(CAVSettingDlg::kIdFrameRate)->count() == 7; }));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand to make the page treat the change as an edit.
    auto choose = [&](const char* value) {
        const int item = compression->findText(value);
        compression->setCurrentIndex(item);
        emit compression->activated(item);
    };
    // The full write when 11 is chosen, in the order sent. VGA and 512 go out as the code 4, the
    // rate and compression as their own numbers.
    const std::vector<std::string> writeOf11 = {"video set resolution 4", "video set cbr 4", "video set framerate 20",
                                                "video set compression 11", "video set piratio 20", "audio set onoff 1"};

    // Apply 9, then 11 is chosen before the write's reply arrives: the reply
    // and the read it starts show the camera's values, but not over the 11.
    console.ClearLines();
    const int before = replies;
    choose("9");
    dlg.OnApply();
    // No event has been processed since OnApply, so the reply to the 9 cannot have reached the
    // page yet, however fast the camera answered.
    choose("11");
    ASSERT_TRUE(WaitUntil([&] { return replies == before + 2; })) << "the write's reply, then the read's";
    EXPECT_TRUE(Has(Commands(console), "video set compression 9"));
    // The edit survives both replies, while the bit rate, which was not touched, shows the
    // camera's value. Apply stays enabled because the 11 is not written yet.
    EXPECT_EQ(compression->currentText(), "11");
    EXPECT_EQ(av->ControlAs<QComboBox>(CAVSettingDlg::kIdBitRate)->currentText(), "512Kbps");
    EXPECT_TRUE(dlg.Control(CCameraSetDlg::kIdApply)->isEnabled());
    console.ClearLines();
    dlg.OnApply();
    ASSERT_TRUE(WaitUntil([&] { return Has(Commands(console), "audio set onoff 1"); }));
    EXPECT_EQ(Commands(console), writeOf11);

    // Two Applies: the first one's reply is already posted when the second
    // is queued. It must not start a read that aborts the second write.
    ASSERT_TRUE(WaitUntil([&] { return console.OpenConnections() == 0 && replies == before + 4; }));
    console.ClearLines();
    choose("9");
    dlg.OnApply();
    // Six writes and the opening line make 7, so the first write has been received whole.
    ASSERT_TRUE(console.WaitForLines(CSimCameraConsole::Channel::Console, 7, 30000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A plain sleep loop instead of WaitUntil, which would process events and deliver the very
    // reply that has to stay pending.
    while (console.OpenConnections() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // no events handled: the reply waits
    }
    ASSERT_EQ(console.OpenConnections(), 0u) << "the first write ended and replied";
    choose("11");
    dlg.OnApply();
    // The first event processing since the first write, so its reply is handled only now, with the
    // second write already queued.
    ASSERT_TRUE(WaitUntil([&] {
        const auto lines = Commands(console);
        return std::count(lines.begin(), lines.end(), "audio set onoff 1") == 2 && console.OpenConnections() == 0 &&
               Has(lines, "video show resolution");
    })) << "the second write whole, then the read its reply starts";
    auto lines = Commands(console);
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 12), writeOf11) << "the second write, whole";
}

TEST_F(CameraSettingsSheetTest, ApplyToAllAsksAndKeepsToTheGroup) {
    sheet.settings = &settings;
    settings.applyToAllCameras = 1;
    settings.onlyThisGroup = 1;
    AddCamera(1);
    AddCamera(2);
    AddCamera(1);
    // Filling the cache gives the page values to write without asking the camera. The count of 5
    // at the end holds only if opening the sheet sent no reads.
    for (auto& camera : cameras) {
        camera->channel->EditSettings([](ChannelSettingsCache& s) {
            s.ftp = {"ftp.example.org", "u", "p", 21, "/x", true};
        });
    }
    CCameraSetDlg::SetLastPageIndex(6);
    CCameraSetDlg dlg(sheet);

    answer = platform::kIdNo;
    // The answer No ends this Apply before anything is queued. The box is asked again by the next
    // Apply, so the consent is not remembered.
    dlg.OnApply();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Are you sure to modify all ipcams?");
    answer = platform::kIdYes;
    dlg.OnApply();
    // Cameras 0 and 2 share group 1 with the sheet's channel. Each gets the opening line and five
    // writes, 6 lines.
    ASSERT_TRUE(cameras[0]->console.WaitForLines(CSimCameraConsole::Channel::Console, 6, 10000));
    ASSERT_TRUE(cameras[2]->console.WaitForLines(CSimCameraConsole::Channel::Console, 6, 10000));
    EXPECT_EQ(Commands(cameras[0]->console).size(), 5u) << "No sent nothing, Yes sent once";
    EXPECT_TRUE(Has(Commands(cameras[2]->console), "net set ftp server 0 ftp.example.org"));
    EXPECT_TRUE(Commands(cameras[1]->console).empty()) << "another group";
}

TEST_F(CameraSettingsSheetTest, RefusedValuesQueueNothingAndNetworkWarnsFirst) {
    sheet.settings = &settings;
    AddCamera(0);
    // This second camera is here only to show at the end that the network page leaves it alone.
    AddCamera(0);
    CSimCameraConsole& console = cameras[0]->console;
    // Marks the cached mail settings as read while they are still empty, which lets the last check
    // of this part tell whether a refused value was stored.
    cameras[0]->channel->EditSettings([](ChannelSettingsCache& s) { s.smtp.valid = true; });
    CCameraSetDlg::SetLastPageIndex(5);
    CCameraSetDlg dlg(sheet);
    auto* smtp = PageOf<CSMTPDlg>(dlg, 5);
    // A newline inside a value would end the command line and let the rest run as a command of its
    // own, so the value is refused and the box names the field.
    smtp->ControlAs<QLineEdit>(CSMTPDlg::kIdServer)->setText("mail\nsystem reboot");
    dlg.OnApply();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Mail Server"), std::string::npos) << boxes[0];
    EXPECT_TRUE(cameras[0]->channel->Settings().smtp.server.empty()) << "nothing stored";

    // Network: the warning comes first even for a refused address; a good
    // one goes to this camera only.
    cameras[0]->channel->EditSettings([](ChannelSettingsCache& s) {
        s.network = {0, "10.0.0.5", "255.255.255.0", "10.0.0.1", 0, "10.0.0.1", "", 80, true};
    });
    dlg.OnTreeSelection(2);
    auto* network = PageOf<CNetworkDlg>(dlg, 2);
    // Checked without waiting: the page shows the cached values as soon as it is selected.
    ASSERT_EQ(network->ControlAs<QLineEdit>(CNetworkDlg::kIdAddress)->text(), "10.0.0.5");
    boxes.clear();
    // 500 is above 255, the largest value of one part. Two boxes follow, first the warning and
    // then the refusal.
    network->ControlAs<QLineEdit>(CNetworkDlg::kIdAddress)->setText("10.0.0.500");
    dlg.OnApply();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "IP address is changed,please reset!");
    EXPECT_NE(boxes[1].find("dotted"), std::string::npos);
    console.ClearLines();
    boxes.clear();
    settings.applyToAllCameras = 1;  // the network page never applies to all
    network->ControlAs<QLineEdit>(CNetworkDlg::kIdAddress)->setText("10.0.0.6");
    dlg.OnApply();
    // Exactly one box: the apply to all question does not appear although the setting is on.
    EXPECT_EQ(boxes, std::vector<std::string>{"IP address is changed,please reset!"});
    // Address, mask and gateway travel in one line, so the two fields that were not edited are
    // sent along with the new address.
    ASSERT_TRUE(WaitUntil([&] { return Has(Commands(console), "net set ir 10.0.0.6 netmask 255.255.255.0 gateway 10.0.0.1"); }));
    EXPECT_TRUE(Commands(cameras[1]->console).empty());
}

TEST_F(CameraSettingsSheetTest, SheetRules) {
    sheet.settings = &settings;
    CCameraChannel& channel = AddCamera(0);
    {
        // The block ends the first dialog before the next one opens, so the page index is carried
        // over by the static state alone.
        CCameraSetDlg::SetLastPageIndex(4);
        CCameraSetDlg dlg(sheet);
        EXPECT_EQ(dlg.CurrentPage(), dlg.ConsolePage(4));
        EXPECT_TRUE(dlg.CurrentPageShown());
        EXPECT_FALSE(dlg.Control(CCameraSetDlg::kIdApply)->isEnabled());
        // The camera list is hidden but still filled, so its text can be checked. Position 0 is
        // shown counting from 1 with two digits, NO-01.
        EXPECT_TRUE(dlg.Control(CCameraSetDlg::kIdCamera)->isHidden());
        EXPECT_EQ(dlg.ControlAs<QComboBox>(CCameraSetDlg::kIdCamera)->currentText(), "NO-01  cam0  127.0.0.1");
        dlg.show();
        // A plain QDialog closes on Escape and presses its default button on Enter; the sheet must
        // do neither. sendEvent delivers at once, so visibility can be checked without running the
        // event loop.
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &press);
            EXPECT_TRUE(dlg.isVisible()) << key;
        }
        // OK without a change only closes.
        dlg.OnOk();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The next sheet opens on the page shown last.
    CCameraSetDlg dlg(sheet);
    EXPECT_EQ(dlg.CurrentPage(), dlg.ConsolePage(4));
    cameras[0]->console.ClearLines();
    dlg.OnTreeSelection(4);  // the same item: nothing, not even a refresh
    EXPECT_EQ(dlg.CurrentPage(), dlg.ConsolePage(4));

    // Types 3, 5 and 7 show no page.
    for (int type : {3, 5, 7}) {
        channel.SetCameraType(type);
        CCameraSetDlg other(sheet);
        EXPECT_FALSE(other.CurrentPageShown()) << type;
        EXPECT_EQ(other.ControlAs<QComboBox>(CCameraSetDlg::kIdCamera)->currentText(), "") << type;
    }
    // StarDot: the empty slots show nothing; the same item switches again.
    channel.SetCameraType(1);
    // Opens on index 4, which has no page in the StarDot set, so there is no current page until
    // index 0 is selected.
    CCameraSetDlg starDot(sheet);
    EXPECT_EQ(starDot.CurrentPage(), nullptr);
    starDot.OnTreeSelection(0);
    EXPECT_EQ(starDot.CurrentPage(), starDot.StarDotPage(0));
    EXPECT_TRUE(starDot.CurrentPageShown());
}

TEST_F(CameraSettingsSheetTest, OkAppliesOnceAfterAChange) {
    sheet.settings = &settings;
    AddCamera(0);
    CSimCameraConsole& console = cameras[0]->console;
    CCameraSetDlg::SetLastPageIndex(6);
    CCameraSetDlg dlg(sheet);
    auto* ftp = PageOf<CFTPDlg>(dlg, 6);
    ASSERT_TRUE(WaitUntil([&] { return ftp->ControlAs<QLineEdit>(CFTPDlg::kIdServer)->text() == "ftp.example.org"; }));
    console.ClearLines();
    ftp->ControlAs<QLineEdit>(CFTPDlg::kIdUser)->setText("other");
    // setText does not emit textEdited, which Qt reserves for typing. Without this line the sheet
    // would not count the change as a modification, and OK would only close it.
    emit ftp->ControlAs<QLineEdit>(CFTPDlg::kIdUser)->textEdited("other");
    EXPECT_TRUE(dlg.IsModified());
    EXPECT_TRUE(dlg.Control(CCameraSetDlg::kIdApply)->isEnabled());
    dlg.OnOk();
    ASSERT_TRUE(WaitUntil([&] { return Has(Commands(console), "net set ftp path 0 /in"); }));
    EXPECT_TRUE(Has(Commands(console), "net set ftp user 0 other"));
    // One apply is five lines; applying twice would send five more.
    EXPECT_EQ(Commands(console).size(), 5u);
}

// The answer of the sqlite3 program to one query on the server's database.
std::string Sqlite(const std::string& file, const std::string& statement) {
    // The file stands in single quotes and the statement in double quotes for the shell, so a
    // statement may contain single quotes but no double quotes, dollar signs or backticks. A
    // separate process reads the database file, so the tests see what was really stored and not
    // what the server holds in memory.
    const std::string command = "sqlite3 '" + file + "' \"" + statement + "\"";
    std::string out;
    // If the program cannot be started the result is empty, and the comparison in the test fails.
    // Each row ends in a newline, which the expected texts include.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// Adds a real database and store to the sheet's fixture. SetUp wires the store into the channel
// context before a test can add a camera, and the reconnect hook records which channels a save
// reconnects.
class StoredSettingsTest : public CameraSettingsSheetTest {
protected:
    void SetUp() override {
        CameraSettingsSheetTest::SetUp();
        // A failure here returns from SetUp, and the test body is not run.
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, DbFile(), hasher, "pw"));
        StoreHooks hooks;
        hooks.reconnect = [this](std::int32_t channel) {
            // The hook is called on command threads while the test polls the list, so both sides
            // take the mutex.
            std::lock_guard lock(reconnectedMutex);
            reconnected.push_back(channel);
        };
        store.SetHooks(hooks);
        context.store = &store;
        sheet.store = &store;
        sheet.settings = &settings;
    }
    std::string DbFile() const { return dir.File(CDatabaseSchema::kFileName); }
    // A camera row bound to a new channel of `type` in `group`.
    CCameraChannel& AddStoredCamera(std::int32_t group, std::int32_t type) {
        // The channel comes first because its index becomes the row's CameraPos.
        CCameraChannel& channel = AddCamera(group, type);
        EXPECT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CameraType, "
                               "CameraRecordType, CameraScheduleClock, CameraDurationClock, CameraPTZBaudRate) "
                               "VALUES (?, ?, 0, '127.0.0.1', 80, ?, 1, '', 60, 57600)",
                               {std::int64_t{group}, std::int64_t{channel.Index()}, std::int64_t{type}}));
        // Loading the rows forgets the bindings: bind every camera again.
        store.LoadCameras();
        // CameraPos was stored as the channel's index, so it can be used here to find the channel
        // of each row.
        for (const auto& row : store.Cameras()) store.SetCameraChannel(row.ID, row.CameraPos);
        // The channel's cached values repeat those of the row: record type 1, an empty schedule
        // and 60 for the duration, and likewise 57600 for the baud rate below.
        channel.SetRecordSettings({1, "", 60, false});
        channel.SetPtzSettings({0, 57600, 1, 0, 0, false});
        return channel;
    }

    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    // Built on `db` and `hasher`, so both must be declared above it. The channels live in the base
    // class and would outlast the store; they are released in TearDown, before any member is
    // destroyed.
    CDataManager store{db, platform::SystemClock::Instance(), hasher, nullptr};
    std::vector<std::int32_t> Reconnected() {
        // Returns a copy made under the lock, so the caller can inspect it while the command
        // threads go on.
        std::lock_guard lock(reconnectedMutex);
        return reconnected;
    }
    std::mutex reconnectedMutex;
    std::vector<std::int32_t> reconnected;  // from the command threads
};

TEST_F(StoredSettingsTest, RecordPageStoresTheScheduleForEveryChosenCamera) {
    AddStoredCamera(0, 0);
    AddStoredCamera(0, 5);  // no command thread: the page stores it itself
    // The question this causes is answered with the default Yes, so both cameras are written.
    settings.applyToAllCameras = 1;
    CCameraSetDlg::SetLastPageIndex(7);
    CCameraSetDlg dlg(sheet);
    auto* page = static_cast<CRECSettingDlg*>(dlg.ConsolePage(7));
    auto* type = page->ControlAs<QComboBox>(CRECSettingDlg::kIdType);
    ASSERT_TRUE(WaitUntil([&] { return type->currentIndex() == 1; }));
    EXPECT_TRUE(page->ScheduleLocked()) << "Always Record locks the schedule";
    type->setCurrentIndex(2);
    // The page updates the schedule lock on a user's choice, so the signal is emitted as well as
    // the index set.
    emit type->activated(2);
    EXPECT_FALSE(page->ScheduleLocked());
    EXPECT_TRUE(dlg.Control(CCameraSetDlg::kIdApply)->isEnabled());
    std::array<std::int32_t, 24> hours{};
    // Repeats 0 1 2 3 4 through the day; hour 23 gets 23 % 5 = 3, the last number of the expected
    // text.
    for (int h = 0; h < 24; ++h) hours[static_cast<std::size_t>(h)] = h % 5;
    page->SetScheduleValues(hours);
    page->ControlAs<QSpinBox>(CRECSettingDlg::kIdDuration)->setValue(30);
    dlg.OnApply();
    // The sqlite3 program separates columns with a bar: record type 2, the 24 hours, then the
    // duration 30.
    const std::string expected = "2|0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3|30\n";
    const std::string first = "SELECT CameraRecordType, CameraScheduleClock, CameraDurationClock FROM VIEW_Camera WHERE ID = 1";
    const std::string second = "SELECT CameraRecordType, CameraScheduleClock, CameraDurationClock FROM VIEW_Camera WHERE ID = 2";
    // Saving reconnects each channel; the database is read after that (a
    // reader polling alongside would make the command thread's write busy).
    ASSERT_TRUE(WaitUntil([&] { return Reconnected().size() == 2; }));
    EXPECT_EQ(Sqlite(DbFile(), first), expected);
    EXPECT_EQ(Sqlite(DbFile(), second), expected);
    const auto channels = Reconnected();
    // Two reconnects could also be the same channel twice; this shows that channel 0 accounts for
    // exactly one of them.
    EXPECT_EQ(std::count(channels.begin(), channels.end(), 0), 1) << "the channel reconnects";
}

TEST_F(StoredSettingsTest, PtzPageWithAndWithoutTheDriver) {
    AddStoredCamera(0, 0);
    ASSERT_TRUE(settings.ptzDriver.Load(PANVEX_LIBRARY));
    const std::string query = "SELECT CameraPTZProtocol, CameraPTZBaudRate, CameraPTZType FROM VIEW_Camera WHERE ID = 1";
    {
        CCameraSetDlg::SetLastPageIndex(8);
        CCameraSetDlg dlg(sheet);
        auto* page = dlg.ConsolePage(8);
        auto* baud = page->ControlAs<QComboBox>(CPtzSettingDlg::kIdBaudRate);
        ASSERT_TRUE(WaitUntil([&] { return baud->currentIndex() == 6; })) << "57600 is the seventh item";
        EXPECT_GT(page->ControlAs<QComboBox>(CPtzSettingDlg::kIdProtocol)->count(), 0);
        EXPECT_GT(page->ControlAs<QComboBox>(CPtzSettingDlg::kIdDomeType)->count(), 0);
        // No selection is stored as 9600, and the reply then shows it as item 2. The change from
        // -1 to 2 is the sign that the save is done.
        baud->setCurrentIndex(-1);
        dlg.OnApply();
        // The reply comes after the save.
        ASSERT_TRUE(WaitUntil([&] { return baud->currentIndex() == 2; }));
        EXPECT_EQ(Sqlite(DbFile(), query), "0|9600|0\n");
    }
    // Unloaded after the first dialog is gone and before the second is built, which then finds no
    // driver to fill its lists from.
    settings.ptzDriver.Unload();
    CCameraSetDlg dlg(sheet);
    auto* page = dlg.ConsolePage(8);
    EXPECT_EQ(page->ControlAs<QComboBox>(CPtzSettingDlg::kIdProtocol)->count(), 0);
    EXPECT_EQ(page->ControlAs<QComboBox>(CPtzSettingDlg::kIdDomeType)->count(), 0);
    dlg.OnApply();
    // An empty combo box has index -1, and that is what gets stored for protocol and dome type.
    // The rate stays 9600, so the page cannot reveal the save and the row itself is polled.
    ASSERT_TRUE(WaitUntil([&] { return Sqlite(DbFile(), query) == "-1|9600|-1\n"; })) << Sqlite(DbFile(), query);
}

}  // namespace

namespace {

TEST_F(StoredSettingsTest, StarDotImagePageSendsANewRateOnly) {
    sim::CSimStarDot starDot;
    ASSERT_TRUE(starDot.Start());
    starDot.SetAccount("admin", "admin");
    CCameraChannel& channel = AddStoredCamera(0, 1);
    // AddStoredCamera pointed the channel at its scripted console; from here on it talks to the
    // StarDot simulator instead.
    channel.SetSource("127.0.0.1:" + std::to_string(starDot.Port()));
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    auto* page = static_cast<CStarDotAvSettingDlg*>(dlg.StarDotPage(1));
    ASSERT_EQ(dlg.CurrentPage(), page);
    auto* rates = page->ControlAs<QComboBox>(CStarDotAvSettingDlg::kIdFrameRate);
    ASSERT_TRUE(WaitUntil([&] { return rates->currentText() == "10"; })) << "the channel's rate";
    auto* apply = dlg.Control(CCameraSetDlg::kIdApply);
    auto resolutionRequests = [&] {
        int count = 0;
        // Adds 1 for each request with this path and 0 for the others, so the page's own reads are
        // not counted.
        for (const std::string& request : starDot.Requests()) count += request.find("/admin.cgi?image&resolution=") != std::string::npos;
        return count;
    };
    auto choose = [&](const char* rate) {
        const int item = rates->findText(rate);
        rates->setCurrentIndex(item);
        emit rates->activated(item);
    };
    const std::string rateOfRow = "SELECT CameraFrameRate FROM VIEW_Camera WHERE ID = 1";

    // Taken before the first Apply, to compare with after a write that must leave the row alone.
    const std::string storedRate = Sqlite(DbFile(), rateOfRow);
    // `requests` is the running total of resolution requests. Opening the page costs one request
    // and each Apply two, the write and the read after it: 3 in all after the first Apply and 5
    // after the second.
    auto applyRate = [&](const char* rate, int requests) {
        choose(rate);
        EXPECT_TRUE(apply->isEnabled());
        dlg.OnApply();
        EXPECT_TRUE(WaitUntil([&] { return resolutionRequests() == requests; })) << rate << ": " << resolutionRequests();
        // The reply re-reads the page.
        EXPECT_TRUE(WaitUntil([&] { return starDot.Requests().size() == 1u + 2u * requests && channel.Settings().starDotImage.valid; }))
            << rate;
        // Its reply reaches the page before the next choice (a read the
        // reply queues would replace a write queued before it).
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < settled) QApplication::processEvents(QEventLoop::AllEvents, 10);
        // The page has been filled again from the camera by now, so this shows that the rate
        // outlasted the reply.
        EXPECT_EQ(rates->currentText().toStdString(), rate);
    };
    // The same rate: only the resolution request; the stored rate stays.
    applyRate("10", 1);
    EXPECT_EQ(Sqlite(DbFile(), rateOfRow), storedRate);
    // A new rate: the request, the channel's rate and the camera's row.
    applyRate("5", 2);
    EXPECT_EQ(Sqlite(DbFile(), rateOfRow), "5\n");
    // The simulator is local to this test, while the channel that uses it lives until TearDown.
    starDot.Stop();
}

}  // namespace
