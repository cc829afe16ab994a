#pragma once
// The server's "Log.txt": every line is appended as it comes, in one write,
// so a line logged is on disk whatever happens to the process after it.
// When the file would grow beyond its size limit it becomes "Log.txt.1"
// (an older ".1" becomes ".2", and so on; the oldest beyond the kept count
// goes) and a new "Log.txt" starts. Lines end with CR LF. Any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class CLogFile {
public:
    static constexpr std::uint64_t kDefaultLimitBytes = 4u << 20;
    static constexpr int kDefaultKept = 4;

    explicit CLogFile(std::string path, std::uint64_t limitBytes = kDefaultLimitBytes, int kept = kDefaultKept);

    // False when the line could not be written whole.
    bool Append(const std::string& line);
    // The last `count` lines, oldest first, from the file and the newest old
    // file before it when it holds fewer.
    std::vector<std::string> Tail(std::size_t count) const;
    const std::string& Path() const { return path_; }
    // The name of old file number n (1: the newest).
    std::string OldPath(int n) const { return path_ + "." + std::to_string(n); }

private:
    void RotateLocked();

    const std::string path_;
    const std::uint64_t limitBytes_;
    const int kept_;
    mutable std::mutex mutex_;
};

}  // namespace server
