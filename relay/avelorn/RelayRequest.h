#pragma once
// What a viewer asks the HTTP relay for: the request line
// "GET /user:password@camera-host:camera-port/camera-path HTTP/1.1" (or a
// full "http://..." address in its place), checked and split into the camera
// the relay is to pull. Pure functions: no socket, so they can be fuzzed.

#include <string>
#include <string_view>

#include "relay/common/CameraPull.h"

namespace avelorn {

inline constexpr std::size_t kMaxRequestLine = 1023;
inline constexpr std::size_t kMaxMethod = 127;
inline constexpr std::size_t kMaxVersion = 127;
inline constexpr std::size_t kMaxRequestPath = 511;

struct RelayRequest {
    int status = 0;  // 200 when the line can be served, else the HTTP status to answer
    std::string path;  // the request path as sent (the device key)
    std::string user = "admin";
    std::string password;
    std::string host;
    int port = 80;
    std::string cameraPath = "/vdata.v";

    // The request path with the account left out, for logs and notices.
    std::string PathWithoutAccount() const;
    relay::CameraAddress Camera() const { return {user, password, host, port, cameraPath}; }
};

// Checks the request line (without its line end) and splits its path:
// 400 empty or without two parts, a blank or control character in the path,
// or a camera address that does not parse; 405 a method other than GET (any
// case); 505 a version other than HTTP/1.0 or HTTP/1.1 (any case); 414 a line
// over 1023 characters, a method or version over 127, a path over 511.
RelayRequest ParseRelayRequestLine(std::string_view line);

// The reply head that starts a stream.
inline constexpr std::string_view kRelayOkHead =
    "HTTP/1.1 200 OK\r\nServer: Zarvinoth\r\nPragma: no-cache\r\nContent-type: application/x-oleobject\r\n"
    "Connection: close\r\n\r\n";

// "HTTP/1.0 <status> <reason>" with "Connection: close", for a refusal.
std::string RelayErrorReply(int status);

}  // namespace avelorn
