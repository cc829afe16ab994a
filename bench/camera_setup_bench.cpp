// Camera setup windows under load; prints "name value" lines:
//   refresh_lists_ms         the search pane refilling both lists: 144
//                            cameras and 500 found devices (median of 5)
//   apply_all_ui_ms          the AV page's Apply to all over 144 cameras, as
//                            long as it holds the window thread
//   apply_all_last_reply_ms  until the last of the 144 simulated consoles
//                            got its whole write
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
#include "sim/SimCameraConsole.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace server;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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
        std::snprintf(mac, sizeof mac, "00-0E-53-00-%02X-%02X", i / 256, i % 256);
        e.mac = mac;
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
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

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
        channel->SetSource("127.0.0.1:" + std::to_string(consoles[static_cast<std::size_t>(i / 48)]->Port()));
        channel->SetAccount("admin", "admin");
        channel->Create(platform::kNoWindow);
        ChannelSettingsCache s;
        s.status = {"IPCAM PAL", "V1", true};
        s.audioVideo = {0, 4, 25, 7, 20, 1, 0, true};
        channel->SetSettings(s);
        sheet.cameras.push_back(channel.get());
        channels.push_back(std::move(channel));
    }
    sheet.channel = channels.front().get();
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
    CCameraSetDlg::SetLastPageIndex(1);
    CCameraSetDlg dlg(sheet);
    const auto start = Clock::now();
    dlg.OnApply();
    uiMs = Ms(Clock::now() - start);
    // Each write: the login line and six settings lines.
    for (auto& console : consoles) console->WaitForLines(sim::CSimCameraConsole::Channel::Console, 48 * 7, 60000);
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("camera_setup_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("refresh_lists_ms %.2f\n", RefreshListsMs(folder.string()));
    double uiMs = 0, lastReplyMs = 0;
    ApplyToAll(folder.string(), uiMs, lastReplyMs);
    std::printf("apply_all_ui_ms %.2f\n", uiMs);
    std::printf("apply_all_last_reply_ms %.2f\n", lastReplyMs);
    std::filesystem::remove_all(folder);
    return 0;
}
