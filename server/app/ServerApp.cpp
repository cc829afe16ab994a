/*
 * Runs the recording server from the command line to the exit code. Run parses the options and
 * picks the windowed start-up or StartUp, which chooses the data folder, loads the key and the
 * settings, takes the folder's lock, opens the database and builds the store. From there control
 * goes to a window or tool step, to a single administrative command, or to the headless run with
 * its event loop. The channels share context_, which is filled in piece by piece along that path.
 * Shut-down order matters: sessions end before channels, and channels before the store and the
 * database.
 */
#include "server/app/ServerApp.h"

#include "platform/CreateDirEx.h"
#include "platform/DataFolder.h"
#include "server/AdoRecordset.h"
#include "server/DatabaseSchema.h"
#include "server/DiskCheck.h"
#include "server/LangString.h"
#include "server/channel/DeviceAccess.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "server/ui/LogDlg.h"
#include "platform/qt/QueuePump.h"
#ifdef KELVASTO_RELAYS
#include "server/app/RelayLibraries.h"
#endif
#include "server/ui/ServerDlg.h"
#ifdef KELVASTO_PLAYER_CONTROL
#include "server/app/DecoderStreamControl.h"
#include "server/app/PlayerStreamControl.h"
#endif
#ifdef KELVASTO_DVR_CONTROL
#include "server/app/DvrStreamControl.h"
#endif

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

namespace server {

namespace {

// Read end first, write end second. Both are -1 outside a headless run, which is how RequestStop
// knows that there is nothing to stop.
int g_stopPipe[2] = {-1, -1};

// Runs inside a signal handler, so it does nothing but write, which is async-signal-safe. The pipe
// is non-blocking: if it is full the byte is dropped, which does no harm because a byte already
// waiting ends the run.
void OnStopSignal(int) {
    const char c = 's';
    (void)!::write(g_stopPipe[1], &c, 1);
}

// ok tells only whether the file could be opened; an empty file gives ok with an empty line, which
// the caller has to refuse. A trailing carriage return is cut, so a file with CRLF line ends gives
// the same text as one with LF.
std::string FirstLine(const std::string& path, bool& ok) {
    std::ifstream in(path);
    ok = static_cast<bool>(in);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A transfer port of the settings outside 1-65535 lets the relay pick one.
std::uint16_t RelayPortOf(std::int32_t port) {
    // 8080 passes unchanged, while 70000 becomes 0; the cast alone would have turned it into port
    // 4464.
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// True for a folder as well as a file, and false for whatever reason stat fails, not just a
// missing entry.
bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The channels are made before a data folder is known. StartUp and RunHeadless later add the
// store, the logs and the control factory to the same context_.
CServerApp::CServerApp() : hasher_(CPasswordHasher::Interactive()) {
    // Both callbacks read the member when called, so a later SetRecordingSwitch or login shows
    // without setting them again.
    context_.recordingSwitch = [this] { return recording_.load(); };
    context_.userName = [this] { return logUser_; };
    channels_.reserve(kChannelCount);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        channels_.push_back(std::make_unique<CCameraChannel>(context_, static_cast<std::int32_t>(i)));
    }
    // Borrowed from channels_. RunOnFolder and RunHeadless clear it before they reset the
    // channels, after which FindChannelIndex answers -1.
    settingsChannel_ = channels_.front().get();
}

CServerApp::~CServerApp() {
    // The remote access server and its sessions first, then the channels in
    // index order (a recording one completes its row), then the database.
    DestroyRemoteAccess();
    // After a headless run or a tool's run these pointers are already null, and the loop does
    // nothing.
    for (auto& channel : channels_) channel.reset();
    store_.reset();
    if (db_) db_->Close();
    db_.reset();
}

void CServerApp::RequestStop() {
    if (g_stopPipe[1] >= 0) OnStopSignal(0);
}

// Answers 0 for channel 0's control window and -1 otherwise; other channels are not searched.
// kNoWindow is ruled out explicitly, so a reply without a window matches nothing.
std::int32_t CServerApp::FindChannelIndex(platform::WindowId window) const {
    return settingsChannel_ && window != platform::kNoWindow && settingsChannel_->ControlWindow() == window ? 0 : -1;
}

int CServerApp::Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // Bad options end with code 2, apart from the 1 that failures further on return, so a calling
    // script can tell them apart.
    const auto options = ParseServerOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "kelvasto: %s\n%s", error.c_str(), kServerUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kServerUsage, stdout);
        return 0;
    }
    if (!options->headless && !options->HasStandIn()) return RunWindowed(argc, argv, *options);
    return StartUp(argc, argv, *options);
}

