// Record files a crash or a damaged disk left: the walk over their pieces,
// the tail reader and the repair must stay inside the file whatever it holds.

#include "common/AvRecordFile.h"

#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = tmpfile();
    if (!file) return 0;
    const int fd = fileno(file);
    if (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        fclose(file);
        return 0;
    }
    const common::AvRecordScan scan = common::ScanAvRecords(fd, size);
    if (scan.wholeFramesEnd > scan.wholeRecordsEnd || scan.wholeRecordsEnd > size) abort();
    (void)common::ReadRecordTail(fd);
    common::AvRecordScan repaired;
    if (common::RepairAvFile(fd, repaired) && !common::ReadAvIndex(fd) && !repaired.index.entries.empty()) abort();
    fclose(file);
    return 0;
}
