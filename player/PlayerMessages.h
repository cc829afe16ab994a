#pragma once
// Numbers of the messages the player control sends: to its host (the parent
// window, with the control's window as sender) and to its own window.

#include <cstdint>

namespace player {

// To the host.
inline constexpr std::uint32_t kMsgPlayerVideoLost = 1176;
inline constexpr std::uint32_t kMsgPlayerVideoRestored = 1177;
inline constexpr std::uint32_t kMsgPlayerFormatChanged = 1178;
inline constexpr std::uint32_t kMsgPlayerStreamStopped = 1179;
inline constexpr std::uint32_t kMsgPlayerLocalMotion = 1181;  // lParam: the motion region
inline constexpr std::uint32_t kMsgPlayerRawFrame = 1424;  // sent; payload: the record
inline constexpr std::uint32_t kMsgPlayerMotion = 1425;    // lParam 0: first piece of a connection
inline constexpr std::uint32_t kMsgPlayerEmptyFrame = 1432;
inline constexpr std::uint32_t kMsgPlayerRecordStarted = 1434;   // payload: the file name
inline constexpr std::uint32_t kMsgPlayerRecordFinished = 1435;  // payload: the file name

// To the host from the control's window, and to the control's window from
// the sources.
inline constexpr std::uint32_t kMsgPlayerValidateFailed = 1431;
inline constexpr std::uint32_t kMsgCtrlSourceEnded = 2059;

}  // namespace player
