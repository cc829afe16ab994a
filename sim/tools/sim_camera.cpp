// Starts a simulated camera on loopback for demonstrations: the framed stream
// ("/vdata.v", "/vdata<n>.v", MPEG-4 with G.711 audio) and MJPEG
// ("/nph-mjpeg.cgi"), until interrupted.
//
//   sim_camera [--port N] [--user NAME --password TEXT] [--fps N]
//              [--resolution INDEX] [--mjpeg-resolution INDEX]

#include "sim/SimCameraHttp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: sim_camera [--port N] [--user NAME --password TEXT] [--fps 1-31]\n"
                 "                  [--resolution 0-9] [--mjpeg-resolution 0-9]\n");
    return 2;
}

bool Number(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0, fps = 25, resolution = 2, mjpegResolution = 0;
    std::string user, password;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--port") ok = Number(value, 0, 65535, port);
        else if (arg == "--fps") ok = Number(value, 1, 31, fps);
        else if (arg == "--resolution") ok = Number(value, 0, 9, resolution);
        else if (arg == "--mjpeg-resolution") ok = Number(value, 0, 9, mjpegResolution);
        else if (arg == "--user") user = value;
        else if (arg == "--password") password = value;
        else ok = false;
        if (!ok) return Usage();
    }

    sim::ForgeOptions options;
    options.fps = fps;
    options.keyInterval = fps * 2;
    options.resolutionIndex = static_cast<std::uint32_t>(resolution);
    sim::ForgeOptions mjpeg = options;
    mjpeg.resolutionIndex = static_cast<std::uint32_t>(mjpegResolution);

    sim::CSimCameraHttp camera;
    camera.SetPort(static_cast<std::uint16_t>(port));
    camera.SetAccount(user, password);
    camera.SetFrameRate(fps);
    std::printf("forging %d s of stream...\n", 4);
    std::fflush(stdout);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, fps * 4));
    camera.SetMjpegStream(sim::CSimCameraHttp::ForgeMjpeg(mjpeg, fps * 4));
    if (!camera.Start()) {
        std::fprintf(stderr, "sim_camera: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("simulated camera on 127.0.0.1:%u\n", camera.Port());
    std::printf("  framed MPEG-4: http://127.0.0.1:%u/vdata.v\n", camera.Port());
    std::printf("  MJPEG:         http://127.0.0.1:%u/nph-mjpeg.cgi?0\n", camera.Port());
    std::printf("%s\n", user.empty() ? "  no account asked for" : "  Basic authorisation required");
    std::fflush(stdout);
    while (!g_stop) {
        struct timespec t {0, 100 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
    camera.Stop();
    return 0;
}
