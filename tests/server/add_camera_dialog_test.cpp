// The add and modify camera dialog: ports and controls on a type change, a
// group the list lacks, the add checks in their order with the device asked
// on a worker (and its answer dropped when the dialog closes), the preview's
// stream address, and Motion Set handing the preview to the motion pane
// only while the dialog lives.

#include "platform/Clock.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/AddCameraDlg.h"
#include "server/ui/MotionSetDlg.h"
#include "tests/server/ServerTestSupport.h"

#ifdef VIDREL_LIBRARY
#include "player/host/Vidrelcontrolctrl1.h"
#endif
#ifdef SIM_DVR
#include "outside/dvr/DvrBackend.h"
#include "sim/SimDvr.h"
#endif
#ifdef TRUNIX_LIBRARY
#include "outside/trunix/Trunix1.h"
#include "platform/DynamicLibrary.h"
#include "sim/SimStarDot.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace server;

namespace {

// Runs the dialog offscreen on a fresh database, with a scripted device in place of the network.
// SetUp fills the database, loads the store from it, and hooks the MAC read and the message boxes
// so that tests can see what was asked and shown. A test sets the dialog's public fields, calls
// OnInitDialog, types into the controls and then calls a handler such as OnOK. The MAC read runs
// on a worker, so its shared fields sit behind a mutex and its answer arrives once the event loop
// is run.
class AddCameraDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES ('Lobby')"));
        ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                               "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                               "VALUES (1, 0, 0, '10.0.0.5', 81, 0, '00:0E:53:00:00:01', 'Door', 'u', 'p', 0)"));
        // The loads come after the inserts because the store keeps what it read: a group inserted
        // later is in the database but unknown to the store.
        store.LoadCameraTypes();
        store.LoadSystemValues();
        store.LoadGroups();
        store.LoadCameras();
        CameraAccess access;
        access.readMac = [this](std::int32_t, const std::string& address, std::int32_t port, const std::string&,
                                const std::string&, std::string& mac) {
            // Runs on the dialog's worker while the test's thread may be looking at the same
            // fields.
            std::unique_lock lock(mutex);
            // Recorded before the wait, so a test can tell that the device was asked while the
            // answer is still held back.
            reads.push_back(address + ":" + std::to_string(port));
            asked.notify_all();
            // Passes straight through unless a test has set holdRead. Waiting gives up the mutex,
            // which lets Release take it.
            released.wait(lock, [this] { return !holdRead; });
            mac = deviceMac;
            // Set just before the return, so it shows that the read is ending, not that the dialog
            // has dealt with the answer.
            readReturned = true;
            asked.notify_all();
            // An empty MAC stands for a device that gives no answer.
            return !deviceMac.empty();
        };
        store.SetCameraAccess(access);
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            // Keeps the text and answers OK at once, so no box waits for a person.
            boxes.push_back(r.text);
            return platform::kIdOk;
        });
    }
    // The hook captures this fixture, so it must be gone before the fixture is.
    void TearDown() override { platform::SetMessageBoxHook({}); }

    // The links common to the tests. The player library is named only in builds that have it;
    // tests add their own links to the returned copy.
    AddCameraLinks Links() {
        AddCameraLinks links;
#ifdef VIDREL_LIBRARY
        links.playerLibrary = VIDREL_LIBRARY;
#endif
        return links;
    }
    // The type number is the index into the loaded list; at() throws if the list is shorter.
    std::string TypeName(int type) { return store.CameraTypes().at(static_cast<std::size_t>(type)).CameraTypeName; }
    void ChooseType(CAddCameraDlg& dialog, int type) {
        auto* types = dialog.ControlAs<QComboBox>(CAddCameraDlg::kIdType);
        types->setCurrentIndex(type);
        // Qt sends activated for a person's choice and not for setCurrentIndex, so the signal is
        // sent by hand to reach the dialog's handler.
        emit types->activated(type);
    }
    void WaitForAnswer(CAddCameraDlg& dialog) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The answer comes through the event loop of this thread, so merely sleeping here would
        // never let it in.
        while (dialog.Asking() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // A failure here leaves this helper only; the calling test goes on to its own checks.
        ASSERT_FALSE(dialog.Asking());
    }
    void Release() {
        {
            // The lock ends before the notify, so the woken worker can take the mutex right away.
            std::lock_guard lock(mutex);
            holdRead = false;
        }
        released.notify_all();
    }

    // The order of these members matters. The store refers to db, clock and hasher and so comes
    // after them, and the folder comes first so that it is removed after the database object is
    // gone.
    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    CDataManager store{db, clock, hasher, nullptr};
    std::vector<std::string> boxes;
    std::mutex mutex;
    std::condition_variable released;
    std::condition_variable asked;
    // These are shared with the worker. Tests set holdRead and deviceMac before OnOK starts a
    // read; after that, changes go through the mutex as in Release.
    bool holdRead = false;
    bool readReturned = false;
    // Differs from the stored camera's MAC in its last byte, so by default the duplicate check
    // passes.
    std::string deviceMac = "00:0E:53:00:00:02";
    std::vector<std::string> reads;
};

