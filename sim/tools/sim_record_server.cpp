// Starts the simulated record server so the client can log in and fetch its
// tables without the recording server; runs until SIGINT or SIGTERM.
//
//   sim_record_server [--port N] [--address A] [--tables FILE] [--root DIR]
//                     [--user U] [--password P] [--anyone] [--stream ID:FILE]...
//
// Prints "record <address>:<port>" first. Port 0 (the default) picks a free
// one. Without --tables it knows one administrator (admin/admin unless
// --user and --password say otherwise) and one group "Default"; the table
// format is described in sim/SimRecordTables.h. Record files are opened
// below --root (default: the current folder). --anyone answers the tables
// without a login. --stream gives camera ID's record stream (request 81) the
// .av FILE below --root; it may be given for several files and cameras.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "sim/SimRecordServer.h"
#include "sim/SimRecordTables.h"

namespace {

void Usage(const char* program, FILE* out) {
    std::fprintf(out,
                 "usage: %s [--port N] [--address A] [--tables FILE] [--root DIR] [--user U] [--password P] "
                 "[--anyone] [--stream ID:FILE]...\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    long port = 0;
    std::string address = "127.0.0.1", tablesFile, root = ".", user = "admin", password = "admin";
    bool anyone = false;
    std::map<std::int32_t, std::vector<std::string>> streams;  // --stream: camera -> files
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(argv[0], stdout);
            return 0;
        }
        if (arg == "--anyone") {
            anyone = true;
            continue;
        }
        if (arg != "--port" && arg != "--address" && arg != "--tables" && arg != "--root" && arg != "--user" &&
            arg != "--password" && arg != "--stream") {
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
            if (!end || *end != '\0' || *value == '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "%s: bad port \"%s\"\n", argv[0], value);
                return 2;
            }
        } else if (arg == "--address") {
            address = value;
        } else if (arg == "--tables") {
            tablesFile = value;
        } else if (arg == "--root") {
            root = value;
        } else if (arg == "--user") {
            user = value;
        } else if (arg == "--password") {
            password = value;
        } else if (arg == "--stream") {
            const std::string text = value;
            const auto colon = text.find(':');
            char* end = nullptr;
            const long id = colon == std::string::npos ? -1 : std::strtol(text.substr(0, colon).c_str(), &end, 10);
            if (colon == std::string::npos || colon == 0 || !end || *end != '\0' || id < 0 || id > INT32_MAX ||
                colon + 1 >= text.size()) {
                std::fprintf(stderr, "%s: bad --stream \"%s\" (ID:FILE)\n", argv[0], value);
                return 2;
            }
            streams[static_cast<std::int32_t>(id)].push_back(text.substr(colon + 1));
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], arg.c_str());
            Usage(argv[0], stderr);
            return 2;
        }
    }

    sim::SimRecordTables tables;
    if (tablesFile.empty()) {
        tables.users.push_back({1, 0, user, password});
        tables.groups.push_back({1, "Default", -1, -1, -1});
    } else {
        std::ifstream in(tablesFile);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], tablesFile.c_str());
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        const std::string folder = std::filesystem::path(tablesFile).parent_path().string();
        if (!sim::ParseSimRecordTables(text.str(), tables, error) ||
            !sim::LoadPictures(tables, folder.empty() ? "." : folder, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], tablesFile.c_str(), error.c_str());
            return 1;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::CSimRecordServer server(root);
    if (!server.SetAddress(address)) {
        std::fprintf(stderr, "%s: bad address \"%s\" (dotted IPv4)\n", argv[0], address.c_str());
        return 2;
    }
    server.SetPort(static_cast<uint16_t>(port));
    server.SetTables(std::move(tables));
    server.SetLoginRequired(!anyone);
    for (auto& [camera, files] : streams) server.SetRecordStreamFiles(camera, std::move(files));
    if (!server.Start()) {
        std::fprintf(stderr, "%s: could not listen on %s:%ld\n", argv[0], address.c_str(), port);
        return 1;
    }
    std::printf("record %s:%u\n", address.c_str(), server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
