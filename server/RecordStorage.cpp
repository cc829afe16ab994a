/*
 * Finds a record path with room and, when none has it, deletes old record files until one does.
 * FreeSpace drives the work: it tries the paths in turn, runs a deletion round while candidates
 * remain, and otherwise starts a thread that refills the list from the index, so the caller gets
 * -1 and has to ask again. mutex_ guards paths and settings and is held just long enough to copy
 * or set them; deleting_ spans a whole FreeSpace or ClearCandidates call and is taken first.
 * refilling_ tells whether the refill thread owns the candidate list.
 */
#include "server/RecordStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace server {

namespace {

bool IsRecordFileName(const char* name) {
    const std::string_view n(name);
    return n.ends_with(".av") || n.ends_with(".avs") || n.ends_with(".264");
}

// Empty when realpath fails, for instance because the path does not exist.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

CRecordStorage::CRecordStorage(CRecordIndex& index, const platform::Clock& clock, std::string logFolder)
    : index_(index),
      clock_(clock),
      logFolder_(std::move(logFolder)),
      freeSpace_(&CRecordIndex::VolumeFreeSpaceMB),
      volumeSize_(&CRecordIndex::VolumeSizeMB) {}

// Destroying a joinable std::thread ends the program, and the refill thread uses members of this
// object, so it is joined first.
CRecordStorage::~CRecordStorage() { WaitForRefill(); }

// Drops the volume size as well, so a caller that wants both functions sets this one first.
void CRecordStorage::SetFreeSpaceFunction(CRecordIndex::FreeSpaceFunction function) {
    std::lock_guard lock(mutex_);
    freeSpace_ = std::move(function);
    volumeSize_ = nullptr;
}

void CRecordStorage::SetVolumeSizeFunction(CRecordIndex::FreeSpaceFunction function) {
    std::lock_guard lock(mutex_);
    volumeSize_ = std::move(function);
}

// Copies the function and the threshold under the lock but measures outside it, so a slow volume
// does not hold up the setters.
std::int32_t CRecordStorage::ThresholdOf(const std::string& path) const {
    CRecordIndex::FreeSpaceFunction size;
    std::int32_t threshold = 0;
    {
        std::lock_guard lock(mutex_);
        size = volumeSize_;
        threshold = thresholdMB_;
    }
    return static_cast<std::int32_t>(CRecordIndex::ClampThresholdMB(threshold, size ? size(path) : 0));
}

void CRecordStorage::SetLogFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    logFolder_ = std::move(folder);
}

void CRecordStorage::SetThreshold(std::int32_t megabytes) {
    std::lock_guard lock(mutex_);
    thresholdMB_ = megabytes;
}

void CRecordStorage::SetDeletePerRound(std::int32_t count) {
    std::lock_guard lock(mutex_);
    perRound_ = count;
}

void CRecordStorage::ClearPaths() {
    std::lock_guard lock(mutex_);
    paths_.clear();
}

void CRecordStorage::AddPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
}

void CRecordStorage::ClearCandidates() {
    // Keeps FreeSpace from starting another refill between the wait and the clear.
    std::lock_guard deleting(deleting_);
    WaitForRefill();
    candidates_.clear();
}

void CRecordStorage::WaitForRefill() {
    if (refill_.joinable()) refill_.join();
}

std::vector<std::string> CRecordStorage::Candidates() const {
    if (refilling_.load()) return {};
    return candidates_;
}

// A negative measurement counts as 0, and one above INT32_MAX is cut to it so that the cast cannot
// overflow.
std::int32_t CRecordStorage::GetFreeSpaceMB(const std::string& path) const {
    CRecordIndex::FreeSpaceFunction measure;
    {
        std::lock_guard lock(mutex_);
        measure = freeSpace_;
    }
    if (!measure) return 0;
    const std::int64_t mb = measure(path);
    return mb < 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(mb, INT32_MAX));
}

std::int32_t CRecordStorage::FindPathWithSpace() const {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex_);
        paths = paths_;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (GetFreeSpaceMB(paths[i]) > ThresholdOf(paths[i])) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// With three paths and start 2 the order is 2, 0, 1. A start outside the list gives -1, which also
// keeps the modulo below from dividing by zero on an empty list.
std::int32_t CRecordStorage::FindPathWithSpaceFrom(std::int32_t start) const {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex_);
        paths = paths_;
    }
    const auto count = static_cast<std::int32_t>(paths.size());
    if (start < 0 || start >= count) return -1;
    std::int32_t i = start;
    do {
        const std::string& path = paths[static_cast<std::size_t>(i)];
        if (GetFreeSpaceMB(path) > ThresholdOf(path)) return i;
        i = (i + 1) % count;
    } while (i != start);
    return -1;
}

std::int32_t CRecordStorage::FreeSpace(std::int32_t current) {
    std::lock_guard deleting(deleting_);
    std::int32_t count = 0;
    {
        // The lock ends with this block because FindPathWithSpaceFrom takes mutex_ again, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(mutex_);
        count = static_cast<std::int32_t>(paths_.size());
    }
    if (count == 0) return -1;
    // With three paths, current 0 starts at 1, while current 2 or -1 starts at 0.
    const std::int32_t start = (current < 0 || current + 1 >= count) ? 0 : current + 1;
    for (;;) {
        const std::int32_t found = FindPathWithSpaceFrom(start);
        if (found >= 0) return found;
        // Has to come before the look at candidates_, which the refill thread may still be
        // writing.
        if (refilling_.load()) return -1;
        if (candidates_.empty()) {
            // Returning here, not looping: an index without finished rows
            // would otherwise start refill after refill.
            StartRefill();
            return -1;
        }
        // Each round takes at least one entry off the list, so the loop ends with room found or
        // with a refill.
        DeleteOldestRecords();
    }
}