// The order of the steps is fixed by what each one needs: the folder before the key, the key
// before the settings and the database, and the lock before the database is opened, so that a
// second server on the folder is turned away before it reaches the data.
int CServerApp::StartUp(int argc, char** argv, const ServerOptions& options) {
    std::string error;
    const auto chosen = platform::DataFolder::Choose(argc, argv, kProgram, &error);
    if (!chosen) {
        std::fprintf(stderr, "kelvasto: %s\n", error.c_str());
        return 1;
    }
    dataFolder_ = *chosen;
    // A new folder without the first administrator password is refused before anything is made.
    if (!FileExists(dataFolder_ + "/" + CDatabaseSchema::kFileName) && !AdminPassword(options, nullptr)) return 1;
    if (!platform::DataFolder(dataFolder_).Create(&error)) {
        std::fprintf(stderr, "kelvasto: %s\n", error.c_str());
        return 1;
    }
    // The settings, the schema upgrade and the store are all given protector_, so its key has to
    // be in place before them.
    if (!protector_.LoadOrCreateKey(dataFolder_ + "/" + kKeyFile, &error)) {
        std::fprintf(stderr, "kelvasto: %s\n", error.c_str());
        return 1;
    }
    deviceSearch_ = std::make_unique<CDeviceSearch>();
    settings_ = std::make_unique<CServerSettings>(dataFolder_, &protector_);
    settings_->Load();

    switch (instance_.Acquire(dataFolder_, kProgram, [] { CServerDlg::RaiseRunning(); })) {
    case platform::SingleInstance::Result::Another:
        if (!tool_) platform::SingleInstance::AskToShow(dataFolder_, kProgram);
        std::fprintf(stderr, "kelvasto: a server already runs on %s\n", dataFolder_.c_str());
        return 1;
    // A lock that cannot be taken is only reported, and the start goes on; what ends it is a
    // server known to hold the folder.
    case platform::SingleInstance::Result::Failed:
        std::fprintf(stderr, "kelvasto: cannot lock %s; going on\n", dataFolder_.c_str());
        break;
    case platform::SingleInstance::Result::First:
        break;
    }

    if (!OpenDatabase(options)) return 1;
    // Runs on a database just created as well as on an old one, and before the store is built over
    // it.
    if (!CDatabaseSchema::UpgradeDatabase(*db_, &hasher_, &protector_)) {
        std::fprintf(stderr, "kelvasto: the database could not be upgraded\n");
        return 1;
    }
    store_ = std::make_unique<CDataManager>(*db_, platform::SystemClock::Instance(), hasher_, &protector_);
    store_->SetCameraAccess(MakeDeviceAccess());
    store_->Storage().SetLogFolder(dataFolder_);
    context_.store = store_.get();
    // Megabytes to bytes: 256 gives 268435456. The value is widened to 64 bits before the shift,
    // as 2048 MB would already overflow a signed 32-bit number.
    context_.recordFileBytes = std::int64_t{store_->RecordFileSizeMB()} << 20;
    context_.makeRoom = [this] { MakeRoomForRecording(*store_); };
    // The channels and the record store share one callback, so both free space by the same
    // routine.
    store_->Records().SetRoomMaker(context_.makeRoom);
    context_.eventLog = [this](const std::string& host, std::int32_t port, const std::string& text) {
        settings_->WriteEventLog(host, port, text);
    };
    AutoLogin();
    // The login step is skipped when AutoLogin left the flag at 1. A login given up ends the
    // program with code 0 and returns before the settings are saved.
    if (windowed_.login && settings_->currentLogin.autoLogin != 1 && !windowed_.login()) return 0;
    logUser_ = settings_->currentLogin.user;
    store_->SetLogUser(logUser_);
    if (windowed_.run) {
        const int code = windowed_.run();
        if (code == 0) settings_->Save();  // only after a normal run
        return code;
    }

    if (options.HasStandIn()) return RunStandIn(options);
    const int code = RunHeadless(argc, argv, options);
    if (code == 0) settings_->Save();  // only after a normal run
    return code;
}

