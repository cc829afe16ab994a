// Fuzz target: the HTTP relay's request line parser (what any viewer may send).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/avelorn/RelayRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const avelorn::RelayRequest request = avelorn::ParseRelayRequestLine(line);
    if (request.status == 200) {
        // A served request names a camera the relay can ask for.
        if (request.host.empty() || request.port < 1 || request.port > 65535 || request.cameraPath.empty() ||
            request.cameraPath[0] != '/') {
            __builtin_trap();
        }
        (void)relay::CameraRequestText(request.Camera());
        (void)request.PathWithoutAccount();
    }
    return 0;
}
