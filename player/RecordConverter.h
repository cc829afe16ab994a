#pragma once
// Conversions of .av record files, run on the caller's thread: into an AVI
// file (through the recorder's own AVI path, so the configuration fix-ups
// are the recorder's) and the first key frame into a JPEG picture.

#include <string>

namespace player {

// `out` gets ".avi" when it does not end in it. False when the input is no
// record file or nothing could be written; a bad record ends the file early
// and keeps what was written.
bool ConvertRecordToAvi(const std::string& in, const std::string& out);

// The first picture of a record file as "<in without .av>.jpg". False when
// the file cannot be opened or probed (`probed` false) or yields no picture
// (`probed` true).
bool ConvertRecordToJpeg(const std::string& in, bool* probed = nullptr);
std::string JpegNameOf(const std::string& recordFile);

}  // namespace player
