/*
 * Runs SQL texts on one SQLite handle and keeps each compiled statement for reuse. Public calls
 * take the lock and hand over to Run, which gets the statement from Prepare, has Bind set its
 * values, steps it to the end and resets it. The private helpers expect the lock to be held and
 * never take it. A Transaction keeps the lock for its lifetime while its thread goes on calling
 * Execute and Query, so the mutex has to admit its owner again.
 */
#include "server/AdoConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace server {
namespace {

// Null gives "", which is what SQLite reports as the declared type of an expression such as
// count(*).
std::string Lower(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Null and "" count as blank. Prepare uses it on what follows the first statement: "SELECT 1;  "
// passes, "SELECT 1; SELECT 2" does not.
bool OnlyBlanks(const char* text) {
    for (; text && *text; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

}  // namespace

CAdoConnection::~CAdoConnection() { Close(); }

bool CAdoConnection::IsOpen() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

bool CAdoConnection::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    if (path.empty()) return false;
    sqlite3* db = nullptr;
    // Without the CREATE flag a missing file is an error instead of a new database. NOMUTEX drops
    // SQLite's own locking, so each use of the handle must happen under mutex_.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may fail without giving a handle; the text then comes from the result code.
        lastError_ = std::string("open: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // A failed open can still leave a handle that has to be released; closing null does
        // nothing.
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    path_ = path;
    // A statement that finds the file locked by another connection retries for up to 5 seconds
    // before it fails.
    sqlite3_busy_timeout(db_, 5000);
    // Reading the catalogue is what tells a database from any other file.
    DbResult mode;
    // sqlite3_open_v2 does not yet read the file, so a wrong one shows up at this first query. WAL
    // lets readers in other connections go on during a write; with NORMAL a power cut may lose the
    // latest commits but does not corrupt the file.
    if (!Run("SELECT count(*) FROM sqlite_master", {}, nullptr, nullptr) ||
        !Run("PRAGMA journal_mode=WAL", {}, &mode, nullptr) || !Run("PRAGMA synchronous=NORMAL", {}, nullptr, nullptr)) {
        // CloseLocked leaves lastError_ alone, so the reason can still be read afterwards.
        CloseLocked();
        return false;
    }
    return true;
}

bool CAdoConnection::Create(const std::string& path) {
    {
        // Held in an inner block because Open takes the lock itself.
        std::lock_guard lock(mutex_);
        CloseLocked();
        // O_EXCL: an existing file, database or not, is never taken over.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            lastError_ = "create: cannot make " + path;
            return false;
        }
        ::close(fd);
    }
    // SQLite accepts a file of zero bytes as an empty database, so the new file passes Open's
    // checks.
    return Open(path);
}

void CAdoConnection::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// Statements go first: sqlite3_close refuses to close a handle that still has unfinalized ones.
// Calling this on a closed connection is harmless.
void CAdoConnection::CloseLocked() {
    for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
}

bool CAdoConnection::Execute(std::string_view sql, const DbParams& params, int* changes) {
    std::lock_guard lock(mutex_);
    return Run(sql, params, nullptr, changes);
}

bool CAdoConnection::Query(std::string_view sql, const DbParams& params, DbResult& result) {
    std::lock_guard lock(mutex_);
    // Cleared before the run. If a step fails midway, the rows read so far stay in result although
    // the call returns false.
    result = DbResult{};
    return Run(sql, params, &result, nullptr);
}

// Only compiles, never steps; the statement stays cached for a later Execute or Query of the same
// text.
bool CAdoConnection::Compiles(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return Prepare(sql) != nullptr;
}

std::string CAdoConnection::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// sqlite3_errmsg describes the latest call on the handle, so this must run before any other SQLite
// call, as in Prepare, where it precedes the finalize.
void CAdoConnection::RememberError(std::string_view where) {
    lastError_ = std::string(where) + ": " + (db_ ? sqlite3_errmsg(db_) : "not open");
}

// The cache is keyed by the exact text and is emptied only on closing. Values therefore belong in
// parameters: written into the text, each new value would add another statement. The returned
// pointer stays owned by the cache.
sqlite3_stmt* CAdoConnection::Prepare(std::string_view sql) {
    if (!db_ || sql.empty()) return nullptr;
    const std::string key(sql);
    if (const auto found = statements_.find(key); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // SQLITE_OK with a null statement happens for a text of blanks or comments only, and is
    // refused as well.
    if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           &tail) != SQLITE_OK ||
        statement == nullptr) {
        RememberError("prepare");
        sqlite3_finalize(statement);
        return nullptr;
    }
    // SQLite compiles just the first statement and points tail behind it.
    if (!OnlyBlanks(tail)) {
        lastError_ = "prepare: more than one statement";
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements_.emplace(key, statement);
    return statement;
}

bool CAdoConnection::Bind(sqlite3_stmt* statement, const DbParams& params) {
    // SQLite would silently treat a parameter left unbound as NULL, so a differing count is
    // refused.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(statement)) {
        lastError_ = "bind: parameter count differs";
        return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] is bound at index 1.
        const int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, DbNull>) {
                    rc = sqlite3_bind_null(statement, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    rc = sqlite3_bind_int64(statement, index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    rc = sqlite3_bind_double(statement, index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not
                    // depend on the life of params.
                    rc = sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                           SQLITE_TRANSIENT);
                } else {
                    rc = sqlite3_bind_blob(statement, index, value.bytes.data(),
                                           static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
                }
            },
            params[i]);
        if (rc != SQLITE_OK) {
            RememberError("bind");
            return false;
        }
    }
    return true;
}

