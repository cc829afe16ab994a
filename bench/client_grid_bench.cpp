// The client's live grid with the real player control offscreen, one
// "name value" line per figure:
//   grid_live_ms     144 windows set playing 144 simulated CIF cameras
//                    (three sim_camera processes) until the last tile shows a
//                    picture, beside one_tile_ms for a single window;
//   exit_ms          the exit with 144 windows on unreachable cameras (half
//                    stuck in the connect, half in an unanswered login), beside
//                    naive_exit_ms: each window stopped and joined one after
//                    the other, measured on 4 windows and scaled to 144
//                    (exit_stop_ms is exit_ms up to the same point, before the
//                    windows are destroyed);
//   tile_memory_kib  resident memory per live window, beside
//                    bare_control_kib for a bare player control on the same
//                    camera at the same size;
//   arrange_ms       ArrangeWindows(force) at 12 x 12, and economy_flip_ms,
//                    one economy flip of a 4 x 4 page with 144 live windows.
// Every part runs in a process of its own so that one's memory does not
// count in another's.
//
// usage: client_grid_bench

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/AlarmSound.h"
#include "client/TessariumApp.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/MainFrameDlg.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimUnreachableCamera.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 144;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long RssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void Pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A tile shows a picture when most of it is not black: the empty control
// and the time label alone leave it nearly black.
bool ShowsPicture(QWidget& tile) {
    if (!tile.isVisible() || tile.width() < 8 || tile.height() < 8) return false;
    const QImage image = tile.grab().toImage();
    int lit = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            ++all;
            if (qRed(p) + qGreen(p) + qBlue(p) > 60) ++lit;
        }
    return all > 0 && lit * 2 > all;
}

// Waits until every tile showed a picture; the time in ms, or -1 after 120 s.
double WaitForPictures(const std::vector<QWidget*>& tiles, Clock::time_point start) {
    std::vector<bool> seen(tiles.size(), false);
    std::size_t left = tiles.size();
    while (left > 0) {
        if (MsSince(start) > 120000) return -1;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (!seen[i] && ShowsPicture(*tiles[i])) {
                seen[i] = true;
                --left;
            }
    }
    return MsSince(start);
}

// Simulated cameras in child processes: their "127.0.0.1:PORT" addresses.
struct Cameras {
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<std::string> addresses;
    explicit Cameras(int count) {
        while (count > 0) {
            const int n = std::min(count, 64);
            count -= n;
            auto p = std::make_unique<QProcess>();
            p->start(SIM_CAMERA, {"--count", QString::number(n), "--user", "admin", "--password", "admin", "--fps",
                                  "10", "--resolution", "0"});
            for (int got = 0; got < n;) {
                if (!p->canReadLine() && !p->waitForReadyRead(60000)) return;
                const QString line = QString::fromUtf8(p->readLine());
                if (!line.startsWith("camera ")) continue;
                addresses.push_back(line.split(' ')[2].toStdString());
                ++got;
            }
            processes.push_back(std::move(p));
        }
    }
    ~Cameras() {
        for (auto& p : processes) {
            p->terminate();
            p->waitForFinished(30000);
        }
    }
};

// The program's main frame with the real control, MAXCH 144.
struct Client {
    client::CClientSettings settings;
    client::CServerData data;
    client::LiveEnvironment environment;
    client::CTessariumApp app{&environment};
    client::CAlarmSound sound;
    std::unique_ptr<client::CMainFrameDlg> frame;

