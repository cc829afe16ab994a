#pragma once
// Numbers of the messages the player control sends: to its host (the parent
// window, with the control's window as sender) and to its own window.

#include <cstdint>

namespace player {

// To the host: input forwarded by the control's window (lParam: x | y << 16
// in client coordinates, the virtual-key code, or the wheel's key states |
// delta << 16).
inline constexpr std::uint32_t kMsgPlayerLButtonDown = 1125;
inline constexpr std::uint32_t kMsgPlayerLButtonUp = 1126;
inline constexpr std::uint32_t kMsgPlayerRButtonDown = 1127;
inline constexpr std::uint32_t kMsgPlayerRButtonUp = 1128;
inline constexpr std::uint32_t kMsgPlayerKeyDown = 1129;
inline constexpr std::uint32_t kMsgPlayerKeyUp = 1130;
inline constexpr std::uint32_t kMsgPlayerSize = 1131;  // width | height << 16
inline constexpr std::uint32_t kMsgPlayerLButtonDblClk = 1132;
inline constexpr std::uint32_t kMsgPlayerSetFocus = 1133;
inline constexpr std::uint32_t kMsgPlayerKillFocus = 1134;
inline constexpr std::uint32_t kMsgPlayerMouseMove = 1135;
inline constexpr std::uint32_t kMsgPlayerRButtonDblClk = 1136;
inline constexpr std::uint32_t kMsgPlayerMouseWheel = 1138;

// To the host.
inline constexpr std::uint32_t kMsgPlayerFileTimeFailed = 1175;
inline constexpr std::uint32_t kMsgPlayerVideoLost = 1176;
inline constexpr std::uint32_t kMsgPlayerVideoRestored = 1177;
inline constexpr std::uint32_t kMsgPlayerFormatChanged = 1178;
inline constexpr std::uint32_t kMsgPlayerStreamStopped = 1179;
inline constexpr std::uint32_t kMsgPlayerJpegFailed = 1180;  // sent; payload: the file name
inline constexpr std::uint32_t kMsgPlayerLocalMotion = 1181;  // lParam: the motion region
inline constexpr std::uint32_t kMsgPlayerBadSource = 1182;  // payload: the Source text
inline constexpr std::uint32_t kMsgPlayerCanRewind = 1183;  // also private (file reader to control)
inline constexpr std::uint32_t kMsgPlayerFileBegin = 1185;  // payload: the Source text
inline constexpr std::uint32_t kMsgPlayerRawFrame = 1424;  // sent; payload: the record
inline constexpr std::uint32_t kMsgPlayerMotion = 1425;    // lParam 0: first piece of a connection
// lParam 1 with a payload {count, entries} for device alarms; the GPIO end is
// lParam 100.
inline constexpr std::uint32_t kMsgPlayerGpio = 1426;
inline constexpr std::uint32_t kMsgPlayerTwoWayBusy = 1427;
inline constexpr std::uint32_t kMsgPlayerEmptyFrame = 1432;
inline constexpr std::uint32_t kMsgPlayerBadFile = 1433;  // payload: the Source text
inline constexpr std::uint32_t kMsgPlayerRecordStarted = 1434;   // payload: the file name
inline constexpr std::uint32_t kMsgPlayerRecordFinished = 1435;  // payload: the file name

// To the host from the control's window, and to the control's window from
// the sources.
inline constexpr std::uint32_t kMsgPlayerValidateFailed = 1431;
inline constexpr std::uint32_t kMsgCtrlSourceEnded = 2059;

// To the control's own window only.
inline constexpr std::uint32_t kMsgFourWayAttach = 2075;
inline constexpr std::uint32_t kMsgFourWayDetach = 2076;
inline constexpr std::uint32_t kMsgFourWayShow = 2078;
inline constexpr std::uint32_t kMsgFourWayHide = 2079;
inline constexpr std::uint32_t kMsgCtrlDeviceReply = 2084;
inline constexpr std::uint32_t kMsgFourWayServerMode = 3024;

// The point in the control's client coordinates that a mouse notice carries.
struct NoticePoint {
    int x, y;
};
inline constexpr NoticePoint PointOfNotice(std::int64_t lParam) {
    return {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

}  // namespace player
