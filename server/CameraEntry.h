#pragma once
// One camera as the device tree and the camera dialogs handle it.

#include <array>
#include <cstdint>
#include <string>

namespace server {

struct CameraEntry {
    std::int32_t ID = 0;
    std::int32_t group = -1;     // negative: in no group
    std::int32_t position = -1;  // negative: not stored yet
    std::int32_t dvrChannel = 0;
    std::string name;
    std::int32_t port = 0;
    std::int32_t commandPort = 0;
    std::string user;
    std::string password;
    std::string pendingPassword;  // being edited; becomes the password on update
    std::int32_t dialogValue = 0;  // kept for the camera dialogs, never read here
    std::string address;
    // Network values of the camera dialogs: [0] netmask, [1] gateway as
    // discovery reported them.
    std::array<std::string, 4> dialogTexts;
    std::string mac;  // the key by which entries and record files are matched
    std::int32_t type = 0;
    std::int32_t frameRate = 0;
    std::int32_t treeItem = 0;
    std::uint8_t flag = 0;

    friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

}  // namespace server