    explicit Client(const std::string& folder) : settings(folder), data(folder) {
        settings.maxChannels = kWindows;
        data.maxCameraCount = kWindows;
        app.login.commandPort = 1;  // nothing to fetch
        client::MainFrameContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.sound = &sound;
        context.playerLibrary = VIDREL_LIBRARY;
        context.screenWidth = kScreenWidth;
        context.screenHeight = kScreenHeight;
        context.exitDialog = [](QWidget*) { return true; };
        context.openSavedView = [](const std::string&, bool) {};
        frame = std::make_unique<client::CMainFrameDlg>(context);
    }
    ~Client() {
        frame.reset();
        app.StopAllChannels();
    }
    bool Start() {
        if (!frame->OnInitDialog()) return false;
        frame->show();
        frame->SetGridSide(12);
        return true;
    }
    client::CLiveChannel& Channel(int i) { return *app.liveChannels[static_cast<std::size_t>(i)]; }
    QWidget* Tile(int i) {
        return static_cast<client::CLivePlayerAdapter*>(Channel(i).Controls().player.get())->Control().ControlWidget();
    }
    void Play(int i, const std::string& address) {
        client::CLiveChannel& channel = Channel(i);
        channel.sourceKind = 0;
        channel.user = "admin";
        channel.password = "admin";
        channel.SetUrl(address);
        channel.ShowActive(1, true);
        channel.Play();
    }
};

