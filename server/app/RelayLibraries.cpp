/*
 * Fills a RelayCalls with lambdas that forward to the linked relay functions and return their
 * results: start, stop, camera list and port for avelorn, stop and camera list for rispen.
 */
#include "server/app/RelayLibraries.h"

#include "relay/avelorn/Avelorn.h"
#include "relay/rispen/Rispen.h"

namespace server {

RelayCalls LinkedRelayCalls() {
    RelayCalls calls;
    calls.avelornStart = [](std::uint16_t port, std::uint64_t window, std::uint32_t message) {
        return avelorn_start(port, window, message);
    };
    calls.avelornStop = [] { return avelorn_stop(); };
    calls.rispenStop = [] { return rispen_stop(); };
    calls.avelornAllowCameras = [](const char* list) { return avelorn_allow_cameras(list); };
    calls.rispenAllowCameras = [](const char* list) { return rispen_allow_cameras(list); };
    calls.avelornPort = [] { return avelorn_port(); };
    return calls;
}

}  // namespace server
