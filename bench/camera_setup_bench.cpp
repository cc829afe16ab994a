// Camera setup windows under load; prints "name value" lines:
//   refresh_lists_ms         the search pane refilling both lists: 144
//                            cameras and 500 found devices (median of 5)
//   apply_all_ui_ms          the AV page's Apply to all over 144 cameras, as
//                            long as it holds the window thread
//   apply_all_last_reply_ms  until the last of the 144 simulated consoles
//                            got its whole write
//   burst_reported           devices the search pane listed of a burst of
//                            1,000 discovery replies sent within 100 ms
//   burst_plain              datagrams a bare UDP receiver got of the same
//                            burst (each reply sent to both, same run)
//   burst_list_ms            from the burst's start until the pane's list
//                            held what it reported
//   autoadd_ui_stall_ms_max  the longest the window thread went without
//                            running its 5 ms timer while 20 found devices
//                            were probed (50 ms each) and added
// Offscreen; the consoles are three in-process simulated cameras, 48
// channels each (as three `sim_camera --count 48` would serve them).

#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "platform/Socket.h"
#include "server/ui/SearchGrid.h"
#include "sim/SimCameraConsole.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace server;
using Clock = std::chrono::steady_clock;

namespace {

// Times the camera setup windows inside one process, with loopback sockets standing for the
// network. main runs four measurements in turn over one temporary folder: refilling the lists,
// Apply to all, a burst of discovery replies, and automatic adding. The list refill builds its own
// store, while the last two share PaneBench, which deletes the database left by the measurement
// before it. No Qt event loop is ever entered, so the code that waits for a pane has to pump
// events itself.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Stands in for the main window's device tree by passing inserts and removals straight to the
// store. It keeps only a reference, so the store has to outlive it.
class StoreTree : public IDeviceTree {
public:
    explicit StoreTree(CDataManager& store) : store_(store) {}
    void InsertCameraItem(CameraEntry& entry) override { store_.AddCameraEntry(entry); }
    void RemoveCamera(const CameraEntry& entry) override { store_.RemoveCameraEntry(entry.mac, entry.dvrChannel); }
    void OnAddCamera() override {}
    std::int32_t SelectedGroupId() const override { return -2; }

private:
    CDataManager& store_;
};

// Fills a store with 644 cameras, opens the pane over it and times only RefreshLists, not the
// pane's first fill. Returns the median in milliseconds, or -1 if the database can't be created.
double RefreshListsMs(const std::string& folder) {
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    if (!CDatabaseSchema::CreateDatabase(db, folder + "/" + CDatabaseSchema::kFileName, hasher, "pw")) return -1;
    CDataManager store(db, platform::SystemClock::Instance(), hasher, nullptr);
    store.LoadCameraTypes();
    common::GroupRow group{0, "Lobby", 0, 0, 0};
    store.AddGroup(group);
    store.LoadGroups();
    for (int i = 0; i < 144 + 500; ++i) {
        CameraEntry e;
        char mac[32];
        // Spreading i over two hex bytes keeps the addresses distinct: i = 300 gives 300 / 256 = 1
        // and 300 % 256 = 44, so the MAC ends in 01-2C.
        std::snprintf(mac, sizeof mac, "00-0E-53-00-%02X-%02X", i / 256, i % 256);
        e.mac = mac;
        // The first 144 entries join the group at positions 0 to 143; the other 500 get group and
        // position -1, which makes them the found devices.
        e.group = i < 144 ? group.ID : -1;
        e.position = i < 144 ? i : -1;
        e.name = "camera " + std::to_string(i);
        e.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        e.port = 80;
        e.password = e.pendingPassword = "pw";
        store.AddCameraEntry(e);
    }
    CServerSettings settings(folder, nullptr);
    StoreTree tree(store);
    DiscoveryEndpoints endpoints;
    // Loopback addresses keep real devices on the network out of the lists, and reply port 0 lets
    // the system pick a free port.
    endpoints.queryAddress = htonl(INADDR_LOOPBACK);
    endpoints.queryPort = 9;
    endpoints.replyBindAddress = htonl(INADDR_LOOPBACK);
    endpoints.replyPort = 0;
    CDeviceSearch discovery(platform::kNoWindow, endpoints);
    CIPCameraSearchDlg pane(SearchPaneParts{store, settings, tree, discovery, common::kDefaultDeviceScrambleKey, {}, {}, {}, {}, {}});
    pane.resize(1000, 700);
    pane.OnInitDialog();
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        pane.RefreshLists();
        runs.push_back(Ms(Clock::now() - start));
    }
    // After sorting, the median of five runs is at index 5 / 2 = 2, so one slow run can't shift
    // the figure much.
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// A store on a new database with one group, and a search pane over it whose
// discovery hears on a free loopback port and asks a port nobody serves.
struct PaneBench {
    explicit PaneBench(const std::string& folder)
        : store(db, platform::SystemClock::Instance(), hasher, nullptr), settings(folder, nullptr), tree(store) {
        // An earlier measurement may have left its database in the same folder; its cameras would
        // otherwise be loaded into this store.
        std::filesystem::remove(folder + "/" + CDatabaseSchema::kFileName);
        ok = CDatabaseSchema::CreateDatabase(db, folder + "/" + CDatabaseSchema::kFileName, hasher, "pw");
        store.LoadCameraTypes();
        store.LoadSystemValues();
        common::GroupRow group{0, "Lobby", 0, 0, 0};
        store.AddGroup(group);
        store.LoadGroups();
        store.LoadCameras();
        store.SetNotice([](int, const std::string&) {});
        DiscoveryEndpoints endpoints;
        endpoints.queryAddress = htonl(INADDR_LOOPBACK);
        endpoints.queryPort = 9;
        endpoints.replyBindAddress = htonl(INADDR_LOOPBACK);
        endpoints.replyPort = 0;
        discovery = std::make_unique<CDeviceSearch>(platform::kNoWindow, endpoints);
    }
    // Kept apart from the constructor so that a measurement can first change the settings, the
    // camera limit or the probe that the pane will work with.
    void Open() {
        pane = std::make_unique<CIPCameraSearchDlg>(
            SearchPaneParts{store, settings, tree, *discovery, common::kDefaultDeviceScrambleKey, {}, {}, {}, {}, {}});
        pane->resize(1000, 700);
        pane->OnInitDialog();
    }
    // Builds the discovery reply of device i. Each i has its own MAC and port, so no two replies
    // name the same device: i = 300 gives a MAC ending in 01-2C and port 10300.
    static std::string Reply(int i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00-0E-53-01-%02X-%02X", i / 256, i % 256);
        return std::string("QUORELREPLY,0,") + mac + ",127.0.0.1:" + std::to_string(10000 + i) +
               ",255.0.0.0,127.0.0.1,cam" + std::to_string(i) + ",x";
    }
    // The order of these members matters. Each is built from ones above it, and destruction runs
    // in reverse, so the pane goes before the discovery it listens to, and the store before its
    // database.
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    CDataManager store;
    CServerSettings settings;
    StoreTree tree;
    std::unique_ptr<CDeviceSearch> discovery;
    std::unique_ptr<CIPCameraSearchDlg> pane;
    bool ok = false;
};

// Sends every reply twice, to the pane's discovery and to a bare socket, so that losses in the
// pane can be told from losses in the system's UDP buffers. The results come back through the
// three reference parameters.
void Burst(const std::string& folder, int& reported, int& plain, double& listMs) {
    PaneBench bench(folder);
    // With automatic adding off, found devices stay in the search list, whose rows are the count
    // wanted here.
    bench.settings.addCameraOnConnect = 0;
    bench.Open();
    platform::Socket bare = platform::Socket::Udp();
    bare.Bind(htonl(INADDR_LOOPBACK), 0);
    std::atomic<int> bareCount{0};
    std::thread receiver([&] {
        char buffer[600];
        std::size_t size = 0;
        sockaddr_in from{};
        // Until the line stays quiet for a second.
        while (bare.ReceiveFrom(buffer, sizeof buffer, &size, &from, platform::Milliseconds(1000)) ==
               platform::IoStatus::Ok)
            ++bareCount;
    });
    platform::Socket sender = platform::Socket::Udp();
    constexpr int kReplies = 1000;
    const auto start = Clock::now();
    for (int i = 0; i < kReplies; ++i) {
        const std::string reply = PaneBench::Reply(i);
        sender.SendTo(reply.data(), reply.size(), htonl(INADDR_LOOPBACK), bench.discovery->ReplyPort());
        sender.SendTo(reply.data(), reply.size(), htonl(INADDR_LOOPBACK), bare.LocalPort());
        // Waiting for a point counted from the start, not for a fixed pause, keeps the burst at
        // 1000 * 100 us = 100 ms: after a late wake-up the next replies go out sooner to catch up.
        std::this_thread::sleep_until(start + std::chrono::microseconds(100) * (i + 1));
    }
    // Until the receive thread has nothing more and the pane's list stands.
    auto lastChange = Clock::now();
    // Moves with each change seen, so the two quiet seconds that end the loop are not part of
    // listMs. If nothing is ever listed and the pane stays idle, the result is 0.
    auto listed = start;
    int rows = 0;
    while (Clock::now() - lastChange < std::chrono::seconds(2)) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const int now = bench.pane->SearchList().rowCount();
        // A pane still at work counts as a change even when the row count stands still, so the
        // wait can't end in the middle of its processing.
        if (now != rows || !bench.pane->Idle()) {
            rows = now;
            lastChange = listed = Clock::now();
        }
    }
    // The receiver ends by its own one-second timeout; joining it first makes the count final
    // before it is read.
    receiver.join();
    reported = rows;
    plain = bareCount.load();
    listMs = Ms(listed - start);
}

