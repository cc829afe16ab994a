// Database access layer, schema creation and upgrade.

#include "common/PasswordProtector.h"
#include "server/AdoConnection.h"
#include "server/AdoRecordset.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace server;
using servertest::TempDir;

namespace {

// Tests the SQLite layer from the bottom up: field conversions, statements, transactions, file
// handling and one connection shared by threads, then creation and upgrade of the schema. The
// recordset tests write a row to a scratch table and read it back through the typed getters. The
// schema tests create a database or build one with an old layout, run CreateDatabase or
// UpgradeDatabase, and compare selected rows or a dump of the whole file before and after. The
// DBVersion row steers the upgrade: only steps later than it run, a file without the row gets them
// all, and a failed step undoes the whole run.
const CPasswordHasher kFastHasher(CPasswordHasher::Minimum());

// The scratch table has one column for each declared type, because the getters go by the
// declaration as well as by the value: the integer 1 reads as "1" from an int column but as "TRUE"
// from a boolean one.
class AdoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Create(dir.File("t.db")));
        ASSERT_TRUE(db.Execute("CREATE TABLE T (I int, R real, S varchar(50), D DATETIME, B boolean, X blob)"));
    }

    // One row; the recordset is left on it.
    void Select(CAdoRecordset& rs, const DbParams& row) {
        // Select may be called more than once in a test, so the earlier row has to go for the new
        // one to be the only row.
        ASSERT_TRUE(db.Execute("DELETE FROM T"));
        ASSERT_TRUE(db.Execute("INSERT INTO T (I, R, S, D, B, X) VALUES (?, ?, ?, ?, ?, ?)", row));
        ASSERT_TRUE(rs.Open("SELECT I, R, S, D, B, X FROM T"));
        ASSERT_FALSE(rs.IsEOF());
    }

    // Declared before db so that it is destroyed after it, when the connection no longer uses the
    // file in it.
    TempDir dir;
    CAdoConnection db;
};

TEST_F(AdoTest, FieldLongConvertsByValueType) {
    struct Case {
        DbValue value;
        const char* column;
        std::int32_t expected;
    };
    // Reals round to the nearest integer, with halves going up: 2.5 gives 3 and -2.5 gives -2.
    // Text gives its leading number after any spaces, or 0 without one. A DATETIME column gives 0
    // although its text starts with digits.
    const Case cases[] = {
        {2.5, "R", 3},
        {-2.5, "R", -2},
        {2.49, "R", 2},
        {DbNull{}, "R", 0},
        {std::string("42abc"), "S", 42},
        {std::string("  -7 apples"), "S", -7},
        {std::string("abc"), "S", 0},
        {std::int64_t{0x100000005}, "I", 5},  // the low 32 bits
        {std::int64_t{-3}, "I", -3},
        {std::string("2024-04-06 09:05:07"), "D", 0},
    };
    for (const auto& c : cases) {
        DbParams row{DbNull{}, DbNull{}, DbNull{}, DbNull{}, DbNull{}, DbNull{}};
        const std::string column = c.column;
        // The index follows the column order of the INSERT in Select. B and X are not used here,
        // so everything else counts as D.
        const std::size_t at = column == "I" ? 0 : column == "R" ? 1 : column == "S" ? 2 : 3;
        row[at] = c.value;
        CAdoRecordset rs(db);
        Select(rs, row);
        // Preset to a value no case expects, so that a getter which returned true without writing
        // would fail, above all in the cases that expect 0.
        std::int32_t value = 99;
        EXPECT_TRUE(rs.GetFieldLong(c.column, value));
        EXPECT_EQ(value, c.expected) << c.column << " case " << (&c - cases);
    }
}

