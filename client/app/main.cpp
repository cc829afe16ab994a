// The operators' client: one instance per data folder, the login (automatic
// or by the dialog), then the main frame until the exit dialog confirms.

#include <QApplication>
#include <QMetaObject>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/AlarmSound.h"
#include "client/ClientTexts.h"
#include "client/PtzBinding.h"
#include "client/TessariumApp.h"
#ifdef TESSARIUM_DEVICE_WINDOWS
#include "client/devices/CardWindow.h"
#endif
#include "client/emap/EMapPanel.h"
#include "client/playback/PlaybackDlg.h"
#include "client/ui/Broadcast.h"
#include "client/ui/LiveControlFactory.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/LoginDialogs.h"
#include "client/ui/MainFrameDlg.h"
#include "client/ui/PreferencesSheet.h"
#include "client/ui/RunInformation.h"
#include "client/ui/ServerListDlg.h"
#include "platform/DataFolder.h"
#include "platform/SingleInstance.h"
#include "platform/qt/MessageBoxService.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarium [--home DIR]\n"
    "The operators' client of the recording server. --home DIR keeps config.ini, lumivard.ser,\n"
    "lumivard.view and the e-map pictures in DIR (default: $XDG_DATA_HOME/Tessarium).\n";
constexpr const char* kNoControl = "Sorry, Your system seems to no have VidrelControl.ocx!";

// Without a display nobody can answer a box: the text goes to the error
// output instead.
void Tell(const std::string& text) {
    // The platform name is known only once the QApplication exists, so this must not be called
    // earlier.
    std::fprintf(stderr, "tessarium: %s\n", text.c_str());
    if (QGuiApplication::platformName() != "offscreen") platform::ShowMessageBox(nullptr, text, "Tessarium");
}

}  // namespace

