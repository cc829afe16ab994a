// The client's live grid with the real player control offscreen, one
// "name value" line per figure:
//   grid_live_ms     144 windows set playing 144 simulated CIF cameras
//                    (three sim_camera processes) until the last tile shows a
//                    picture, beside one_tile_ms for a single window and
//                    sim_first_picture_ms, the cameras' own share: 144 plain
//                    stream reads at once until each has its configuration
//                    and first whole key picture; grid_start_ms and
//                    grid_start_cpu_ms are the time and the window thread's
//                    processor time spent starting the 144 windows (the rest
//                    of grid_live_ms is theirs and the cameras' work);
//   exit_ms          the exit with 144 windows on unreachable cameras (half
//                    stuck in the connect, half in an unanswered login), from
//                    the exit confirmation to the end of the process, as the
//                    program ends: the frame stops every window and goes, the
//                    channels are joined, the settings are written; beside
//                    naive_exit_ms: each window stopped and joined one after
//                    the other, measured on 4 windows and scaled to 144
//                    (exit_stop_ms is exit_ms up to the same point, before the
//                    windows are destroyed). The unreachable cameras run in
//                    a process of their own, so their end is not counted;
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
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/AlarmSound.h"
#include "common/Base64.h"
#include "common/StreamFrame.h"
#include "platform/Socket.h"
#include "client/TessariumApp.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/MainFrameDlg.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimUnreachableCamera.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 144;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// The calling thread's processor time so far.
double ThreadCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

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
    // As the program ends after its frame: the channels, then the settings.
    ~Client() {
        frame.reset();
        app.StopAllChannels();
        settings.WriteConfig();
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

std::string FolderOf(qint64 pid) { return "/tmp/client_grid_bench_" + std::to_string(pid) + "/"; }

std::string Folder() {
    const std::string folder = FolderOf(::getpid());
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
    const double cpu = ThreadCpuMs();
    const auto start = Clock::now();
    for (int i = 0; i < kWindows; ++i) {
        c.Play(i, cameras.addresses[static_cast<std::size_t>(i)]);
        tiles.push_back(c.Tile(i));
    }
    const double started = MsSince(start), startCpu = ThreadCpuMs() - cpu;
    const double live = WaitForPictures(tiles, start);
    std::printf("grid_live_ms %.0f\ngrid_start_ms %.0f\ngrid_start_cpu_ms %.0f\n", live, started, startCpu);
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

// Reads one camera's stream until its configuration and first whole key
// picture are in; false on any failure.
bool ReadFirstPicture(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    platform::Socket socket = platform::Socket::Tcp();
    if (colon == std::string::npos ||
        !socket.ConnectHost(address.substr(0, colon), static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))),
                            platform::Milliseconds(10000)))
        return false;
    const std::string request = "GET /vdata.v HTTP/1.1\r\nHost: " + address +
                                "\r\nAuthorization: Basic " + common::Base64Encode("admin:admin") + "\r\n\r\n";
    if (socket.SendAll(request, platform::Milliseconds(10000)) != platform::IoStatus::Ok) return false;
    std::vector<std::uint8_t> data;
    std::size_t at = 0;  // the next piece's start, once the response head is past
    bool head = true;
    int wholeKeyPieces = 0;  // the configuration, then the key picture's last piece
    std::uint8_t buffer[16384];
    while (wholeKeyPieces < 2) {
        std::size_t got = 0;
        if (socket.ReceiveSome(buffer, sizeof buffer, &got, platform::Milliseconds(30000)) != platform::IoStatus::Ok ||
            got == 0)
            return false;
        data.insert(data.end(), buffer, buffer + got);
        if (head) {
            const std::string text(data.begin(), data.end());
            const std::size_t end = text.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            if (text.compare(0, 12, "HTTP/1.1 200") != 0 && text.compare(0, 12, "HTTP/1.0 200") != 0) return false;
            head = false;
            at = end + 4;
        }
        while (data.size() - at >= common::kStreamFrameHeaderSize) {
            const auto header = common::StreamFrameHeader::Decode(data.data() + at);
            if (!header.HasMagic()) return false;
            const std::size_t size = common::kStreamFrameHeaderSize + header.PayloadLength();
            if (data.size() - at < size) break;
            if (header.IsVideo() && (header.flags & common::frame_flags::kLastPiece) &&
                !(header.flags & common::frame_flags::kNonKey))
                ++wholeKeyPieces;
            at += size;
        }
    }
    return true;
}