TEST_F(AdoTest, FieldStringConvertsByValueType) {
    CAdoRecordset rs(db);
    Select(rs, {std::int64_t{-12}, 1.5, std::string("text"), std::string("2024-4-6 9:5:7"), std::int64_t{1},
                DbBlob{{1, 2, 3}}});
    std::string text;
    const std::pair<const char*, const char*> expected[] = {
        {"I", "-12"}, {"R", "1.50000000"}, {"S", "text"}, {"D", "2024-04-06 09:05:07"}, {"B", "TRUE"}, {"X", "[BLOB]"},
    };
    for (const auto& [column, value] : expected) {
        EXPECT_TRUE(rs.GetFieldString(column, text));
        EXPECT_EQ(text, value) << column;
    }
    // A NULL is a successful read: the getters return true, with an empty text or a date marked
    // not valid. An unknown column, at the end, returns false.
    Select(rs, {DbNull{}, DbNull{}, DbNull{}, DbNull{}, std::int64_t{0}, DbNull{}});
    EXPECT_TRUE(rs.GetFieldString("B", text));
    EXPECT_EQ(text, "FALSE");
    EXPECT_TRUE(rs.GetFieldString("s", text));  // names compare without case
    EXPECT_EQ(text, "");
    DbDateTime date;
    // Set beforehand, since the check below would otherwise pass on a date that the getter never
    // touched.
    date.valid = true;
    EXPECT_TRUE(rs.GetFieldDateTime("D", date));
    EXPECT_FALSE(date.valid);
    EXPECT_FALSE(rs.GetFieldString("Missing", text));
}

