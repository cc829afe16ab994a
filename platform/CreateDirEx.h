#pragma once
// Makes sure the folder of a file path exists before the file is written.

#include <string>

namespace platform {

// Takes the folder part of `path` (the text before its last '/' or '\\'; a
// backslash counts as a folder separator too) and creates every missing
// folder of it, outermost first. True when that folder exists afterwards, or
// when the path has no folder part; false when a folder cannot be created
// (no right to, or a file stands in its place).
bool CreateDirEx(const std::string& path);

}  // namespace platform
