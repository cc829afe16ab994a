/*
 * Builds a new SQLite database for the server and brings an older one up to the current layout.
 * Both paths draw on the same CREATE statements, INSERT texts and camera type table, and each
 * makes its table and row changes inside one transaction that is committed only when every step
 * succeeded. The upgrade reads the stored version first, runs the steps above it in ascending
 * order, and writes the new version near the end. Index creation and, when a hasher and a
 * protector are given, password conversion run even if the version is already current.
 */
#include "server/DatabaseSchema.h"

#include "common/PasswordProtector.h"
#include "server/AdoRecordset.h"
#include "server/PasswordHasher.h"

#include <unistd.h>

#include <cstdint>

namespace server {
namespace {

// Column lists in the documented order. Password columns are wider than the
// 50 characters of old files: they hold a hash or an encrypted value.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE REC_RecordInfor (ID INTEGER PRIMARY KEY AUTOINCREMENT, REC_DVRCH smallint, "
    "REC_CameraMac varchar(50), REC_StartTime DATETIME, REC_EndTime DATETIME, REC_FilePath varchar(255), "
    "REC_Size int)",
    "CREATE TABLE USER_Infor (ID INTEGER PRIMARY KEY AUTOINCREMENT, USER_Group smallint, "
    "USER_UserName varchar(50), USER_PassWord varchar(128))",
    "CREATE TABLE VIEW_Camera (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupID smallint, CameraPos smallint, "
    "CameraDVRCH smallint, CameraIP varchar(50), CameraPort smallint, CmdPort smallint, CameraMac varchar(50), "
    "CameraName varchar(50), CameraUserName varchar(50), CameraPassword varchar(255), CameraType smallint, "
    "CameraFrameRate smallint, CameraRecordType smallint, CameraScheduleClock varchar(50), "
    "CameraDurationClock smallint, CameraPTZProtocol smallint, CameraPTZBaudRate smallint, "
    "CameraPTZAddress smallint, CameraPTZType smallint, CameraPTZDirect smallint, CameraEMapLevel smallint, "
    "CameraEMapX smallint, CameraEMapY smallint)",
    "CREATE TABLE VIEW_Group (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupName varchar(50), "
    "GroupEMapLevel smallint, GroupEMapX smallint, GroupEMapY smallint)",
    "CREATE TABLE VIEW_RecordPath (ID INTEGER PRIMARY KEY AUTOINCREMENT, RecordPath varchar(255))",
    "CREATE TABLE VIEW_SysSet (SYS_KeyWord varchar(50), SYS_KeyValue varchar(255))",
    "CREATE TABLE VIEW_CameraType (CameraTypeID smallint, CameraTypeName varchar(255))",
    "CREATE TABLE USER_Permission (UserID smallint, GroupID smallint)",
    "CREATE TABLE VIEW_EMap (ID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID smallint, EMapName varchar(50), "
    "EMapLevel smallint, EMapX smallint, EMapY smallint)",
};

// Record listings look a camera's rows up by MAC and channel, completion and
// deletion by path.
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS REC_RecordInfor_Camera ON REC_RecordInfor (REC_CameraMac, REC_DVRCH)",
    "CREATE INDEX IF NOT EXISTS REC_RecordInfor_Path ON REC_RecordInfor (REC_FilePath)",
};

constexpr const char* kInsertCameraType = "INSERT INTO VIEW_CameraType (CameraTypeID, CameraTypeName) VALUES (?, ?)";
constexpr const char* kInsertSysValue = "INSERT INTO VIEW_SysSet (SYS_KeyWord, SYS_KeyValue) VALUES (?, ?)";

struct CameraType {
    std::int64_t id;
    const char* name;
};
// EnsureCameraType uses an id as an index into this table, so each entry must stand at the
// position equal to its id, and new types go at the end without gaps.
constexpr CameraType kCameraTypes[] = {
    {0, "IPCAM"},     {1, "StarDot"},     {2, "QR-27V"},      {3, "ZORCard"},
    {4, "4/8CH DVR"}, {5, "16CH DVR"},    {6, "4/8CH-B DVR"}, {7, "TI IPCAM"},
};

