// Hosts the two relay libraries as the recording server does: loads
// libAvelorn.so and libRispen.so by absolute path, gives them the cameras
// they may reach, starts both and prints one line per notice until SIGINT or
// SIGTERM.
//
//   relay_host [--http-port N] [--rtsp-port N] [--bind ADDR] [--allow HOST:PORT]...
//              [--max-viewers N] [--avelorn PATH] [--rispen PATH]

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"

namespace {

using NotifyFunction = void (*)(void*, std::uint64_t, std::uint32_t, std::uint64_t, std::int64_t, const char*);

// OnNotice tells the two libraries apart by message number alone, so this value, 0x600, must stay
// different from the two session numbers below.
constexpr std::uint32_t kRelayNotifyMessage = 1536;
constexpr std::uint32_t kRtspSessionStart = 0x501;
constexpr std::uint32_t kRtspSessionEnd = 0x502;

// Guards stdout, which is shared by OnNotice on the relay threads and by main when it prints the
// ports.
std::mutex g_outputLock;

// Returns 2, so a caller in main can print the problem and leave with the usage exit code in one
// statement. With a null problem the text goes to stdout as requested help, and main then returns
// 0 instead.
int Usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "relay_host: %s\n", problem);
    std::fprintf(problem == nullptr ? stdout : stderr,
                 "usage: relay_host [--http-port N] [--rtsp-port N] [--bind ADDR] [--allow HOST:PORT]...\n"
                 "                  [--max-viewers N] [--avelorn PATH] [--rispen PATH]\n"
                 "  --http-port N     HTTP relay port (default 10002, 0 picks a free one)\n"
                 "  --rtsp-port N     RTSP server port (default 554, 0 picks a free one)\n"
                 "  --bind ADDR       listen on this IPv4 address only (default every address)\n"
                 "  --allow HOST:PORT a camera the relays may connect to (repeatable; none by default)\n"
                 "  --max-viewers N   HTTP viewers streaming at once (default 1024)\n"
                 "  --avelorn PATH    libAvelorn.so (default: beside this program)\n"
                 "  --rispen PATH     libRispen.so (default: beside this program)\n"
                 "viewers ask for a camera of the allow-list:\n"
                 "  HTTP  GET http://RELAY:HTTP-PORT/[USER:PASSWORD@]CAMERA-HOST[:PORT][/PATH]\n"
                 "  RTSP  rtsp://RELAY:RTSP-PORT/[USER:PASSWORD@]CAMERA-HOST[:PORT][/PATH]\n"
                 "        (RTP over UDP only; interleaved TCP is refused with 461)\n"
                 "  the camera path defaults to /vdata.v, the account to admin with no password\n");
    return 2;
}

// Accepts a decimal number only when the whole text is consumed, so "80x" and "" are refused, and
// leaves out untouched on failure. A number too large for long comes back from strtol as LONG_MAX
// or LONG_MIN, which the range check turns away for the limits used in main.
bool Number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// Resolves the running binary through /proc/self/exe, so the result does not depend on the working
// directory or argv[0]. For /opt/relay/relay_host it gives /opt/relay; when the link cannot be
// read it gives an empty string.
std::string OwnFolder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so the length comes from its return value.
    std::string text(path, static_cast<std::size_t>(n));
    return text.substr(0, text.rfind('/'));
}

// Resolves against the working directory at the time of the call; if that cannot be read, the path
// comes back as given.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096] = {};
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

