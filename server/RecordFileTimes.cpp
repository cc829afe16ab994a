#include "server/RecordFileTimes.h"

#include "common/AvRecordFile.h"
#include "outside/pelvane/AvsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

constexpr off_t kSmallestTimedFile = 2048;

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

bool GetRecordFileTimes(const std::string& path, CRecordIndex::FileTimes& times) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size <= kSmallestTimedFile) {
        ::close(fd);
        return false;
    }
    const auto length = static_cast<std::uint64_t>(st.st_size);
    times.size = static_cast<std::int64_t>(length & 0xFFFFFFFFu);
    if (const auto tail = common::ReadRecordTail(fd)) {
        times.start = tail->firstTime;
        times.end = tail->lastTime;
    } else if (EndsWith(path, ".avs")) {
        // The IP-camera decoder's file: its times as the decoder reads them.
        const auto decoded = outside::ReadAvsFileTimes(path);
        times.start = decoded ? decoded->firstTime : 0;
        times.end = decoded ? decoded->lastTime : 0;
        if (decoded) times.size = static_cast<std::int64_t>(decoded->wholeBytes & 0xFFFFFFFFu);
    } else if (EndsWith(path, ".av")) {
        const common::AvRecordScan scan = common::ScanAvRecords(fd, length);
        times.start = scan.wholeFrames != 0 ? scan.index.startTime : 0;
        times.end = scan.wholeFrames != 0 ? scan.index.lastTime : 0;
        times.size = static_cast<std::int64_t>(scan.wholeRecordsEnd & 0xFFFFFFFFu);
    } else {
        times.start = times.end = 0;
    }
    ::close(fd);
    return true;
}

}  // namespace server