TEST_F(AddCameraDialogTest, TypeChangeSetsPortAndControls) {
    // Type 0 alone has Motion Set and type 6 alone has the command port; the other types differ
    // just in their port.
    const struct {
        int type;
        int port;
        bool motionSet;
        bool commandPort;
    } cases[] = {{0, 80, true, false},   {1, 80, false, false},  {2, 80, false, false},  {3, 5566, false, false},
                 {4, 9000, false, false}, {5, 8670, false, false}, {6, 9000, false, true}, {7, 80, false, false}};
    for (const auto& c : cases) {
        CAddCameraDlg dialog(db, store, Links());
        dialog.groupName = "Lobby";
        dialog.OnInitDialog();
        // 1234 is no type's own port, so a type change that left the field alone would fail the
        // check.
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText("1234");
        ChooseType(dialog, c.type);
        EXPECT_EQ(dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->text().toInt(), c.port) << c.type;
        EXPECT_EQ(dialog.Control(CAddCameraDlg::kIdMotionSet)->isEnabled(), c.motionSet) << c.type;
        EXPECT_EQ(dialog.Control(CAddCameraDlg::kIdCommandPort)->isEnabled(), c.commandPort) << c.type;

        CAddCameraDlg modify(db, store, Links());
        // Modify mode takes its port from the dialog's field, and a type change must not replace a
        // port that the camera already uses.
        modify.addMode = false;
        modify.groupName = "Lobby";
        modify.port = 1234;
        modify.OnInitDialog();
        ChooseType(modify, c.type);
        EXPECT_EQ(modify.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->text(), "1234") << "modify keeps " << c.type;
    }
}

TEST_F(AddCameraDialogTest, AGroupTheListLacksKeepsTheSettingsButtonsOff) {
    // Gives the database a second group, while "Gone" below matches neither.
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES ('Garage')"));
    CAddCameraDlg dialog(db, store, Links());
    dialog.addMode = false;
    dialog.groupName = "Gone";
    dialog.typeName = TypeName(0);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.groupMissing);
    EXPECT_EQ(dialog.ControlAs<QComboBox>(CAddCameraDlg::kIdGroup)->currentIndex(), 0) << "the first group";
    EXPECT_EQ(dialog.windowTitle(), "Modify Camera");
    // Type 0 would normally switch Motion Set on, so this shows that the missing group outweighs
    // the type.
    for (int type : {0, 6}) {
        ChooseType(dialog, type);
        EXPECT_FALSE(dialog.Control(CAddCameraDlg::kIdCameraSet)->isEnabled()) << type;
        EXPECT_FALSE(dialog.Control(CAddCameraDlg::kIdMotionSet)->isEnabled()) << type;
    }
}

