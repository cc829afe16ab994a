#pragma once
// The local copy of a DVR record file that a download or a server play
// fills: a plain file that resumes at its length, or (file type 1) an AVI
// conversion that resumes at the input it has converted. Not thread-safe:
// its owner serialises the calls.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "devices/dravon/DvrAviWriter.h"

namespace dravon {

// A download target's path as the copy of a file type: ".264" becomes ".avi"
// for type 1 (the conversion).
std::string LocalCopyPath(const std::string& path, int fileType);

class CDvrLocalCopy {
  public:
    CDvrLocalCopy() = default;
    ~CDvrLocalCopy() { Close(); }
    CDvrLocalCopy(const CDvrLocalCopy&) = delete;
    CDvrLocalCopy& operator=(const CDvrLocalCopy&) = delete;

    // Closes what was open, creates the missing folders and opens path (kept
    // when it exists). Present() then says where the transfer resumes.
    bool Prepare(const std::string& path, int fileType, int channel);
    // Empties the copy (a local file longer than the remote one).
    bool StartAfresh();
    bool Write(const std::uint8_t* data, std::size_t length);
    void Close();

    bool IsOpen() const { return file_ != nullptr || avi_ != nullptr; }
    // What the copy held when prepared: where the transfer resumes.
    std::int64_t Present() const { return present_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fileType_ = 0;
    int channel_ = 0;
    std::FILE* file_ = nullptr;
    std::unique_ptr<CDvrAviWriter> avi_;
    std::int64_t present_ = 0;
};

}  // namespace dravon