// Removes the main file together with SQLite's write-ahead log and shared-memory files, which
// belong to it and must not outlive it. The results of unlink are ignored, because the side files
// need not exist. Close the connection before calling this.
void RemoveDatabaseFiles(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
}

// A failed query also gives false, so the caller then tries the insert and reports that outcome.
bool TypeRowExists(CAdoConnection& db, std::int64_t id) {
    CAdoRecordset rs(db);
    return rs.Open("SELECT CameraTypeID FROM VIEW_CameraType WHERE CameraTypeID = ?", {id}) && !rs.IsEOF();
}

// Inserts the camera type row when the probe finds it missing.
bool EnsureCameraType(CAdoConnection& db, std::int64_t id) {
    if (TypeRowExists(db, id)) return true;
    // The id must lie within kCameraTypes (0 to 7); there is no range check here.
    return db.Execute(kInsertCameraType, {id, std::string(kCameraTypes[id].name)});
}

// Replaces plain user passwords by hashes and plain camera passwords by encrypted values. The two
// differ because a user's password only has to be verified, while a camera's must be readable
// again to log in to the camera. Values already converted are skipped, so a second run changes
// nothing. The first failure returns false and relies on the caller's transaction to discard the
// rows already changed.
bool ConvertPlainPasswords(CAdoConnection& db, const CPasswordHasher& hasher,
                           const common::CPasswordProtector& protector) {
    CAdoRecordset users(db);
    if (!users.Open("SELECT ID, USER_PassWord FROM USER_Infor")) return false;
    for (; !users.IsEOF(); users.MoveNext()) {
        std::int32_t id = 0;
        std::string stored;
        users.GetFieldLong("ID", id);
        users.GetFieldString("USER_PassWord", stored);
        // Without this test a second run would hash the hash, and the user's password would no
        // longer match.
        if (CPasswordHasher::IsHash(stored)) continue;
        const std::string hash = hasher.Hash(stored);
        if (hash.empty() ||
            !db.Execute("UPDATE USER_Infor SET USER_PassWord = ? WHERE ID = ?", {hash, std::int64_t{id}})) {
            return false;
        }
    }
    CAdoRecordset cameras(db);
    if (!cameras.Open("SELECT ID, CameraPassword FROM VIEW_Camera")) return false;
    for (; !cameras.IsEOF(); cameras.MoveNext()) {
        std::int32_t id = 0;
        std::string stored;
        cameras.GetFieldLong("ID", id);
        cameras.GetFieldString("CameraPassword", stored);
        if (common::CPasswordProtector::IsProtected(stored)) continue;
        const std::string sealed = protector.Protect(stored);
        // An empty result means the encryption failed; storing it would lose the camera's
        // password.
        if (sealed.empty() ||
            !db.Execute("UPDATE VIEW_Camera SET CameraPassword = ? WHERE ID = ?", {sealed, std::int64_t{id}})) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Creates the file, its tables and the starting rows, with "admin" as the only user. The password
// is checked and hashed before the file is created, so an empty password or a failed hash leaves
// the disk untouched. When Create itself fails, nothing at the path is removed; after a later
// failure the new files are deleted.
bool CDatabaseSchema::CreateDatabase(CAdoConnection& db, const std::string& path, const CPasswordHasher& hasher,
                                     const std::string& adminPassword) {
    if (adminPassword.empty()) return false;
    const std::string hash = hasher.Hash(adminPassword);
    if (hash.empty()) return false;
    if (!db.Create(path)) return false;
    bool ok = true;
    {
        // The inner block ends the transaction object's life before the connection is closed and
        // the files are removed below.
        CAdoConnection::Transaction transaction(db);
        ok = transaction.Active();
        // Once ok is false, the && skips every remaining statement, so the first failure decides
        // the result.
        for (const char* sql : kCreateTables) ok = ok && db.Execute(sql);
        for (const char* sql : kCreateIndexes) ok = ok && db.Execute(sql);
        ok = ok && db.Execute("INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (?, ?, ?)",
                              {std::int64_t{0}, std::string("admin"), hash});
        // The e-map values of -1 are the same ones the upgrade gives to groups that had no such
        // columns.
        ok = ok && db.Execute("INSERT INTO VIEW_Group (GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY) "
                              "VALUES (?, ?, ?, ?)",
                              {std::string("Added"), std::int64_t{-1}, std::int64_t{-1}, std::int64_t{-1}});
        ok = ok && db.Execute(kInsertSysValue, {std::string("DBVersion"), std::string(kCurrentVersion)});
        ok = ok && db.Execute(kInsertSysValue, {std::string("MaxCameraCount"), std::string("16")});
        for (const auto& type : kCameraTypes) {
            ok = ok && db.Execute(kInsertCameraType, {type.id, std::string(type.name)});
        }
        ok = ok && transaction.Commit();
    }
    if (!ok) {
        db.Close();
        RemoveDatabaseFiles(path);
    }
    return ok;
}

// A failed query, a missing row and an unreadable value all give kNoVersion; the caller cannot
// tell them apart.
std::string CDatabaseSchema::ReadVersion(CAdoConnection& db) {
    CAdoRecordset rs(db);
    std::string version;
    if (rs.Open("SELECT SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord = ?", {std::string("DBVersion")}) &&
        !rs.IsEOF() && rs.GetFieldString("SYS_KeyValue", version)) {
        return version;
    }
    return kNoVersion;
}

bool CDatabaseSchema::UpgradeDatabase(CAdoConnection& db, const CPasswordHasher* hasher,
                                      const common::CPasswordProtector* protector) {
    // Opened before the version is read, so the version and the changes based on it belong to the
    // same transaction.
    CAdoConnection::Transaction transaction(db);
    if (!transaction.Active()) return false;
    const std::string stored = ReadVersion(db);
    // Versions have one fixed form, so text order is version order.
    if (stored > kCurrentVersion) return true;
    const auto due = [&](const char* step) { return stored < step; };
    const auto n = [](std::int64_t value) { return DbValue{value}; };
    bool ok = true;

    if (due("001.000.000.002")) {
        // Compiles serves as the existence test: a SELECT on a missing table or column does not
        // compile. Index 8 is the VIEW_EMap statement, so inserting a table before it in
        // kCreateTables would break this step.
        if (!db.Compiles("SELECT ID FROM VIEW_EMap")) ok = ok && db.Execute(kCreateTables[8]);
        // One column stands for the whole set added here. The test is needed because adding a
        // column that already exists is an error in SQLite.
        if (!db.Compiles("SELECT CameraPTZProtocol FROM VIEW_Camera")) {
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraPTZProtocol smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraPTZBaudRate smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraPTZAddress smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraPTZType smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraPTZDirect smallint");
            // Added columns hold NULL in existing rows, so each step fills in starting values.
            ok = ok && db.Execute("UPDATE VIEW_Camera SET CameraPTZProtocol = ?, CameraPTZBaudRate = ?, "
                                  "CameraPTZAddress = ?, CameraPTZType = ?, CameraPTZDirect = ?",
                                  {n(0), n(9600), n(0), n(0), n(0)});
        }
        if (!db.Compiles("SELECT CameraEMapLevel FROM VIEW_Camera")) {
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraEMapLevel smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraEMapX smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraEMapY smallint");
            ok = ok && db.Execute("UPDATE VIEW_Camera SET CameraEMapLevel = ?, CameraEMapX = ?, CameraEMapY = ?",
                                  {n(-1), n(-1), n(-1)});
        }
        if (!db.Compiles("SELECT GroupEMapLevel FROM VIEW_Group")) {
            ok = ok && db.Execute("ALTER TABLE VIEW_Group ADD COLUMN GroupEMapLevel smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Group ADD COLUMN GroupEMapX smallint");
            ok = ok && db.Execute("ALTER TABLE VIEW_Group ADD COLUMN GroupEMapY smallint");
            ok = ok && db.Execute("UPDATE VIEW_Group SET GroupEMapLevel = ?, GroupEMapX = ?, GroupEMapY = ?",
                                  {n(-1), n(-1), n(-1)});
        }
    }
    if (ok && due("001.000.000.003")) {
        ok = EnsureCameraType(db, 2);
        // Existing cameras, and below also existing recordings, get DVR channel 0, so that lookups
        // by MAC and channel still pair them.
        if (!db.Compiles("SELECT CameraDVRCH FROM VIEW_Camera")) {
            ok = ok && db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CameraDVRCH smallint");
            ok = ok && db.Execute("UPDATE VIEW_Camera SET CameraDVRCH = ?", {n(0)});
        }
        if (!db.Compiles("SELECT REC_DVRCH FROM REC_RecordInfor")) {
            ok = ok && db.Execute("ALTER TABLE REC_RecordInfor ADD COLUMN REC_DVRCH smallint");
            ok = ok && db.Execute("UPDATE REC_RecordInfor SET REC_DVRCH = ?", {n(0)});
        }
    }
    if (ok && due("001.000.000.004")) ok = EnsureCameraType(db, 3);
    if (ok && due("001.000.000.005")) ok = EnsureCameraType(db, 4);
    if (ok && due("001.000.000.006")) ok = EnsureCameraType(db, 5);
    if (ok && due("001.000.000.007")) ok = EnsureCameraType(db, 6);
    // The step is skipped as a whole when the column is already there; ok then stays true.
    if (ok && due("001.000.000.008") && !db.Compiles("SELECT REC_Size FROM REC_RecordInfor")) {
        ok = db.Execute("ALTER TABLE REC_RecordInfor ADD COLUMN REC_Size int") &&
             db.Execute("UPDATE REC_RecordInfor SET REC_Size = ?", {n(0)});
    }
    if (ok && due("001.000.000.009") && !db.Compiles("SELECT CmdPort FROM VIEW_Camera")) {
        ok = db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CmdPort smallint") &&
             db.Execute("UPDATE VIEW_Camera SET CmdPort = ?", {n(8000)});
    }
    if (ok) {
        // Must follow the steps above: the camera index needs REC_DVRCH, which an old database
        // only gets in step 003. IF NOT EXISTS makes the repetition on every call harmless.
        for (const char* sql : kCreateIndexes) ok = ok && db.Execute(sql);
    }
    // Not tied to a version, so plain passwords are converted even in a current database. If
    // either object is null, both kinds of password stay as they are.
    if (ok && hasher && protector) ok = ConvertPlainPasswords(db, *hasher, *protector);
    if (ok && due(kCurrentVersion)) {
        // Written last, so it is there only when every step before it is.
        // A row that says "000.000.000.000" is updated too, so that no second
        // row hides behind a first one that never changes.
        int changed = 0;
        ok = db.Execute("UPDATE VIEW_SysSet SET SYS_KeyValue = ? WHERE SYS_KeyWord = ?",
                        {std::string(kCurrentVersion), std::string("DBVersion")}, &changed);
        // No row was updated, so the database has no DBVersion entry yet and one is inserted.
        if (ok && changed == 0) {
            ok = db.Execute(kInsertSysValue, {std::string("DBVersion"), std::string(kCurrentVersion)});
        }
        // Type 7 has no step of its own and is added along with the current version. It comes
        // after the version row but before the commit, so a failure here also keeps the new
        // version from being committed.
        ok = ok && EnsureCameraType(db, 7);
    }
    return ok && transaction.Commit();
}

}  // namespace server
