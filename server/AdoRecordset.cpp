/*
 * Holds a copied query result and converts single cells to text, numbers or dates. Open fills
 * result_ through the connection, cursor_ selects the row, and the three getters find their cell
 * through Cell. Conversion goes by the type of the stored value, and in some cases by the declared
 * column type, which arrives in lower case. The only state shared between recordsets here is the
 * closed-read notice, which has its own mutex.
 */
#include "server/AdoRecordset.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace server {
namespace {

std::mutex g_noticeMutex;
CAdoRecordset::Notice g_notice;

// Compares the full declared type, so "datetime" matches but "datetime(3)" does not.
bool IsDateType(const std::string& declared) { return declared == "datetime" || declared == "date"; }
bool IsBooleanType(const std::string& declared) { return declared == "boolean" || declared == "bit"; }

// Keeps the low half: 4294967301 becomes 5 and 4294967295 becomes -1.
std::int32_t Low32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// The decimal number at the start of a text: blanks skipped, an optional
// sign, digits; 0 when there is none. Kept within int32.
std::int32_t LeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Leaving the loop once the value passes 2147483648 keeps the 64-bit sum from overflowing
        // on long digit runs. The extra 1 lets "-2147483648" through exactly, while "2147483648"
        // is cut to INT_MAX below.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

std::int32_t RoundReal(double value) {
    const double shifted = std::trunc(value + 0.5);
    // NaN has to be caught first: it fails both comparisons below, and casting it to an integer is
    // undefined. The limits do the same service for infinities and large values.
    if (std::isnan(shifted)) return 0;
    if (shifted >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (shifted <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<std::int32_t>(shifted);
}

}  // namespace

void CAdoRecordset::SetClosedReadNotice(Notice notice) {
    std::lock_guard lock(g_noticeMutex);
    g_notice = std::move(notice);
}

bool CAdoRecordset::Open(std::string_view sql, const DbParams& params) {
    if (!connection_ || sql.empty()) return false;
    Close();
    sql_ = sql;
    if (!connection_->Query(sql_, params, result_)) {
        // A query that broke off may have left some rows behind; they are dropped so a failed Open
        // leaves nothing.
        result_ = DbResult{};
        return false;
    }
    open_ = true;
    cursor_ = 0;
    return true;
}

// The connection and the SQL text are kept, so the recordset can be opened again.
void CAdoRecordset::Close() {
    open_ = false;
    cursor_ = 0;
    result_ = DbResult{};
}

// True even for a result without rows, so IsEOF() still has to be asked.
bool CAdoRecordset::MoveFirst() {
    if (!open_) return false;
    cursor_ = 0;
    return true;
}

// Stepping off the last row still succeeds. With one row, the first call returns true and leaves
// IsEOF() true; the second returns false.
bool CAdoRecordset::MoveNext() {
    if (IsEOF()) return false;
    ++cursor_;
    return true;
}

// The pointer leads into result_ and is valid until the next Open or Close. When a join yields two
// columns of one name, the first is taken.
const DbValue* CAdoRecordset::Cell(std::string_view column, std::string* declaredType) const {
    if (IsEOF()) return nullptr;
    const std::string name(column);
    for (std::size_t c = 0; c < result_.columns.size(); ++c) {
        // Column names compare as the database does: without regard to case.
        if (strcasecmp(result_.columns[c].c_str(), name.c_str()) == 0) {
            if (declaredType) *declaredType = result_.declaredTypes[c];
            return &result_.rows[cursor_][c];
        }
    }
    return nullptr;
}

bool CAdoRecordset::GetFieldString(std::string_view column, std::string& text) const {
    if (!open_) {
        Notice notice;
        {
            std::lock_guard lock(g_noticeMutex);
            // Copied under the lock but called outside it, so a handler that waits for the user
            // does not block other threads.
            notice = g_notice;
        }
        if (notice) notice(kClosedReadText, kClosedReadCaption);
        return false;
    }
    std::string declared;
    const DbValue* cell = Cell(column, &declared);
    if (!cell) return false;
    char buffer[64];
    if (std::holds_alternative<DbNull>(*cell)) {
        text.clear();
    } else if (const auto* integer = std::get_if<std::int64_t>(cell)) {
        if (IsBooleanType(declared)) {
            text = *integer != 0 ? "TRUE" : "FALSE";
        } else {
            // Shortened to 32 bits so the text agrees with what GetFieldLong returns for the same
            // cell.
            std::snprintf(buffer, sizeof buffer, "%d", Low32(*integer));
            text = buffer;
        }
    } else if (const auto* real = std::get_if<double>(cell)) {
        std::snprintf(buffer, sizeof buffer, "%.8f", *real);
        text = buffer;
    } else if (const auto* string = std::get_if<std::string>(cell)) {
        if (IsDateType(declared)) {
            // Dates are stored as text; one that cannot be parsed still counts as read and gives
            // the fixed words.
            const auto date = DbDateTime::Parse(*string);
            text = date ? date->Text() : std::string("Invalid DateTime");
        } else {
            text = *string;
        }
    } else {
        text = "[BLOB]";
    }
    return true;
}

// A NULL or a blob matches no branch and leaves 0 with a true result, so the return value alone
// does not tell NULL from zero. A closed recordset gives false without the notice.
bool CAdoRecordset::GetFieldLong(std::string_view column, std::int32_t& value) const {
    value = 0;
    std::string declared;
    const DbValue* cell = Cell(column, &declared);
    if (!cell) return false;
    if (const auto* integer = std::get_if<std::int64_t>(cell)) {
        value = Low32(*integer);
    } else if (const auto* real = std::get_if<double>(cell)) {
        value = RoundReal(*real);
    } else if (const auto* string = std::get_if<std::string>(cell)) {
        // A date is no number.
        value = IsDateType(declared) ? 0 : LeadingNumber(*string);
    }
    return true;
}

// The declared type is not consulted: text in any column is tried as a date. On false, value keeps
// what it held.
bool CAdoRecordset::GetFieldDateTime(std::string_view column, DbDateTime& value) const {
    const DbValue* cell = Cell(column, nullptr);
    if (!cell) return false;
    value = DbDateTime{};
    if (const auto* string = std::get_if<std::string>(cell)) {
        if (const auto date = DbDateTime::Parse(*string)) value = *date;
    }
    return true;
}

}  // namespace server
