#pragma once
// The control's automation contract: every member and event with the DISPID,
// kind and types its hosts bind to, a small Variant, and the argument checks
// and conversions an Invoke makes before a member runs. The control, the host
// wrapper and the tests share this one table, so a DISPID never drifts.
//
// Type codes (as declared): 'i' I4, 'u' UI4, 'w' UI2, 'f' R4, 's' text,
// 'o' out-text (a text the member writes), 'b' bytes, 'p' a host callback
// value (held as UI4, never called), 'v' no value, 'B' boolean (-1/0).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace player {

enum class VarType : std::uint8_t { Empty, I4, UI4, UI2, R4, Bool, Text, Bytes, OutText };

struct Variant {
    VarType type = VarType::Empty;
    std::int64_t integer = 0;  // I4, UI4, UI2; Bool is -1 or 0
    float real = 0.0f;         // R4
    std::string text;          // Text; OutText after the member wrote it
    std::vector<std::uint8_t> bytes;

    static Variant I4(std::int32_t v) { return Variant{VarType::I4, v, 0.0f, {}, {}}; }
    static Variant UI4(std::uint32_t v) { return Variant{VarType::UI4, v, 0.0f, {}, {}}; }
    static Variant UI2(std::uint16_t v) { return Variant{VarType::UI2, v, 0.0f, {}, {}}; }
    static Variant R4(float v) { return Variant{VarType::R4, 0, v, {}, {}}; }
    static Variant Bool(bool v) { return Variant{VarType::Bool, v ? -1 : 0, 0.0f, {}, {}}; }
    static Variant Text(std::string v) { return Variant{VarType::Text, 0, 0.0f, std::move(v), {}}; }
    static Variant Bytes(std::vector<std::uint8_t> v) { return Variant{VarType::Bytes, 0, 0.0f, {}, std::move(v)}; }
    static Variant OutText() { return Variant{VarType::OutText, 0, 0.0f, {}, {}}; }

    // Valid after the Invoke checks converted the argument to its type.
    std::int32_t AsI4() const { return static_cast<std::int32_t>(integer); }
    std::uint32_t AsUI4() const { return static_cast<std::uint32_t>(integer); }
    bool operator==(const Variant&) const = default;
};

const char* VarTypeName(VarType type);
// "I4 5", "BSTR \"x\"", "BOOL -1", "VOID"; texts are quoted with \" and \\ escaped.
std::string FormatVariant(const Variant& value);

enum class DispKind : std::uint8_t { Method, Property };
enum class InvokeKind : std::uint8_t { Method, Get, Put };
enum class DispStatus : std::uint8_t { Ok, NotFound, TypeMismatch, BadCount };
const char* DispStatusText(DispStatus status);  // "ok", "not-found", "type-mismatch", "bad-count"

struct DispMember {
    int dispid;
    const char* name;
    DispKind kind;
    char declared;     // the property's type, or the method's declared result
    char returns;      // what a read or call gives back (differs for booleans)
    const char* args;  // one code per argument (methods)
    int ArgCount() const { return static_cast<int>(std::char_traits<char>::length(args)); }
};

struct DispEvent {
    int dispid;
    const char* name;
    const char* args;
};

std::span<const DispMember> DispMembers();
std::span<const DispEvent> DispEvents();
const DispMember* FindMember(int dispid);
const DispMember* FindMemberByName(std::string_view name);
const DispEvent* FindEvent(int dispid);
// The Variant type a type code stands for ('v': Empty).
VarType TypeOfCode(char code);

namespace dispid {
// The members the control's own code and its hosts name most.
inline constexpr int kAboutBox = -552, kDoSayHello = 1, kWidth = 2, kHeight = 3, kDisplayRate = 4, kAutoPlay = 5,
                     kPlay = 6, kStop = 7, kInvalidate = 8, kSetDisplayResolution = 9, kSource = 10,
                     kMotionDetection = 11, kShowOSD = 13, kSnapShot = 14, kRecord = 15, kBitRate = 16,
                     kFrameRate = 20, kAudioVolume = 22, kIsPlaying = 23, kDisconnectionTimeOut = 25,
                     kReconnectionDuration = 26, kWidthBS = 27, kHeightBS = 28, kUseRGB = 31, kShowTime = 30,
                     kShowOcx = 35, kSetStopState = 36, kFilePause = 37, kFileContinue = 38, kGetOcxInfo = 46,
                     kOcxVer = 47, kOcxLastWrite = 48, kOcxFileName = 49, kEnableAudio = 55, kFullScreen = 61,
                     kSetRecordVolume = 64, kCheckConnection = 66, kMoveOcx = 81, kUserAndPwd = 83,
                     kPlaybackLoop = 86, kAlarmPreRecordTime = 114, kOcxPtr = 137, kRecordPath = 147,
                     kEnableLiveViewRetry = 149, kSnapshotPath = 150, kSearchFile = 146, kSetSelectAdapter = 136,
                     kGetAdapterCount = 135;
}  // namespace dispid

namespace event_id {
inline constexpr int kCreateFinish = 1, kEmdMotion = 2, kEmdGpio = 3, kLButtonDown = 4, kLButtonUp = 5,
                     kLButtonDblClk = 6, kRButtonDown = 7, kRButtonUp = 8, kCanRewind = 9, kStreamInPutTimeout = 10,
                     kEventTwoWayBusy = 11, kEventValidateFailed = 12, kEventBadAVFile = 13,
                     kEventFourWayServerMode = 14, kRButtonDblClk = 15, kBeginPlayFile = 16, kCtrlDeviceEvents = 17,
                     kDownloadFinish = 18, kSearchFileFound = 19;
}  // namespace event_id

// Converts `value` to the type `want` as the automation layer does: numbers
// between the numeric types (rounded, range-checked), a whole decimal text to
// a number, a number to its decimal text, Empty to 0 or "". Bytes and
// out-texts convert to nothing else. False when it cannot.
bool CoerceVariant(const Variant& value, VarType want, Variant& out);

// The checks of one Invoke: the member, the kind of access and the argument
// count, then each argument converted in place to its declared type. A
// method may also be called as a property get (hosts do so); a property
// called as a method with no arguments is read.
DispStatus PrepareInvoke(int dispid, InvokeKind& kind, std::vector<Variant>& args, const DispMember*& member);

struct InvokeResult {
    DispStatus status = DispStatus::Ok;
    Variant value;  // Empty for VOID members and puts
};

}  // namespace player