// Reuses StartUp by planting a run step. The password and login steps stay empty, so a new folder
// takes its password from the environment and no login is asked for. The step holds work by
// reference, which is why windowed_ is cleared before returning.
int CServerApp::RunOnFolder(int argc, char** argv, std::function<int(FolderParts&)> work) {
    tool_ = true;
    windowed_.run = [this, &work] {
        LoadStore();
        FolderParts parts{*db_, *store_, *settings_, context_, channels_, dataFolder_};
        const int code = work(parts);
        // Hooks and notices that work installed may refer to its own locals, so they are dropped
        // before the channels go and before the store outlives them.
        store_->SetHooks({});
        store_->SetNotice({});
        // The controls are windows: they go while the application exists.
        settingsChannel_ = nullptr;
        for (auto& channel : channels_) channel.reset();
        context_.controlFactory = nullptr;
        return code;
    };
    // StartUp gets default options here; argv is passed on just for the choice of the data folder.
    const int code = StartUp(argc, argv, ServerOptions{});
    windowed_ = {};
    return code;
}

// Opens the database, or creates it when the file is missing. A file that exists but will not open
// is an error and is not recreated, since that would put a new database in place of the user's
// records.
bool CServerApp::OpenDatabase(const ServerOptions& options) {
    const std::string path = dataFolder_ + "/" + CDatabaseSchema::kFileName;
    db_ = std::make_unique<CAdoConnection>();
    if (db_->Open(path)) return true;
    if (FileExists(path)) {
        std::fprintf(stderr, "kelvasto: %s\n", LoadLangString(kStringDatabaseFailed).c_str());
        return false;
    }
    std::string password;
    if (!AdminPassword(options, &password)) return false;
    if (!CDatabaseSchema::CreateDatabase(*db_, path, hasher_, password)) {
        std::fprintf(stderr, "kelvasto: %s\n", LoadLangString(kStringDatabaseFailed).c_str());
        return false;
    }
    return true;
}

// Sources in order: the windowed step, the password file, the environment variable. A file that
// cannot be read is an error and does not fall back to the variable. With a null password it only
// checks that one is available, as StartUp does before it makes the folder.
bool CServerApp::AdminPassword(const ServerOptions& options, std::string* password) const {
    if (windowed_.adminPassword) return windowed_.adminPassword(password);
    // Never from the command line: it would show in the process list.
    std::string text;
    if (!options.adminPasswordFile.empty()) {
        bool ok = false;
        text = FirstLine(options.adminPasswordFile, ok);
        if (!ok) {
            std::fprintf(stderr, "kelvasto: cannot read %s\n", options.adminPasswordFile.c_str());
            return false;
        }
    } else if (const char* env = std::getenv("KELVASTO_ADMIN_PASSWORD")) {
        text = env;
    } else {
        std::fprintf(stderr,
                     "kelvasto: %s holds no database yet; give the first administrator password in "
                     "KELVASTO_ADMIN_PASSWORD or with --admin-password-file FILE\n",
                     dataFolder_.c_str());
        return false;
    }
    // Catches a file whose first line is blank as well as a variable that is set but empty.
    if (text.empty()) {
        std::fputs("kelvasto: the administrator password must not be empty\n", stderr);
        return false;
    }
    if (password) *password = text;
    return true;
}

// Checks the remembered login against the user table. On failure it clears both flags in the
// settings themselves, through the reference, and the cleared autoLogin is what makes StartUp call
// the login step.
void CServerApp::AutoLogin() {
    common::LoginRecord& login = settings_->currentLogin;
    if (login.autoLogin != 1) return;
    // When no password is remembered, the check is made with an empty one.
    const std::string password = login.rememberPassword == 1 ? login.password : std::string();
    CAdoRecordset rs(*db_);
    bool verified = false;
    if (rs.Open("SELECT ID, USER_Group, USER_UserName, USER_PassWord FROM USER_Infor WHERE USER_UserName = ?",
                {login.user}) &&
        !rs.IsEOF()) {
        common::UserRow user;
        rs.GetFieldString("USER_UserName", user.USER_UserName);
        rs.GetFieldString("USER_PassWord", user.USER_PassWord);
        verified = store_->VerifyUserPassword(user, password);
    }
    if (!verified) login.rememberPassword = login.autoLogin = 0;
}

