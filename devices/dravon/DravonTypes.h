#pragma once
// Records that cross from the DVR control library to its hosts.

#include <cstddef>
#include <cstdint>

// One record file found on a DVR; the date is the day that was searched.
struct hisi_file {
    std::uint8_t startHour;
    std::uint8_t startMinute;
    std::uint8_t startSecond;
    std::uint8_t endHour;
    std::uint8_t endMinute;
    std::uint8_t endSecond;
    std::uint8_t reserved[2];
    std::uint32_t size;   // bytes
    std::uint32_t value;  // the SDK entry's second value, passed on
    char name[128];       // zero-terminated unless it fills the field
};
static_assert(sizeof(hisi_file) == 144);
static_assert(offsetof(hisi_file, size) == 8);
static_assert(offsetof(hisi_file, name) == 16);
