/*
 * Builds time-stamped log lines and writes or reads a whole file of them, adding CR LF on the way
 * out and removing it on the way in.
 */
#include "server/LogLines.h"

#include <cstdio>
#include <fstream>

namespace server {

std::string FormatLogLine(const std::string& text, const std::tm& local) {
    char stamp[80];
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(stamp, sizeof stamp, "                [%d/%02d/%02d - %02d:%02d:%02d]", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text + stamp;
}

bool WriteLogLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& line : lines) out << line << "\r\n";
    // A failed write leaves the stream in its error state, so this one check after the flush
    // covers all lines.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> ReadLogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A last line without a line end is still returned, and a final line end adds no empty line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace server