TEST_F(AdoTest, FailedOrUnboundQueriesReadAsEmpty) {
    // Built without a connection, it has nothing to run a query on, so Open must fail and the
    // recordset must read as being at its end.
    CAdoRecordset unbound;
    EXPECT_FALSE(unbound.Open("SELECT I FROM T"));
    EXPECT_TRUE(unbound.IsEOF());

    CAdoRecordset rs(db);
    EXPECT_FALSE(rs.Open(""));
    EXPECT_FALSE(rs.Open("SELECT I FROM NoSuchTable"));
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetState(), 0);
    std::int32_t value = 5;
    EXPECT_FALSE(rs.GetFieldLong("I", value));
    // On a closed recordset the number is set to 0, while GetFieldString further down leaves its
    // output as it was. Callers can't treat the two alike.
    EXPECT_EQ(value, 0);

    std::string shown;
    // The notice is static, so it outlives this test, and the lambda refers to a local. It has to
    // be cleared before the test returns, which is why only EXPECT checks, which do not return
    // early, stand between here and the reset.
    CAdoRecordset::SetClosedReadNotice([&](const std::string& text, const std::string&) { shown = text; });
    std::string text = "kept";
    EXPECT_FALSE(rs.GetFieldString("I", text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(shown, CAdoRecordset::kClosedReadText);
    CAdoRecordset::SetClosedReadNotice(nullptr);
}

TEST_F(AdoTest, StatementsAreSingleAndValuesStayValues) {
    // Text with a second statement is refused. The insert that follows needs the table, so it also
    // shows that the DROP did not run.
    EXPECT_FALSE(db.Execute("INSERT INTO T (I) VALUES (1); DROP TABLE T"));
    const std::string hostile = "x'); DROP TABLE T; --";
    ASSERT_TRUE(db.Execute("INSERT INTO T (S) VALUES (?)", {hostile}));
    CAdoRecordset rs(db);
    // The same text is bound once for storing and once for searching, and has to match itself
    // unchanged, quotes and semicolons included.
    ASSERT_TRUE(rs.Open("SELECT S FROM T WHERE S = ?", {hostile}));
    std::string text;
    ASSERT_TRUE(rs.GetFieldString("S", text));
    EXPECT_EQ(text, hostile);
    // The number of values must fit the placeholders. Otherwise a forgotten value would quietly be
    // stored as NULL.
    EXPECT_FALSE(db.Execute("INSERT INTO T (I) VALUES (?)", {}));  // a missing parameter is no NULL
}

TEST_F(AdoTest, TransactionIsAllOrNothing) {
    {
        // The closing brace ends the transaction without Commit, which must take the row back. It
        // also has to leave the connection free for the second transaction.
        CAdoConnection::Transaction transaction(db);
        ASSERT_TRUE(db.Execute("INSERT INTO T (I) VALUES (?)", {std::int64_t{1}}));
        // not committed
    }
    {
        CAdoConnection::Transaction transaction(db);
        ASSERT_TRUE(db.Execute("INSERT INTO T (I) VALUES (?)", {std::int64_t{2}}));
        ASSERT_TRUE(transaction.Commit());
    }
    CAdoRecordset rs(db);
    ASSERT_TRUE(rs.Open("SELECT I FROM T"));
    EXPECT_EQ(rs.RecordCount(), 1u);
    std::int32_t value = 0;
    rs.GetFieldLong("I", value);
    // The count alone could not tell which of the two rows survived; the value shows that it is
    // the committed one.
    EXPECT_EQ(value, 2);
}

TEST(AdoFiles, CreateNeverTakesOverAFileAndOpenRefusesNonDatabases) {
    TempDir dir;
    CAdoConnection db;
    // Open does not create a missing file; that is left to Create.
    EXPECT_FALSE(db.Open(dir.File("missing.db")));
    servertest::WriteFile(dir.File("notes.txt"), "this is no database file at all, just some text\n");
    EXPECT_FALSE(db.Open(dir.File("notes.txt")));
    // Create refuses any existing file, even one that is no database, and the comparison below
    // shows that neither attempt changed a byte of it.
    EXPECT_FALSE(db.Create(dir.File("notes.txt")));
    EXPECT_EQ(servertest::ReadFile(dir.File("notes.txt")), "this is no database file at all, just some text\n");
    ASSERT_TRUE(db.Create(dir.File("new.db")));
    struct stat info {};
    ASSERT_EQ(stat(dir.File("new.db").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AdoThreads, ManyThreadsShareTheConnection) {
    TempDir dir;
    CAdoConnection db;
    ASSERT_TRUE(db.Create(dir.File("t.db")));
    ASSERT_TRUE(db.Execute("CREATE TABLE T (K int, V int)"));
    constexpr int kThreads = 8, kRows = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes and ends while
        // the threads run. The rest is captured by reference, which holds because all threads are
        // joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i) {
                if (!db.Execute("INSERT INTO T (K, V) VALUES (?, ?)", {std::int64_t{t}, std::int64_t{i}})) ++failures;
                CAdoRecordset rs(db);
                // Only this thread writes rows with its own K, so after insert number i it must
                // see exactly i + 1 of them, whatever the other threads are doing.
                if (!rs.Open("SELECT V FROM T WHERE K = ?", {std::int64_t{t}}) ||
                    rs.RecordCount() != static_cast<std::size_t>(i + 1)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    CAdoRecordset rs(db);
    ASSERT_TRUE(rs.Open("SELECT K FROM T"));
    // 8 threads with 50 rows each must leave 400 rows, so no insert was lost.
    EXPECT_EQ(rs.RecordCount(), static_cast<std::size_t>(kThreads * kRows));
}

// Schema ---------------------------------------------------------------------

std::vector<std::vector<std::string>> Rows(CAdoConnection& db, const char* sql,
                                           std::initializer_list<const char*> columns) {
    std::vector<std::vector<std::string>> rows;
    CAdoRecordset rs(db);
    // A query that fails returns no rows, the same as an empty table. The checks therefore compare
    // with rows that must be there.
    if (!rs.Open(sql)) return rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        auto& row = rows.emplace_back();
        for (const char* column : columns) {
            // A new string for each column, because the result of the getter is ignored: a
            // misspelt column then shows as empty text and not as the value of the column before.
            std::string text;
            rs.GetFieldString(column, text);
            row.push_back(text);
        }
    }
    return rows;
}

using Table = std::vector<std::vector<std::string>>;

// The whole file as the sqlite3 tool dumps it; fails the test when the tool
// gave nothing, so that two empty dumps can never pass as equal.
std::string Dump(const std::string& path) {
    // The tool opens the file on its own, beside the test's connection, so the dump shows what has
    // reached the file and not what the connection still holds open.
    const std::string dump = servertest::Sqlite3(path, ".dump");
    EXPECT_NE(dump.find("CREATE TABLE VIEW_Camera"), std::string::npos) << dump;
    return dump;
}

TEST(Schema, NewDatabaseHoldsTheNineTablesAndDefaultRows) {
    TempDir dir;
    const std::string path = dir.File(CDatabaseSchema::kFileName);
    CAdoConnection db;
    EXPECT_FALSE(CDatabaseSchema::CreateDatabase(db, path, kFastHasher, ""));  // no built-in password
    // The refusal has to come before the file is created. A file left behind would make the next
    // call fail, since an existing file is never replaced.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, path, kFastHasher, "first-secret"));
    ASSERT_TRUE(db.IsOpen());

    const std::string schema = servertest::Sqlite3(path, ".schema");
    for (const char* table : {"REC_RecordInfor", "USER_Infor", "VIEW_Camera", "VIEW_Group", "VIEW_RecordPath",
                              "VIEW_SysSet", "VIEW_CameraType", "USER_Permission", "VIEW_EMap"}) {
        // The blank and bracket after the name keep one table from passing for another: without
        // them "VIEW_Camera" would also be found in "VIEW_CameraType".
        EXPECT_NE(schema.find(std::string("CREATE TABLE ") + table + " ("), std::string::npos) << table;
    }
    for (const char* column : {"REC_DVRCH smallint", "REC_CameraMac varchar(50)", "REC_StartTime DATETIME",
                               "REC_FilePath varchar(255)", "REC_Size int", "CmdPort smallint",
                               "CameraScheduleClock varchar(50)", "CameraPTZDirect smallint", "GroupEMapY smallint",
                               "SYS_KeyValue varchar(255)", "ParentID smallint"}) {
        EXPECT_NE(schema.find(column), std::string::npos) << column;
    }

    const auto users = Rows(db, "SELECT USER_Group, USER_UserName, USER_PassWord FROM USER_Infor",
                            {"USER_Group", "USER_UserName", "USER_PassWord"});
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0][0], "0");
    EXPECT_EQ(users[0][1], "admin");
    // The column holds a hash, so the stored text can't be compared with the password directly.
    EXPECT_TRUE(kFastHasher.Verify(users[0][2], "first-secret"));
    EXPECT_FALSE(kFastHasher.Verify(users[0][2], ""));

    EXPECT_EQ(Rows(db, "SELECT ID, GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group",
                   {"ID", "GroupName", "GroupEMapLevel", "GroupEMapX", "GroupEMapY"}),
              (Table{{"1", "Added", "-1", "-1", "-1"}}));
    EXPECT_EQ(Rows(db, "SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet", {"SYS_KeyWord", "SYS_KeyValue"}),
              (Table{{"DBVersion", "001.000.000.010"}, {"MaxCameraCount", "16"}}));
    EXPECT_EQ(Rows(db, "SELECT CameraTypeID, CameraTypeName FROM VIEW_CameraType",
                   {"CameraTypeID", "CameraTypeName"}),
              (Table{{"0", "IPCAM"},
                     {"1", "StarDot"},
                     {"2", "QR-27V"},
                     {"3", "ZORCard"},
                     {"4", "4/8CH DVR"},
                     {"5", "16CH DVR"},
                     {"6", "4/8CH-B DVR"},
                     {"7", "TI IPCAM"}}));

    // A new file is at the current version: the upgrade changes nothing.
    const std::string before = Dump(path);
    // Closed and opened again so that the upgrade runs on an existing file, as it does at a later
    // start.
    db.Close();
    ASSERT_TRUE(db.Open(path));
    EXPECT_TRUE(CDatabaseSchema::UpgradeDatabase(db, &kFastHasher, nullptr));
    EXPECT_EQ(Dump(path), before);

    // An existing file is never replaced.
    CAdoConnection other;
    // The refusal also has to leave the content alone, which the dump after it checks.
    EXPECT_FALSE(CDatabaseSchema::CreateDatabase(other, path, kFastHasher, "x"));
    EXPECT_EQ(Dump(path), before);
}

// Layouts of files written by older servers.
constexpr const char* kVersion0Layout[] = {
    "CREATE TABLE REC_RecordInfor (ID INTEGER PRIMARY KEY AUTOINCREMENT, REC_CameraMac varchar(50), "
    "REC_StartTime DATETIME, REC_EndTime DATETIME, REC_FilePath varchar(255))",
    "CREATE TABLE USER_Infor (ID INTEGER PRIMARY KEY AUTOINCREMENT, USER_Group smallint, "
    "USER_UserName varchar(50), USER_PassWord varchar(50))",
    "CREATE TABLE VIEW_Camera (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupID smallint, CameraPos smallint, "
    "CameraIP varchar(50), CameraPort smallint, CameraMac varchar(50), CameraName varchar(50), "
    "CameraUserName varchar(50), CameraPassword varchar(50), CameraType smallint, CameraFrameRate smallint, "
    "CameraRecordType smallint, CameraScheduleClock varchar(50), CameraDurationClock smallint)",
    "CREATE TABLE VIEW_Group (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupName varchar(50))",
    "CREATE TABLE VIEW_RecordPath (ID INTEGER PRIMARY KEY AUTOINCREMENT, RecordPath varchar(255))",
    "CREATE TABLE VIEW_SysSet (SYS_KeyWord varchar(50), SYS_KeyValue varchar(255))",
    "CREATE TABLE VIEW_CameraType (CameraTypeID smallint, CameraTypeName varchar(255))",
    "CREATE TABLE USER_Permission (UserID smallint, GroupID smallint)",
    "INSERT INTO VIEW_CameraType VALUES (0, 'IPCAM')",
    "INSERT INTO VIEW_CameraType VALUES (1, 'StarDot')",
    "INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (0, 'admin', '')",
    "INSERT INTO VIEW_Group (GroupName) VALUES ('Yard')",
    "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraIP, CameraPort, CameraMac, CameraName, CameraUserName, "
    "CameraPassword, CameraType) VALUES (1, 0, '10.0.0.5', 80, '00:0F:7C:01:02:03', 'Gate', 'admin', 'campw', 0)",
    "INSERT INTO REC_RecordInfor (REC_CameraMac, REC_FilePath) VALUES ('00:0F:7C:01:02:03', '/rec/a.av')",
};

// A file at .005: it has the PTZ, map and channel columns but lacks CmdPort, REC_Size and camera
// types 5 to 7. Its camera holds protocol 1, baud rate 2400 and channel 3 where the steps would
// fill in 0, 9600 and 0, so an earlier step that ran again would show.
constexpr const char* kVersion5Layout[] = {
    "CREATE TABLE REC_RecordInfor (ID INTEGER PRIMARY KEY AUTOINCREMENT, REC_CameraMac varchar(50), "
    "REC_StartTime DATETIME, REC_EndTime DATETIME, REC_FilePath varchar(255), REC_DVRCH smallint)",
    "CREATE TABLE USER_Infor (ID INTEGER PRIMARY KEY AUTOINCREMENT, USER_Group smallint, "
    "USER_UserName varchar(50), USER_PassWord varchar(50))",
    "CREATE TABLE VIEW_Camera (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupID smallint, CameraPos smallint, "
    "CameraIP varchar(50), CameraPort smallint, CameraMac varchar(50), CameraName varchar(50), "
    "CameraUserName varchar(50), CameraPassword varchar(50), CameraType smallint, CameraFrameRate smallint, "
    "CameraRecordType smallint, CameraScheduleClock varchar(50), CameraDurationClock smallint, "
    "CameraPTZProtocol smallint, CameraPTZBaudRate smallint, CameraPTZAddress smallint, CameraPTZType smallint, "
    "CameraPTZDirect smallint, CameraEMapLevel smallint, CameraEMapX smallint, CameraEMapY smallint, "
    "CameraDVRCH smallint)",
    "CREATE TABLE VIEW_Group (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupName varchar(50), "
    "GroupEMapLevel smallint, GroupEMapX smallint, GroupEMapY smallint)",
    "CREATE TABLE VIEW_RecordPath (ID INTEGER PRIMARY KEY AUTOINCREMENT, RecordPath varchar(255))",
    "CREATE TABLE VIEW_SysSet (SYS_KeyWord varchar(50), SYS_KeyValue varchar(255))",
    "CREATE TABLE VIEW_CameraType (CameraTypeID smallint, CameraTypeName varchar(255))",
    "CREATE TABLE USER_Permission (UserID smallint, GroupID smallint)",
    "CREATE TABLE VIEW_EMap (ID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID smallint, EMapName varchar(50), "
    "EMapLevel smallint, EMapX smallint, EMapY smallint)",
    "INSERT INTO VIEW_SysSet VALUES ('DBVersion', '001.000.000.005')",
    "INSERT INTO VIEW_SysSet VALUES ('MaxCameraCount', '36')",
    // Type 3 is missing: the .004 step is behind this file and must not run.
    "INSERT INTO VIEW_CameraType VALUES (0, 'IPCAM')",
    "INSERT INTO VIEW_CameraType VALUES (1, 'StarDot')",
    "INSERT INTO VIEW_CameraType VALUES (2, 'QR-27V')",
    "INSERT INTO VIEW_CameraType VALUES (4, '4/8CH DVR')",
    "INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraIP, CameraPort, CameraMac, CameraName, CameraType, "
    "CameraPTZProtocol, CameraPTZBaudRate, CameraDVRCH) VALUES (1, 0, '10.0.0.6', 81, 'AA', 'Door', 4, 1, 2400, 3)",
};

// Taking the array by reference lets the compiler deduce its length, so layouts of different sizes
// can be passed and looped over. Each element is one statement, because Execute refuses several in
// one text. The connection stays open for the caller.
template <std::size_t N>
void MakeFixture(CAdoConnection& db, const std::string& path, const char* const (&statements)[N]) {
    ASSERT_TRUE(db.Create(path));
    for (const char* sql : statements) ASSERT_TRUE(db.Execute(sql)) << sql << ": " << db.LastError();
}

TEST(Schema, VersionZeroFileGetsEveryStep) {
    TempDir dir;
    const std::string path = dir.File("old.db");
    CAdoConnection db;
    // This layout has no DBVersion row, and that alone marks it as older than every step.
    MakeFixture(db, path, kVersion0Layout);
    common::CPasswordProtector protector;
    ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("key")));

    ASSERT_TRUE(CDatabaseSchema::UpgradeDatabase(db, &kFastHasher, &protector)) << db.LastError();
    EXPECT_EQ(CDatabaseSchema::ReadVersion(db), "001.000.000.010");
    EXPECT_EQ(Rows(db, "SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet", {"SYS_KeyWord", "SYS_KeyValue"}),
              (Table{{"DBVersion", "001.000.000.010"}}));  // and no MaxCameraCount
    EXPECT_EQ(Rows(db, "SELECT CameraTypeID FROM VIEW_CameraType", {"CameraTypeID"}),
              (Table{{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}}));
    // The camera row was written before these columns existed, so the values show that the steps
    // fill existing rows and don't just add columns.
    EXPECT_EQ(Rows(db,
                   "SELECT CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, CameraPTZType, CameraPTZDirect, "
                   "CameraEMapLevel, CameraEMapX, CameraEMapY, CameraDVRCH, CmdPort FROM VIEW_Camera",
                   {"CameraPTZProtocol", "CameraPTZBaudRate", "CameraPTZAddress", "CameraPTZType", "CameraPTZDirect",
                    "CameraEMapLevel", "CameraEMapX", "CameraEMapY", "CameraDVRCH", "CmdPort"}),
              (Table{{"0", "9600", "0", "0", "0", "-1", "-1", "-1", "0", "8000"}}));
    EXPECT_EQ(Rows(db, "SELECT GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group",
                   {"GroupEMapLevel", "GroupEMapX", "GroupEMapY"}),
              (Table{{"-1", "-1", "-1"}}));
    EXPECT_EQ(Rows(db, "SELECT REC_DVRCH, REC_Size FROM REC_RecordInfor", {"REC_DVRCH", "REC_Size"}),
              (Table{{"0", "0"}}));
    // VIEW_EMap is new and has no rows to compare, so it is enough that a query naming its columns
    // compiles.
    EXPECT_TRUE(db.Compiles("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap"));

    // Passwords of the old file: hashed and encrypted, still the same passwords.
    const auto user = Rows(db, "SELECT USER_PassWord FROM USER_Infor", {"USER_PassWord"});
    EXPECT_TRUE(CPasswordHasher::IsHash(user[0][0]));
    // The old file held an empty password. The upgrade hashes it like any other, although
    // CreateDatabase would refuse it for a new file.
    EXPECT_TRUE(kFastHasher.Verify(user[0][0], ""));
    const auto camera = Rows(db, "SELECT CameraPassword FROM VIEW_Camera", {"CameraPassword"});
    EXPECT_TRUE(common::CPasswordProtector::IsProtected(camera[0][0]));
    std::string plain;
    EXPECT_TRUE(protector.Unprotect(camera[0][0], plain));
    EXPECT_EQ(plain, "campw");

    // Hashing a hash or encrypting a cipher text again would change the stored text. An equal dump
    // therefore shows that the second run recognises converted passwords and adds no rows twice.
    const std::string once = Dump(path);
    ASSERT_TRUE(CDatabaseSchema::UpgradeDatabase(db, &kFastHasher, &protector));
    EXPECT_EQ(Dump(path), once);
}

