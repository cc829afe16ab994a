// Starts the simulated devices on loopback for trying the server by hand: a
// camera's console/command/event channels, a StarDot camera's CGI, a
// capture-card server and a discovery responder that announces the camera.
// Runs until SIGINT or SIGTERM.
//
//   sim_devices [--console PORT] [--stardot PORT] [--card PORT]
//               [--discovery PORT] [--reply PORT] [--key HEX16]
// Ports default to 0 (a free one, printed at start), the discovery port to
// 10000 and the reply port to 9999. --key sets the scramble key the devices
// expect for the passwords of set commands (default: the server's default).

#include "sim/SimCameraConsole.h"
#include "sim/SimCardServer.h"
#include "sim/SimDiscovery.h"
#include "sim/SimStarDot.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool PortArgument(const char* text, uint16_t& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t consolePort = 0, starDotPort = 0, cardPort = 0, discoveryPort = 10000, replyPort = 9999;
    const auto usage = [&](FILE* out) {
        std::fprintf(out,
                     "usage: %s [--console PORT] [--stardot PORT] [--card PORT] [--discovery PORT] "
                     "[--reply PORT] [--key HEX16]\n",
                     argv[0]);
    };
    common::DeviceScrambleKey key = common::kDefaultDeviceScrambleKey;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--key") && i + 1 < argc) {
            // The device's password scramble key: 16 hex digits.
            if (const auto parsed = common::ParseDeviceScrambleKey(argv[i + 1])) {
                key = *parsed;
                ++i;
                continue;
            }
            std::fprintf(stderr, "%s: --key takes 16 hex digits, not \"%s\"\n", argv[0], argv[i + 1]);
            usage(stderr);
            return 2;
        }
        uint16_t* target = nullptr;
        if (!std::strcmp(argv[i], "--console")) target = &consolePort;
        else if (!std::strcmp(argv[i], "--stardot")) target = &starDotPort;
        else if (!std::strcmp(argv[i], "--card")) target = &cardPort;
        else if (!std::strcmp(argv[i], "--discovery")) target = &discoveryPort;
        else if (!std::strcmp(argv[i], "--reply")) target = &replyPort;
        if (!target) {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a port\n", argv[0], argv[i]);
        } else if (!PortArgument(argv[i + 1], *target)) {
            std::fprintf(stderr, "%s: bad port \"%s\" after %s\n", argv[0], argv[i + 1], argv[i]);
        }
        if (!target || i + 1 >= argc || !PortArgument(argv[i + 1], *target)) {
            usage(stderr);
            return 2;
        }
        ++i;
    }

    // Signals are taken by sigwait below, on this thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::CSimCameraConsole camera;
    camera.SetPort(consolePort);
    camera.SetHeartbeatInterval(5000);
    sim::CSimStarDot starDot;
    starDot.SetPort(starDotPort);
    sim::CSimCardServer card;
    card.SetPort(cardPort);
    card.SetChannels({{0, "channel-1"}, {1, "channel-2"}});
    if (!camera.Start() || !starDot.Start() || !card.Start()) {
        std::fprintf(stderr, "could not listen on the given ports\n");
        return 1;
    }
    sim::CSimDiscovery discovery;
    discovery.SetPort(discoveryPort);
    discovery.SetReplyPort(replyPort);
    discovery.SetScrambleKey(key);
    discovery.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-0E-53-00-00-01,127.0.0.1:" + std::to_string(camera.Port()) +
                                            ",255.0.0.0,127.0.0.1,simcam,");
    if (!discovery.Start()) {
        std::fprintf(stderr, "could not bind the discovery port %u\n", discoveryPort);
        return 1;
    }
    std::printf("console 127.0.0.1:%u (admin/admin)\nstardot 127.0.0.1:%u (admin/admin)\n"
                "card 127.0.0.1:%u (admin/admin)\ndiscovery 127.0.0.1:%u, replies to port %u\n",
                camera.Port(), starDot.Port(), card.Port(), discovery.Port(), replyPort);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    discovery.Stop();
    card.Stop();
    starDot.Stop();
    camera.Stop();
    return 0;
}
