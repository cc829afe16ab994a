#pragma once
// Date and time texts of device requests: "year-month-day hour:minute:second"
// in decimal numbers, read as local time.

#include <ctime>
#include <string_view>

namespace common {

// The calendar time of the text in local time; 0 when one of the separators
// "-", "-", " ", ":", ":" is missing or a number does not fit.
std::time_t ParseDateTimeText(std::string_view text);

}  // namespace common
