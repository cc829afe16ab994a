#pragma once
// The IP-camera decoder's record files (".avs"): .av framing of JPEG units,
// one 16-byte piece header and one whole JPEG picture a frame, no
// configuration record, and the index trailer once the file is finished.
// Plain C++: the server reads record times without a window.

#include <cstdint>
#include <optional>
#include <string>

namespace outside {

struct AvsFileTimes {
    std::uint32_t firstTime = 0;   // time of the first picture
    std::uint32_t lastTime = 0;    // time of the last whole picture
    std::uint64_t wholeBytes = 0;  // end of the last whole piece (the file's length when finished)
};

// From the trailer's tail when the file has one, else from one walk over its
// pieces (a file being written, or one whose writer died). Nullopt when the
// file cannot be read or holds no whole picture.
std::optional<AvsFileTimes> ReadAvsFileTimes(const std::string& path);

}  // namespace outside
