// Starts simulated cameras on loopback for demonstrations and tests, until
// interrupted. Each camera serves everything on its one port: the framed
// stream ("/vdata.v", "/vdata<n>.v"), MJPEG ("/nph-mjpeg.cgi"), recordings
// ("/sdata..."), talk-back, and the console, command and event channels.
// One forged stream is shared by all cameras.

#include "sim/SimCameraHttp.h"

#include <algorithm>
#include <iterator>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Turns the command line into plain values, forges the streams once, then builds the requested
// cameras and hands each the same content. The order matters: option pairs are checked before
// forging, a camera is started before its port is read, and a fault due at once is applied before
// the ports are printed. After that one loop on the main thread drives log output, the delayed
// fault, the resize and event lines from standard input. A signal only sets g_stop; the loop sees
// it on its next pass and the cameras are then stopped.
volatile std::sig_atomic_t g_stop = 0;
// Does nothing but set the flag, since a signal handler may do very little; the loop waits at most
// about 50 ms per pass, so the stop is noticed soon.
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: sim_camera [options]\n"
    "  --port N              port of the first camera (0: free ports, the default)\n"
    "  --count N             cameras on N ports (1-64, default 1); one line each:\n"
    "                        \"camera I 127.0.0.1:PORT MAC\"\n"
    "  --user NAME --password TEXT   the camera's account: Basic authorisation on\n"
    "                        the stream paths and the console login (default:\n"
    "                        open streams, console admin/admin)\n"
    "  --fps 1-31            frame rate (default 25)\n"
    "  --resolution 0-9      framed stream's resolution row (default 2, 720x576)\n"
    "  --mjpeg-resolution 0-9  MJPEG resolution row (default 0, 352x288)\n"
    "  --bitrate KBIT        fill the streams up to about KBIT kbit/s\n"
    "  --resize-to 0-9 --resize-after S\n"
    "                        S seconds after start every camera's framed stream\n"
    "                        changes to that resolution row: a new configuration\n"
    "                        record and key picture, as a camera sends them\n"
    "  --framed-jpeg         JPEG pictures in the framed stream instead of MPEG-4\n"
    "  --serial              a little-endian 32-bit running number in the first\n"
    "                        four payload bytes of every framed piece\n"
    "  --fault-camera I --fault 401|stall|garbage [--fault-after S]\n"
    "                        camera I answers 401 (open streams dropped), stalls,\n"
    "                        or sends garbage from S seconds after start (default 0)\n"
    "  --events              read lines \"event I TEXT\" on standard input and push\n"
    "                        TEXT (CR LF added) on camera I's event channels, e.g.\n"
    "                        \"event 0 GPIO ASSERT 1000 LEVEL 1000 GEND\"\n"
    "  --motion-region \"X1 Y1 X2 Y2\"  every camera's motion region 0, as its\n"
    "                        command channel tells it (720x576 reference)\n"
    "  --log                 print \"console I LINE\" for every line camera I's\n"
    "                        console channel receives (its login line first)\n"
    "                        and \"request I STATUS PATH\" for every request it\n"
    "                        answered\n"
    "  --help                this text\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Accepts only text that is a decimal number to its end and lies in low..high: "25x" stops at the
// x and fails, empty text converts nothing and fails. On failure out keeps its old value.
bool Number(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// The port's high and low byte become the last two groups, so different ports give different
// addresses: port 8080 is 0x1F90 and gives 00-0E-53-00-1F-90.
std::string MacOf(unsigned port) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00-0E-53-00-%02X-%02X", (port >> 8) & 0xFF, port & 0xFF);
    return mac;
}

// Sleeps 50 ms. A signal cuts the sleep short, which is welcome here because the caller then tests
// g_stop again at once.
void Pause() {
    struct timespec t {0, 50 * 1000 * 1000};
    nanosleep(&t, nullptr);
}

