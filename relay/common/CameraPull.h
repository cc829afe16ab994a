#pragma once
// Opening a camera's framed stream the way both relays do: connect, send the
// stream request with the account as Basic authorisation, read the reply's
// head up to its empty line and hand back its status.

#include <string>
#include <string_view>

#include "relay/common/MyTcp.h"

namespace relay {

struct CameraAddress {
    std::string user = "admin";
    std::string password;
    std::string host;
    int port = 80;
    std::string path = "/vdata.v";
};

// The request text; empty when the account does not fit the Basic field.
std::string CameraRequestText(const CameraAddress& camera);

// On an already created socket: connect within connectSeconds, set the
// transfer time-outs (and linger 0), send the request and read the head.
// `status` gets the reply's HTTP status (0 when the camera gave none); true
// when a head was read whose status is 200 or missing (the first unit then
// tells whether a stream follows).
bool OpenCameraStream(CMyTcp& connection, const CameraAddress& camera, int connectSeconds, int timeoutMs,
                      int* status = nullptr);

// The status line's code ("HTTP/1.x NNN ..."), 0 when the line is no status line.
int CameraReplyStatus(std::string_view line);

}  // namespace relay
