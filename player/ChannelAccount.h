#pragma once
// What the camera's text channels (command, console, event, talk-back) need
// from the control: the camera's address (the stream's host and port), the
// connection times, and an account (the event account is read by
// ReadEventAccount in StreamSourceFactory.h). No account is ever logged.

#include "platform/SafeValue.h"

#include <cstdint>
#include <string>

namespace player {

struct ChannelAccount {
    std::string user;
    std::string password;

    // A line break or other control character would end the login line
    // early and let the rest act as a command; ":" in the user name would
    // move the split between user and password.
    bool IsSafe() const {
        return platform::IsSafeValue(user, true) && platform::IsSafeValue(password, true) &&
               user.find(':') == std::string::npos;
    }
};

struct ChannelEndpoint {
    std::string host;
    std::uint16_t port = 80;
    int disconnectionTimeoutMs = 5000;  // connect, send and receive time-out
    int reconnectionMs = 5000;          // pause after a failure

    int TimeoutMs() const { return disconnectionTimeoutMs > 0 ? disconnectionTimeoutMs : 5000; }
    int ConnectSeconds() const { return TimeoutMs() / 1000 > 0 ? TimeoutMs() / 1000 : 1; }
    int ReconnectSteps() const { return reconnectionMs > 0 ? reconnectionMs / 10 : 0; }
};

}  // namespace player
