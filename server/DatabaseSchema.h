#pragma once
// The database file's nine tables: creation of a new file and the upgrade of
// a file written by an older server, by the layout version kept in
// VIEW_SysSet ("DBVersion").
//
// Both run as one transaction: a new file gets every table and default row or
// is removed again; an upgrade either reaches the current version with every
// step done or leaves the file exactly as it was, so a step that failed runs
// again at the next start. Every step is guarded by a probe of what it adds,
// so running the upgrade again changes nothing.

#include "server/AdoConnection.h"

#include <string>

namespace common {
class CPasswordProtector;
}

namespace server {

class CPasswordHasher;

class CDatabaseSchema {
public:
    static constexpr const char* kFileName = "Tessarium.db";
    static constexpr const char* kCurrentVersion = "001.000.000.010";
    static constexpr const char* kNoVersion = "000.000.000.000";

    // Creates the file with the current layout and default rows and leaves
    // the connection open on it. The administrator's password is chosen at
    // first start (there is no built-in one): an empty password is refused.
    // False (and no file left behind) when any part fails; a file that
    // exists already is never touched.
    static bool CreateDatabase(CAdoConnection& db, const std::string& path, const CPasswordHasher& hasher,
                               const std::string& adminPassword);

    // The stored version; kNoVersion when there is none or it cannot be read.
    static std::string ReadVersion(CAdoConnection& db);

    // Brings the open file up to kCurrentVersion. Passwords stored in the
    // clear by older servers are hashed (users) and encrypted (cameras) in
    // the same transaction when hasher and protector are given. False when a
    // step failed: nothing is changed then. A file of a newer version is left
    // as it is (true).
    static bool UpgradeDatabase(CAdoConnection& db, const CPasswordHasher* hasher,
                                const common::CPasswordProtector* protector);
};

}  // namespace server
