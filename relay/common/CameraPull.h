#pragma once
// Opening a camera's framed stream the way both relays do: connect, send the
// stream request with the account as Basic authorisation, read the reply's
// head up to its empty line (the status is not checked: the first unit tells
// whether a stream follows).

#include <string>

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
bool OpenCameraStream(CMyTcp& connection, const CameraAddress& camera, int connectSeconds, int timeoutMs);

}  // namespace relay
