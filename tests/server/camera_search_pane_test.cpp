// The camera search pane and the network assignment dialog, offscreen, with
// real discovery on loopback against the simulated responder, a real data
// store and database (checked with the sqlite3 program), and a device tree
// that records its calls.

#include "platform/Socket.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/ModifyNetWorkDlg.h"
#include "server/ui/SearchGrid.h"
#include "sim/SimDiscovery.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace server;

namespace {

// Runs the sqlite3 program on the file and returns what it prints: columns separated by | and one
// line per row, so the expected strings end in a newline. The statement is placed inside double
// quotes for the shell, so its own literals must use single quotes. If the program cannot be
// started through popen, the result is empty.
std::string Sqlite(const std::string& file, const std::string& statement) {
    const std::string command = "sqlite3 '" + file + "' \"" + statement + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

std::uint16_t FreeUdpPort() { return testsupport::FreeUdpPortBelowEphemeral(); }

// The device tree's part: entries in the store, each call recorded.
class RecordingTree : public IDeviceTree {
public:
    explicit RecordingTree(CDataManager& store) : store_(store) {}
    // The entry gets its tree item before the store receives it, and since it is passed by
    // reference the caller sees the number too. Numbers start at 1, so an inserted entry is never
    // left with 0.
    void InsertCameraItem(CameraEntry& entry) override {
        entry.treeItem = ++items_;
        store_.AddCameraEntry(entry);
        calls.push_back("insert " + entry.mac + " " + std::to_string(entry.group) + " " + std::to_string(entry.dvrChannel));
    }
    // Camera entries are identified by MAC and channel together, because one device can supply
    // several channels under the same MAC.
    void RemoveCamera(const CameraEntry& entry) override {
        store_.RemoveCameraEntry(entry.mac, entry.dvrChannel);
        calls.push_back("remove " + entry.mac + " " + std::to_string(entry.dvrChannel));
    }
    void OnAddCamera() override { calls.push_back("add camera"); }
    std::int32_t SelectedGroupId() const override { return -2; }
    std::vector<std::string> calls;

private:
    CDataManager& store_;
    int items_ = 0;
};

// Joins the real pane, store, database and device search with a simulated responder on loopback. A
// test scripts the replies, calls StartPane and pumps events until the lists have the expected
// rows; then it checks the lists, the database file and what the responder received. The tree, the
// account probe, the message boxes and the status lines are recorded.
class CameraSearchPaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char name[] = "camera_search_pane_test";
        static char* argv[] = {name, nullptr};
        // A platform already chosen in the environment is respected; offscreen is the fallback.
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        // An application created elsewhere is used as it is. app_ then stays null, and the delete
        // at the end of the suite does nothing to it.
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, DbFile(), hasher, "pw"));
        store.LoadCameraTypes();
        store.LoadSystemValues();
        // The groups are added in this order to an empty table, so Lobby gets id 1, the group that
        // the automatically added cameras are expected in.
        common::GroupRow first{0, "Lobby", 0, 0, 0};
        common::GroupRow second{0, "Yard", 0, 0, 0};
        ASSERT_TRUE(store.AddGroup(first));
        ASSERT_TRUE(store.AddGroup(second));
        store.LoadGroups();
        store.LoadCameras();
        CameraAccess access;
        // Each probe succeeds and leaves its address behind, so a test can tell which devices were
        // sent an account. It runs on a worker thread, hence the lock.
        access.probe = [this](std::int32_t, const std::string& address, std::int32_t, const std::string&,
                              const std::string&) {
            std::lock_guard lock(mutex);
            probes.push_back(address);
            return true;
        };
        access.readMac = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&,
                            std::string&) { return false; };
        store.SetCameraAccess(access);
        store.SetNotice([](int, const std::string&) {});
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return platform::kIdOk;
        });
        // The responder sends its replies to this port and the search listens on it, so both sides
        // must be given the same number.
        const uint16_t replyPort = FreeUdpPort();
        ASSERT_NE(replyPort, 0);
        responder.SetReplyPort(replyPort);
        // Query and reply both stay on loopback, so real devices on the network can neither be
        // reached nor answer. The addresses are in network byte order.
        endpoints.queryAddress = htonl(INADDR_LOOPBACK);
        endpoints.replyBindAddress = htonl(INADDR_LOOPBACK);
        endpoints.replyPort = replyPort;
    }
    void TearDown() override {
        // The pane works with the discovery object and is destroyed before it, and both go before
        // the responder stops. The hooks capture test state, so they are cleared as well.
        pane.reset();
        discovery.reset();
        responder.Stop();
        platform::SetMessageBoxHook({});
        SetModalDialogHook({});
    }

    // Replies have to be scripted before this call, because the tests do nothing further to begin
    // the first search.
    void StartPane() {
        ASSERT_TRUE(responder.Start());
        // The port is known once the responder has started, and the search takes its endpoints
        // when it is constructed; hence this order.
        endpoints.queryPort = responder.Port();
        discovery = std::make_unique<CDeviceSearch>(platform::kNoWindow, endpoints);
        SearchPaneParts parts{store, settings, tree, *discovery, common::kDefaultDeviceScrambleKey, {}, {}, {}, {}, {}};
        pane = std::make_unique<CIPCameraSearchDlg>(parts);
        // Connected before OnInitDialog, so that status lines from the first search are caught
        // too.
        pane->statusShown = [this](const std::string& text) { statusLines.push_back(text); };
        pane->resize(1000, 700);
        pane->OnInitDialog();
    }

    // Results reach the pane through the Qt event loop, so a plain sleep would wait for nothing;
    // events are processed between the checks. The condition is tested before the time limit, so
    // one that is already true returns at once. False means the limit passed.
    static bool WaitUntil(const std::function<bool()>& done, int seconds = 15) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Returns a copy taken under the lock, so the caller can loop over it while the worker may
    // still be adding.
    std::vector<std::string> Probes() {
        std::lock_guard lock(mutex);
        return probes;
    }
    std::string DbFile() const { return dir.File(CDatabaseSchema::kFileName); }

    servertest::TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    CDataManager store{db, platform::SystemClock::Instance(), hasher, nullptr};
    CServerSettings settings{dir.Path(), nullptr};
    RecordingTree tree{store};
    sim::CSimDiscovery responder;
    DiscoveryEndpoints endpoints;
    std::unique_ptr<CDeviceSearch> discovery;
    std::unique_ptr<CIPCameraSearchDlg> pane;
    // This and the vectors below are declared after the pane and would be destroyed before it,
    // although its callback writes to statusLines. TearDown resets the pane first, which keeps
    // that order right.
    std::mutex mutex;
    std::vector<std::string> probes;  // from the worker
    std::vector<std::string> boxes;
    std::vector<std::string> statusLines;
    static inline QApplication* app_ = nullptr;
};

