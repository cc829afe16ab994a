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

struct AddUserRequest {
    std::string name;
    std::int32_t level = 0;  // 0 administrator, 1 guest
};

struct GrantRequest {
    std::string user;
    std::string group;
};

struct ServerOptions {
    bool help = false;
    bool headless = false;
    // The remote access port for this run instead of the settings' Port
    // (0: any free port).
    std::optional<std::uint16_t> port;
    std::string home;  // empty: the default data folder
    std::string adminPasswordFile;
    // Stand-ins for the dialogs the windowed server will have; each runs
    // its store operation and ends the program.
    std::optional<std::string> addRecordPath;
    std::optional<std::string> addGroup;
    std::optional<std::int32_t> maxCameras;
    std::optional<bool> recordAll;
    std::optional<AddCameraRequest> addCamera;
    // The password of a new user comes from KELVASTO_USER_PASSWORD.
    std::optional<AddUserRequest> addUser;
    std::optional<GrantRequest> grant;
    // The camera pane's discovery: where queries go (IPv4 in network order
    // and port) and the port replies come to; unset: the defaults.
    std::optional<std::uint32_t> discoveryAddress;
    std::optional<std::uint16_t> discoveryPort;
    std::optional<std::uint16_t> discoveryReplyPort;

    bool HasStandIn() const {
        return addRecordPath || addGroup || maxCameras || recordAll || addCamera || addUser || grant;
    }
};

// nullopt with *error set for bad arguments.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string* error);

extern const char* const kServerUsage;

}  // namespace server