// The address already has its bytes in network order, as in_addr wants them, so the low 32 bits
// are stored without swapping.
std::string PeerText(std::uint64_t addressNetworkOrder, unsigned port) {
    in_addr address{};
    address.s_addr = static_cast<std::uint32_t>(addressNetworkOrder);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

// Notices arrive on relay threads; lines are printed whole. Texts carry no
// account: the relays leave it out of what they report.
void OnNotice(void*, std::uint64_t, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
              const char* text) {
    std::string line;
    if (message == kRtspSessionStart || message == kRtspSessionEnd) {
        // For session notices wParam carries the peer's address and lParam its port.
        line = std::string("rispen ") + (message == kRtspSessionStart ? "session-start " : "session-end ") +
               PeerText(wParam, static_cast<unsigned>(lParam));
    } else {
        // Only the low 16 bits of wParam are the event code; it is also the index into kNames,
        // where entry 0 is blank.
        const unsigned code = static_cast<unsigned>(wParam & 0xFFFF);
        static const char* const kNames[] = {"", "client-connected", "client-disconnected", "device-started",
                                             "device-stopped"};
        // The bound on code keeps the lookup inside the table: code 1 prints "avelorn 1
        // client-connected", code 5 prints "avelorn 5 unknown".
        line = "avelorn " + std::to_string(code) + " " + (code <= 4 ? kNames[code] : "unknown");
        if (text != nullptr && text[0] != '\0') line += std::string(" ") + text;
    }
    // The line is complete before the lock is taken, so relay threads wait for each other only
    // during the write itself.
    std::lock_guard lock(g_outputLock);
    std::printf("%s\n", line.c_str());
    // Flushed per line so that a program reading through a pipe sees each notice at once.
    std::fflush(stdout);
}

// The exports both libraries share, told apart by a name prefix. The start functions differ in
// their parameters, so main binds those itself. The pointers are usable only after Load has
// returned true.
struct Library {
    platform::DynamicLibrary library;
    int32_t (*allow)(const char*) = nullptr;
    void (*setNotify)(NotifyFunction, void*) = nullptr;
    int32_t (*setBind)(const char*) = nullptr;
    int32_t (*stop)() = nullptr;
    uint16_t (*port)() = nullptr;

    // Loads the file, then binds each export as prefix plus suffix, for example "avelorn" and
    // "_stop". The chain ends at the first name that fails, so the error text is read right after
    // that failure.
    bool Load(const std::string& path, const std::string& prefix) {
        if (!library.Load(path)) {
            std::fprintf(stderr, "relay_host: cannot load %s: %s\n", path.c_str(), library.Error().c_str());
            return false;
        }
        const bool ok = library.Bind(prefix + "_allow_cameras", allow) &&
                        library.Bind(prefix + "_set_notify", setNotify) &&
                        library.Bind(prefix + "_set_bind_address", setBind) && library.Bind(prefix + "_stop", stop) &&
                        library.Bind(prefix + "_port", port);
        if (!ok) std::fprintf(stderr, "relay_host: %s lacks an export: %s\n", path.c_str(), library.Error().c_str());
        return ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // These are long because Number writes a long; the ranges checked below make the later casts
    // to 16 and 32 bits lossless.
    long httpPort = 10002, rtspPort = 554, maxViewers = 1024;
    std::string bind, avelornPath, rispenPath, allow;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
            return 0;
        }
        static const char* const kOptions[] = {"--http-port", "--rtsp-port", "--max-viewers", "--bind",
                                               "--allow",     "--avelorn",   "--rispen"};
        // Checked before the value is looked for, so a mistyped last option is reported as unknown
        // rather than as lacking a value. It also means the final else below can only be --rispen.
        if (std::find(std::begin(kOptions), std::end(kOptions), arg) == std::end(kOptions)) {
            return Usage(("unknown option " + arg).c_str());
        }
        if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
        // Advances past the value, so the loop does not take it for an option, even when it starts
        // with dashes.
        const char* value = argv[++i];
        if (arg == "--http-port") {
            if (!Number(value, 0, 65535, httpPort)) return Usage("bad --http-port");
        } else if (arg == "--rtsp-port") {
            if (!Number(value, 0, 65535, rtspPort)) return Usage("bad --rtsp-port");
        } else if (arg == "--max-viewers") {
            if (!Number(value, 0, 1000000, maxViewers)) return Usage("bad --max-viewers");
        } else if (arg == "--bind") {
            // Parsed only to check the form; the libraries receive the text.
            in_addr address{};
            if (inet_pton(AF_INET, value, &address) != 1) return Usage("bad --bind address");
            bind = value;
        } else if (arg == "--allow") {
            // The entries are joined with commas below, so a comma inside one would split it in
            // two.
            if (std::strchr(value, ',') != nullptr) return Usage("one HOST:PORT per --allow");
            // Two options cam1:80 and cam2:81 become "cam1:80,cam2:81".
            allow += (allow.empty() ? "" : ",") + std::string(value);
        } else if (arg == "--avelorn") {
            avelornPath = Absolute(value);
        } else {
            rispenPath = Absolute(value);
        }
    }
    const std::string folder = OwnFolder();
    if (avelornPath.empty()) avelornPath = folder + "/libAvelorn.so";
    if (rispenPath.empty()) rispenPath = folder + "/libRispen.so";

    // Signals are taken by sigwait on this thread; the relays' threads inherit
    // the mask and never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the libraries are loaded and started, because a thread takes its mask from
    // its creator. A signal sent during start-up stays pending until sigwait collects it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Library avelorn, rispen;
    // Failures from here on return 1, while a bad command line returns 2.
    if (!avelorn.Load(avelornPath, "avelorn") || !rispen.Load(rispenPath, "rispen")) return 1;
    int32_t (*avelornStart)(uint16_t, uint64_t, uint32_t) = nullptr;
    int32_t (*rispenStart)(uint16_t, uint64_t) = nullptr;
    void (*setMaxViewers)(int32_t) = nullptr;
    if (!avelorn.library.Bind("avelorn_start", avelornStart) || !rispen.library.Bind("rispen_start", rispenStart) ||
        !avelorn.library.Bind("avelorn_set_max_viewers", setMaxViewers)) {
        std::fprintf(stderr, "relay_host: a start export is missing\n");
        return 1;
    }
    // Allow-list, notice function and bind address are handed over before either start call, so
    // they are in place when the first viewer connects.
    for (Library* library : {&avelorn, &rispen}) {
        // A negative answer means the library refused the list, which is treated as a command line
        // error.
        if (library->allow(allow.c_str()) < 0) return Usage("bad --allow entry (HOST:PORT)");
        library->setNotify(&OnNotice, nullptr);
        library->setBind(bind.c_str());
    }
    setMaxViewers(static_cast<int32_t>(maxViewers));

    const std::string shownAddress = bind.empty() ? "0.0.0.0" : bind;
    // Only a result of 1 counts as started.
    if (avelornStart(static_cast<uint16_t>(httpPort), 0, kRelayNotifyMessage) != 1) {
        std::fprintf(stderr, "relay_host: the HTTP relay cannot listen on port %ld\n", httpPort);
        return 1;
    }
    if (rispenStart(static_cast<uint16_t>(rtspPort), 0) != 1) {
        std::fprintf(stderr, "relay_host: the RTSP server cannot listen on port %ld\n", rtspPort);
        // The HTTP relay is already running at this point and has to be stopped before main
        // leaves.
        avelorn.stop();
        return 1;
    }
    {
        std::lock_guard lock(g_outputLock);
        // The ports are asked from the libraries after the start, since an option value of 0 lets
        // them pick. Notices may already be arriving, so the lock keeps these two lines together.
        std::printf("avelorn %s:%u\nrispen %s:%u\n", shownAddress.c_str(), avelorn.port(), shownAddress.c_str(),
                    rispen.port());
        std::fflush(stdout);
    }
    int received = 0;
    // Blocks the main thread for the whole life of the program; the work goes on in the relays'
    // threads.
    sigwait(&signals, &received);
    rispen.stop();
    avelorn.stop();
    // Cleared only after both stops, so notices sent while stopping are still printed.
    for (Library* library : {&avelorn, &rispen}) library->setNotify(nullptr, nullptr);
    return 0;
}