// Four replies cover four outcomes: added with four channels, listed without being added, ignored
// as already known, and added with a capped channel count.
TEST_F(CameraSearchPaneTest, FoundDevicesAreAddedListedOrRefused) {
    settings.addCameraOnConnect = 1;
    // Leaves room for all 4 + 16 = 20 expected cameras, so the limit cannot be what stops an
    // addition.
    store.SetMaxCameraCount(64);
    // A device already known under another letter case.
    CameraEntry known;
    // Differs from the scripted reply in the letter e alone, so a case-sensitive comparison would
    // list the device a second time.
    known.mac = "00-0e-53-00-00-04";
    known.group = -1;
    ASSERT_TRUE(store.AddCameraEntry(known));
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-01,127.0.0.1:80,255.0.0.0,127.0.0.1,lobby_qr27v,x");
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-03,192.0.2.9:80,255.0.0.0,192.0.2.1,planted,x");
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-04,127.0.0.1:82,255.0.0.0,127.0.0.1,again,x");
    responder.AddReply("BRAXQUERY,0", "BRAXREPLY,6,BR-02,127.0.0.1,8080,9000,255.0.0.0,127.0.0.1,frontvm4826,200");
    StartPane();
    // Row counts alone could match while work is still going on, so the pane must also be idle
    // before the database is read.
    ASSERT_TRUE(WaitUntil([&] { return pane->CameraList().rowCount() == 4 + 16 && pane->SearchList().rowCount() == 1 && pane->Idle(); }))
        << pane->CameraList().rowCount() << " " << pane->SearchList().rowCount();

    // The four channels of one MAC in the first group.
    EXPECT_EQ(Sqlite(DbFile(), "SELECT GroupID, CameraDVRCH, CameraName FROM VIEW_Camera WHERE CameraMac = '00-0E-53-00-00-01' ORDER BY CameraDVRCH"),
              "1|0|QR-27V\n1|1|QR-27V\n1|2|QR-27V\n1|3|QR-27V\n");
    // 200 reported channels: at most 16 added.
    EXPECT_EQ(Sqlite(DbFile(), "SELECT COUNT(*), MIN(CameraDVRCH), MAX(CameraDVRCH) FROM VIEW_Camera WHERE CameraMac = 'BR-02'"),
              "16|0|15\n");
    // A single row from DISTINCT means that all 16 channels were stored with the same name.
    EXPECT_EQ(Sqlite(DbFile(), "SELECT DISTINCT CameraName FROM VIEW_Camera WHERE CameraMac = 'BR-02'"), "200CH-B DVR\n");
    // The planted device is listed but never sent the account.
    for (const std::string& address : Probes()) EXPECT_NE(address, "192.0.2.9");
    bool planted = false;
    for (int row = 0; row < pane->SearchList().rowCount(); ++row) {
        const std::string mac = pane->SearchList().Text(row, CIPCameraSearchDlg::kColMac);
        EXPECT_NE(mac, "00-0E-53-00-00-04") << "a known MAC in another case is not listed";
        planted = planted || mac == "00-0E-53-00-00-03";
    }
    EXPECT_TRUE(planted);
    EXPECT_EQ(Sqlite(DbFile(), "SELECT COUNT(*) FROM VIEW_Camera WHERE CameraMac = '00-0E-53-00-00-03'"), "0\n");
    // The refusal must also be told to the user, with the MAC, and not just be visible as a
    // missing row.
    EXPECT_TRUE(std::any_of(statusLines.begin(), statusLines.end(), [](const std::string& line) {
        return line.find("00-0E-53-00-00-03 was not added") != std::string::npos;
    }));
    // Rows: "%02d" ports, the grey bar column, "NEW" for the unassigned.
    EXPECT_EQ(pane->CameraList().Text(0, CIPCameraSearchDlg::kColPort), "80");
    EXPECT_EQ(pane->CameraList().CellBackground(0, CIPCameraSearchDlg::kColBar), QColor(128, 128, 128));
}

