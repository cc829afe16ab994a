/*
 * Converts between stored camera values and what the settings pages show or accept. The functions
 * keep no state and depend only on their arguments and constant tables, so they can be called in
 * any order. Resolution codes and baud rates go both ways through pairs of functions, in which -1
 * stands for "no item" and must not be used as an index.
 */
#include "server/CameraSettingsValues.h"

#include <algorithm>
#include <cstdio>

namespace server {

SettingsPageSwitch SwitchSettingsPage(std::int32_t cameraType, int index) {
    // An index outside the tree shows no page, but the answer still tells which page set the
    // camera type uses.
    if (index < 0 || index >= kSettingsPageCount) return {cameraType == 1, false};
    switch (cameraType) {
    case 0: return {false, true};
    case 1: return {true, index == 0 || index == 1 || index == 2 || index == 7 || index == 8};
    case 2: return {false, index == 0 || index == 7 || index == 8};
    case 4:
    case 6: return {false, index == 7};
    default: return {false, false};
    }
}

std::string SettingsCameraLine(std::int32_t cameraType, std::int32_t position, std::int32_t dvrChannel,
                               const std::string& name, const std::string& address) {
    // Position and channel count from 0 and are shown from 1: position 0 gives NO-01. A longer
    // line is cut to 511 bytes by snprintf.
    char line[512];
    if (cameraType == 0 || cameraType == 1) {
        std::snprintf(line, sizeof line, "NO-%02d  %s  %s", position + 1, name.c_str(), address.c_str());
    } else if (cameraType == 2) {
        std::snprintf(line, sizeof line, "NO-%02d-CH-%02d  %s  %s", position + 1, dvrChannel + 1, name.c_str(),
                      address.c_str());
    } else {
        return {};
    }
    return line;
}

std::optional<std::vector<int>> ConsoleFrameRates(const std::string& cameraTypeText) {
    if (cameraTypeText.find("PAL") != std::string::npos) return std::vector<int>{1, 2, 4, 5, 10, 20, 25};
    if (cameraTypeText.find("NTSC") != std::string::npos || cameraTypeText.find("CMOS") != std::string::npos) {
        return std::vector<int>{1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 30};
    }
    return std::nullopt;
}

std::vector<std::string> ConsoleResolutionItems(int code) {
    if (code >= 0 && code <= 3) return {"D1", "CIF", "Half D1", "QCIF"};
    if (code == 4 || code == 5) return {"VGA", "QVGA"};
    return {};
}

int ConsoleResolutionItem(int code) {
    if (code >= 0 && code <= 3) return code;
    if (code == 4 || code == 5) return code - 4;
    return -1;
}

int ConsoleResolutionCode(int item, int itemCount) {
    if (item < 0) return -1;
    // The list length tells the family: item 1 of two items is code 5, item 1 of four is code 1.
    return itemCount == 2 ? item + 4 : item;
}

int BaudRateItem(int rate) {
    // 38400 / 1200 is 32, which is item 5; 1200 itself gives 1, which has no item.
    switch (rate / 1200) {
    case 2: return 0;
    case 4: return 1;
    case 8: return 2;
    case 12: return 3;
    case 16: return 4;
    case 32: return 5;
    case 48: return 6;
    default: return -1;
    }
}

int ItemBaudRate(int item) {
    if (item < 0 || item >= static_cast<int>(kBaudRates.size())) return 9600;
    return kBaudRates[static_cast<std::size_t>(item)];
}

const std::array<const char*, 24> kStarDotResolutions = {
    "320x240,SIF",         "528x384,DCIF",           "640x480,VGA",
    "800x600,SVGA",        "1024x768,XGA",           "1280x960,SXGA fast",
    "1296x960,QFULL*",     "1600x1200,UXGA",         "2560x1600,UHR-3.9",
    "2560x1920,QVGA",      "2592x1944,FULL (UHR-4.8)", "640x368,WS640 16:9",
    "800x448,WS800 16:9",  "1024x576,WS1024 16:9",   "1280x720,HD720P 16:9",
    "1920x1080,HD1080P 16:9", "2560x1440,HD1440P 16:9", "368x480,Quarter Portrait",
    "720x960,Half Portrait", "1024x1376,Mid Portrait", "1440x1936,Full Portrait",
    "1600x720,Panoramic-1.1", "2560x1152,Panoramic-2.8", "688x480,NTSC Focus Mode",
};

std::string FormatScheduleText(const std::array<std::int32_t, 24>& hours) {
    std::string text;
    for (std::size_t h = 0; h < hours.size(); ++h) {
        if (h > 0) text += ' ';
        text += std::to_string(hours[h]);
    }
    return text;
}

void ParseScheduleText(const std::string& text, std::array<std::int32_t, 24>& hours) {
    std::size_t at = 0;
    // "3 9 x" sets hour 0 to 3 and hour 1 to 4 (clamped), then stops at the x, so hours 2 to 23
    // keep their values.
    for (std::size_t h = 0; h < hours.size(); ++h) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) return;
        bool negative = false;
        if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
        long value = 0;
        bool digits = false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The cap at 1000 keeps a long run of digits from overflowing and is still far above
            // the clamp's upper limit of 4.
            value = std::min(value * 10 + (text[at++] - '0'), 1000L);
            digits = true;
        }
        if (!digits) return;  // not a number: the rest keeps its values
        // The sign is applied before the clamp, so "-2" becomes 0, not 2.
        hours[h] = std::clamp(static_cast<std::int32_t>(negative ? -value : value), 0, 4);
        // Anything up to the next blank belongs to this value.
        while (at < text.size() && text[at] != ' ') ++at;
    }
}

std::optional<std::string> ConsoleValueFault(const std::string& value, std::size_t maxBytes, bool allowBlank) {
    if (value.size() > maxBytes) return "longer than " + std::to_string(maxBytes) + " bytes";
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; as unsigned values they pass, so UTF-8 text is accepted.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::string("holds a control character");
        // A blank is refused only where the caller says so; the control check above applies in
        // both cases.
        if (!allowBlank && byte == ' ') return std::string("holds a blank");
    }
    return std::nullopt;
}

}  // namespace server