int PartSim() {
    Cameras cameras(kWindows);
    if (cameras.addresses.size() != kWindows) return 1;
    std::vector<std::thread> readers;
    std::vector<int> ok(kWindows, 0);
    const auto start = Clock::now();
    for (int i = 0; i < kWindows; ++i)
        readers.emplace_back([&, i] { ok[static_cast<std::size_t>(i)] = ReadFirstPicture(cameras.addresses[static_cast<std::size_t>(i)]); });
    for (auto& reader : readers) reader.join();
    const double ms = MsSince(start);
    if (std::count(ok.begin(), ok.end(), 1) != kWindows) return 1;
    std::printf("sim_first_picture_ms %.0f\n", ms);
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

// The unreachable cameras, in a process of their own: prints "ports H S"
// (the hanging and the silent one), then the silent one's count of accepted
// connections for every line it reads; ends when its input closes.
int PartUnreachable() {
    sim::CSimUnreachableCamera hanging(sim::CSimUnreachableCamera::Mode::FullQueue);
    sim::CSimUnreachableCamera silent(sim::CSimUnreachableCamera::Mode::Silent);
    if (!hanging.Start() || !silent.Start()) return 1;
    std::printf("ports %d %d\n", hanging.Port(), silent.Port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%d\n", silent.Accepted());
        std::fflush(stdout);
    }
    return 0;
}

// Never deleted (kept here so that it stays reachable): the process ends by
// itself when its input closes at our own end, so none of its teardown
// lands in our exit.
QProcess* g_unreachableCameras = nullptr;

struct UnreachableCameras {
    QProcess* process = g_unreachableCameras = new QProcess;
    int hanging = 0, silent = 0;
    explicit UnreachableCameras(const char* self) {
        process->start(QString::fromLocal8Bit(self), {"--part", "unreachable"});
        if (!process->waitForReadyRead(30000)) return;
        const QStringList words = QString::fromUtf8(process->readLine()).trimmed().split(' ');
        if (words.size() == 3 && words[0] == "ports") {
            hanging = words[1].toInt();
            silent = words[2].toInt();
        }
    }
    bool Ready() const { return hanging > 0 && silent > 0; }
    int Accepted() {
        process->write("?\n");
        if (!process->waitForReadyRead(5000)) return -1;
        return QString::fromUtf8(process->readLine()).trimmed().toInt();
    }
};

// Windows on cameras that cannot be reached: half hang in the connect, half
// in a login nobody answers.
void PlayUnreachable(Client& c, int count, UnreachableCameras& cameras) {
    for (int i = 0; i < count; ++i) {
        c.Play(i, "127.0.0.1:" + std::to_string(i % 2 ? cameras.hanging : cameras.silent));
        c.Channel(i).PostConsoleCommand(client::CmdGetGpio, platform::kNoWindow);
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (cameras.Accepted() < count / 2 && Clock::now() < until) Pump(20);
    Pump(200);
}

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Prints "exit_started NS" (steady clock) for the caller, which takes the
// process end as the exit's end.
int PartExit(const char* self) {
    UnreachableCameras cameras(self);
    if (!cameras.Ready()) return 1;
    auto c = std::make_unique<Client>(Folder());
    if (!c->Start()) return 1;
    PlayUnreachable(*c, kWindows, cameras);
    const auto start = Clock::now();
    std::printf("exit_started %lld\n", static_cast<long long>(SteadyNs()));
    c->frame->OnCommand(1216);
    const double stopped = MsSince(start);
    c.reset();
    // The part of it until every window stopped and joined, before the
    // windows are destroyed: what naive_exit_ms measures one by one.
    std::printf("exit_stop_ms %.0f\n", stopped);
    std::fflush(stdout);
    return 0;
}

int PartNaiveExit(const char* self) {
    constexpr int kMeasured = 4;
    UnreachableCameras cameras(self);
    if (!cameras.Ready()) return 1;
    Client c(Folder());
    if (!c.Start()) return 1;
    PlayUnreachable(c, kMeasured, cameras);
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
        if (part == "sim") return PartSim();
        if (part == "bare") return PartBare();
        if (part == "exit") return PartExit(argv[0]);
        if (part == "naive") return PartNaiveExit(argv[0]);
        if (part == "unreachable") return PartUnreachable();
        return 2;
    }
    if (argc != 1) {
        std::fprintf(stderr, "client_grid_bench: unknown arguments\nusage: client_grid_bench\n");
        return 2;
    }
    // Each part in a process of its own; their lines are passed on.
    int failed = 0;
    for (const char* part : {"grid", "one", "sim", "bare", "exit", "naive"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(argv[0]), {"--part", part});
        p.waitForStarted(-1);
        const qint64 pid = p.processId();
        p.waitForFinished(-1);
        const std::int64_t ended = SteadyNs();
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("exit_started "))
                std::printf("exit_ms %.0f\n", (ended - line.mid(13).toLongLong()) / 1e6);
            else if (!line.isEmpty())
                std::printf("%s\n", line.constData());
        }
        std::fflush(stdout);
        QDir(QString::fromStdString(FolderOf(pid))).removeRecursively();
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "client_grid_bench: part %s failed\n", part);
            failed = 1;
        }
    }
    return failed;
}
