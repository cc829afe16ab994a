// The simulated record server's table text: any text parses or is refused
// with a line number, and what parses encodes into whole rows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/SimRecordTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::SimRecordTables tables;
    std::string error;
    if (!sim::ParseSimRecordTables(text, tables, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const auto& row : tables.cameras) (void)row.Encode();
    for (const auto& map : tables.emaps)
        if (map.pictureFile.empty()) std::abort();
    return 0;
}
