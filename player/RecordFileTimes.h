#pragma once
// How long a record file lasts, read from the file itself: an .av file by its
// first record and its index trailer (or, without one, the last video record
// header found from the end), an AVI file by its frame count and rate.

#include <cstdint>
#include <optional>
#include <string>

namespace player {

// Seconds from the first to the last frame of an .av file; nullopt when the
// file cannot be read, is no record file, or its times run backwards.
std::optional<std::int64_t> AvFileSeconds(const std::string& path);
// Frames / (rate / scale) of an AVI file; 0 when unreadable or the rate is 0.
std::int32_t AviFileSeconds(const std::string& path);

}  // namespace player
