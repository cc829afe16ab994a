/*
 * Turns the simulated server's text table into a SimRecordTables and then fills in the e-map
 * pictures. Parsing works a line at a time: the line is split at its bars, the first field picks
 * the row kind, and a row counts only if its field count and its number fields both fit. Pictures
 * come in a second pass that needs the file names left by the parse, so LoadPictures must run
 * after ParseSimRecordTables. Both stop at the first error and leave in the tables what they had
 * stored by then.
 */
#include "sim/SimRecordTables.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {

namespace {

constexpr std::size_t kMaxPicture = 64u * 1024 * 1024;

// Empty fields are kept, since the caller tells rows apart by their field count: "a||b" gives
// three fields and a trailing bar adds an empty last one.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = line.find('|', at);
        fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) return fields;
        at = bar + 1;
    }
}

// The whole text must be one decimal number that fits 32 bits. "-5" passes; "12x", " 5", "+5" and
// an empty field fail.
bool Int(const std::string& text, std::int32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool ParseSimRecordTables(const std::string& text, SimRecordTables& tables, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without this, a file with CRLF line ends would leave "10003\r" as the last field of a
        // login row, and Int would refuse it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto f = Split(line);
        std::vector<std::int32_t> n(f.size(), 0);
        // Converts the listed fields into the same positions of n, so n[i] is the number in f[i];
        // positions not listed stay 0.
        auto ints = [&](std::initializer_list<std::size_t> at) {
            for (std::size_t i : at)
                if (i >= f.size() || !Int(f[i], n[i])) return false;
            return true;
        };
        const std::string& kind = f[0];
        bool ok = false;
        if (kind == "login" && f.size() == 4 && ints({1, 2, 3})) {
            tables.maxCameraCount = n[1];
            tables.transferPort = n[2];
            tables.dvrTransferPort = n[3];
            ok = true;
        } else if (kind == "user" && f.size() == 5 && ints({1, 2})) {
            tables.users.push_back({n[1], n[2], f[3], f[4]});
            ok = true;
        } else if (kind == "group" && f.size() == 3 && ints({1})) {
            tables.groups.push_back({n[1], f[2], -1, -1, -1});
            ok = true;
        } else if (kind == "camera" && (f.size() == 8 || f.size() == 10 || f.size() == 11) &&
                   ints({1, 2, 3, 5, 6}) && (f.size() < 11 || ints({10}))) {
            common::CameraRow row;
            row.ID = n[1];
            row.GroupID = n[2];
            row.CameraType = n[3];
            row.CameraIP = f[4];
            row.CameraPort = n[5];
            row.CmdPort = n[6];
            row.CameraName = f[7];
            // A user name comes only together with a password, so nine fields are refused.
            if (f.size() >= 10) {
                row.CameraUserName = f[8];
                row.CameraPassword = f[9];
            }
            if (f.size() == 11) row.CameraDVRCH = n[10];
            row.CameraFrameRate = 10;
            tables.cameras.push_back(std::move(row));
            ok = true;
        } else if (kind == "permission" && f.size() == 3 && ints({1, 2})) {
            tables.permissions.push_back({n[1], n[2]});
            ok = true;
        } else if (kind == "emap" && f.size() == 8 && ints({1, 2, 4, 5, 6}) && !f[7].empty()) {
            // The file name was checked to be non-empty because LoadPictures looks at its first
            // character.
            tables.emaps.push_back({{n[1], n[2], f[3], n[4], n[5], n[6]}, f[7], {}});
            ok = true;
        } else if (kind == "record" && f.size() == 6 && ints({1, 3, 4, 5})) {
            tables.recordFiles[n[1]].push_back({f[2], n[3], n[4], n[5]});
            ok = true;
        }
        // Unknown kinds, wrong field counts and bad numbers all end here. The line number counts
        // blank and comment lines too.
        if (!ok) {
            error = "line " + std::to_string(number) + ": not a row of the table (\"" + kind.substr(0, 16) +
                    "\")";
            return false;
        }
    }
    return true;
}

bool LoadPictures(SimRecordTables& tables, const std::string& folder, std::string& error) {
    for (auto& map : tables.emaps) {
        const std::string path =
            map.pictureFile.front() == '/' ? map.pictureFile : folder + "/" + map.pictureFile;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The file was opened at its end, so tellg gives its size; a failed tellg returns -1,
        // which becomes a huge unsigned value and is refused as well.
        if (!in || static_cast<std::size_t>(in.tellg()) > kMaxPicture) {
            error = "cannot read the picture " + path + " (missing or above 64 MiB)";
            return false;
        }
        map.picture.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(map.picture.data()),
                static_cast<std::streamsize>(map.picture.size()));
        // A read that comes up short sets the stream's fail state; an empty file passes with an
        // empty picture.
        if (!in) {
            error = "cannot read the picture " + path;
            return false;
        }
    }
    return true;
}

}  // namespace sim
