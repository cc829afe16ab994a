// Source texts as hosts write them: the parser must take any bytes, and what
// it accepts must fit the control's fields.

#include "player/StreamSourceFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const player::ParsedSource parsed = player::ParseSource(text);
    if (parsed.type != 0 && (parsed.host.size() > player::kMaxSourcePart || parsed.path.size() > player::kMaxSourcePart))
        std::abort();
    if (parsed.setsDeviceChannel && (parsed.deviceChannel < -1 || parsed.deviceChannel > 3)) std::abort();
    player::SourceSettings settings;
    player::ParseNetworkSource(text, parsed.type, settings);
    return 0;
}