// Measures how long the window thread is held up while devices are found, probed and added.
// Returns the longest stall in milliseconds, or -1 if fewer than 20 cameras were added within 60
// seconds.
double AutoAddStallMs(const std::string& folder) {
    PaneBench bench(folder);
    bench.settings.addCameraOnConnect = 1;
    bench.store.SetMaxCameraCount(144);
    CameraAccess access;
    // Twenty probes of 50 ms make a full second of waiting, so probing on the window thread would
    // show clearly in the timer's gaps.
    access.probe = [](std::int32_t, const std::string&, std::int32_t, const std::string&, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a camera on a slow network
        return true;
    };
    bench.store.SetCameraAccess(access);
    bench.Open();
    QElapsedTimer gap;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The timer's own period is taken off the gap, leaving the delay: a tick 12 ms after the
        // last one counts as 7 ms.
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6 - 5.0);
        gap.restart();
    });
    constexpr int kDevices = 20;
    platform::Socket sender = platform::Socket::Udp();
    for (int i = 0; i < kDevices; ++i) {
        const std::string reply = PaneBench::Reply(i);
        sender.SendTo(reply.data(), reply.size(), htonl(INADDR_LOOPBACK), bench.discovery->ReplyPort());
    }
    // Started before the timer, because the first tick already reads it.
    gap.start();
    tick.start(5);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && (bench.pane->CameraList().rowCount() < kDevices || !bench.pane->Idle()))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    if (bench.pane->CameraList().rowCount() < kDevices) return -1;  // not all added: no figure
    return std::max(0.0, longest);
}

