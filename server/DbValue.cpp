/*
 * Converts between the text of DATETIME columns, broken-down local time and time_t. Parse,
 * FromLocal and a successful FromTime mark their result valid, and ToTime refuses a value without
 * that mark.
 */
#include "server/DbValue.h"

#include "platform/Clock.h"

#include <cstdio>

namespace server {

std::string DbDateTime::Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

std::optional<DbDateTime> DbDateTime::Parse(const std::string& text) {
    DbDateTime value;
    int consumed = 0;
    // %n stores how many characters were read, so trailing text makes it differ from the length
    // and the parse fails; it is not counted among the six fields.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &value.year, &value.month, &value.day, &value.hour,
                    &value.minute, &value.second, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    if (value.year < 1 || value.month < 1 || value.month > 12 || value.day < 1 || value.day > 31 || value.hour < 0 ||
        value.hour > 23 || value.minute < 0 || value.minute > 59 || value.second < 0 || value.second > 59) {
        return std::nullopt;
    }
    value.valid = true;
    return value;
}

DbDateTime DbDateTime::FromLocal(const std::tm& local) {
    DbDateTime value;
    value.valid = true;
    // struct tm counts years from 1900 and months from 0: March 2024 is 124 and 2 there.
    value.year = local.tm_year + 1900;
    value.month = local.tm_mon + 1;
    value.day = local.tm_mday;
    value.hour = local.tm_hour;
    value.minute = local.tm_min;
    value.second = local.tm_sec;
    return value;
}

std::optional<std::time_t> DbDateTime::ToTime() const {
    if (!valid) return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    tzset();
    const std::time_t time = std::mktime(&local);
    // -1 is mktime's error result but also the real second before the epoch, which is local 1969
    // or 1970 depending on the zone; in other years it can only be an error.
    if (time == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    return time;
}

DbDateTime DbDateTime::FromTime(std::time_t time) {
    const auto local = platform::Clock::LocalTime(time);
    return local ? FromLocal(*local) : DbDateTime{};
}

}  // namespace server
