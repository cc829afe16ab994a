#pragma once
// Snapshot files of the DVR sessions: JPEG written straight from the picture
// (no temporary BMP), at the path the sessions have always used.

#include <cstdint>
#include <string>
#include <vector>

namespace dravon {

// Doubled backslashes collapsed; ".jpg" appended unless the path ends with it
// (compared case-blind): "b.bmp" becomes "b.bmp.jpg".
std::string DvrSnapshotPath(const std::string& path);
// Saves a bottom-up BGR picture (rows of width × 3 bytes) as a JPEG at
// DvrSnapshotPath(path); false when the picture is empty or cannot be written.
bool SaveDvrJpeg(const std::uint8_t* bgr, int width, int height, const std::string& path);

}  // namespace dravon
