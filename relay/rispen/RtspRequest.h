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
inline constexpr std::string_view kSessionId = "1729658337756192921";

enum class Method { Options, Describe, Setup, Play, Teardown, Plain, Unknown };

struct RtspRequest {
    Method method = Method::Unknown;
    int cseq = 0;               // the previous request's number when absent
    std::string url;            // DESCRIBE and PLAY: without a trailing "/"
    bool hasRtspVersion = false;
    int clientPort = 6970;      // SETUP
    bool transportOk = true;    // SETUP: RTP/AVP over UDP (or no Transport line)
    bool foreignSession = false;  // a Session header naming another session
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
RtspRequest ParseRequest(std::string_view head, int previousCSeq);

}  // namespace rispen
