// Texts the camera settings read back from the database: the schedule text
// of the record page, the password scramble key setting, and addresses typed
// into the setting pages. Promises: schedule values stay 0..4 and a written
// schedule reads back the same; a key parses only from 16 hex digits and
// formats back to them; an accepted address has four parts of at most 255.

#include "common/DeviceScramble.h"
#include "server/CameraSettingsValues.h"
#include "server/device/DeviceText.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::array<std::int32_t, 24> hours;
    hours.fill(3);
    server::ParseScheduleText(text, hours);
    for (const std::int32_t value : hours) {
        if (value < 0 || value > 4) std::abort();
    }
    std::array<std::int32_t, 24> again;
    again.fill(0);
    server::ParseScheduleText(server::FormatScheduleText(hours), again);
    if (again != hours) std::abort();

    if (const auto key = common::ParseDeviceScrambleKey(text)) {
        const std::string formatted = common::FormatDeviceScrambleKey(*key);
        if (formatted.size() != 16 || formatted.size() != text.size()) std::abort();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(text[i])) != formatted[i]) std::abort();
        }
    }

    if (server::IsDottedIPv4(text)) {
        int parts = 1;
        for (const char c : text) {
            if (c == '.') ++parts;
            else if (c < '0' || c > '9') std::abort();
        }
        if (parts != 4) std::abort();
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t dot = text.find('.', start);
            const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (part.empty() || part.size() > 3 || std::atoi(part.c_str()) > 255) std::abort();
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    }
    return 0;
}