TEST(Schema, VersionFiveFileRunsOnlyTheLaterSteps) {
    TempDir dir;
    const std::string path = dir.File("v5.db");
    CAdoConnection db;
    MakeFixture(db, path, kVersion5Layout);
    // Hasher and protector may both be null, and the schema steps still run to the end.
    ASSERT_TRUE(CDatabaseSchema::UpgradeDatabase(db, nullptr, nullptr));
    EXPECT_EQ(Rows(db, "SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet", {"SYS_KeyWord", "SYS_KeyValue"}),
              (Table{{"DBVersion", "001.000.000.010"}, {"MaxCameraCount", "36"}}));
    // Type 3 stays missing because the step that adds it is not later than .005, while 5, 6 and 7
    // come from steps that are.
    EXPECT_EQ(Rows(db, "SELECT CameraTypeID FROM VIEW_CameraType", {"CameraTypeID"}),
              (Table{{"0"}, {"1"}, {"2"}, {"4"}, {"5"}, {"6"}, {"7"}}));
    // Earlier steps' values stay; the .009 column arrives with its default.
    EXPECT_EQ(Rows(db, "SELECT CameraPTZProtocol, CameraPTZBaudRate, CameraDVRCH, CmdPort FROM VIEW_Camera",
                   {"CameraPTZProtocol", "CameraPTZBaudRate", "CameraDVRCH", "CmdPort"}),
              (Table{{"1", "2400", "3", "8000"}}));
    EXPECT_TRUE(db.Compiles("SELECT REC_Size FROM REC_RecordInfor"));
}

