/*
 * Turns one edited grid row into the set commands for a camera, or into the reasons for refusing
 * it. The row is compared with the values held for the device, then what the commands would carry
 * is checked, and the helpers add their findings to one shared list so that several can be
 * reported together. Only a row without refusals has its password scrambled and its commands
 * built. A row with nothing to send gives a plan with no commands and no refusals.
 */
#include "server/device/NetworkAssignment.h"

#include "server/device/DeviceSearch.h"
#include "server/device/DeviceText.h"

#include <cstdlib>

namespace server {

namespace {

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
        // letter adds 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// A text field of a set command: fields are split at commas, lines end at
// control characters, and the device keeps 31 bytes.
void CheckField(const char* what, const std::string& value, std::vector<std::string>& refusals) {
    // A field gives at most one reason, the first that applies: a long value with a comma reports
    // only its length.
    if (value.size() > CDeviceSearch::kMaxSetField) {
        refusals.push_back(std::string(what) + " is longer than 31 bytes");
    } else if (value.find(',') != std::string::npos) {
        refusals.push_back(std::string(what) + " holds a comma");
    } else if (!IsSafeValue(value, true)) {
        refusals.push_back(std::string(what) + " holds a control character");
    }
}

void CheckAddress(const char* what, const std::string& value, std::vector<std::string>& refusals) {
    if (!IsDottedIPv4(value)) refusals.push_back(std::string(what) + " is no dotted IPv4 address");
}

bool ReadPort(const std::string& text, int& port) {
    // Five digits keep atoi within int: 99999 is read and then fails the range, and 00080 gives
    // 80. Signs and blanks, which atoi would accept, are refused here.
    if (text.empty() || text.size() > 5) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    port = std::atoi(text.c_str());
    return port >= 1 && port <= 65535;
}

}  // namespace

bool NetworkChanged(const CameraEntry& device, const std::string& address, const std::string& netmask,
                    const std::string& gateway) {
    // One difference is enough, as the network command carries all three values together.
    return address != device.address || netmask != device.dialogTexts[0] || gateway != device.dialogTexts[1];
}

NetworkAssignmentPlan PlanNetworkAssignment(const CameraEntry& device, const NetworkAssignmentRow& row,
                                            const common::DeviceScrambleKey& key) {
    NetworkAssignmentPlan plan;
    const bool network = NetworkChanged(device, row.address, row.netmask, row.gateway);
    const bool nameChanged = row.name != device.name;
    // This limit counts characters, while CheckField counts bytes: 19 characters of three bytes
    // each pass here, but their 57 bytes get the row refused.
    const bool sendName = nameChanged && CharacterCount(row.name) < 20;
    plan.nameLeftOut = nameChanged && !sendName;
    int port = 0;
    const bool portValid = ReadPort(row.port, port);
    // An unreadable port counts as a change, so the row gets past the early return and is refused
    // with a reason instead of looking unchanged.
    const bool portChanged = !portValid || port != device.port;
    if (!network && !sendName && !portChanged) return plan;

    auto& refusals = plan.refusals;
    // Addresses are checked only when they will be sent, so an empty gateway held for the device
    // does not block a mere change of port.
    if (network) {
        CheckAddress("address", row.address, refusals);
        CheckAddress("netmask", row.netmask, refusals);
        CheckAddress("gateway", row.gateway, refusals);
    }
    if (sendName) CheckField("name", row.name, refusals);
    if (!portValid) refusals.push_back("port is not a number from 1 to 65535");
    // User, MAC and password go into each of the three commands, so they are checked whichever
    // value changed.
    CheckField("user", row.user, refusals);
    CheckField("MAC", device.mac, refusals);
    const common::ScrambledPasswordCheck password = common::CheckScrambledPassword(row.password, key);
    switch (password.fault) {
    case common::ScrambledPasswordFault::None: break;
    case common::ScrambledPasswordFault::TooLong: refusals.push_back("password is longer than 31 bytes"); break;
    case common::ScrambledPasswordFault::ZeroByte:
        // The position counts from 0 and the message from 1, so position 0 is reported as byte 1.
        refusals.push_back("password byte " + std::to_string(password.position + 1) +
                           " scrambles to a zero byte, which would end the field early");
        break;
    case common::ScrambledPasswordFault::Comma:
        refusals.push_back("password byte " + std::to_string(password.position + 1) +
                           " scrambles to a comma, which would split the field");
        break;
    }
    if (!refusals.empty()) return plan;

    const std::string scrambled = common::ScrambleDevicePassword(row.password, key);
    auto add = [&](const std::optional<std::string>& command) {
        if (command) plan.commands.push_back(*command);
        else plan.refusals.push_back("a field cannot be sent");
    };
    if (network) {
        add(CDeviceSearch::SetNetworkCommand(device.mac, row.address, row.netmask, row.gateway, row.user, scrambled));
    }
    if (sendName) add(CDeviceSearch::SetNameCommand(device.mac, row.name, row.user, scrambled));
    if (portChanged) add(CDeviceSearch::SetPortCommand(device.mac, port, row.user, scrambled));
    // A builder may still give no command. If the name fails after the network command was queued,
    // that one is dropped too, so no half row goes out.
    if (!plan.refusals.empty()) plan.commands.clear();
    return plan;
}

}  // namespace server
