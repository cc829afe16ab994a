/*
 * Turns a date and time text into a calendar time, reading six numbers with a fixed separator
 * after each of the first five.
 */
#include "common/DateTimeText.h"

namespace common {

std::time_t ParseDateTimeText(std::string_view text) {
    static constexpr char kSeparators[] = {'-', '-', ' ', ':', ':', '\0'};
    int values[6] = {};
    std::size_t at = 0;
    for (int field = 0; field < 6; ++field) {
        long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            // The bound keeps value from overflowing however many digits follow.
            if (value > 100000) return 0;
        }
        values[field] = static_cast<int>(value);
        if (field < 5) {
            if (at >= text.size() || text[at] != kSeparators[field]) return 0;
            ++at;
        }
    }
    std::tm tm{};
    tm.tm_year = values[0] - 1900;
    tm.tm_mon = values[1] - 1;
    tm.tm_mday = values[2];
    tm.tm_hour = values[3];
    tm.tm_min = values[4];
    tm.tm_sec = values[5];
    tm.tm_isdst = -1;
    tzset();
    // mktime normalises fields that are out of range, so "2024-2-30 0:0:0" gives 1 March 2024.
    const std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : t;
}

}  // namespace common