std::string Folder() {
    std::string folder = "/tmp/client_grid_bench_" + std::to_string(::getpid()) + "/";
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

int PartGrid() {
    Cameras cameras(kWindows);
    if (cameras.addresses.size() != kWindows) return 1;
    const long before = RssKib();
    Client c(Folder());
    if (!c.Start()) return 1;
    std::vector<QWidget*> tiles;
    const auto start = Clock::now();
    for (int i = 0; i < kWindows; ++i) {
        c.Play(i, cameras.addresses[static_cast<std::size_t>(i)]);
        tiles.push_back(c.Tile(i));
    }
    const double live = WaitForPictures(tiles, start);
    std::printf("grid_live_ms %.0f\n", live);
    Pump(2000);  // the streams settle
    std::printf("tile_memory_kib %ld\n", (RssKib() - before) / kWindows);

    auto& area = c.frame->LivePanel().VideoArea();
    std::vector<double> arranges;
    for (int i = 0; i < 20; ++i) {
        const auto t = Clock::now();
        area.ArrangeWindows(true);
        arranges.push_back(MsSince(t));
    }
    std::sort(arranges.begin(), arranges.end());
    std::printf("arrange_ms %.2f\n", arranges[arranges.size() / 2]);

    // The economy flip of a 4 x 4 page: the old page stops, the page after
    // the next one starts.
    c.settings.stopFlip = 1;
    c.frame->SetGridSide(4);
    std::vector<double> flips;
    for (int i = 0; i < 8; ++i) {
        const auto t = Clock::now();
        c.frame->LivePanel().OnTimer(client::CLiveViewDlg::kFlipTimer);
        flips.push_back(MsSince(t));
        Pump(100);
    }
    std::sort(flips.begin(), flips.end());
    std::printf("economy_flip_ms %.2f\n", flips[flips.size() / 2]);
    return 0;
}

int PartOne() {
    Cameras cameras(1);
    if (cameras.addresses.size() != 1) return 1;
    Client c(Folder());
    if (!c.Start()) return 1;
    const auto start = Clock::now();
    c.Play(0, cameras.addresses[0]);
    std::printf("one_tile_ms %.0f\n", WaitForPictures({c.Tile(0)}, start));
    return 0;
}

int PartBare() {
    Cameras cameras(kWindows);
    if (cameras.addresses.size() != kWindows) return 1;
    const long before = RssKib();
    QWidget parent;
    parent.resize(kScreenWidth, kScreenHeight);
    parent.show();
    // The size of a 12 x 12 tile in the frame above.
    const int width = (kScreenWidth - 227 - 10) / 12, height = (kScreenHeight - 105 - 10) / 12;
    std::vector<std::unique_ptr<player::CVidrelcontrolctrl1>> controls;
    std::vector<QWidget*> tiles;
    for (int i = 0; i < kWindows; ++i) {
        auto control = client::CreatePlayerControl(&parent, VIDREL_LIBRARY);
        if (!control) return 1;
        control->setGeometry((i % 12) * width, (i / 12) * height, width - 2, height - 2);
        control->show();
        control->SetSource("http://" + cameras.addresses[static_cast<std::size_t>(i)] + "/vdata.v");
        control->SetAccountsPassword("admin", "admin");
        control->Play();
        tiles.push_back(control->ControlWidget());
        controls.push_back(std::move(control));
    }
    if (WaitForPictures(tiles, Clock::now()) < 0) return 1;
    Pump(2000);
    std::printf("bare_control_kib %ld\n", (RssKib() - before) / kWindows);
    for (auto& control : controls) control->Stop();
    return 0;
}

// Windows on cameras that cannot be reached: half hang in the connect, half
// in a login nobody answers.
void PlayUnreachable(Client& c, int count, sim::CSimUnreachableCamera& hanging, sim::CSimUnreachableCamera& silent) {
    for (int i = 0; i < count; ++i) {
        c.Play(i, "127.0.0.1:" + std::to_string(i % 2 ? hanging.Port() : silent.Port()));
        c.Channel(i).PostConsoleCommand(client::CmdGetGpio, platform::kNoWindow);
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (silent.Accepted() < count / 2 && Clock::now() < until) Pump(20);
    Pump(200);
}

int PartExit() {
    sim::CSimUnreachableCamera hanging(sim::CSimUnreachableCamera::Mode::FullQueue);
    sim::CSimUnreachableCamera silent(sim::CSimUnreachableCamera::Mode::Silent);
    if (!hanging.Start() || !silent.Start()) return 1;
    Client c(Folder());
    if (!c.Start()) return 1;
    PlayUnreachable(c, kWindows, hanging, silent);
    const auto start = Clock::now();
    c.frame->OnCommand(1216);
    const double stopped = MsSince(start);
    c.frame.reset();
    std::printf("exit_ms %.0f\n", MsSince(start));
    // The part of it until every window stopped and joined, before the
    // windows are destroyed: what naive_exit_ms measures one by one.
    std::printf("exit_stop_ms %.0f\n", stopped);
    return 0;
}

int PartNaiveExit() {
    constexpr int kMeasured = 4;
    sim::CSimUnreachableCamera hanging(sim::CSimUnreachableCamera::Mode::FullQueue);
    sim::CSimUnreachableCamera silent(sim::CSimUnreachableCamera::Mode::Silent);
    if (!hanging.Start() || !silent.Start()) return 1;
    Client c(Folder());
    if (!c.Start()) return 1;
    PlayUnreachable(c, kMeasured, hanging, silent);
    // One window after the other: stop its controls, then wait for its
    // console thread, then the next.
    const auto start = Clock::now();
    for (int i = 0; i < kMeasured; ++i) {
        c.Channel(i).Stop();
        c.Channel(i).WakeToStop();
        c.Channel(i).JoinConsole();
    }
    std::printf("naive_exit_ms %.0f\n", MsSince(start) * kWindows / kMeasured);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::puts("usage: client_grid_bench\nPrints one \"name value\" line per figure of the client's live grid.");
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--part") {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication application(argc, argv);
        const std::string part = argv[2];
        if (part == "grid") return PartGrid();
        if (part == "one") return PartOne();
        if (part == "bare") return PartBare();
        if (part == "exit") return PartExit();
        if (part == "naive") return PartNaiveExit();
        return 2;
    }
    if (argc != 1) {
        std::fprintf(stderr, "client_grid_bench: unknown arguments\nusage: client_grid_bench\n");
        return 2;
    }
    // Each part in a process of its own; their lines are passed on.
    int failed = 0;
    for (const char* part : {"grid", "one", "bare", "exit", "naive"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(argv[0]), {"--part", part});
        p.waitForFinished(-1);
        std::fputs(p.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "client_grid_bench: part %s failed\n", part);
            failed = 1;
        }
    }
    return failed;
}
