/*
 * Creates the folder part of a file path, so "a\b/c.txt" makes "a/b".
 */
#include "platform/CreateDirEx.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

bool CreateDirEx(const std::string& path) {
    const size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) return true;
    std::string folder = path.substr(0, last);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // "/name": the folder is the root, which always exists.
    if (folder.empty()) return true;
    std::error_code error;
    const std::filesystem::path target(folder);
    if (std::filesystem::is_directory(target, error)) return true;
    std::filesystem::create_directories(target, error);
    // Looks again instead of using create_directories' result, which is also false when nothing
    // new was made, as when another process was quicker.
    return std::filesystem::is_directory(target, error);
}

}  // namespace platform
