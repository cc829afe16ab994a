// Record files a crash or a damaged disk left: the walk over their pieces,
// the tail reader and the repairs (.av and DVR) must stay inside the file
// whatever it holds.

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"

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

    // The same bytes as a DVR record: a repaired one ends in the tail.
    FILE* dvr = tmpfile();
    if (!dvr) return 0;
    if (size != 0 && ::write(fileno(dvr), data, size) != static_cast<ssize_t>(size)) {
        fclose(dvr);
        return 0;
    }
    std::uint64_t end = 0;
    if (common::RepairDvrRecordFile(fileno(dvr), 1, 2, &end)) {
        const auto tail = common::ReadRecordTail(fileno(dvr));
        if (!tail || tail->firstTime != 1 || tail->lastTime != 2 || end <= common::kDvrHeaderSize || end > size) abort();
    }
    fclose(dvr);
    return 0;
}
