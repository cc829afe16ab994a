/*
 * Appends downloaded data to a pair of files, one for video and one for sound, whose names both
 * come from one path; SetPath must come before Append.
 */
#include "devices/zorcard/CardRecordFiles.h"

#include <cctype>

namespace zorcard {

// With ".ma4", "clip.MV4" becomes "clip.ma4", while "clip.avi" becomes "clip.avi.ma4".
std::string CardRecordFileName(const std::string& path, const char* extension) {
    if (path.size() >= 4) {
        std::string tail = path.substr(path.size() - 4);
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".mv4" || tail == ".ma4") return path.substr(0, path.size() - 4) + extension;
    }
    return path + extension;
}

void CCardRecordFiles::SetPath(const std::string& path) {
    Close();
    videoName_ = CardRecordFileName(path, ".mv4");
    soundName_ = CardRecordFileName(path, ".ma4");
}

bool CCardRecordFiles::Append(bool videoFile, const void* data, std::size_t size) {
    if (videoName_.empty()) return false;
    // Both files are opened whichever kind of data comes first, so the pair exists together.
    if (!video_) video_ = std::fopen(videoName_.c_str(), "ab");
    if (!sound_) sound_ = std::fopen(soundName_.c_str(), "ab");
    std::FILE* file = videoFile ? video_ : sound_;
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    std::uint64_t& count = videoFile ? videoBytes_ : soundBytes_;
    count += size;
    // Either count passing the limit closes both files; the next Append reopens them in "ab" mode
    // and carries on at their ends.
    if (count > kReopenBytes) Close();
    return ok;
}

void CCardRecordFiles::Close() {
    if (video_) std::fclose(video_);
    if (sound_) std::fclose(sound_);
    video_ = sound_ = nullptr;
    videoBytes_ = soundBytes_ = 0;
}

}  // namespace zorcard
