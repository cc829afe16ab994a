#pragma once
// The recording server's application object: owns, in this order, the
// device search, the settings (with the PTZ driver), the data store, the
// database connection and the 144 recording channels, and runs start-up and
// shut-down. Windows come with the main window; until then the server runs
// headless, doing the main window's work that needs no window.

#include "common/PasswordProtector.h"
#include "platform/SingleInstance.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "server/RemoteSessionList.h"
#include "server/ServerSwitch.h"
#include "server/ServerSettings.h"
#include "server/app/ServerOptions.h"
#include "server/channel/CameraChannel.h"
#include "server/device/DeviceSearch.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace server {

class CVidrelCtrlDlg;

class CServerApp {
public:
    static constexpr const char* kProgram = "Kelvasto";
    static constexpr const char* kKeyFile = "kelvasto.key";
    static constexpr std::size_t kChannelCount = 144;
    static constexpr int kStringDatabaseFailed = 284;
    static constexpr int kStringUserExists = 299;

    CServerApp();
    ~CServerApp();
    CServerApp(const CServerApp&) = delete;
    CServerApp& operator=(const CServerApp&) = delete;

    // The whole program: the exit code.
    int Run(int argc, char** argv);

    // The camera pages compare a reply's window with channel 0's.
    std::int32_t FindChannelIndex(platform::WindowId window) const;
    // The server's recording switch (the toolbar's record-all).
    bool RecordingSwitch() const { return recording_.load(); }
    void SetRecordingSwitch(bool on) { recording_.store(on); }

    // Asks a headless run to end (signal handlers use the pipe instead).
    static void RequestStop();

    // The remote access server, its sessions and the relays, switched on and
    // off together (null before CreateRemoteAccess).
    CServerSwitch* Servers() { return servers_.get(); }
    // Builds them over the loaded store (the windowed start-up's step 13 and
    // the headless run); `log` takes their log lines (null: none), from
    // session threads too.
    void CreateRemoteAccess(std::function<void(const std::string&)> log);

    // What a tool working on a data folder reaches (the dialog host).
    struct FolderParts {
        CAdoConnection& db;
        CDataManager& store;
        CServerSettings& settings;
        ChannelContext& context;
        std::vector<std::unique_ptr<CCameraChannel>>& channels;
        const std::string& dataFolder;
    };
    // Opens the data folder of `argv` (--home) as the server does, refused
    // while a server holds it, loads the store and runs `work` in place of
    // the server's run; its result is the exit code. The settings are saved
    // after a result of 0, as after a server's run. Needs a QApplication.
    int RunOnFolder(int argc, char** argv, std::function<int(FolderParts&)> work);

private:
    int StartUp(int argc, char** argv, const ServerOptions& options);
    bool OpenDatabase(const ServerOptions& options);
    bool AdminPassword(const ServerOptions& options, std::string* password) const;
    void AutoLogin();
    int RunStandIn(const ServerOptions& options);
    int RunHeadless(int argc, char** argv, const ServerOptions& options);
    int AddUser(const AddUserRequest& request, const std::function<int(const std::string&)>& failed);
    int Grant(const GrantRequest& request, const std::function<int(const std::string&)>& failed);
    void SetRemoteLog(std::function<void(const std::string&)> log);
    void DestroyRemoteAccess();
    // The hidden controls of the channels, reporting to the message sink.
    static StreamControlFactory StreamControlsFor(platform::WindowId sink);
    void LoadStore();
    void StopChannels();
    // The windowed start-up (WindowedStartUp.cpp): StartUp with the
    // first-start and login dialogs and the main window in place of the
    // headless run.
    int RunWindowed(int argc, char** argv, const ServerOptions& options);
    struct WindowedSteps {
        std::function<bool(std::string* password)> adminPassword;
        std::function<bool()> login;
        std::function<int()> run;
    };

    // In the order the program builds them.
    std::unique_ptr<CDeviceSearch> deviceSearch_;
    std::unique_ptr<CServerSettings> settings_;
    CPasswordHasher hasher_;
    common::CPasswordProtector protector_;
    std::unique_ptr<CAdoConnection> db_;
    std::unique_ptr<CDataManager> store_;
    ChannelContext context_;
    std::vector<std::unique_ptr<CCameraChannel>> channels_;
    // Remote access, built after the store (it reads the store).
    std::unique_ptr<CLoginGate> loginGate_;
    std::unique_ptr<CRemoteAccess> remoteAccess_;
    std::unique_ptr<CRemoteSessionList> sessions_;
    std::unique_ptr<CRemoteServer> remoteServer_;
    std::unique_ptr<CServerSwitch> servers_;
    std::mutex remoteLogMutex_;
    std::function<void(const std::string&)> remoteLog_;
    CCameraChannel* settingsChannel_ = nullptr;
    platform::SingleInstance instance_;
    std::string dataFolder_;
    std::string logUser_;
    std::atomic<bool> recording_{false};
    WindowedSteps windowed_;
    // A tool holds the folder: it never asks a running server to show itself.
    bool tool_ = false;
};

}  // namespace server