// Carries out one administrative command and returns its exit code. The lists are loaded first
// because the commands look up groups, users and permissions in them. If several options are
// given, the first branch that matches wins and the others are ignored.
int CServerApp::RunStandIn(const ServerOptions& options) {
    std::string refusal;
    store_->SetNotice([&](int, const std::string& text) { refusal = text; });
    store_->LoadCameraTypes();
    store_->LoadSystemValues();
    store_->LoadGroups();
    store_->LoadCameras();
    store_->LoadRecordPaths();
    store_->LoadUsers();
    store_->LoadPermissions();
    // Prints the store's own notice when there was one, otherwise the fallback, and returns 1 so
    // that a caller can report and leave in one statement.
    auto failed = [&](const std::string& fallback) {
        std::fprintf(stderr, "kelvasto: %s\n", refusal.empty() ? fallback.c_str() : refusal.c_str());
        return 1;
    };
    if (options.addUser) return AddUser(*options.addUser, failed);
    if (options.grant) return Grant(*options.grant, failed);
    if (options.addRecordPath) {
        const std::string path = *options.addRecordPath;
        if (path.empty() || path.front() != '/') return failed("a record path must be an absolute folder");
        if (!platform::CreateDirEx(path + "/")) return failed("cannot create " + path);
        return store_->Records().AddRecordPath(path) ? 0 : failed("cannot add the record path");
    }
    if (options.addGroup) {
        common::GroupRow group{0, *options.addGroup};
        if (!store_->IsGroupNameFree(group)) return failed("the group name is taken");
        return store_->AddGroup(group) ? 0 : failed("cannot add the group");
    }
    if (options.maxCameras) {
        store_->SetMaxCameraCount(*options.maxCameras);
        return store_->SaveMaxCameraCount() ? 0 : failed("cannot save the camera count");
    }
    if (options.recordAll) {
        // The option's presence and its value are separate: present but false stores 0, which
        // turns the switch off for later runs.
        settings_->autoRecordAll = *options.recordAll ? 1 : 0;
        return settings_->WriteFile() ? 0 : failed("cannot write the settings");
    }
    const AddCameraRequest& request = *options.addCamera;
    common::CameraRow row;
    // Without a group name the store picks the group; with one, an unknown name gives a negative
    // id and is refused.
    row.GroupID = request.group.empty() ? store_->GetGroupForNewCamera() : store_->FindGroupId(request.group);
    if (row.GroupID < 0) return failed("no group " + request.group);
    row.CameraType = request.type;
    row.CameraIP = request.host;
    row.CameraPort = request.port;
    row.CmdPort = request.commandPort;
    row.CameraName = request.name;
    // The camera's login comes from the environment; if unset, the user is "admin" and the
    // password empty.
    const char* user = std::getenv("KELVASTO_CAMERA_USER");
    const char* password = std::getenv("KELVASTO_CAMERA_PASSWORD");
    row.CameraUserName = user ? user : "admin";
    row.CameraPassword = password ? password : "";
    row.CameraMac = request.mac;
    // The camera is contacted only when no MAC was given, so one that is offline can still be
    // added by stating its MAC.
    if (row.CameraMac.empty() && !store_->ReadCameraMac(row)) {
        return failed(row.CameraIP + ":" + std::to_string(row.CameraPort) + " " +
                      LoadLangString(CDataManager::kStringConnectFailed));
    }
    return store_->AddCamera(row) ? 0 : failed("cannot add the camera");
}

