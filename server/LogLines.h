#pragma once
// The lines of the server's log window and its "Log.txt".

#include <ctime>
#include <string>
#include <vector>

namespace server {

// The text, sixteen spaces and "[%d/%02d/%02d - %02d:%02d:%02d]" of the local time.
std::string FormatLogLine(const std::string& text, const std::tm& local);

// Writes the lines over the file, each followed by CR LF. False when the file
// cannot be written (nothing else happens then).
bool WriteLogLines(const std::string& path, const std::vector<std::string>& lines);

// The lines of a file (CR LF or LF ends); empty when it cannot be read.
std::vector<std::string> ReadLogLines(const std::string& path);

}  // namespace server
