// Source strings and remote file names given to the DVR control by hosts and
// DVRs: parsing and the local-name rule must take any text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto word = dravon::SourceWordOf(text);
    for (int type = 0; type < 3; ++type) dravon::ParseDvrSource(text, word, type);
    dravon::IsPrivateAddress(text);
    if (const auto path = dravon::DownloadLocalPath("/x", "192.168.1.2", 9000, text, size % 2)) {
        // A refused name never reaches here; an accepted one stays inside the folder.
        if (path->find("/../") != std::string::npos) __builtin_trap();
    }
    return 0;
}
