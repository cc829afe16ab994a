/*
 * Gets a record file's time span from its trailer when there is one and otherwise by scanning its
 * pieces; both paths meet at one close of the descriptor.
 */
#include "outside/pelvane/AvsFile.h"

#include "common/AvRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outside {

std::optional<AvsFileTimes> ReadAvsFileTimes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<AvsFileTimes> out;
    struct stat st{};
    // Opening a directory for reading also succeeds, hence the check for a regular file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (const auto tail = common::ReadRecordTail(fd)) {
            out = AvsFileTimes{tail->firstTime, tail->lastTime, length};
        } else {
            const common::AvRecordScan scan = common::ScanAvRecords(fd, length);
            if (scan.wholeFrames != 0) out = AvsFileTimes{scan.index.startTime, scan.index.lastTime, scan.wholeRecordsEnd};
        }
    }
    ::close(fd);
    return out;
}

}  // namespace outside
