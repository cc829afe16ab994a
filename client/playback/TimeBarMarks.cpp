/*
 * Turns recordings into per-minute and per-hour marks for one local day. SetDay comes first: it
 * wipes the marks and fixes the day bounds against which MarkSpan clips. Record lists go through
 * MarkRecords and MarkSpan, while a card's text is read by position and needs no bounds. Later
 * marks overwrite earlier ones, so the order of calls decides what remains.
 */
#include "client/playback/TimeBarMarks.h"

#include <string>

namespace client {

namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1 mktime finds out itself whether daylight saving applies on that date; a fixed 0 or 1
    // could shift the result by an hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::tm Local(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::time_t CTimeBarMarks::DayStart(int year, int month, int day) { return LocalTime(year, month, day, 0, 0, 0); }
// Worked out from the calendar rather than as start plus 86399 seconds, since a day with a clock
// change lasts 23 or 25 hours.
std::time_t CTimeBarMarks::DayEnd(int year, int month, int day) { return LocalTime(year, month, day, 23, 59, 59); }

void CTimeBarMarks::Clear() {
    for (auto& hour : minutes_) hour.fill(kNone);
    hours_.fill(kNone);
}

void CTimeBarMarks::SetDay(int year, int month, int day) {
    Clear();
    dayStart_ = DayStart(year, month, day);
    dayEnd_ = DayEnd(year, month, day);
}

void CTimeBarMarks::MarkHour(int hour, int value) {
    hours_[static_cast<std::size_t>(hour)] = value;
    minutes_[static_cast<std::size_t>(hour)].fill(value);
}

void CTimeBarMarks::MarkMinutes(int hour, int from, int to, int value) {
    for (int m = from; m <= to; ++m) minutes_[static_cast<std::size_t>(hour)][static_cast<std::size_t>(m)] = value;
}

void CTimeBarMarks::MarkSpan(std::time_t start, std::time_t end, int value) {
    // After this test the span overlaps the day, so a start after dayStart_ and an end before
    // dayEnd_ have hours that belong to this day.
    if (start > end || start > dayEnd_ || end < dayStart_) return;
    const std::tm s = Local(start);
    const std::tm e = Local(end);
    if (start <= dayStart_) {
        if (end >= dayEnd_) {
            for (int h = 0; h < 24; ++h) MarkHour(h, value);
            return;
        }
        for (int h = 0; h < e.tm_hour; ++h) MarkHour(h, value);
        // The end hour is covered in part: its hour mark is set, but its minutes are filled just
        // up to the end minute, which is included.
        hours_[static_cast<std::size_t>(e.tm_hour)] = value;
        MarkMinutes(e.tm_hour, 0, e.tm_min, value);
        return;
    }
    hours_[static_cast<std::size_t>(s.tm_hour)] = value;
    if (end >= dayEnd_) {
        MarkMinutes(s.tm_hour, s.tm_min, 59, value);
        for (int h = s.tm_hour + 1; h < 24; ++h) MarkHour(h, value);
        return;
    }
    if (s.tm_hour == e.tm_hour) {
        MarkMinutes(s.tm_hour, s.tm_min, e.tm_min, value);
        return;
    }
    // Example: 10:15:30 to 12:05:10 fills minutes 15 to 59 of hour 10, all of hour 11 and minutes
    // 0 to 5 of hour 12.
    MarkMinutes(s.tm_hour, s.tm_min, 59, value);
    for (int h = s.tm_hour + 1; h < e.tm_hour; ++h) MarkHour(h, value);
    hours_[static_cast<std::size_t>(e.tm_hour)] = value;
    MarkMinutes(e.tm_hour, 0, e.tm_min, value);
}

void CTimeBarMarks::MarkRecords(const std::vector<common::RecordFileEntry>& records) {
    if (records.empty()) return;
    // The entries must be in time order, since the first and last alone give the span. The span
    // goes in before the records so that they overwrite it: with 08:10-08:20 and 10:00-10:30, hour
    // 9 keeps kSpan and hours 8 and 10 end as kRecorded.
    MarkSpan(records.front().REC_StartTime, records.back().REC_EndTime, kSpan);
    for (const auto& record : records) MarkSpan(record.REC_StartTime, record.REC_EndTime, kRecorded);
}

void CTimeBarMarks::MarkCardText(std::string_view text) {
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; ++m) {
            const std::size_t at = static_cast<std::size_t>(h) * kCardHourBlock + static_cast<std::size_t>(m) * 2;
            // The offsets only grow, so a short text ends the scan here and later minutes keep
            // their marks. For 13:07 the offset is 13 * 120 + 14 = 1574.
            if (at >= text.size()) return;
            if (text[at] == '1' || text[at] == '2') {
                minutes_[static_cast<std::size_t>(h)][static_cast<std::size_t>(m)] = kRecorded;
                hours_[static_cast<std::size_t>(h)] = kRecorded;
            }
        }
    }
}

std::string CTimeBarMarks::HourDigits() const {
    std::string digits;
    // Works because the marks are the single digits 0 to 2.
    for (const int mark : hours_) digits += static_cast<char>('0' + mark);
    return digits;
}

std::vector<common::RecordFileEntry> DeviceEntriesOnDay(const std::vector<std::array<std::uint8_t, 6>>& files,
                                                        int year, int month, int day) {
    std::vector<common::RecordFileEntry> entries;
    for (const auto& f : files) {
        // Times the device cannot mean would land on another day.
        if (f[0] > 23 || f[1] > 59 || f[2] > 59 || f[3] > 23 || f[4] > 59 || f[5] > 59) continue;
        common::RecordFileEntry entry;
        entry.REC_StartTime = static_cast<std::int32_t>(LocalTime(year, month, day, f[0], f[1], f[2]));
        entry.REC_EndTime = static_cast<std::int32_t>(LocalTime(year, month, day, f[3], f[4], f[5]));
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace client
