/*
 * Answers two questions about a camera of a given type: can it be reached with this account, and
 * what MAC address, or key in its place, does it have. MakeDeviceAccess fills both callbacks with
 * Reach, which picks the client for the type and connects, then logs in or sets the account, then
 * asks for the MAC. The client is a local of its case, so it is gone when Reach returns.
 */
#include "server/channel/DeviceAccess.h"

#include "server/device/CardServerClient.h"
#include "server/device/ConsoleClient.h"
#include "server/device/StarDotClient.h"

namespace server {

namespace {

constexpr int kTimeoutSeconds = 10;

bool Reach(std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
           const std::string& password, std::string* mac) {
    switch (type) {
    case 0:
    case 2: {
        CConsoleClient console;
        // A null mac marks a plain probe: the chain then ends after the login.
        return console.ConnectHost(address, port, kTimeoutSeconds) && console.Login(user, password) &&
               (!mac || console.QueryMac(*mac));
    }
    case 1: {
        CStarDotClient starDot;
        if (!starDot.ConnectHost(address, port, kTimeoutSeconds)) return false;
        // SetAccount gives no verdict, so a probe of type 1 tells only that the connection was
        // made.
        starDot.SetAccount(user, password);
        return !mac || starDot.GetMacAddress(*mac);
    }
    case 3: {
        CCardServerClient card;
        return card.ConnectHost(address, port, kTimeoutSeconds) && card.Login(user, password) &&
               (!mac || card.GetDeviceKey(*mac));
    }
    default:
        // Other types count as reached without any connection, and mac stays as the caller passed
        // it.
        return true;
    }
}

}  // namespace

CameraAccess MakeDeviceAccess() {
    CameraAccess access;
    access.probe = [](std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                      const std::string& password) { return Reach(type, address, port, user, password, nullptr); };
    access.readMac = [](std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                        const std::string& password, std::string& mac) {
        return Reach(type, address, port, user, password, &mac);
    };
    return access;
}

}  // namespace server
