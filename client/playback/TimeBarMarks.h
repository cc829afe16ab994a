#pragma once
// The time bar's marks for one day: per minute 0 no record, 1 recorded,
// 2 inside the day's recorded span but not recorded; per hour the value last
// written into it. Hours and minutes are those of the local clock, so a day
// with a daylight-saving change keeps its real hours.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/RemoteProtocol.h"

namespace client {

class CTimeBarMarks {
  public:
    static constexpr int kNone = 0, kRecorded = 1, kSpan = 2;
    // A card's record list text: 24 blocks of 120 characters, two a minute.
    static constexpr std::size_t kCardHourBlock = 120;

    // The day's start (00:00:00) and end (23:59:59) in local time.
    static std::time_t DayStart(int year, int month, int day);
    static std::time_t DayEnd(int year, int month, int day);

    void Clear();
    void SetDay(int year, int month, int day);

    // Marks [start, end] with value within the day; nothing when start is
    // after end or the span misses the day.
    void MarkSpan(std::time_t start, std::time_t end, int value);
    // The span from the first entry's start to the last one's end as 2,
    // then every entry as 1.
    void MarkRecords(const std::vector<common::RecordFileEntry>& records);
    // A card's record list text: a minute whose first character is '1' or
    // '2' is marked 1, with its hour.
    void MarkCardText(std::string_view text);

    int Minute(int hour, int minute) const { return minutes_[static_cast<std::size_t>(hour)][static_cast<std::size_t>(minute)]; }
    int Hour(int hour) const { return hours_[static_cast<std::size_t>(hour)]; }
    // 24 digits, one an hour.
    std::string HourDigits() const;

  private:
    void MarkHour(int hour, int value);
    void MarkMinutes(int hour, int from, int to, int value);

    std::array<std::array<int, 60>, 24> minutes_{};
    std::array<int, 24> hours_{};
    std::time_t dayStart_ = 0;
    std::time_t dayEnd_ = 0;
};

// A DVR's file list entries (start hour, minute, second, end hour, minute,
// second on the searched day) as record entries of that day; an entry with
// a time past 23:59:59 is skipped.
std::vector<common::RecordFileEntry> DeviceEntriesOnDay(const std::vector<std::array<std::uint8_t, 6>>& files,
                                                        int year, int month, int day);

}  // namespace client
