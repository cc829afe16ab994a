#pragma once
// The recorder's notifications to the host (payload: the file name).

#include <cstdint>

namespace player {

inline constexpr std::uint32_t kMsgPlayerRecordStarted = 1434;
inline constexpr std::uint32_t kMsgPlayerRecordFinished = 1435;

}  // namespace player
