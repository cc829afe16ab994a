#pragma once
// What the simulated record server answers to a login and to the table
// requests: users, groups, cameras, rights, e-maps with their pictures, and
// the record files of each camera.
//
// The program reads them from a small text table, one row a line, fields
// split by '|' (names may hold blanks), '#' starting a comment line:
//
//   login|<max cameras>|<transfer port>|<DVR transfer port>
//   user|<id>|<level>|<name>|<password>
//   group|<id>|<name>
//   camera|<id>|<group>|<kind>|<address>|<port>|<command port>|<name>[|<user>|<password>[|<DVR channel>]]
//   permission|<user id>|<group id>
//   emap|<id>|<parent>|<name>|<level>|<x>|<y>|<picture file>
//   record|<camera id>|<path>|<start>|<end>|<size>
//
// A picture file is named relative to the table's folder; its bytes are read
// apart from the parsing (LoadPictures).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RemoteProtocol.h"

namespace sim {

struct SimRecordTables {
    struct EMap {
        common::EMapRow row;
        std::string pictureFile;            // as the table names it
        std::vector<std::uint8_t> picture;  // what goes on the wire
    };
    std::vector<common::UserRow> users;  // USER_PassWord holds the password to match
    std::vector<common::GroupRow> groups;
    std::vector<common::CameraRow> cameras;
    std::vector<common::PermissionRow> permissions;
    std::vector<EMap> emaps;
    // Cameras missing here get no answer at all to a record-file list.
    std::map<std::int32_t, std::vector<common::RecordFileEntry>> recordFiles;
    std::int32_t maxCameraCount = 16;
    std::int32_t transferPort = 10002;
    std::int32_t dvrTransferPort = 10003;
};

// Parses the table text; false with the line number and reason in error.
bool ParseSimRecordTables(const std::string& text, SimRecordTables& tables, std::string& error);
// Reads each e-map's picture file below folder (at most 64 MiB each).
bool LoadPictures(SimRecordTables& tables, const std::string& folder, std::string& error);

}  // namespace sim
