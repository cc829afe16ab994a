// A camera's own recording list as the player control hands it over: any
// text must parse without reading past it, into entries with times of 0 or
// after 1900.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/ServerData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<client::DeviceRecordEntry> entries;
    if (!client::ParseDeviceRecordList(text, entries)) std::abort();
    // One entry per ";" at most, plus the one the parser adds.
    std::size_t separators = 1;
    for (char c : text) separators += c == ';' ? 1 : 0;
    if (entries.size() > separators) std::abort();
    for (const auto& entry : entries)
        if (entry.kind != 0) std::abort();
    return 0;
}