TEST_F(AddCameraDialogTest, AddChecksComeInOrder) {
    const char* const taken = "The ipaddress is exist,Please input again!";
    const char* const noGroup = "Please choose group!";
    const char* const failed = "IPcam connect fail!";
    const char* const macTaken = "The mac is exist!";
    // One attempt to add a camera. Several rows are wrong in more than one way, so the box tells
    // which check came first; asked tells whether the device was reached at all. In the first row
    // both the address and the group are bad, and the address must be the one reported.
    const struct {
        const char* what;
        int type;
        const char* address;
        int port;
        bool groupKnown;  // the store knows the chosen group
        const char* mac;  // the device's answer ("": none)
        const char* box;  // nullptr: accepted
        bool asked;
    } cases[] = {
        {"address taken, before the group", 0, "10.0.0.5", 81, false, "", taken, false},
        {"address taken as host part", 1, "http://10.0.0.5:99/x", 81, true, "", taken, false},
        {"type 2 skips the address check", 2, "10.0.0.5", 81, true, "", failed, true},
        {"group, before the device", 0, "10.0.0.6", 81, false, "", noGroup, false},
        {"device gives no MAC", 0, "10.0.0.6", 81, true, "", failed, true},
        {"MAC taken, case ignored", 0, "10.0.0.6", 81, true, "00:0e:53:00:00:01", macTaken, true},
        {"accepted", 0, "http://127.0.0.1:8081/x", 81, true, "00:0E:53:00:00:02", nullptr, true},
    };
    for (const auto& c : cases) {
        boxes.clear();
        reads.clear();
        deviceMac = c.mac;
        if (!c.groupKnown) {
            // Goes straight into the database, so the dialog can offer the group although the
            // store, loaded earlier, does not know it.
            ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES ('Attic')"));
        }
        CAddCameraDlg dialog(db, store, Links());
        dialog.groupName = c.groupKnown ? "Lobby" : "Attic";
        dialog.OnInitDialog();
        ChooseType(dialog, c.type);
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText(c.address);
        // Typed after the type is chosen, because in add mode choosing a type overwrites the port.
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText(QString::number(c.port));
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPassword)->setText("a password longer than twenty bytes");
        dialog.OnOK();
        // Returns at once for rows that fail before the device is asked.
        WaitForAnswer(dialog);
        if (!c.groupKnown) {
            // Removed before the checks so that the next row starts with the same groups again.
            ASSERT_TRUE(db.Execute("DELETE FROM VIEW_Group WHERE GroupName = 'Attic'"));
        }
        EXPECT_EQ(reads.size(), c.asked ? 1u : 0u) << c.what;
        if (c.box) {
            // Exactly one box: the first failed check ends the attempt and the later ones stay
            // silent.
            EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.what;
            EXPECT_NE(dialog.result(), QDialog::Accepted) << c.what;
            continue;
        }
        EXPECT_TRUE(boxes.empty()) << c.what;
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(reads, std::vector<std::string>{"127.0.0.1:81"});
        EXPECT_EQ(dialog.cameraRow.CameraIP, "127.0.0.1");
        EXPECT_EQ(dialog.cameraRow.CameraMac, "00:0E:53:00:00:02");
        // 19 characters are kept, one less than the 20 bytes of the field.
        EXPECT_EQ(dialog.cameraRow.CameraPassword, "a password longer t") << "cut to its 20-byte field";
        EXPECT_EQ(dialog.cameraRow.GroupID, store.FindGroupId("Lobby"));
        EXPECT_EQ(dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdMac)->text(), "00:0E:53:00:00:02");
    }
}