int CServerApp::AddUser(const AddUserRequest& request, const std::function<int(const std::string&)>& failed) {
    // Never from the command line: it would show in the process list.
    const char* typed = std::getenv("KELVASTO_USER_PASSWORD");
    if (!typed) return failed("give the new user's password in KELVASTO_USER_PASSWORD");
    // As the user dialog does: both trimmed, at most what a login can carry.
    common::UserRow user;
    user.USER_Group = request.level;
    user.USER_UserName = TrimBlanks(request.name);
    user.USER_PassWord = TrimBlanks(typed);
    // size() counts bytes, not letters: 25 two-byte letters make 50 bytes and are refused.
    constexpr std::size_t kLongest = 49;
    if (user.USER_UserName.empty()) return failed("the user name must not be empty");
    if (user.USER_UserName.size() > kLongest) return failed("the user name is longer than 49 bytes");
    if (user.USER_PassWord.empty()) return failed("the password must not be empty");
    if (user.USER_PassWord.size() > kLongest) return failed("the password is longer than 49 bytes");
    // An exact comparison after trimming: " bob " collides with "bob", while "Bob" does not.
    for (const auto& row : store_->Users()) {
        if (row.USER_UserName == user.USER_UserName) return failed(LoadLangString(kStringUserExists));
    }
    return store_->AddUser(user) ? 0 : failed("cannot add the user");
}

// Gives a user the sight of one camera group. Granting it twice succeeds without adding a second
// row, so scripts can repeat the command.
int CServerApp::Grant(const GrantRequest& request, const std::function<int(const std::string&)>& failed) {
    const std::string name = TrimBlanks(request.user);
    std::optional<common::UserRow> user;
    for (const auto& row : store_->Users()) {
        if (row.USER_UserName == name) {
            user = row;
            break;
        }
    }
    if (!user) return failed("no user " + name);
    // Group levels of 0 and below are administrators; a permission row would change nothing for
    // them.
    if (user->USER_Group <= 0) return failed(name + " is an administrator and sees every group");
    const std::int32_t group = store_->FindGroupId(request.group);
    if (group < 0) return failed("no group " + request.group);
    const common::PermissionRow permission{user->ID, group};
    for (const auto& row : store_->Permissions()) {
        if (row == permission) return 0;  // granted already
    }
    return store_->AddPermission(permission) ? 0 : failed("cannot grant the group");
}

// Takes the same lock as the writers, so once it returns no thread is still inside the old log
// function. Null silences the log.
void CServerApp::SetRemoteLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(remoteLogMutex_);
    remoteLog_ = std::move(log);
}

// Builds from the bottom up, as each object takes references to earlier ones; DestroyRemoteAccess
// resets them in reverse. The store must exist already.
void CServerApp::CreateRemoteAccess(std::function<void(const std::string&)> log) {
    SetRemoteLog(std::move(log));
    loginGate_ = std::make_unique<CLoginGate>(platform::SystemClock::Instance());
    RemoteAccessSettings remote;
    remote.dataFolder = dataFolder_;
    remote.transferPort = settings_->transferPort;
    remote.dvrTransferPort = settings_->dvrTransferPort;
    // Looks up remoteLog_ for each line instead of keeping its own copy of the log, so one
    // SetRemoteLog(nullptr) cuts off both holders. The mutex is held during the call, so the log
    // function must not call SetRemoteLog itself.
    auto toRemoteLog = [this](const std::string& line) {
        std::lock_guard lock(remoteLogMutex_);
        if (remoteLog_) remoteLog_(line);
    };
    remoteAccess_ = std::make_unique<CRemoteAccess>(*store_, *loginGate_, remote, toRemoteLog);
    sessions_ = std::make_unique<CRemoteSessionList>();
    remoteServer_ = std::make_unique<CRemoteServer>(*remoteAccess_, *sessions_);
    RelayCalls relays;
#ifdef KELVASTO_RELAYS
    relays = LinkedRelayCalls();
#endif
    servers_ = std::make_unique<CServerSwitch>(*remoteServer_, *sessions_, relays, toRemoteLog);
}

void CServerApp::DestroyRemoteAccess() {
    // Listener, then every session (threads joined), then the relays.
    servers_.reset();
    remoteServer_.reset();
    sessions_.reset();
    remoteAccess_.reset();
    loginGate_.reset();
}

// Returns a factory that ties new controls to the sink; the window passed to the factory is
// ignored. A kind whose support is not built in yields null.
StreamControlFactory CServerApp::StreamControlsFor(platform::WindowId sink) {
    return [sink](StreamControlKind kind, platform::WindowId, [[maybe_unused]] int number) -> std::unique_ptr<IStreamControl> {
#ifdef KELVASTO_PLAYER_CONTROL
        if (kind == StreamControlKind::Decoder) return CDecoderStreamControl::Make(sink);
        if (kind == StreamControlKind::Player) return CPlayerStreamControl::Make(sink);
#endif
#ifdef KELVASTO_DVR_CONTROL
        if (kind == StreamControlKind::Dvr) return CDvrStreamControl::Make(sink, number);
#endif
        (void)kind;
        (void)sink;
        return nullptr;
    };
}