// Runs the start-up in order: arguments, data folder, instance check, player probe, shared
// objects, then Run. The exit code is 0 for help, a second start or a cancelled login, 1 when the
// player control or the main frame cannot start, and 2 for a bad argument or folder.
int main(int argc, char** argv) {
    // This loop only checks the arguments. DataFolder::Open reads the folder from the same argv,
    // so both must accept the same forms.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--home") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tessarium: --home needs a folder\n%s", kUsage);
                return 2;
            }
            // Steps over the folder so that it is not tested as an argument itself.
            ++i;
        } else if (arg.rfind("--home=", 0) != 0) {
            // A search from position 0 can match only at the start, so --home=/data never gets
            // here while x--home=/data does.
            std::fprintf(stderr, "tessarium: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    std::string error;
    // Done before the QApplication is made, so a folder error is reported even where no display
    // can be opened.
    auto folder = platform::DataFolder::Open(argc, argv, "Tessarium", &error);
    if (!folder) {
        std::fprintf(stderr, "tessarium: %s\n", error.c_str());
        return 2;
    }
    QApplication application(argc, argv);
    // The login dialog closes before the main frame shows; Qt must not take that moment without
    // windows for the end of the program.
    application.setQuitOnLastWindowClosed(false);

    // One instance per data folder: a second start raises the first one's
    // window and ends without a word.
    client::CMainFrameDlg* frame = nullptr;
    platform::SingleInstance instance;
    // Widgets may be touched only on the GUI thread, so the work is passed to the application
    // object's thread. frame is read when the work runs: it is null during the login and after the
    // frame has ended, and the request then does nothing.
    const auto held = instance.Acquire(folder->Path(), "tessarium", [&application, &frame] {
        QMetaObject::invokeMethod(&application, [&frame] {
            if (frame) {
                frame->showNormal();
                frame->raise();
                frame->activateWindow();
            }
        });
    });
    if (held == platform::SingleInstance::Result::Another) {
        platform::SingleInstance::AskToShow(folder->Path(), "tessarium");
        return 0;
    }

    // Without the player control there is nothing to show: tell before the
    // login rather than after it.
    {
        // The block limits the probe to this test, so it is gone before the login appears.
        QWidget probe;
        if (!client::CreatePlayerControl(&probe)) {
            Tell(kNoControl);
            return 1;
        }
    }

    // The globals, in order: settings and texts, the PTZ driver, the
    // channels, the record-server data, the alarm sound.
    client::CClientSettings settings(folder->Path());
    // Run reads the configuration again, but the language, the transfer settings and the channel
    // limit are needed before that.
    settings.ReadConfig();
    client::Texts().SelectLanguage(folder->Path(), settings.selectLanguage, settings.languageIndex);
    server::PtzDriver ptz;
    ptz.Load(server::PtzDriver::DefaultPath());
    // Declared before app, which keeps its address and clears the stop hook in its destructor; the
    // environment must therefore outlive it.
    client::LiveEnvironment environment;
    environment.ipCameraTransfer = settings.ipCameraTransfer;
    environment.dvrTransfer = settings.dvrTransfer;
    client::CTessariumApp app(&environment);
    client::CServerData data(folder->Path());
    data.maxCameraCount = settings.maxChannels;
    client::CAlarmSound sound;
    // 1280 x 1024 is the fallback when Qt reports no primary screen.
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1280, 1024);
    app.screenWidth = screen.width();
    app.screenHeight = screen.height();

    // The frame step returns nothing and Run returns 0, so a frame that fails to start reports
    // through this variable.
    int exitCode = 0;
    client::CTessariumApp::StartupSteps steps;
    steps.savedViews = &data.savedViews;
    // Serves the automatic login and the dialog alike, so both leave the account in data. The user
    // row is local and dropped here.
    steps.login = [&data](client::LoginContext& login) {
        common::UserRow user;
        return data.Login(login, user);
    };
    steps.loginDialog = [&] {
        client::CLoginDlg dialog(settings, app.login, steps.login);
        return dialog.exec() == QDialog::Accepted;
    };
    // Builds everything the frame uses as locals of this step, after the login. They are destroyed
    // in reverse order, so mainFrame goes before the services whose addresses its context holds,
    // and all are gone before Run stops the channels and saves.
    steps.runMainFrame = [&] {
        client::MainFrameContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.sound = &sound;
        context.screenWidth = app.screenWidth;
        context.screenHeight = app.screenHeight;
        context.exitDialog = [&app](QWidget* parent) {
            client::CExitDlg dialog(app.login, parent);
            return dialog.exec() == QDialog::Accepted;
        };
        context.live.ptzCommand = [&ptz](client::IPtzTarget* target, int code, int parameter) {
            client::PtzControl(ptz, target, code, parameter);
        };
        // These callbacks share the single ptz object, so the camera's values are copied into it
        // before the instance is initialised from it.
        context.live.initPtz = [&ptz](const client::ClientCameraRecord& camera) {
            client::CopyCameraPtz(ptz, camera);
            client::InitPtzInstance(ptz);
        };
        // The capture-card source windows the card cameras' windows bind to: hidden, reporting nowhere.
        context.live.makeCardWindow = [](int id) -> std::unique_ptr<client::IDeviceWindow> {
#ifdef TESSARIUM_DEVICE_WINDOWS
            // A null from Create falls through to CNoDeviceWindow, as do builds without device
            // windows, so the caller always gets an object.
            if (auto card = client::CCardWindow::Create(nullptr, platform::kNoWindow, static_cast<unsigned>(id))) return card;
#else
            (void)id;
#endif
            return std::make_unique<client::CNoDeviceWindow>();
        };
        // Group talk-back: the servers in the live view's tree order.
        client::BroadcastContext talk;
        talk.data = &data;
        talk.settings = &settings;
        // frame is captured by reference and read at each call: the list is empty until the frame
        // and its server list exist, and follows later changes.
        talk.serverAddresses = [&frame] {
            std::vector<std::string> servers;
            if (frame && frame->LivePanel().ServerList())
                for (const auto& entry : frame->LivePanel().ServerList()->Entries())
                    servers.push_back(entry.serverAddress);
            return servers;
        };
        client::CTalkBackService talkBack(talk, nullptr);
        context.services.talk = &talkBack;
        // The playback panel, made once the frame is; the live view reaches it
        // through the link.
        std::unique_ptr<client::CPlaybackDlg> playbackPanel;
        // The context goes to the frame before the panel exists, so both playback services point
        // to this link. It is set once the panel has initialised and emptied before the panel is
        // destroyed.
        client::CPlaybackPanelLink playbackLink;
        context.services.playback = &playbackLink;
        context.services.playbackPanel = &playbackLink;
        // Options: applied to the live panel once it exists.
        std::unique_ptr<client::CLivePreferencesHost> preferencesHost;
        client::PreferencesContext options;
        options.settings = &settings;
        options.data = &data;
        // The host is made at the first request after the frame is initialised and then reused; an
        // earlier request gets null.
        options.host = [&]() -> client::IPreferencesHost* {
            if (!preferencesHost && frame && frame->Initialised()) {
                preferencesHost =
                    std::make_unique<client::CLivePreferencesHost>(frame->LivePanel(), app, data, environment);
                // The panel pointer is captured by reference, so these three callbacks find the
                // panel present at the time of the call and do nothing without one.
                preferencesHost->playbackLogo = [&playbackPanel](const std::string& path) {
                    if (playbackPanel) playbackPanel->SetLogo(path);
                };
                preferencesHost->playbackSavePath = [&playbackPanel](const std::string& path) {
                    if (playbackPanel) playbackPanel->SetSavePath(path);
                };
                preferencesHost->retextOthers = [&playbackPanel] {
                    if (playbackPanel) playbackPanel->SetToolTips();
                };
            }
            return preferencesHost.get();
        };
        client::CPreferencesSheet preferences(options);
        // The start-with-login entry names the data folder unless it is the default one.
        const char* const noArguments[] = {"tessarium"};
        // Choosing with the program name alone gives the folder used without --home. Started with
        // --home /srv/a, the paths differ and /srv/a is kept as the argument; when they agree
        // nothing is set.
        if (platform::DataFolder::Choose(1, noArguments, "Tessarium") != folder->Path())
            preferences.SetPage().homeArgument = folder->Path();
        context.services.preferences = &preferences;
        // The e-map view and toolbar take the video area's place in the live panel.
        client::CEMapPanel emap(data, app.screenWidth, [&frame]() -> QWidget* {
            return frame && frame->Initialised() ? &frame->LivePanel().VideoArea() : nullptr;
        });
        client::GroupWindowContext windows;
        windows.app = &app;
        windows.data = &data;
        windows.settings = &settings;
        windows.controls.makeFactory = [](QWidget* parent, platform::WindowId notify) {
            return std::make_unique<client::CLiveControlFactory>(parent, notify);
        };
        // Returns 0 when the environment has no card source hook.
        windows.controls.cardSource = [&environment](const client::ClientCameraRecord& camera) -> std::int64_t {
            return environment.cardSource ? environment.cardSource(camera) : 0;
        };
        // Gives the live panel only while there is an initialised frame. The callbacks below copy
        // this lambda and ask it at each call, since they are made before the frame.
        auto live = [&frame]() -> client::CLiveViewDlg* {
            return frame && frame->Initialised() ? &frame->LivePanel() : nullptr;
        };
        windows.liveTimers = [live]() -> client::ITimerSet* { return live() ? &live()->PanelTimers() : nullptr; };
        windows.updateSelectedChannel = [live] {
            if (live()) live()->UpdateSelectedChannel();
        };
        windows.selectCamera = [live](const client::ClientCameraRecord* camera) {
            if (live()) live()->CameraTree().SelectCameraItem(camera);
        };
        windows.toggleFullScreen = [&frame] {
            if (frame) frame->ToggleFullScreen();
        };
        windows.liveWheel = [live](int delta) {
            if (live()) live()->VideoArea().OnWheel(delta);
        };
        emap.SetWindows(windows);
        context.services.emapView = &emap;
        context.services.emapToolbar = &emap;
        // The services must be in the context by this line; only the playback panel may follow
        // later, through its link.
        client::CMainFrameDlg mainFrame(context);
        // Set before OnInitDialog so that callbacks during it can reach the frame; those that need
        // the live panel also test Initialised.
        frame = &mainFrame;
        if (!mainFrame.OnInitDialog()) {
            // Cleared before the message, so a raise request arriving meanwhile does not show a
            // frame that failed to start.
            frame = nullptr;
            Tell(kNoControl);
            // Run still stops the channels and saves the settings after this return.
            exitCode = 1;
            return;
        }
        client::PlaybackPanelContext playbackContext;
        playbackContext.app = &app;
        playbackContext.settings = &settings;
        playbackContext.data = &data;
        playbackContext.screenWidth = app.screenWidth;
        playbackContext.screenHeight = app.screenHeight;
        client::UseProgramControls(playbackContext);
        playbackContext.returnToLive = [&mainFrame] { mainFrame.LivePanel().ReturnFromPlayback(); };
        playbackContext.tell = [](const std::string& text) { Tell(text); };
        playbackContext.startFrameDrag = [&mainFrame](const QPoint& point) { mainFrame.StartFrameDrag(point); };
        playbackPanel = std::make_unique<client::CPlaybackDlg>(playbackContext, &mainFrame);
        if (playbackPanel->OnInitDialog()) {
            playbackPanel->hide();
            playbackLink.Set(playbackPanel.get());
        } else {
            // A playback panel that fails to initialise does not end the program; the link stays
            // empty and the frame runs on.
            playbackPanel.reset();
        }
        mainFrame.Exec();
        // The panel goes before the frame, whose child it is.
        playbackLink.Set(nullptr);
        // playbackPanel is declared before mainFrame and so would be destroyed after it. By then
        // Qt would have deleted the panel as the frame's child, and the unique_ptr would delete it
        // a second time.
        playbackPanel.reset();
        // mainFrame ends with this step, but the instance callback stays registered, so it must
        // find null.
        frame = nullptr;
    };
    const int result = app.Run(settings, steps);
    sound.Stop();
    return exitCode != 0 ? exitCode : result;
}
