// The .av record file's trailer: ProbeAvFile and ReadAvIndex over any file.
// Promises: an index read back holds entries inside the file, and writing it
// again with AppendAvTrailer gives a trailer that reads back to the same index.

#include "common/AvRecordFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::Scratch().Write("input.av", data, size);
    (void)common::ProbeAvFile(path);
    const auto index = common::ReadAvIndex(path);
    if (!index) return 0;

    // The same index written after an empty body reads back unchanged.
    std::vector<std::uint8_t> rewritten(data, data + size);
    common::AppendAvTrailer(rewritten, *index);
    const std::string again = fuzz::Scratch().Write("again.av", rewritten.data(), rewritten.size());
    const auto reread = common::ReadAvIndex(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->entries.size() == index->entries.size());
    FUZZ_CHECK(reread->startTime == index->startTime && reread->lastTime == index->lastTime);
    for (std::size_t i = 0; i < index->entries.size(); ++i) {
        FUZZ_CHECK(reread->entries[i] == index->entries[i]);
        FUZZ_CHECK(index->entries[i].offset < size);  // before the trailer it came from
    }
    return 0;
}
