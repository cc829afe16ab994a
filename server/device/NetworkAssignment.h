#pragma once
// What the network assignment dialog sends for one row of its grid: the set
// commands (network, then name, then port) for the values that changed, each
// carrying the account and the scrambled password. Every value is checked
// before anything is built, so a row is either sent whole or refused with the
// reasons; the commands and passwords are never logged.

#include "common/DeviceScramble.h"
#include "server/CameraEntry.h"

#include <string>
#include <vector>

namespace server {

struct NetworkAssignmentRow {
    std::string name;
    std::string address;
    std::string port;  // as typed
    std::string netmask;
    std::string gateway;
    std::string user;
    std::string password;  // clear text
};

struct NetworkAssignmentPlan {
    std::vector<std::string> commands;
    // Why the row is refused (empty: it is sent).
    std::vector<std::string> refusals;
    // A changed name of 20 characters or more is left out; the rest is sent.
    bool nameLeftOut = false;
};

// True when the address, netmask or gateway differs from the device's
// (netmask and gateway are dialogTexts[0] and [1]); exact comparison.
bool NetworkChanged(const CameraEntry& device, const std::string& address, const std::string& netmask,
                    const std::string& gateway);

NetworkAssignmentPlan PlanNetworkAssignment(const CameraEntry& device, const NetworkAssignmentRow& row,
                                            const common::DeviceScrambleKey& key);

}  // namespace server