// The join comes first because assigning to a joinable std::thread ends the program. The flag is
// raised before the thread starts: raised afterwards, it could overwrite the false of a thread
// that had already finished, and FreeSpace would wait for good.
void CRecordStorage::StartRefill() {
    WaitForRefill();  // the last one has ended; its handle goes now
    refilling_.store(true);
    refill_ = std::thread([this] {
        std::vector<std::string> oldest;
        index_.ListOldestRecords(oldest);
        // Stored before the flag falls, so a thread that reads false also sees the finished list.
        candidates_ = std::move(oldest);
        refilling_.store(false);
    });
}

// Purely a check of the text: a relative path, or one with "..", "." or a double slash, is
// refused. With the path "/rec", "/rec/Record/7/d1/a.av" leaves "7/d1/a.av", which has its two
// slashes, and gives "/rec/Record"; "/rec/Record/7/a.av" has one slash too few and gives nothing.
std::string CRecordStorage::RecordFolderOf(const std::string& file) const {
    if (file.empty() || file.front() != '/' || std::filesystem::path(file).lexically_normal().string() != file) {
        return {};
    }
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex_);
        paths = paths_;
    }
    for (std::string root : paths) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        root += "/Record/";
        if (!file.starts_with(root)) continue;
        const std::string rest = file.substr(root.size());  // <camera>/<date>/<name> at least
        const auto firstSlash = rest.find('/');
        if (firstSlash == std::string::npos || rest.find('/', firstSlash + 1) == std::string::npos) continue;
        return root.substr(0, root.size() - 1);
    }
    return {};
}

void CRecordStorage::DeleteOldestRecords() {
    std::int32_t perRound = 0;
    {
        std::lock_guard lock(mutex_);
        perRound = perRound_;
    }
    // A setting of 0 or less still deletes one, which FreeSpace needs to make progress.
    std::size_t n = static_cast<std::size_t>(std::max(perRound, 1));
    n = std::min(n, candidates_.size());
    for (std::size_t done = 0; done < n; ++done) {
        const std::string file = candidates_.front();
        candidates_.erase(candidates_.begin());
        const std::string folder = FolderOf(file);
        const std::string recordFolder = RecordFolderOf(file);
        if (recordFolder.empty()) {
            // No longer under a record path (the path was removed): the row
            // goes, the file is not ours to delete any more.
            index_.DeleteRecordInfo(file);
            continue;
        }
        // Resolved, the folder must be the same folder below the resolved
        // Record folder: a link on the way would lead the deletion elsewhere.
        const std::string realRoot = RealPath(recordFolder);
        const std::string realFolder = RealPath(folder);
        const bool folderExists = !realFolder.empty();
        // If "/rec" is itself a link to "/disk", "/rec/Record/7/d1" must resolve to
        // "/disk/Record/7/d1", and it does. If "7" links to "/home", the result is "/home/d1" and
        // the entry is skipped with its row kept.
        if (folderExists && (realRoot.empty() || realFolder != realRoot + folder.substr(recordFolder.size()))) {
            continue;
        }
        struct stat st{};
        if (folderExists && ::lstat(file.c_str(), &st) == 0) {
            if (::unlink(file.c_str()) != 0) continue;  // in use or denied: offered again by the next refill
            // The row goes after the file, so a failed unlink leaves the file known to the index.
            index_.DeleteRecordInfo(file);
            AppendDeleteFileLog(file);
        } else {
            index_.DeleteRecordInfo(file);
        }
        // Also reached when the file was already gone, so a folder emptied by other means is still
        // cleared away.
        if (folderExists && HasNoRecordFiles(folder)) DeleteDirectoryTree(folder);
    }
}

// Looks at the direct entries alone, by name ending. Other files do not count, and the caller then
// deletes them along with the folder.
bool CRecordStorage::HasNoRecordFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;  // unreadable: assume it still holds records
    bool none = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsRecordFileName(entry->d_name)) {
            none = false;
            break;
        }
    }
    ::closedir(dir);
    return none;
}

// The log line comes before the attempt, so it is written even if the folder cannot be opened.
// O_NOFOLLOW makes the open fail when the folder itself is a link.
bool CRecordStorage::DeleteDirectoryTree(const std::string& folder) {
    AppendDeleteDirectoryLog(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected and the handle closed before anything is deleted: the folder does
    // not change while it is read, and deep nesting does not pile up open descriptors.
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st{};
        const bool isFolder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        entries.emplace_back(entry->d_name, isFolder);
    }
    ::closedir(dir);
    for (const auto& [name, isFolder] : entries) {
        const std::string path = folder + "/" + name;
        if (isFolder) {
            DeleteDirectoryTree(path);
        } else {
            ::unlink(path.c_str());  // a link goes itself, its target stays
        }
    }
    // Failures further down are not passed up one by one; whatever stayed behind makes this rmdir
    // fail, and the result is false.
    return ::rmdir(folder.c_str()) == 0;
}

void CRecordStorage::AppendDeleteFileLog(const std::string& text) { AppendLog(kDeleteFileLog, text); }

void CRecordStorage::AppendDeleteDirectoryLog(const std::string& text) { AppendLog(kDeleteDirectoryLog, text); }

void CRecordStorage::AppendLog(const char* name, const std::string& text) {
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        folder = logFolder_;
    }
    if (folder.empty()) return;
    const auto local = platform::Clock::LocalTime(clock_.NowTime());
    if (!local) return;
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S-->", &*local);
    const std::string line = stamp + text + "\r\n";
    const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // the deletion goes on without its line
    // One write: lines of concurrent writers never interleave.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace server