// Builds 144 channels over three simulated consoles and applies one page to all of them. uiMs ends
// when OnApply returns; lastReplyMs runs on from the same start until the consoles have their
// lines.
void ApplyToAll(const std::string& folder, double& uiMs, double& lastReplyMs) {
    std::vector<std::unique_ptr<sim::CSimCameraConsole>> consoles;
    for (int i = 0; i < 3; ++i) {
        consoles.push_back(std::make_unique<sim::CSimCameraConsole>());
        consoles.back()->Start();
    }
    ChannelContext context;
    CServerSettings settings(folder, nullptr);
    settings.applyToAllCameras = 1;
    CameraSheetContext sheet;
    sheet.settings = &settings;
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    for (int i = 0; i < 144; ++i) {
        auto channel = std::make_unique<CCameraChannel>(context, i);
        channel->SetCameraType(0);
        // Channels 0 to 47 go to the first console, 48 to 95 to the second and 96 to 143 to the
        // third.
        channel->SetSource("127.0.0.1:" + std::to_string(consoles[static_cast<std::size_t>(i / 48)]->Port()));
        channel->SetAccount("admin", "admin");
        channel->Create(platform::kNoWindow);
        ChannelSettingsCache s;
        s.status = {"IPCAM PAL", "V1", true};
        s.audioVideo = {0, 4, 25, 7, 20, 1, 0, true};
        channel->SetSettings(s);
        // The sheet gets a plain pointer while channels keeps ownership; moving the unique_ptr
        // afterwards leaves the object where it is.
        sheet.cameras.push_back(channel.get());
        channels.push_back(std::move(channel));
    }
    sheet.channel = channels.front().get();
    // Answers each message box with Yes, as nobody is there to click and an open box would hold
    // OnApply and spoil its time.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
    // Set before the dialog is constructed, to choose the page that OnApply works on.
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    const auto start = Clock::now();
    dlg.OnApply();
    uiMs = Ms(Clock::now() - start);
    // Each write: the login line and six settings lines.
    for (auto& console : consoles) console->WaitForLines(sim::CSimCameraConsole::Channel::Console, 48 * 7, 60000);
    // The consoles are waited for one after another, so this time is reached only after the
    // slowest of them.
    lastReplyMs = Ms(Clock::now() - start);
    platform::SetMessageBoxHook({});
    channels.clear();
    for (auto& console : consoles) console->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s (no arguments; prints name value lines)\n", argv[0]);
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The process id in the name keeps runs at the same time out of each other's database.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("camera_setup_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("refresh_lists_ms %.2f\n", RefreshListsMs(folder.string()));
    double uiMs = 0, lastReplyMs = 0;
    ApplyToAll(folder.string(), uiMs, lastReplyMs);
    std::printf("apply_all_ui_ms %.2f\n", uiMs);
    std::printf("apply_all_last_reply_ms %.2f\n", lastReplyMs);
    int reported = 0, plain = 0;
    double listMs = 0;
    Burst(folder.string(), reported, plain, listMs);
    std::printf("burst_reported %d\n", reported);
    std::printf("burst_plain %d\n", plain);
    std::printf("burst_list_ms %.2f\n", listMs);
    std::printf("autoadd_ui_stall_ms_max %.2f\n", AutoAddStallMs(folder.string()));
    std::filesystem::remove_all(folder);
    return 0;
}
