/*
 * Reads numbers and checks text byte by byte, without locale rules. ScanInt does the number
 * reading and LeadingInt reduces its result to a plain value, so both follow one clamping rule.
 * CutText and IsDottedIPv4 stand alone, and no state is kept between calls.
 */
#include "server/device/DeviceText.h"

#include "platform/FixedText.h"

#include <climits>

namespace server {

std::string CutText(std::string_view text, size_t maxBytes) {
    return std::string(text.substr(0, platform::FixedText::CutLength(text, maxBytes)));
}

bool ScanInt(std::string_view text, int* value, size_t* used) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    long long number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits beyond the limit are consumed but not added, so number cannot overflow and used
        // still covers the whole run. At 2147483648 one more digit is taken, giving at most
        // 21474836489, which the clamp brings back to INT_MAX.
        if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digitsStart) return false;
    if (negative) number = -number;
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    if (value) *value = static_cast<int>(number);
    if (used) *used = i;
    return true;
}

int LeadingInt(std::string_view text) {
    int value = 0;
    return ScanInt(text, &value, nullptr) ? value : 0;
}

bool IsDottedIPv4(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        // Taking up to four digits lets a part such as 0255 fail on its length, while value stays
        // below 10000.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (at == text.size()) return parts == 4;
        if (text[at] != '.' || parts == 4) return false;
        ++at;
    }
}

}  // namespace server
