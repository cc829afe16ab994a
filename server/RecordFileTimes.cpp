/*
 * Finds when a record file starts and ends and how many bytes count as its size. The file's tail
 * answers first; only without one does the path's ending choose between the .avs decoder, a walk
 * over the .av records and plain zeros. Walks of .av files are remembered in a map shared by all
 * threads, so asking again about a growing file passes the earlier result on to the next scan.
 */
#include "server/RecordFileTimes.h"

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "outside/pelvane/AvsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <mutex>
#include <tuple>

namespace server {

namespace {

constexpr off_t kSmallestTimedFile = 2048;

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// The scans of files without a trailer (being written), kept per device and
// inode with the file's first bytes to tell a new file on a reused inode:
// record lists ask again and again while the file grows.
struct KeptAvScan {
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    common::AvRecordScan scan;
};
constexpr std::size_t kMostKeptAvScans = 512;
std::mutex g_keptMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, KeptAvScan> g_kept;

// The scan itself runs without the lock, so a long file does not hold up other callers. Two
// threads may scan the same file at once; the later one to finish replaces the entry.
common::AvRecordScan ScanKept(int fd, const struct stat& st, std::uint64_t length) {
    KeptAvScan kept;
    // Without a full header there is nothing to recognise the file by, so the result is not kept.
    if (::pread(fd, kept.head.data(), kept.head.size(), 0) != static_cast<ssize_t>(kept.head.size()))
        return common::ScanAvRecords(fd, length);
    const std::pair<std::uint64_t, std::uint64_t> key{st.st_dev, st.st_ino};
    common::AvRecordScan before;
    {
        std::lock_guard lock(g_keptMutex);
        const auto found = g_kept.find(key);
        if (found != g_kept.end() && found->second.head == kept.head) before = found->second.scan;
    }
    kept.scan = common::ScanAvRecords(fd, length, before);
    const common::AvRecordScan result = kept.scan;
    std::lock_guard lock(g_keptMutex);
    // A full map is emptied as a whole, but only for a new key; replacing an entry adds none.
    if (g_kept.size() >= kMostKeptAvScans && g_kept.find(key) == g_kept.end()) g_kept.clear();
    g_kept[key] = std::move(kept);
    return result;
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
    // Only the low 32 bits are kept: 5 GiB (5368709120) becomes 1073741824.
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
        const common::AvRecordScan scan = ScanKept(fd, st, length);
        times.start = scan.wholeFrames != 0 ? scan.index.startTime : 0;
        times.end = scan.wholeFrames != 0 ? scan.index.lastTime : 0;
        times.size = static_cast<std::int64_t>(scan.wholeRecordsEnd & 0xFFFFFFFFu);
    } else {
        times.start = times.end = 0;
    }
    ::close(fd);
    // True even when both times are 0, so a caller has to check the times as well.
    return true;
}

}  // namespace server
