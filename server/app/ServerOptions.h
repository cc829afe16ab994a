#pragma once
// The command line of the recording server.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct AddCameraRequest {
    std::int32_t type = 0;
    std::string host;
    std::int32_t port = 0;
    std::string name;
    std::string group;  // empty: the first group
    std::int32_t commandPort = 0;
    std::string mac;  // empty: read from the camera
};

struct ServerOptions {
    bool help = false;
    bool headless = false;
    std::string home;  // empty: the default data folder
    std::string adminPasswordFile;
    // Stand-ins for the dialogs the windowed server will have; each runs
    // its store operation and ends the program.
    std::optional<std::string> addRecordPath;
    std::optional<std::string> addGroup;
    std::optional<std::int32_t> maxCameras;
    std::optional<bool> recordAll;
    std::optional<AddCameraRequest> addCamera;

    bool HasStandIn() const { return addRecordPath || addGroup || maxCameras || recordAll || addCamera; }
};

// nullopt with *error set for bad arguments.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string* error);

extern const char* const kServerUsage;

}  // namespace server