TEST_F(CameraSearchPaneTest, GroupSetToNewDeletesTheRowAndRescans) {
    settings.addCameraOnConnect = 1;
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-07,127.0.0.1:80,255.0.0.0,127.0.0.1,gate,x");
    StartPane();
    ASSERT_TRUE(WaitUntil([&] { return pane->CameraList().rowCount() == 1 && pane->Idle(); }));
    ASSERT_EQ(Sqlite(DbFile(), "SELECT COUNT(*) FROM VIEW_Camera"), "1\n");
    // Taken while the pane is idle, so that every query counted after it belongs to the re-scan.
    const std::size_t queriesBefore = responder.Received().size();
    settings.addCameraOnConnect = 0;  // the re-scan lists it as new
    ASSERT_TRUE(pane->CameraList().EditCell(0, CIPCameraSearchDlg::kColGroup, "NEW"));
    pane->OnSaveCameraList();
    // At least two more queries show that a new scan was sent. The scripted reply is still in
    // place, so the same device answers again, this time with adding switched off.
    ASSERT_TRUE(WaitUntil([&] { return responder.Received().size() >= queriesBefore + 2 && pane->Idle() && pane->SearchList().rowCount() == 1; }));
    EXPECT_EQ(Sqlite(DbFile(), "SELECT COUNT(*) FROM VIEW_Camera"), "0\n");
    EXPECT_EQ(pane->CameraList().rowCount(), 0);
    EXPECT_EQ(pane->SearchList().Text(0, CIPCameraSearchDlg::kColGroup), "NEW");
}

