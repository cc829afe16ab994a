// Starts the simulated capture-card server on loopback for trying the card
// library by hand; runs until SIGINT or SIGTERM.
//
//   sim_card_server [--port N] [--user U] [--password P] [--recorded HH:MM-HH:MM]
//
// Prints "card 127.0.0.1:<port>" first. Port 0 (the default) picks a free
// one; the default account is admin/admin and the recorded minutes of every
// day are 08:00 to 08:09.

#include "sim/SimCardServer.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the options, sets up one card object and then waits on the main thread for a stop signal.
// ParseMinute turns both ends of the recorded span into minutes of the day, which must be in the
// options before the card is constructed from them. The stop signals are blocked before the card
// starts, so that main can collect them with sigwait and stop the card in the ordinary way. Bad
// arguments exit with 2, a failed start with 1.
void Usage(const char* program, FILE* out) {
    std::fprintf(out, "usage: %s [--port N] [--user U] [--password P] [--recorded HH:MM-HH:MM]\n", program);
}

bool ParseMinute(const char* text, int& minute) {
    int hour = 0, minuteOfHour = 0;
    char tail = 0;
    // The extra %c catches trailing text: "08:09" converts two fields and gives 8 * 60 + 9 = 489,
    // while "08:095" converts three and is refused.
    if (std::sscanf(text, "%2d:%2d%c", &hour, &minuteOfHour, &tail) != 2) return false;
    if (hour < 0 || hour > 23 || minuteOfHour < 0 || minuteOfHour > 59) return false;
    minute = hour * 60 + minuteOfHour;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 0;
    std::string user = "admin", password = "admin";
    sim::SimCardOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(argv[0], stdout);
            return 0;
        }
        if (arg != "--port" && arg != "--user" && arg != "--password" && arg != "--recorded") {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], arg.c_str());
            Usage(argv[0], stderr);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], arg.c_str());
            Usage(argv[0], stderr);
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value, &end, 10);
            if (!end || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "%s: bad port \"%s\"\n", argv[0], value);
                return 2;
            }
        } else if (arg == "--user") {
            user = value;
        } else if (arg == "--password") {
            password = value;
        } else if (arg == "--recorded") {
            const std::string span = value;
            const size_t dash = span.find('-');
            int first = 0, last = 0;
            // A span of one minute is allowed, but one across midnight is not: 23:00-01:00 gives
            // 1380 and 60, and last is below first.
            if (dash == std::string::npos || !ParseMinute(span.substr(0, dash).c_str(), first) ||
                !ParseMinute(span.substr(dash + 1).c_str(), last) || last < first) {
                std::fprintf(stderr, "%s: bad span \"%s\" (HH:MM-HH:MM)\n", argv[0], value);
                return 2;
            }
            options.recordedFirstMinute = first;
            options.recordedLastMinute = last;
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], arg.c_str());
            Usage(argv[0], stderr);
            return 2;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this has to precede Start; a
    // stop signal then stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::CSimCardServer card(options);
    card.SetPort(static_cast<uint16_t>(port));
    card.SetAccount(user, password);
    card.SetChannels({{0, "channel-1"}, {1, "channel-2"}});
    if (!card.Start()) {
        std::fprintf(stderr, "%s: could not listen on port %ld\n", argv[0], port);
        return 1;
    }
    // Port is asked for after Start, since a free port is chosen only then.
    std::printf("card 127.0.0.1:%u\n", card.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    card.Stop();
    return 0;
}
