// Camera event-channel bytes: any receive pattern must give lines of at most
// the line limit, without LF inside, and never read out of bounds.

#include "player/EventChannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    player::CEventLineAssembler assembler;
    // The first byte picks the receive size, as the network cuts the bytes.
    const std::size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        const std::string_view part = bytes.substr(0, chunk);
        bytes.remove_prefix(part.size());
        assembler.Add(part, [](const std::string& line) {
            if (line.size() > player::CEventLineAssembler::kMaxLine || line.find('\n') != std::string::npos)
                std::abort();
        });
    }
    return 0;
}
