// Fuzz target: the RTSP server's request framing and parser (what any player
// may send on the control connection).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/rispen/RtspRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view buffer(reinterpret_cast<const char*>(data), size);
    // Take requests off the front as the session does.
    for (int round = 0; round < 64 && !buffer.empty(); ++round) {
        const rispen::Framing framing = rispen::FrameNext(buffer.substr(0, rispen::kRequestBufferSize));
        if (framing.kind == rispen::Framing::Kind::NeedMore || framing.kind == rispen::Framing::Kind::Bad) break;
        if (framing.kind == rispen::Framing::Kind::Request) {
            if (framing.headLength == 0 || framing.headLength > buffer.size()) __builtin_trap();
            const rispen::RtspRequest request = rispen::ParseRequest(buffer.substr(0, framing.headLength));
            if (request.cseq < -1) __builtin_trap();
            // Fields are cut from the head, never longer than it.
            if (request.session.size() > framing.headLength || request.url.size() > framing.headLength) {
                __builtin_trap();
            }
            if (!request.hasSession && !request.session.empty()) __builtin_trap();
        }
        if (framing.totalLength == 0) __builtin_trap();
        buffer.remove_prefix(std::min(framing.totalLength, buffer.size()));
    }
    return 0;
}
