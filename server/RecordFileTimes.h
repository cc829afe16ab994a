#pragma once
// First and last frame time and size of a record file, read from the file.

#include "server/RecordIndex.h"

#include <string>

namespace server {

// Files of 2048 bytes or less, and files that cannot be opened, leave `times`
// untouched (false). A file ending in the 16-byte "ENDINDEX" tail gives its
// times from there and its length as size; an .av file without one is walked
// once: its size is the end of its last whole piece; an .avs file without one
// is read by the IP-camera decoder the same way. Other files give
// start = end = 0.
bool GetRecordFileTimes(const std::string& path, CRecordIndex::FileTimes& times);

}  // namespace server