TEST_F(CameraSearchPaneTest, NetworkAssignmentSendsCheckedCommandsThenRescans) {
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-11,127.0.0.1:80,255.0.0.0,127.0.0.1,one,x");
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-12,127.0.0.1:81,255.0.0.0,127.0.0.1,two,x");
    responder.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-13,127.0.0.1:82,255.0.0.0,127.0.0.1,three,x");
    StartPane();
    ASSERT_TRUE(WaitUntil([&] { return pane->SearchList().rowCount() == 3 && pane->Idle(); }));
    CModifyNetWorkDlg* dialog = nullptr;
    // Takes the place of the modal loop: it keeps the pointer and returns at once, so the test can
    // work the dialog itself. The dialog is used long after OnModifyNetwork returns, so it has to
    // stay alive until then.
    SetModalDialogHook([&](QDialog* d) {
        dialog = static_cast<CModifyNetWorkDlg*>(d);
        return 0;
    });
    pane->OnModifyNetwork();
    ASSERT_NE(dialog, nullptr);
    CSearchGrid& list = dialog->List();
    ASSERT_EQ(list.rowCount(), 3);
    // The order of the rows depends on the order in which replies arrive, so rows are looked up by
    // MAC. A missing MAC gives -1.
    auto rowOf = [&](const std::string& mac) {
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.Text(row, CModifyNetWorkDlg::kMac) == mac) return row;
        }
        return -1;
    };
    const int one = rowOf("00-0E-53-00-00-11");
    const int two = rowOf("00-0E-53-00-00-12");
    const int three = rowOf("00-0E-53-00-00-13");
    list.EditCell(one, CModifyNetWorkDlg::kPort, "8081");  // only the port command
    list.EditCell(one, CModifyNetWorkDlg::kPassword, "typed pw");
    list.EditCell(two, CModifyNetWorkDlg::kAddress, "127.0.0.9");  // network, then name
    list.EditCell(two, CModifyNetWorkDlg::kName, std::string(19, 'n'));
    // 32 characters are one more than the limit of 31. The whole row is refused, so its new name
    // must not be sent either: one command from the first row and two from the second make 3, not
    // 4.
    list.EditCell(three, CModifyNetWorkDlg::kPassword, std::string(32, 'p'));  // refused
    list.EditCell(three, CModifyNetWorkDlg::kName, "renamed");
    // Drops the discovery queries, so that entry 0 of the received list is the first set command
    // and a later discovery query can only come from the re-scan.
    responder.ClearReceived();
    // Read before OnApply, so the time measured at the end includes both the sends and the wait.
    const auto appliedAt = std::chrono::steady_clock::now();
    dialog->OnApply();
    ASSERT_EQ(boxes.size(), 1u);
    // The message counts rows from 1, while the list counts from 0.
    EXPECT_NE(boxes[0].find("row " + std::to_string(three + 1)), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("longer than 31"), std::string::npos) << boxes[0];
    ASSERT_TRUE(WaitUntil([&] { return dialog->SentCount() == 3; }));
    // Sent is not yet received: wait for the responder to have all three.
    WaitUntil([&] { return responder.SetCommands().size() >= 3; });
    const std::vector<std::string> set = responder.SetCommands();
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0], "QUORELQUERY,4,00-0E-53-00-00-11,8081,admin,typed pw");
    // No password was typed in this row, so the command ends with an empty last field. The mask
    // and gateway were not edited and go out as the device reported them.
    EXPECT_EQ(set[1], "QUORELQUERY,1,00-0E-53-00-00-12,127.0.0.9,255.0.0.0,127.0.0.1,admin,");
    EXPECT_EQ(set[2], "QUORELQUERY,3,00-0E-53-00-00-12," + std::string(19, 'n') + ",admin,");
    // The scrambled field XOR the typed password gives the key.
    const std::string raw = responder.Received()[0];
    const std::string field = raw.substr(raw.rfind(',') + 1);
    ASSERT_EQ(field.size(), 8u);
    for (std::size_t i = 0; i < field.size(); ++i) {
        // XOR undoes itself: if sent = typed ^ key, then sent ^ typed = key. The eight typed
        // characters therefore check the first eight bytes of the key.
        EXPECT_EQ(static_cast<std::uint8_t>(field[i] ^ "typed pw"[i]), common::kDefaultDeviceScrambleKey[i]) << i;
    }
    // The list empties, then the re-scan comes at least 3 s later and the
    // devices come back into the open dialog.
    ASSERT_TRUE(WaitUntil([&] { return list.rowCount() == 0; }));
    ASSERT_TRUE(WaitUntil([&] {
        const auto got = responder.Received();
        // Compares whole strings, so set commands such as QUORELQUERY,4,... are not counted,
        // though they begin with the same word.
        return std::count(got.begin(), got.end(), "QUORELQUERY,0") >= 1;
    }));
    // The sends took 20 ms after Apply; the re-scan waited 3 s after them.
    EXPECT_GE(std::chrono::steady_clock::now() - appliedAt, std::chrono::milliseconds(3020));
}

}  // namespace
