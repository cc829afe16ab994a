#pragma once
// What a network source takes from the control when it is made (at Play):
// the address, the account and the connection behaviour. Later changes of the
// control's values reach the next Play, not a running source.

#include <cstdint>
#include <string>

namespace player {

struct SourceSettings {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/vdata.v";
    // The account; sent as Basic authorisation only when the host set one.
    std::string user;
    std::string password;
    bool accountSet = false;

    int disconnectionTimeoutMs = 5000;  // connect, send and receive time-out
    int reconnectionMs = 5000;          // pause before a reconnect
    bool liveViewRetry = true;          // reconnect after a lost stream
    int clientCode = 0;                 // 162000, 187000, 200000: raw frames to the host
    // Record files (rmtp): frame requests kept in flight on the connection,
    // 1..8 (1: each frame asked for once the last one has arrived). The
    // server answers in order, so sending ahead hides the round trip.
    int recordRequestWindow = 8;

    // The relay detour: cameras other than 127.0.0.1 are reached through the
    // local relay, with the account in the request path. Off unless the
    // player's settings switch it on.
    bool relayDetour = false;
    std::uint16_t relayPort = 10002;
};

}  // namespace player
