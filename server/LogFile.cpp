/*
 * Appends lines to a size-limited log, moving full files along a numbered chain, and reads the
 * newest lines back. Append decides on the rotation before it opens the file, so a line is not
 * split between two files. One mutex covers rotation, writing and reading, so Tail cannot meet a
 * half-finished rotation of the same object.
 */
#include "server/LogFile.h"

#include "server/LogLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace server {

// At least one old file is kept, since rotation always moves the current file to number 1.
CLogFile::CLogFile(std::string path, std::uint64_t limitBytes, int kept)
    : path_(std::move(path)), limitBytes_(limitBytes), kept_(kept < 1 ? 1 : kept) {}

void CLogFile::RotateLocked() {
    std::remove(OldPath(kept_).c_str());
    // Works from the highest number down so that no rename overwrites a file still to be moved:
    // with 4 kept, 3 becomes 4, then 2 becomes 3, then 1 becomes 2.
    for (int n = kept_ - 1; n >= 1; --n) std::rename(OldPath(n).c_str(), OldPath(n + 1).c_str());
    std::rename(path_.c_str(), OldPath(1).c_str());
}

bool CLogFile::Append(const std::string& line) {
    const std::string bytes = line + "\r\n";
    std::lock_guard lock(mutex_);
    struct stat info {};
    // The CR LF counts too: with a limit of 100 and 90 bytes on disk, a 9-character line makes 101
    // and rotates. An empty file is not rotated, so a line longer than the limit is still written.
    if (::stat(path_.c_str(), &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) + bytes.size() > limitBytes_)
        RotateLocked();
    // The file is opened anew for each line, so after a rotation O_CREAT starts the new one.
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal before anything was written is no error; a short write continues from the bytes
        // already done.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return done == bytes.size();
}

std::vector<std::string> CLogFile::Tail(std::size_t count) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines = ReadLogLines(path_);
    if (lines.size() < count) {
        std::vector<std::string> older = ReadLogLines(OldPath(1));
        // With 10 lines asked for and 3 in the current file, the last 7 of the old file go in
        // front.
        const std::size_t wanted = count - lines.size();
        if (older.size() > wanted) older.erase(older.begin(), older.end() - static_cast<std::ptrdiff_t>(wanted));
        lines.insert(lines.begin(), older.begin(), older.end());
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace server
