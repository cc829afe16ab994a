// The windowed start-up of the recording server: the same steps as the
// headless one, with the first-start dialog when a new database is made, the
// login dialog when no automatic login took place, and the main window as
// the run. SIGTERM and SIGINT end the main window as its exit command does,
// so the settings are saved.

#include "server/app/ServerApp.h"
#include "server/ui/FirstStartDlg.h"
#include "server/ui/LoginDlg.h"
#include "server/ui/ServerDlg.h"
#include "server/ServerSwitch.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace server {

namespace {

int g_endPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char c = 'e';
    (void)!::write(g_endPipe[1], &c, 1);
}

}  // namespace

int CServerApp::RunWindowed(int argc, char** argv, const ServerOptions& options) {
    std::optional<QApplication> ownApp;
    if (!QApplication::instance()) ownApp.emplace(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // Asked once: the check before the folder is made and the database's
    // creation both want it.
    std::optional<std::string> firstPassword;
    windowed_.adminPassword = [&firstPassword](std::string* password) {
        if (!firstPassword) {
            CFirstStartDlg dialog;
            if (RunModalDialog(&dialog) != QDialog::Accepted) return false;
            firstPassword = dialog.Password();
        }
        if (password) *password = *firstPassword;
        return true;
    };
    windowed_.login = [this] {
        CLoginDlg dialog(*settings_, *db_, *store_);
        return RunModalDialog(&dialog) == QDialog::Accepted;
    };
    windowed_.run = [this, &options] {
        // The record server and its sessions, which the main window switches
        // on and off with the relays. Their lines reach the log window once
        // it exists.
        std::mutex logMutex;
        std::function<void(const std::string&)> windowLog;
        auto log = [&](const std::string& line) {
            std::lock_guard lock(logMutex);
            if (windowLog) windowLog(line);
        };
        CreateRemoteAccess(log);
        CServerSwitch& servers = *Servers();

        ServerWindowParts parts{*db_,
                                *store_,
                                *settings_,
                                context_,
                                channels_,
                                servers,
                                dataFolder_,
                                platform::SystemClock::Instance(),
                                {},
                                {},
                                {},
                                {}};
        parts.logReady = [&](std::function<void(const std::string&)> line) {
            std::lock_guard lock(logMutex);
            windowLog = std::move(line);
        };
        parts.setRecordingSwitch = [this](bool on) { SetRecordingSwitch(on); };
        parts.setSettingsChannel = [this](CCameraChannel* channel) { settingsChannel_ = channel; };
        parts.settingsChannel = [this] { return settingsChannel_; };
        parts.stopChannels = [this] { StopChannels(); };
        if (options.discoveryAddress) parts.discovery.queryAddress = *options.discoveryAddress;
        if (options.discoveryPort) parts.discovery.queryPort = *options.discoveryPort;
        if (options.discoveryReplyPort) parts.discovery.replyPort = *options.discoveryReplyPort;
        parts.prepareControls = [this](platform::WindowId sink) { context_.controlFactory = StreamControlsFor(sink); };
        int code = 0;
        {
            CServerDlg window(parts);
            QPointer<CServerDlg> guard(&window);
            std::optional<QSocketNotifier> endNotifier;
            if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
                struct sigaction action{};
                action.sa_handler = OnEndSignal;
                sigemptyset(&action.sa_mask);
                ::sigaction(SIGTERM, &action, nullptr);
                ::sigaction(SIGINT, &action, nullptr);
                endNotifier.emplace(g_endPipe[0], QSocketNotifier::Read);
                QObject::connect(&*endNotifier, &QSocketNotifier::activated, &window, [guard] {
                    if (guard) guard->End();
                });
            }
            window.OnInitDialog();
            code = window.Run();
            endNotifier.reset();
        }
        servers.SwitchOff();
        DestroyRemoteAccess();  // its log line reaches into this run's frame
        {
            std::lock_guard lock(logMutex);
            windowLog = nullptr;
        }
        if (g_endPipe[0] >= 0) {
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            ::close(g_endPipe[0]);
            ::close(g_endPipe[1]);
            g_endPipe[0] = g_endPipe[1] = -1;
        }
        // The controls are windows: they go while the application exists.
        settingsChannel_ = nullptr;
        for (auto& channel : channels_) channel.reset();
        context_.controlFactory = nullptr;
        context_.serverLog = nullptr;
        return code;
    };
    const int code = StartUp(argc, argv, options);
    windowed_ = {};
    return code;
}

}  // namespace server
