#pragma once
// Values that cross the database layer: statement parameters, the cells of a
// query's result, and the date-time of DATETIME columns.
//
// DATETIME columns hold the server's local time as text "YYYY-MM-DD HH:MM:SS";
// that text sorts in time order and reads back without any time-zone guess.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace server {

struct DbNull {
    friend bool operator==(DbNull, DbNull) { return true; }
};
struct DbBlob {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const DbBlob&, const DbBlob&) = default;
};

// A bound parameter or a result cell.
using DbValue = std::variant<DbNull, std::int64_t, double, std::string, DbBlob>;
using DbParams = std::vector<DbValue>;

// A date and time of a DATETIME column (local time of the server).
struct DbDateTime {
    bool valid = false;  // false: the column held NULL or no date
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // "%Y-%m-%d %H:%M:%S", the form the columns store.
    std::string Text() const;
    // Parses that form; nullopt for anything else (a missing field, a month
    // 13, trailing characters).
    static std::optional<DbDateTime> Parse(const std::string& text);

    static DbDateTime FromLocal(const std::tm& local);
    // The local time as a time_t, with the daylight-saving rule of that date
    // (mktime decides); nullopt for an invalid value.
    std::optional<std::time_t> ToTime() const;
    // The local time of a time_t; an invalid value when it cannot be made.
    static DbDateTime FromTime(std::time_t time);

    friend bool operator==(const DbDateTime&, const DbDateTime&) = default;
};

// A DATETIME parameter value.
inline DbValue DbDate(const DbDateTime& value) { return value.valid ? DbValue{value.Text()} : DbValue{DbNull{}}; }

}  // namespace server