TEST(Schema, ColumnOfALaterStepIsNotAddedTwice) {
    TempDir dir;
    const std::string path = dir.File("between.db");
    CAdoConnection db;
    MakeFixture(db, path, kVersion5Layout);
    // Written by a server between .008 and .009: the column is there already.
    ASSERT_TRUE(db.Execute("ALTER TABLE VIEW_Camera ADD COLUMN CmdPort smallint"));
    // Different from the 8000 that the step fills in, so overwriting a value that is already there
    // would show.
    ASSERT_TRUE(db.Execute("UPDATE VIEW_Camera SET CmdPort = ?", {std::int64_t{9100}}));
    // The step has to check for the column first, since SQLite refuses to add one whose name is
    // already in the table.
    ASSERT_TRUE(CDatabaseSchema::UpgradeDatabase(db, nullptr, nullptr)) << db.LastError();
    EXPECT_EQ(Rows(db, "SELECT CmdPort FROM VIEW_Camera", {"CmdPort"}), (Table{{"9100"}}));
}

TEST(Schema, FailedStepLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.File("fails.db");
    CAdoConnection db;
    MakeFixture(db, path, kVersion5Layout);
    // Any change of a camera row fails, so the .009 fill cannot happen.
    ASSERT_TRUE(db.Execute(
        "CREATE TRIGGER NoCameraUpdate BEFORE UPDATE ON VIEW_Camera BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    // Taken after the trigger is created, so that the trigger is part of both dumps and any
    // difference comes from the upgrade.
    const std::string before = Dump(path);
    EXPECT_FALSE(CDatabaseSchema::UpgradeDatabase(db, nullptr, nullptr));
    EXPECT_EQ(CDatabaseSchema::ReadVersion(db), "001.000.000.005");
    // The column has to be gone along with the failed fill, so adding it must belong to the same
    // transaction. The steps before .009 are undone too, which the version still at .005 and the
    // equal dump show.
    EXPECT_FALSE(db.Compiles("SELECT CmdPort FROM VIEW_Camera"));
    EXPECT_EQ(Dump(path), before);

    // Once the cause is gone the next start completes the upgrade.
    ASSERT_TRUE(db.Execute("DROP TRIGGER NoCameraUpdate"));
    // This works only because the failed run left nothing half done: the version still names .005,
    // so all later steps run again from there.
    EXPECT_TRUE(CDatabaseSchema::UpgradeDatabase(db, nullptr, nullptr));
    EXPECT_EQ(CDatabaseSchema::ReadVersion(db), "001.000.000.010");
}

TEST(Schema, NewerFileIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.File("newer.db");
    CAdoConnection db;
    MakeFixture(db, path, kVersion5Layout);
    // One step above the highest version known here.
    ASSERT_TRUE(db.Execute("UPDATE VIEW_SysSet SET SYS_KeyValue = ? WHERE SYS_KeyWord = ?",
                           {std::string("001.000.000.011"), std::string("DBVersion")}));
    const std::string before = Dump(path);
    // A newer file counts as success and not as an error, and neither its version row nor its
    // layout is changed, although CmdPort and REC_Size are missing from it.
    EXPECT_TRUE(CDatabaseSchema::UpgradeDatabase(db, nullptr, nullptr));
    EXPECT_EQ(Dump(path), before);
}

}  // namespace
