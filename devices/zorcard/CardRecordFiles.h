#pragma once
// The .mv4/.ma4 pair of a record-only download: the job's path with the
// extension replaced (when it is already ".mv4" or ".ma4", case-blind) or
// appended; opened for appending at the first data record; closed and
// reopened under the same names after 100 MiB.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zorcard {

std::string CardRecordFileName(const std::string& path, const char* extension);  // ".mv4" / ".ma4"

class CCardRecordFiles {
public:
    static constexpr std::uint64_t kReopenBytes = 104857600;

    ~CCardRecordFiles() { Close(); }
    void SetPath(const std::string& path);
    // Appends to the video (true) or sound file; false when the file cannot
    // be opened or written (those bytes are dropped).
    bool Append(bool videoFile, const void* data, std::size_t size);
    void Close();
    const std::string& VideoName() const { return videoName_; }
    const std::string& SoundName() const { return soundName_; }

private:
    std::string videoName_, soundName_;
    std::FILE* video_ = nullptr;
    std::FILE* sound_ = nullptr;
    std::uint64_t videoBytes_ = 0, soundBytes_ = 0;
};

}  // namespace zorcard