// The same lists as RunStandIn loads, plus the maps.
void CServerApp::LoadStore() {
    store_->LoadCameraTypes();
    store_->LoadSystemValues();
    store_->LoadGroups();
    store_->LoadCameras();
    store_->LoadRecordPaths();
    store_->LoadUsers();
    store_->LoadPermissions();
    store_->LoadEMaps();
}

// Goes by camera rows rather than by channels, so a camera without a channel, or with an index out
// of range, is skipped.
void CServerApp::StopChannels() {
    for (const auto& row : store_->Cameras()) {
        const std::int32_t index = store_->CameraChannel(row.ID);
        if (index < 0 || static_cast<std::size_t>(index) >= channels_.size()) continue;
        CCameraChannel& channel = *channels_[static_cast<std::size_t>(index)];
        // A recording channel closes its file and completes its row first.
        if (channel.GetState() != CCameraChannel::kNotConnected) channel.Stop(false);
    }
}

// Start-up, event loop and shut-down of a server without windows. Once the pipe is open, failures
// set code instead of returning, so that they pass through the same shut-down as a normal end.
int CServerApp::RunHeadless(int argc, char** argv, const ServerOptions& options) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt reads the platform variable when the application is constructed, so it has to be set
    // before this line.
    QApplication qt(argc, argv);
    // Made before the handlers are installed, so that a handler finds a valid write end.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Turns the handler's byte into an ordinary event, where calling Qt is allowed. A signal that
    // comes during start-up waits in the pipe until events are handled.
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &qt, [] { QApplication::quit(); });

    CLogDlg log(dataFolder_);  // hidden: its lines still reach Log.txt
    const platform::WindowId logWindow = log.Id();
    auto toLog = [logWindow](const std::string& line) {
        CLogDlg::PostLog(logWindow, line, platform::SystemClock::Instance());
    };
    context_.serverLog = toLog;

    LoadStore();
    // Before any channel records: records of a run that died are finished.
    const int repaired = store_->Records().RepairUnfinishedRecords();
    if (repaired > 0) toLog("Repaired " + std::to_string(repaired) + " unfinished records");

    CVidrelCtrlDlg sink(*store_, channels_);
    // The sink has to exist by now, as its window id goes into each control the factory makes.
    context_.controlFactory = StreamControlsFor(sink.Id());
    // The player control lives on this thread: the channels tick here, once a second.
    context_.manualTicks = true;
    // The store calls these when its data changes. Several hold the local sink by reference, so
    // they must be removed before this method returns.
    StoreHooks hooks;
    hooks.log = toLog;
    hooks.bindNewCamera = [&](const common::CameraRow& row) {
        CCameraChannel* channel = sink.BindNewCamera(row);
        return channel ? channel->Index() : -1;
    };
    hooks.freeChannel = [this](std::int32_t index) { channels_[static_cast<std::size_t>(index)]->SetBinding(true, {}); };
    hooks.sourceChanged = [&](std::int32_t index, const common::CameraRow& row) {
        CCameraChannel& channel = *channels_[static_cast<std::size_t>(index)];
        // The new row is applied before connecting, so the connection uses the changed source.
        sink.ApplyRow(channel, row);
        channel.Connect();
    };
    hooks.reconnect = [&](std::int32_t index) {
        for (const auto& row : store_->Cameras()) {
            if (store_->CameraChannel(row.ID) != index) continue;
            sink.ApplyRow(*channels_[static_cast<std::size_t>(index)], row);
            channels_[static_cast<std::size_t>(index)]->Connect();
        }
    };
    hooks.entryChanged = [this](std::int32_t index, const CameraEntry* entry) {
        if (!entry) return;
        channels_[static_cast<std::size_t>(index)]->SetCamera(*entry);
        channels_[static_cast<std::size_t>(index)]->SetOSD();
    };
    hooks.channelConnected = [this](std::int32_t index) {
        return channels_[static_cast<std::size_t>(index)]->GetState() != CCameraChannel::kNotConnected;
    };
    // The relays may reach the cameras of the table, and no other address.
    hooks.camerasChanged = [this] { servers_->AllowCameras(store_->Cameras()); };
    // The gate is still null at this point, as CreateRemoteAccess comes later; hence the check.
    hooks.userChanged = [this](std::int32_t userId) {
        if (loginGate_) loginGate_->Forget(userId);
    };
    store_->SetHooks(hooks);

    // The record-all switch: on with the setting when a record path exists.
    SetRecordingSwitch(settings_->autoRecordAll == 1 && !store_->Records().RecordPaths().empty());
    // Channels are bound only now, with the control factory, the hooks and the recording switch in
    // place.
    sink.BindAllChannels();

    // The servers switch, as the main window turns it on.
    CreateRemoteAccess(toLog);
    // The camerasChanged hook covers later changes; the first list is handed over here, before the
    // relays start.
    servers_->AllowCameras(store_->Cameras());
    int code = 0;
    // A port on the command line wins over the settings. 0 passes the range check below, and the
    // port really in use is printed from RemotePort.
    const std::int32_t port = options.port ? *options.port : settings_->port;
    const std::int32_t transferPort = settings_->transferPort;
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "kelvasto: the remote access port %d of the settings is no port; give --port N\n", port);
        code = 1;
    } else {
        // The relay's notices need no answer from the server (no window).
        const auto started =
            servers_->SwitchOn(static_cast<std::uint16_t>(port), RelayPortOf(transferPort), platform::kNoWindow);
        // Without remote access the run ends with code 1; without the relay it goes on.
        if (!started.remoteStarted) {
            std::fprintf(stderr, "kelvasto: remote access cannot listen on port %d\n", port);
            code = 1;
        } else if (!started.relayStarted) {
            std::fprintf(stderr, "kelvasto: the HTTP relay cannot listen on port %d; running without it\n",
                         transferPort);
        }
    }
    if (code == 0) toLog("Server started");

    // The channels' messages are handled as they arrive.
    std::optional<platform::QueuePump> pump(std::in_place, sink.Queue());
    QTimer recordTicks;
    QObject::connect(&recordTicks, &QTimer::timeout, [this] {
        for (auto& channel : channels_) {
            if (!channel->IsFree()) channel->Tick();
        }
    });
    recordTicks.start(context_.tickPeriod);
    QTimer diskCheck;
    QObject::connect(&diskCheck, &QTimer::timeout,
                     [this] { CheckRecordDisks(*store_, [this](const std::string& t) { settings_->WriteDiskLog(t); }); });
    // In milliseconds: the first check comes a minute after start-up, not at once.
    diskCheck.start(60 * 1000);

    if (code == 0) {
        std::fprintf(stdout, "kelvasto: running on %s\n", dataFolder_.c_str());
        std::fprintf(stdout, "remote access listening on port %u\n", unsigned{servers_->RemotePort()});
        // Output to a pipe or file is buffered, so without the flush a program waiting for these
        // lines would not see them while the server runs.
        std::fflush(stdout);
        code = QApplication::exec();
    }
    // Message handling and both timers end first, so that no tick or disk check falls into the
    // teardown.
    pump.reset();
    recordTicks.stop();
    diskCheck.stop();
    // Every session ends (its threads joined) before the channels stop.
    servers_->StopRemoteAccess();
    StopChannels();
    // The pump is gone, so messages left by the stopping channels are handled here by hand.
    sink.Pump();
    servers_->StopRelays();
    toLog("Server stopped");
    // Cut before the local log window is destroyed; the events processed next let lines already
    // posted reach it.
    SetRemoteLog(nullptr);
    QApplication::processEvents();
    // The controls are windows: they go while the application still exists,
    // and nothing routes messages to them any more.
    store_->SetHooks({});
    settingsChannel_ = nullptr;
    for (auto& channel : channels_) channel.reset();
    context_.controlFactory = nullptr;
    context_.serverLog = nullptr;
    ::close(g_stopPipe[0]);
    ::close(g_stopPipe[1]);
    // Back to the idle state, in which RequestStop does nothing.
    g_stopPipe[0] = g_stopPipe[1] = -1;
    return code;
}

}  // namespace server
