#pragma once
// A short-lived query on the server's connection: Open runs the query and
// copies its rows; the cursor then walks them without touching the database,
// so a reader holds no lock while it reads its columns. A recordset belongs to
// the thread that made it.
//
// Reading order of every loader and lookup:
//   CAdoRecordset rs; rs.SetConnection(db);
//   rs.Open("SELECT ... WHERE x = ?", {value});
//   if (!rs.IsEOF()) rs.MoveFirst();
//   while (!rs.IsEOF()) { rs.GetFieldLong("ID", id); ... rs.MoveNext(); }
//
// IsEOF() is also true when the recordset is not open, so a query that failed
// reads as an empty result.

#include "server/AdoConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace server {

class CAdoRecordset {
public:
    // What GetFieldString on a closed recordset tells the user; the program
    // shows it in a message box (SetClosedReadNotice).
    static constexpr const char* kClosedReadText = "数据库可能已经断开,\r\n请重新连接、然后重试.";
    static constexpr const char* kClosedReadCaption = "提示";
    using Notice = std::function<void(const std::string& text, const std::string& caption)>;
    // Process-wide; set once at start-up, before any thread queries.
    static void SetClosedReadNotice(Notice notice);

    CAdoRecordset() = default;
    explicit CAdoRecordset(CAdoConnection& connection) : connection_(&connection) {}

    void SetConnection(CAdoConnection& connection) { connection_ = &connection; }

    // False, touching nothing, without a connection or with an empty text;
    // an open recordset is closed first. False when the query fails.
    bool Open(std::string_view sql, const DbParams& params = {});
    void Close();

    bool IsOpen() const { return open_; }
    // 1 when open, 0 when closed.
    int GetState() const { return open_ ? 1 : 0; }
    bool IsEOF() const { return !open_ || cursor_ >= result_.rows.size(); }
    bool MoveFirst();
    bool MoveNext();
    std::size_t RecordCount() const { return open_ ? result_.rows.size() : 0; }

    // The column of the current row as text, converted by its type: NULL
    // "", integers "%d" (low 32 bits), reals "%.8f", DATETIME
    // "%Y-%m-%d %H:%M:%S", booleans "TRUE"/"FALSE", blobs "[BLOB]".
    // False (text unchanged) when closed, at the end or for an unknown column.
    bool GetFieldString(std::string_view column, std::string& text) const;
    // The column as an int32: integers as they are (low 32 bits), reals
    // plus 0.5 then truncated toward zero (2.5 -> 3, -2.5 -> -2), text by its
    // leading decimal number, anything else 0. False and 0 on a failure.
    bool GetFieldLong(std::string_view column, std::int32_t& value) const;
    // The column as a date: valid for a date, null for anything else (NULL
    // and empty included), true. False when closed, at the end or unknown.
    bool GetFieldDateTime(std::string_view column, DbDateTime& value) const;

private:
    // The cell of the current row, or null.
    const DbValue* Cell(std::string_view column, std::string* declaredType) const;

    CAdoConnection* connection_ = nullptr;
    std::string sql_;
    DbResult result_;
    std::size_t cursor_ = 0;
    bool open_ = false;
};

}  // namespace server