TEST_F(AddCameraDialogTest, TheDeviceIsAskedOnAWorkerAndClosingDropsItsAnswer) {
    // Set before OnOK so that the worker is sure to stop inside the read.
    holdRead = true;
    CAddCameraDlg dialog(db, store, Links());
    dialog.groupName = "Lobby";
    dialog.OnInitDialog();
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText("10.0.0.7");
    dialog.OnOK();  // returns while the device is asked
    {
        std::unique_lock lock(mutex);
        // Waits until the worker is inside the read; without this the checks below could run
        // before the device was asked.
        ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(20), [this] { return !reads.empty(); }));
    }
    EXPECT_TRUE(dialog.Asking());
    EXPECT_FALSE(dialog.Control(CAddCameraDlg::kIdOk)->isEnabled());
    EXPECT_TRUE(dialog.Control(CAddCameraDlg::kIdCancel)->isEnabled());
    dialog.OnOK();  // a second OK while asking asks nothing more
    // The read is still held back here, so a reject that waited for the worker would hang the
    // test.
    dialog.reject();
    Release();
    {
        std::unique_lock lock(mutex);
        // The dialog is still alive when the read returns, which is the moment a dropped answer
        // could wrongly reach it.
        ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(20), [this] { return readReturned; }));
    }
    // An answer that got through would be posted at once: give it the chance.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    // Neither a box nor a filled row: the answer 00:0E:53:00:00:02 was good but came after the
    // dialog was closed.
    EXPECT_TRUE(dialog.cameraRow.CameraMac.empty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(AddCameraDialogTest, AFieldWithoutAnIntegerStays) {
    CAddCameraDlg dialog(db, store, Links());
    dialog.groupName = "Lobby";
    dialog.OnInitDialog();
    // The text is checked before anything else happens: the dialog shows its integer message and
    // the device is not asked, so there is no answer to wait for.
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText("eighty");
    dialog.OnOK();
    EXPECT_EQ(boxes, std::vector<std::string>{CAddCameraDlg::kIntegerText});
    EXPECT_FALSE(dialog.Asking());
    EXPECT_TRUE(reads.empty());
}

TEST_F(AddCameraDialogTest, MotionSetLendsThePreviewOnlyWhileTheDialogLives) {
    ChannelContext context;
    context.store = &store;
    context.manualTicks = true;
    CCameraChannel channel(context, 0);
    channel.Create(platform::kNoWindow);
    // The pane and the channel are declared outside the dialog's scope and outlive it, which the
    // calls after that scope need.
    CMotionSetDlg pane([&channel] { return &channel; });
    CameraEntry entry;
    // The entry ties the MAC to the stored camera's id, and channelOf below turns that id into the
    // channel. Motion Set follows this path from the MAC in the dialog.
    entry.ID = store.Cameras().front().ID;
    entry.mac = "00:0E:53:00:00:01";
    entry.dvrChannel = 0;
    ASSERT_TRUE(store.AddCameraEntry(entry));
    CCameraChannel* settingsChannel = nullptr;
    {
        AddCameraLinks links = Links();
        links.channelOf = [&](std::int32_t id) { return id == entry.ID ? &channel : nullptr; };
        links.setSettingsChannel = [&](CCameraChannel* c) { settingsChannel = c; };
        links.motionPane = &pane;
        CAddCameraDlg dialog(db, store, links);
        dialog.addMode = false;
        dialog.groupName = "Lobby";
        dialog.typeName = TypeName(0);
        dialog.address = "127.0.0.1";
        dialog.port = 9;  // nothing listens: the preview starts and shows nothing
        // Differs from the entry just in the case of one letter. The duplicate check on adding
        // ignores case, but this lookup does not, so the first OnMotionSet must find nothing.
        dialog.mac = "00:0e:53:00:00:01";
        dialog.OnInitDialog();
        dialog.OnMotionSet();
        EXPECT_EQ(settingsChannel, nullptr) << "the MAC's case counts";
        EXPECT_FALSE(pane.isVisible());
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdMac)->setText("00:0E:53:00:00:01");
        dialog.OnMotionSet();
        EXPECT_EQ(settingsChannel, &channel);
        EXPECT_TRUE(pane.isVisible());
#ifdef VIDREL_LIBRARY
        ASSERT_TRUE(dialog.Player()->HasControl());
        EXPECT_EQ(dialog.Player()->GetSource(), "http://127.0.0.1:9/vdata.v") << "the preview started first";
        // Called while the player exists, as the counterpart to the same calls after the dialog is
        // gone.
        pane.OnBegin();
        pane.OnEnd();
#endif
        dialog.reject();
        EXPECT_FALSE(pane.isVisible()) << "closing hides the pane";
    }
    pane.OnBegin();  // the player is gone with the dialog: nothing is reached
    pane.OnRemove();
    pane.OnEnd();
    channel.Stop(false);
}

TEST_F(AddCameraDialogTest, ConnectTestPlaysTheHostPartOfATypedAddress) {
#ifndef VIDREL_LIBRARY
    GTEST_SKIP() << "built without the player control";
#else
    CAddCameraDlg dialog(db, store, Links());
    dialog.groupName = "Lobby";
    dialog.OnInitDialog();
    // The same address, port and channel are typed for both types, so the differing path comes
    // from how the dialog treats the type.
    for (const auto& [type, path] : {std::pair{0, "/vdata.v"}, std::pair{2, "/vdata2.v"}}) {
        ChooseType(dialog, type);
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText("http://127.0.0.1:8081/x");
        // Set inside the loop because choosing a type puts that type's own port back. The 8081 in
        // the address must not win over this field.
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText("9");
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdChannel)->setText("3");
        dialog.OnConnectTest();
        EXPECT_EQ(dialog.Player()->GetSource(), std::string("http://127.0.0.1:9") + path) << type;
        // A child widget does not count as visible while its dialog is hidden, so the player's
        // visibility is required only when the dialog is shown.
        EXPECT_TRUE(dialog.Player()->isVisible() || !dialog.isVisible());
    }
    dialog.reject();
#endif
}

