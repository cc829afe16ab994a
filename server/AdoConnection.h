#pragma once
// The server's one road to its database file: SQLite through its C API.
//
// Every statement is a fixed SQL text with '?' placeholders and its values
// bound as parameters; a text holding more than one statement is refused. One
// connection serves every thread of the server: each call holds the
// connection's lock for the whole statement or query, and a query's rows are
// copied out before the lock is let go, so a reader never keeps the lock
// while it works through its rows. A Transaction holds the lock until it ends,
// so no other thread's statement lands in the middle of it.
//
// Failures never escape as exceptions: they come back as false and are kept
// in LastError() for the log.

#include "server/DbValue.h"
#include "server/FairMutex.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

// The rows of one query, copied out of the database.
struct DbResult {
    std::vector<std::string> columns;
    std::vector<std::string> declaredTypes;  // lower case, "" when none
    std::vector<std::vector<DbValue>> rows;
};

class CAdoConnection {
public:
    CAdoConnection() = default;
    ~CAdoConnection();
    CAdoConnection(const CAdoConnection&) = delete;
    CAdoConnection& operator=(const CAdoConnection&) = delete;

    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Opens an existing database file; false (and closed) when the file is
    // missing or is no database. An open connection is closed first.
    bool Open(const std::string& path);
    // Creates a new, empty database file readable by its owner only and
    // opens it; false when a file of that name exists or cannot be made.
    bool Create(const std::string& path);
    void Close();

    // A statement that returns no rows. *changes gets the number of rows it
    // changed.
    bool Execute(std::string_view sql, const DbParams& params = {}, int* changes = nullptr);
    // A statement that returns rows, all of them copied into result.
    bool Query(std::string_view sql, const DbParams& params, DbResult& result);
    // True when the statement compiles: the tables and columns it names exist.
    bool Compiles(std::string_view sql);

    std::string LastError() const;

    // All or nothing: statements between construction and Commit() are
    // undone when Commit() is not reached. Nests (as savepoints).
    class Transaction {
    public:
        explicit Transaction(CAdoConnection& connection);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        bool Active() const { return active_; }
        bool Commit();

    private:
        CAdoConnection& connection_;
        std::unique_lock<CFairMutex> lock_;
        bool active_ = false;
    };

private:
    // Under the lock.
    sqlite3_stmt* Prepare(std::string_view sql);
    bool Bind(sqlite3_stmt* statement, const DbParams& params);
    bool Run(std::string_view sql, const DbParams& params, DbResult* result, int* changes);
    void RememberError(std::string_view where);
    void CloseLocked();

    mutable CFairMutex mutex_;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string lastError_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace server
