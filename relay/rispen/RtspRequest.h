#pragma once
// The RTSP requests the server understands, taken out of the control
// connection's bytes and read into their few fields. Pure functions, so they
// can be fuzzed.

#include <cstddef>
#include <string>
#include <string_view>

namespace rispen {

inline constexpr std::size_t kRequestBufferSize = 1200;
inline constexpr std::size_t kMaxUrl = 256;

enum class Method { Options, Describe, Setup, Play, Teardown, Plain, Unknown };

struct RtspRequest {
    // What the request line ends with: " RTSP/1.0", another "RTSP/x.y"
    // (answered 505) or no RTSP version at all (answered 400).
    enum class Version { None, V1_0, Other };

    Method method = Method::Unknown;
    int cseq = -1;              // -1: missing, not a number, negative or too large
    std::string url;            // without a trailing "/"
    Version version = Version::None;
    int clientPort = 6970;      // SETUP: a Transport line without client_port gets the default
    bool transportOk = false;   // SETUP: a Transport line asking for unicast RTP/AVP over UDP
    bool hasSession = false;    // a Session header was sent
    std::string session;        // its id, without parameters
};

// What the front of the receive buffer holds.
struct Framing {
    enum class Kind { NeedMore, Request, Skip, Bad } kind = Kind::NeedMore;
    std::size_t headLength = 0;  // Request: up to and including the empty line
    std::size_t totalLength = 0; // Request: with its body; Skip: the bytes to drop
};

// An interleaved "$" frame is skipped whole; a request ends at its empty
// line and its Content-Length body follows it. Bad: a full buffer without an
// empty line, or a Content-Length that is not a number.
Framing FrameNext(std::string_view buffer);

// Reads a request head (up to its empty line).
RtspRequest ParseRequest(std::string_view head);

}  // namespace rispen