// Waits up to 50 ms for standard input; complete lines go to handle. False
// once the input ended.
template <typename Handle>
bool ReadInputLines(std::string& pending, Handle&& handle) {
    struct pollfd in {STDIN_FILENO, POLLIN, 0};
    // A timeout and a poll interrupted by a signal both count as "input still open", so the main
    // loop goes on to its other work.
    if (::poll(&in, 1, 50) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Text after the last newline is still in pending at this point and is not handed on.
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several lines or part of one: "event 0 A\nevent 1 B\neve" hands on two
    // lines and leaves "eve" for the next read to complete.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handle(line);
    }
    // A line longer than any event is dropped rather than kept growing.
    if (pending.size() > 65536) pending.clear();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0, fps = 25, resolution = 2, mjpegResolution = 0, count = 1, bitrate = 0;
    // -1 means "not given", because 0 is a valid camera, resolution row and delay.
    int faultCamera = -1, faultAfter = 0, resizeTo = -1, resizeAfter = -1;
    bool framedJpeg = false, serial = false, events = false, traffic = false;
    std::string user, password, fault, motionRegion;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--framed-jpeg") {
            framedJpeg = true;
            continue;
        }
        if (arg == "--events") {
            events = true;
            continue;
        }
        if (arg == "--serial") {
            serial = true;
            continue;
        }
        if (arg == "--log") {
            traffic = true;
            continue;
        }
        // Names are checked before a value is asked for, so an unknown option is reported as
        // unknown. A new option with a value must be added both here and in the chain below, which
        // otherwise rejects it.
        static const char* const kValued[] = {"--port",         "--count",        "--fps",        "--resolution",
                                              "--mjpeg-resolution", "--bitrate",  "--fault-camera", "--fault-after",
                                              "--resize-to",    "--resize-after", "--fault",      "--user",
                                              "--password",   "--motion-region"};
        if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
            std::fprintf(stderr, "sim_camera: unknown option %s\n", arg.c_str());
            return Usage();
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "sim_camera: %s needs a value\n", arg.c_str());
            return Usage();
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--port") ok = Number(value, 0, 65535, port);
        else if (arg == "--count") ok = Number(value, 1, 64, count);
        else if (arg == "--fps") ok = Number(value, 1, 31, fps);
        else if (arg == "--resolution") ok = Number(value, 0, 9, resolution);
        else if (arg == "--mjpeg-resolution") ok = Number(value, 0, 9, mjpegResolution);
        else if (arg == "--bitrate") ok = Number(value, 1, 100000, bitrate);
        else if (arg == "--fault-camera") ok = Number(value, 0, 63, faultCamera);
        else if (arg == "--fault-after") ok = Number(value, 0, 86400, faultAfter);
        else if (arg == "--resize-to") ok = Number(value, 0, 9, resizeTo);
        else if (arg == "--resize-after") ok = Number(value, 0, 86400, resizeAfter);
        else if (arg == "--fault") {
            fault = value;
            ok = fault == "401" || fault == "stall" || fault == "garbage";
        } else if (arg == "--user") user = value;
        else if (arg == "--password") password = value;
        else if (arg == "--motion-region") {
            // %n stores how many characters were read without adding to the result, so the count
            // stays 4 and value[used] shows whether anything follows. "10 20 300 400" sets used to
            // 13, the end of the text; a fifth number would fail. Corners must be in order, and
            // equal ones are allowed.
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0, used = 0;
            ok = std::sscanf(value, "%d %d %d %d%n", &x1, &y1, &x2, &y2, &used) == 4 && value[used] == '\0' &&
                 0 <= x1 && x1 <= x2 && x2 <= 720 && 0 <= y1 && y1 <= y2 && y2 <= 576;
            motionRegion = value;
        }
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "sim_camera: bad option %s %s\n", arg.c_str(), value);
            return Usage();
        }
    }
    // Tested after the whole command line is read, because the two options may come in either
    // order. Indexes start at 0, so with --count 2 the highest camera accepted is 1.
    if ((faultCamera >= 0) != !fault.empty() || faultCamera >= count) {
        std::fprintf(stderr, "sim_camera: --fault-camera (below --count) and --fault go together\n");
        return Usage();
    }
    if ((resizeTo >= 0) != (resizeAfter >= 0)) {
        std::fprintf(stderr, "sim_camera: --resize-to and --resize-after go together\n");
        return Usage();
    }
    // The last camera gets port + count - 1: from 65530, six cameras end at 65535 and fit, seven
    // do not. With port 0 there is no range to check.
    if (port != 0 && port + count - 1 > 65535) {
        std::fprintf(stderr, "sim_camera: ports %d to %d do not exist\n", port, port + count - 1);
        return Usage();
    }

    sim::ForgeOptions options;
    options.fps = fps;
    // At 25 fps this is 50, half of the fps * 4 = 100 passed to the forging calls below.
    options.keyInterval = fps * 2;
    options.resolutionIndex = static_cast<std::uint32_t>(resolution);
    options.bitrateKbit = bitrate;
    if (framedJpeg) options.video = sim::ForgeOptions::Video::Jpeg;
    // Copied only after the shared fields are set, so MJPEG takes over frame rate, key interval
    // and bitrate and differs in its resolution row alone.
    sim::ForgeOptions mjpeg = options;
    mjpeg.resolutionIndex = static_cast<std::uint32_t>(mjpegResolution);

    std::fprintf(stderr, "sim_camera: forging %d s of stream...\n", 4);
    const sim::SimStreamContent framedContent = sim::CSimCameraHttp::ForgeFramed(options, fps * 4);
    const sim::SimStreamContent mjpegContent = sim::CSimCameraHttp::ForgeMjpeg(mjpeg, fps * 4);
    sim::SimStreamContent resizedContent;
    // Forged before any camera starts, so the later change only has to hand over finished content
    // instead of holding up the main loop.
    if (resizeTo >= 0) {
        sim::ForgeOptions resized = options;
        resized.resolutionIndex = static_cast<std::uint32_t>(resizeTo);
        resizedContent = sim::CSimCameraHttp::ForgeFramed(resized, fps * 4);
    }

    std::vector<std::unique_ptr<sim::CSimCameraHttp>> cameras;
    for (int i = 0; i < count; ++i) {
        auto camera = std::make_unique<sim::CSimCameraHttp>();
        // The range check above keeps port + i within 16 bits, so the cast loses nothing.
        camera->SetPort(static_cast<std::uint16_t>(port == 0 ? 0 : port + i));
        camera->SetAccount(user, password);
        // One account opens both the streams and the console, as a camera's does.
        if (!user.empty()) camera->Console().SetConsoleAccount(user, password);
        camera->SetFrameRate(fps);
        camera->SetSerialNumbers(serial);
        camera->SetFramedStream(framedContent);
        camera->SetMjpegStream(mjpegContent);
        // Must come before Port() is used below: with port 0 the number is not known until the
        // camera listens. A failure ends the program even if earlier cameras already started.
        if (!camera->Start()) {
            std::fprintf(stderr, "sim_camera: cannot listen on 127.0.0.1:%d\n", port == 0 ? 0 : port + i);
            return 1;
        }
        // The console tells the MAC this camera's line gives.
        camera->Console().Script("net show mac", MacOf(camera->Port()));
        if (!motionRegion.empty()) camera->Console().Script("GET MOTION REGION 0", motionRegion);
        cameras.push_back(std::move(camera));
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Counted from here, after forging and starting, and on the steady clock, so setting the
    // system time does not move the fault.
    const auto faultAt = std::chrono::steady_clock::now() + std::chrono::seconds(faultAfter);
    // True from the outset when no fault was asked for; otherwise the loop would call StartFault
    // with camera index -1.
    bool faultStarted = faultCamera < 0;
    auto StartFault = [&] {
        sim::CSimCameraHttp& camera = *cameras[static_cast<size_t>(faultCamera)];
        if (fault == "401") {
            // Refusal is switched on before the connections are dropped, so a client that
            // reconnects at once already gets the 401.
            camera.SetRefuseAll(true);
            camera.DropConnections();
        } else if (fault == "stall") {
            camera.SetStalled(true);
        } else {
            camera.SetGarbage(true);
        }
        faultStarted = true;
        std::fprintf(stderr, "sim_camera: camera %d now %s\n", faultCamera,
                     fault == "401" ? "answers 401" : fault == "stall" ? "stalls" : "sends garbage");
    };
    // A fault from the start is in place before anyone learns the ports.
    if (!faultStarted && faultAfter == 0) StartFault();

    for (int i = 0; i < count; ++i)
        std::printf("camera %d 127.0.0.1:%u %s\n", i, cameras[static_cast<size_t>(i)]->Port(),
                    MacOf(cameras[static_cast<size_t>(i)]->Port()).c_str());
    std::printf("  paths: /vdata.v (framed %s), /nph-mjpeg.cgi?0 (MJPEG), /sdata_START_END.v (recording)\n",
                framedJpeg ? "JPEG" : "MPEG-4");
    std::printf("  %s; event and talk-back account motion/motion\n",
                user.empty() ? "no stream account asked for, console admin/admin"
                             : "the given account on the streams and the console");
    // Output to a pipe is held back in a buffer; without the flush a program waiting for the port
    // lines would not see them.
    std::fflush(stdout);

    // "event I TEXT": TEXT goes out on camera I's event channels.
    auto PushEvent = [&](const std::string& line) {
        int index = -1;
        int used = 0;
        // %n is not counted, so a match returns 1, and used stays 0 if the text differs before
        // that point. The blank before %n skips the spaces: for "event 0 GPIO" used is 8 and TEXT
        // starts at the G.
        if (std::sscanf(line.c_str(), "event %d %n", &index, &used) != 1 || used == 0 || index < 0 ||
            index >= count) {
            std::fprintf(stderr, "sim_camera: ignored input line (want \"event I TEXT\", I below %d)\n", count);
            return;
        }
        const size_t sent = cameras[static_cast<size_t>(index)]->Console().SendEvent(line.substr(static_cast<size_t>(used)) + "\r\n");
        std::printf("event %d sent to %zu\n", index, sent);
        std::fflush(stdout);
    };
    const auto resizeAt = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(resizeAfter, 0));
    // Starts true without --resize-to, so resizeAt, which is then simply the present time, is
    // never acted on.
    bool resized = resizeTo < 0;
    std::string pending;
    // How many entries of each camera's lists are already printed. With 3 shown and 5 present,
    // ShowTraffic prints indexes 3 and 4 and stores 5.
    std::vector<size_t> consoleLinesShown(cameras.size(), 0);
    std::vector<size_t> requestsShown(cameras.size(), 0);
    auto ShowTraffic = [&] {
        for (size_t i = 0; i < cameras.size(); ++i) {
            const std::vector<std::string> lines = cameras[i]->Console().Lines(sim::CSimCameraConsole::Channel::Console);
            for (size_t n = consoleLinesShown[i]; n < lines.size(); ++n)
                std::printf("console %zu %s\n", i, lines[n].c_str());
            // The maximum keeps the mark from moving back if a list comes back shorter, which
            // would print entries a second time.
            consoleLinesShown[i] = std::max(consoleLinesShown[i], lines.size());
            const std::vector<sim::CSimCameraHttp::Request> requests = cameras[i]->Requests();
            for (size_t n = requestsShown[i]; n < requests.size(); ++n)
                std::printf("request %zu %d %s\n", i, requests[n].status, requests[n].path.c_str());
            requestsShown[i] = std::max(requestsShown[i], requests.size());
        }
        std::fflush(stdout);
    };
    while (!g_stop) {
        if (traffic) ShowTraffic();
        if (!faultStarted && std::chrono::steady_clock::now() >= faultAt) StartFault();
        if (!resized && std::chrono::steady_clock::now() >= resizeAt) {
            for (auto& camera : cameras) camera->ChangeFramedStream(resizedContent);
            resized = true;
            std::fprintf(stderr, "sim_camera: framed streams now at resolution row %d\n", resizeTo);
        }
        // ReadInputLines does its own waiting, so Pause is needed only when input is not read.
        // Once the input has ended, events is turned off; poll would otherwise report the closed
        // input at once on every pass and the loop would spin.
        if (!events || !ReadInputLines(pending, PushEvent)) {
            events = false;
            Pause();
        }
    }
    for (auto& camera : cameras) camera->Stop();
    return 0;
}