bool CAdoConnection::Run(std::string_view sql, const DbParams& params, DbResult* result, int* changes) {
    sqlite3_stmt* statement = Prepare(sql);
    if (!statement) return false;
    bool ok = Bind(statement, params);
    if (ok && result) {
        // Filled before the first step, so a query without rows still reports its columns.
        const int count = sqlite3_column_count(statement);
        for (int c = 0; c < count; ++c) {
            result->columns.emplace_back(sqlite3_column_name(statement, c));
            result->declaredTypes.push_back(Lower(sqlite3_column_decltype(statement, c)));
        }
    }
    while (ok) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            RememberError("step");
            ok = false;
            break;
        }
        if (!result) continue;
        auto& row = result->rows.emplace_back();
        const int count = sqlite3_column_count(statement);
        row.reserve(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                // The text is fetched before its length, as SQLite's conversion to UTF-8 may
                // change the byte count. Using the length keeps zero bytes inside the text.
                row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, c));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
                // A blob of length zero comes back as a null pointer and becomes an empty vector.
                row.emplace_back(DbBlob{std::vector<std::uint8_t>(bytes, bytes + (bytes ? size : 0))});
                break;
            }
            default:
                row.emplace_back(DbNull{});
            }
        }
    }
    // Meaningful after INSERT, UPDATE or DELETE; other statements leave the count of an earlier
    // one in place.
    if (ok && changes) *changes = sqlite3_changes(db_);
    // Done on failure too: a statement left unreset could hold its read lock on the database and
    // could not be bound again. Resetting keeps the bound values, so they are cleared separately.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

// Transaction --------------------------------------------------------------

CAdoConnection::Transaction::Transaction(CAdoConnection& connection)
    : connection_(connection), lock_(connection.mutex_) {
    // If this fails, active_ stays false and later statements are not grouped, so callers should
    // check Active(). Nested ones share the name tx, and SQLite matches the most recent, so the
    // inner one ends first.
    active_ = connection_.Run("SAVEPOINT tx", {}, nullptr, nullptr);
}

CAdoConnection::Transaction::~Transaction() {
    if (!active_) return;
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
    connection_.Run("ROLLBACK TO tx", {}, nullptr, nullptr);
    connection_.Run("RELEASE tx", {}, nullptr, nullptr);
}

// Releasing the outermost savepoint commits to the file; releasing an inner one only merges it
// into the outer, which can still undo it. After a failed release active_ remains true, so the
// destructor rolls back. The lock is held until the object is destroyed, not just until here.
bool CAdoConnection::Transaction::Commit() {
    if (!active_) return false;
    if (!connection_.Run("RELEASE tx", {}, nullptr, nullptr)) return false;
    active_ = false;
    return true;
}

}  // namespace server
