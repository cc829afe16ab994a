/*
 * Keeps the local file that a transfer fills, either plain or through an AVI writer; at most one
 * of file_ and avi_ is open. Prepare opens it and notes where to resume, Write appends, and
 * StartAfresh empties it when the old content is of no use.
 */
#include "devices/dravon/DvrLocalCopy.h"

#include <unistd.h>

#include <cstdio>

#include "platform/CreateDirEx.h"

namespace dravon {

// Replaces the last ".264" only: "a.264.264" becomes "a.264.avi". A path without it stays as it
// is.
std::string LocalCopyPath(const std::string& path, int fileType) {
    std::string result = path;
    if (fileType != 1) return result;
    const std::size_t at = result.rfind(".264");
    if (at != std::string::npos) result.replace(at, 4, ".avi");
    return result;
}

void CDvrLocalCopy::Close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (avi_) {
        avi_->Close();
        avi_.reset();
    }
}

bool CDvrLocalCopy::Prepare(const std::string& path, int fileType, int channel) {
    Close();
    path_ = path;
    fileType_ = fileType;
    channel_ = channel;
    present_ = 0;
    if (path.empty() || !platform::CreateDirEx(path)) return false;
    if (fileType == 1) {
        avi_ = std::make_unique<CDvrAviWriter>();
        if (!avi_->Open(path, channel)) {
            avi_.reset();
            return false;
        }
        // Counts input bytes and not the AVI's own size, since the transfer resumes at an offset
        // in the remote file.
        present_ = std::int64_t(avi_->InputConsumed());
        return true;
    }
    // "r+b" keeps existing content; "w+b" would empty it, so it is used only when the first open
    // fails.
    file_ = std::fopen(path.c_str(), "r+b");
    if (!file_) file_ = std::fopen(path.c_str(), "w+b");
    if (!file_) return false;
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file_);
    present_ = length < 0 ? 0 : length;
    return true;
}

bool CDvrLocalCopy::StartAfresh() {
    if (avi_) {
        avi_.reset();  // its destructor finishes the file; it goes next
        std::remove(path_.c_str());
        std::remove((path_ + ".indx").c_str());
        return Prepare(path_, fileType_, channel_);
    }
    // Truncating does not move the file position; without the seek the next write would land at
    // the old offset and leave a gap.
    if (!file_ || ftruncate(fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    present_ = 0;
    return true;
}

// Flushed after each block, so another reader of the file sees the bytes at once. Present() stays
// at its prepared value.
bool CDvrLocalCopy::Write(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return true;
    bool written = false;
    if (avi_)
        written = avi_->Append(data, length);
    else if (file_)
        written = std::fwrite(data, 1, length, file_) == length && std::fflush(file_) == 0;
    return written;
}

}  // namespace dravon