TEST_F(AddCameraDialogTest, DvrsAreAskedOnCommandPort8000SaveTheThirdKindOnItsField) {
#ifndef SIM_DVR
    GTEST_SKIP() << "built without the simulated DVR";
#else
    // The registry maps an address and port to the simulated device, so the dialog's calls reach
    // it without a network.
    outside::dvr::RegisterDevice("127.0.0.1", 9000, std::make_shared<sim::CSimDvr>());
    const struct {
        int type;
        const char* queried;  // how the device was opened (the second family's takes no command port)
    } cases[] = {{4, " 127.0.0.1 9000 8000 "}, {5, "NETDVR_createDVR 127.0.0.1 9000\n"}, {6, " 127.0.0.1 9000 8123 "}};
    for (const auto& c : cases) {
        // Empties the log so that the lines taken after OnOK belong to this type alone.
        outside::dvr::TakeCallLog();
        CAddCameraDlg dialog(db, store, Links());
        dialog.groupName = "Lobby";
        dialog.OnInitDialog();
        ChooseType(dialog, c.type);
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText("127.0.0.1");
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText("9000");
        dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdCommandPort)->setText("8123");
        dialog.OnOK();
        WaitForAnswer(dialog);
        const std::vector<std::string> log = outside::dvr::TakeCallLog();
        std::string text;
        // Every line gets its line end back; the type 5 row relies on it to match the end of the
        // call.
        for (const std::string& line : log) text += line + "\n";
        EXPECT_NE(text.find(c.queried), std::string::npos) << c.type << "\n" << text;
        // For the two other types the typed command port must not turn up in any call.
        if (c.type != 6) {
            EXPECT_EQ(text.find(" 8123 "), std::string::npos) << c.type << "\n" << text;
        }
        dialog.reject();
    }
    // The registry is shared by the whole process, so the device is taken out before another test
    // runs.
    outside::dvr::ClearRegistry();
#endif
}

TEST_F(AddCameraDialogTest, ConnectTestOpensAStreamNameCameraByTheNameItsPageGives) {
#ifndef TRUNIX_LIBRARY
    GTEST_SKIP() << "built without the stream-name camera control";
#else
    sim::CSimStarDot camera;
    ASSERT_TRUE(camera.Start());
    camera.SetAccount("admin", "secret");
    // The page offers two names. The log below expects the second one, and of it just the part
    // after the '@': PSIA/Streaming/channels/2.
    camera.AddPage("/ini.htm", "<p>streamname1=h264@main</p><p>webstreamname2=v@PSIA/Streaming/channels/2</p>");
    AddCameraLinks links = Links();
    links.trunixLibrary = TRUNIX_LIBRARY;
    CAddCameraDlg dialog(db, store, links);
    dialog.groupName = "Lobby";
    dialog.OnInitDialog();
    ASSERT_NE(dialog.TrunixControl(), nullptr);
    EXPECT_FALSE(dialog.TrunixControl()->IsShown());
    ChooseType(dialog, 7);
    // The path of the page is typed along with the host, while the port is taken from its own
    // field.
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdAddress)->setText("http://127.0.0.1/ini.htm");
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText(QString::number(camera.Port()));
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPassword)->setText("secret");
    dialog.OnConnectTest();
    EXPECT_TRUE(dialog.TrunixControl()->IsShown());
#ifdef VIDREL_LIBRARY
    EXPECT_TRUE(dialog.Player()->isHidden());
#endif
    // Going back to type 0 resets the port, hence the new 9, and the next preview has to hide this
    // control.
    ChooseType(dialog, 0);
    dialog.ControlAs<QLineEdit>(CAddCameraDlg::kIdPort)->setText("9");
    dialog.OnConnectTest();
    EXPECT_FALSE(dialog.TrunixControl()->IsShown()) << "another type hides it";
    // Closing the dialog makes the last close call, so it must come before the log is read.
    dialog.reject();
    platform::DynamicLibrary library;
    // The log is read through a second load of the library, which works because both loads share
    // the one copy whose calls were recorded.
    ASSERT_TRUE(library.Load(TRUNIX_LIBRARY));
    std::size_t (*log)(char*, std::size_t) = nullptr;
    ASSERT_TRUE(library.Bind("TrunixCallLog", log));
    char text[256];
    log(text, sizeof text);
    // Closed before every preview and at the end, opened once with the name.
    EXPECT_STREQ(text, "2 get 0\n1 get PSIA/Streaming/channels/2\n2 get 0\n2 get 0\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, since that is when Qt picks its platform;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need an application object, so it is created before the tests run and lives until
    // they have all ended.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
