/*
 * Looks up automation members and events by number or name, and turns the arguments of a call into
 * the types a member declares. PrepareInvoke drives the path: it finds the table row, settles the
 * kind of access, compares the argument count, then has CoerceVariant rewrite each argument to the
 * type TypeOfCode gives for its code. The tables are constant data fixed at compile time and no
 * function here keeps state between calls, so the order of calls does not matter. PrepareInvoke
 * only prepares: running the member is left to the caller.
 */
#include "player/VidrelDispatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace player {

namespace {

// Short aliases that keep each row of the table below on one line; they stay inside this file's
// unnamed namespace.
constexpr DispKind M = DispKind::Method;
constexpr DispKind P = DispKind::Property;

// DISPID, name, kind, declared type, returned type, argument types.
constexpr DispMember kMembers[] = {
    {-552, "AboutBox", M, 'v', 'v', ""},
    {1, "DoSayHello", M, 'v', 'v', "s"},
    {2, "Width", P, 'i', 'i', ""},
    {3, "Height", P, 'i', 'i', ""},
    {4, "DisplayRate", P, 'f', 'f', ""},
    {5, "AutoPlay", P, 'i', 'i', ""},
    {6, "Play", M, 'i', 'i', ""},
    {7, "Stop", M, 'v', 'v', ""},
    {8, "Invalidate", M, 'v', 'v', "i"},
    {9, "SetDisplayResolution", M, 'v', 'v', "ii"},
    {10, "Source", P, 's', 's', ""},
    {11, "MotionDetection", M, 'v', 'v', "uuuu"},
    {12, "Watermark", M, 'v', 'v', "uu"},
    {13, "ShowOSD", M, 'v', 'v', "iiiuis"},
    {14, "SnapShot", M, 'i', 'i', "iiis"},
    {15, "Record", M, 'i', 'i', "isi"},
    {16, "BitRate", P, 'i', 'i', ""},
    {17, "SetAudio", M, 'v', 'v', "ii"},
    {18, "AudioCodingRule", P, 'i', 'i', ""},
    {19, "AudioBitRule", P, 'i', 'i', ""},
    {20, "FrameRate", P, 'i', 'i', ""},
    {21, "MotionCount", P, 'i', 'i', ""},
    {22, "AudioVolume", P, 'i', 'i', ""},
    {23, "IsPlaying", P, 'i', 'i', ""},
    {24, "SkipErrorStream", M, 'v', 'v', "i"},
    {25, "DisconnectionTimeOut", P, 'i', 'i', ""},
    {26, "ReconnectionDuration", P, 'i', 'i', ""},
    {27, "WidthBS", P, 'i', 'i', ""},
    {28, "HeightBS", P, 'i', 'i', ""},
    {29, "ToAVI", M, 'v', 'v', "ss"},
    {30, "ShowTime", M, 'v', 'v', "iu"},
    {31, "UseRGB", P, 'i', 'B', ""},
    {32, "SetCutPixels", M, 'v', 'v', "wwwwwwww"},
    {35, "ShowOcx", M, 'v', 'v', "i"},
    {36, "SetStopState", M, 'v', 'v', "i"},
    {37, "FilePause", M, 'v', 'v', ""},
    {38, "FileContinue", M, 'v', 'v', ""},
    {39, "MoveRectFrontPlay", M, 'v', 'v', "iiii"},
    {41, "StartOnlyRecord", M, 'v', 'v', "s"},
    {42, "StopOnlyRecord", M, 'v', 'v', ""},
    {43, "StartInterPhone", M, 'i', 'i', "s"},
    {44, "StopInterPhone", M, 'i', 'i', ""},
    {45, "IsInterPhoneRun", M, 'i', 'i', ""},
    {46, "GetOcxInfo", M, 'i', 'i', "ooo"},
    {47, "OcxVer", P, 's', 's', ""},
    {48, "OcxLastWrite", P, 's', 's', ""},
    {49, "OcxFileName", P, 's', 's', ""},
    {50, "GetRecTotalTime", M, 'i', 'i', ""},
    {51, "GetCurPlaybackTime", M, 'i', 'i', ""},
    {52, "GetFileRecTime", M, 'i', 'i', "s"},
    {54, "FileJump", M, 'v', 'v', "i"},
    {55, "EnableAudio", P, 'i', 'i', ""},
    {56, "IFrame2Jpeg", M, 'v', 'v', "is"},
    {57, "PlayFrameRate", P, 'f', 'f', ""},
    {58, "ClientCode", P, 'i', 'i', ""},
    {59, "FileForward", M, 'i', 'i', "i"},
    {60, "FileRewind", M, 'i', 'i', "i"},
    {61, "FullScreen", M, 'i', 'v', "i"},
    {62, "SetAudioTransMode", M, 'v', 'v', "i"},
    {63, "GetRecordVolume", M, 'i', 'i', ""},
    {64, "SetRecordVolume", M, 'v', 'v', "i"},
    {65, "SaveAvi", P, 'i', 'i', ""},
    {66, "CheckConnection", M, 'i', 'i', "sii"},
    {68, "SetMDRegionBegin", M, 'v', 'v', "u"},
    {69, "SetEditMDRegionIndex", M, 'v', 'v', "i"},
    {70, "RemoveMDRegion", M, 'v', 'v', "i"},
    {71, "SetMDRegionEnd", M, 'v', 'v', ""},
    {72, "ShowMDRegion", M, 'v', 'v', "u"},
    {73, "SetMotionReply", M, 'v', 'v', "u"},
    {74, "GetMotionReply", M, 'u', 'u', ""},
    {75, "SetGPIOReply", M, 'v', 'v', "u"},
    {76, "GetGPIOReply", M, 'u', 'u', ""},
    {77, "SetAccountsPassword", M, 'v', 'v', "ss"},
    {78, "StartEventChannel", M, 'u', 'u', ""},
    {79, "StopEventChannel", M, 'v', 'v', ""},
    {80, "ExceptState", P, 'i', 'i', ""},
    {81, "MoveOcx", M, 'v', 'v', "iiii"},
    {82, "CatchFrame2YUV", M, 'i', 'i', ""},
    {83, "UserAndPwd", P, 's', 's', ""},
    {84, "RotateImage", M, 'v', 'v', "i"},
    {85, "RecFileTimeExt", P, 'i', 'i', ""},
    {86, "PlaybackLoop", P, 'i', 'i', ""},
    {87, "ShowWatermark", P, 'i', 'i', ""},
    {88, "StreamInput", M, 'i', 'i', "bi"},
    {89, "StreamPIRate", P, 'i', 'i', ""},
    {90, "PtzControl", M, 'v', 'v', "s"},
    {91, "Record2", M, 'i', 'i', "isii"},
    {92, "PtzControl2", M, 'v', 'v', "sii"},
    {93, "SetMotionRegion", M, 'i', 'i', "iiiii"},
    {94, "FourWayOpen", P, 'u', 'u', ""},
    {95, "FourWayIdentity", P, 'u', 'u', ""},
    {96, "FourWayIndex", P, 'u', 'u', ""},
    {97, "FourWayHwnd1", P, 'u', 'u', ""},
    {98, "FourWayHwnd2", P, 'u', 'u', ""},
    {99, "FourWayHwnd3", P, 'u', 'u', ""},
    {100, "FourWayHwnd4", P, 'u', 'u', ""},
    {101, "FourWayShow1", P, 'u', 'u', ""},
    {102, "FourWayShow2", P, 'u', 'u', ""},
    {103, "FourWayShow3", P, 'u', 'u', ""},
    {104, "FourWayShow4", P, 'u', 'u', ""},
    {105, "FourWayMasterHwnd", P, 'u', 'u', ""},
    {106, "FourWayServerMode", P, 'u', 'u', ""},
    {107, "FourWayShowMode", P, 'u', 'u', ""},
    {108, "NotifyMousePosToServer", P, 'u', 'u', ""},
    {109, "UnicodeOSD", P, 'u', 'u', ""},
    {110, "ShowTime2", M, 'v', 'v', "iiiui"},
    {111, "ShowOSD2", M, 'v', 'v', "iiiiuis"},
    {112, "DrawRect", M, 'v', 'v', "iiiiiiui"},
    {113, "EnableAlarmPreRecord", P, 'u', 'u', ""},
    {114, "AlarmPreRecordTime", P, 'u', 'u', ""},
    {115, "AlarmRecord", M, 'i', 'i', "isii"},
    {116, "OpenRefRegionMD", P, 'u', 'u', ""},
    {117, "NotifyKeyEventToServer", P, 'u', 'u', ""},
    {118, "SpecialGetObralVariant", M, 'i', 'i', "i"},
    {119, "SyncPlaybackTime", M, 'u', 'u', "u"},
    {120, "GetFileStartTime", M, 'u', 'u', "s"},
    {121, "EnableStateIcon", P, 'i', 'B', ""},
    {122, "ReversePlay", M, 'i', 'i', ""},
    {123, "GetMDRegionShow", M, 'u', 'u', ""},
    {124, "TryOverlay", P, 'i', 'B', ""},
    {125, "SetVideoLossString", M, 'v', 'v', "us"},
    {126, "SetAudioCallbackFunction", M, 'v', 'v', "up"},
    {127, "SetVideoCallbackFunction", M, 'v', 'v', "up"},
    {128, "SetAudioCallbackWindow", M, 'v', 'v', "uu"},
    {129, "EnableLiveViewDelay", P, 'i', 'i', ""},
    {130, "EnableRescaleColor", P, 'i', 'i', ""},
    {131, "GetRecTotalSize", M, 'i', 'i', ""},
    {132, "Set2WayAudioType", M, 'v', 'v', "u"},
    {133, "DeinterlaceFlag", P, 'i', 'i', ""},
    {134, "RecordPause", P, 'i', 'B', ""},
    {135, "GetAdapterCount", M, 'i', 'i', ""},
    {136, "SetSelectAdapter", M, 'i', 'B', "i"},
    {137, "OcxPtr", P, 'u', 'u', ""},
    {138, "CtrlDevice", M, 'i', 'i', "ss"},
    {139, "GetCtrlEvent", M, 's', 's', ""},
    {140, "GetCtrlEventType", M, 's', 's', ""},
    {141, "GetDeviceRecordList", M, 's', 's', "ii"},
    {142, "SetMultiplSyncHost", M, 'i', 'i', ""},
    {143, "SetMultiplSyncObj", M, 'v', 'v', "u"},
    {144, "StartMultiplSync", M, 'i', 'i', ""},
    {145, "StopMultiplSync", M, 'v', 'v', ""},
    {146, "SearchFile", M, 'i', 'B', "s"},
    {147, "RecordPath", P, 's', 's', ""},
    {148, "GetDeviceRecordTypeList", M, 's', 's', "iii"},
    {149, "EnableLiveViewRetry", P, 'i', 'B', ""},
    {150, "SnapshotPath", P, 's', 's', ""},
    {151, "VideoMaxQueue", P, 'i', 'i', ""},
    {152, "AudioMaxQueue", P, 'i', 'i', ""},
    {153, "Brightness", P, 'i', 'i', ""},
};

// Runs at compile time inside the assertions below, so the count costs nothing when the program
// runs.
constexpr int CountKind(DispKind kind) {
    int n = 0;
    for (const DispMember& m : kMembers) n += m.kind == kind ? 1 : 0;
    return n;
}
// Adding or dropping a row, or changing its kind, stops the build until these totals are updated
// too. The numbers run from 1 to 153 with 33, 34, 40, 53 and 67 unused, and -552 comes on top: 153
// - 5 + 1 = 149. A repeated number or a wrong type code would still pass.
static_assert(std::size(kMembers) == 149);
static_assert(CountKind(DispKind::Method) == 86 && CountKind(DispKind::Property) == 63);

// Events are numbered apart from members: 1 is CreateFinish here but DoSayHello above, so a number
// only has meaning together with the table it is looked up in.
constexpr DispEvent kEvents[] = {
    {1, "CreateFinish", ""},        {2, "EmdMotion", "s"},         {3, "EmdGpio", "s"},
    {4, "LButtonDown", "ii"},       {5, "LButtonUp", "ii"},        {6, "LButtonDblClk", "ii"},
    {7, "RButtonDown", "ii"},       {8, "RButtonUp", "ii"},        {9, "CanRewind", ""},
    {10, "StreamInPutTimeout", "i"}, {11, "EventTwoWayBusy", ""},  {12, "EventValidateFailed", ""},
    {13, "EventBadAVFile", ""},     {14, "EventFourWayServerMode", "u"}, {15, "RButtonDblClk", "ii"},
    {16, "BeginPlayFile", "s"},     {17, "CtrlDeviceEvents", ""},  {18, "DownloadFinish", "s"},
    {19, "SearchFileFound", "s"},
};
static_assert(std::size(kEvents) == 19);

// R4 counts as numeric although its value lies in `real`, not `integer`; a caller must deal with
// R4 before it reads `integer`.
bool IsNumeric(VarType t) {
    return t == VarType::I4 || t == VarType::UI4 || t == VarType::UI2 || t == VarType::R4 || t == VarType::Bool;
}

// A whole decimal number in a text (blanks around it allowed), as a double.
bool ParseNumber(const std::string& text, double& out) {
    // Leading blanks are skipped by hand so that a text of blanks alone is seen as having no
    // number and refused, rather than read as 0.
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // end == begin means no digits were taken, as with "abc"; errno catches numbers beyond double,
    // such as "1e999".
    if (errno != 0 || end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Anything but blanks after the number refuses the text: "12 " passes and "12px" does not.
    // strtod also reads "inf" and "nan" without an error, hence the finite check. `out` is written
    // only after every check has passed.
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new type lacks a name; the last return
// covers values outside the enum. The names are string literals and must not be freed.
const char* VarTypeName(VarType type) {
    switch (type) {
        case VarType::Empty: return "VOID";
        case VarType::I4: return "I4";
        case VarType::UI4: return "UI4";
        case VarType::UI2: return "UI2";
        case VarType::R4: return "R4";
        case VarType::Bool: return "BOOL";
        case VarType::Text: return "BSTR";
        case VarType::Bytes: return "BYTES";
        case VarType::OutText: return "OUT";
    }
    return "?";
}

std::string FormatVariant(const Variant& value) {
    std::string out = VarTypeName(value.type);
    switch (value.type) {
        case VarType::Empty: break;
        case VarType::I4:
        case VarType::UI4:
        case VarType::UI2:
        // The 64-bit field holds signed and unsigned values alike, so a UI4 of 4294967295 prints
        // as such and not as -1.
        case VarType::Bool: out += " " + std::to_string(value.integer); break;
        case VarType::R4: {
            char buffer[48];
            // %g keeps six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
            // The text is meant for reading and does not always restore the exact float.
            std::snprintf(buffer, sizeof buffer, " %g", static_cast<double>(value.real));
            out += buffer;
            break;
        }
        case VarType::Text:
        case VarType::OutText: {
            out += " \"";
            for (char c : value.text) {
                // Escaping both the quote and the backslash keeps the closing quote unambiguous:
                // the three characters a"b become a\"b between the outer quotes.
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
            break;
        }
        // Only the byte count is written, not the content, so two different blocks of the same
        // size give the same text.
        case VarType::Bytes: out += " " + std::to_string(value.bytes.size()); break;
    }
    return out;
}

const char* DispStatusText(DispStatus status) {
    switch (status) {
        case DispStatus::Ok: return "ok";
        case DispStatus::NotFound: return "not-found";
        case DispStatus::TypeMismatch: return "type-mismatch";
        case DispStatus::BadCount: return "bad-count";
    }
    return "?";
}

// Both spans view static arrays, so they and the pointers taken from them stay valid for the whole
// run.
std::span<const DispMember> DispMembers() { return kMembers; }
std::span<const DispEvent> DispEvents() { return kEvents; }

// A linear scan over the rows, returning a pointer into the static table, or null for an unused
// number such as 33. The caller must not free it.
const DispMember* FindMember(int dispid) {
    for (const DispMember& m : kMembers)
        if (m.dispid == dispid) return &m;
    return nullptr;
}

// The comparison is exact and case-sensitive: "Width" finds member 2, "width" finds nothing.
const DispMember* FindMemberByName(std::string_view name) {
    for (const DispMember& m : kMembers)
        if (name == m.name) return &m;
    return nullptr;
}

const DispEvent* FindEvent(int dispid) {
    for (const DispEvent& e : kEvents)
        if (e.dispid == dispid) return &e;
    return nullptr;
}

// Several codes may share one type: 'u' and 'p' both give UI4. 'v' and unknown codes give Empty,
// which CoerceVariant accepts only from a value that is itself Empty.
VarType TypeOfCode(char code) {
    switch (code) {
        case 'i': return VarType::I4;
        case 'u':
        case 'p': return VarType::UI4;
        case 'w': return VarType::UI2;
        case 'f': return VarType::R4;
        case 's': return VarType::Text;
        case 'o': return VarType::OutText;
        case 'b': return VarType::Bytes;
        case 'B': return VarType::Bool;
        default: return VarType::Empty;
    }
}

// Tries the cases from narrow to wide: same type, types that never convert, text as target, then
// everything else by way of a double. That double holds each 32-bit integer exactly, so no digits
// are lost on the way. `out` is left untouched when the result is false.
bool CoerceVariant(const Variant& value, VarType want, Variant& out) {
    if (value.type == want) {
        out = value;
        return true;
    }
    // This comes after the same-type copy, so bytes still pass to bytes and an out-text to an
    // out-text; every other pairing with them is refused here.
    if (want == VarType::OutText || want == VarType::Bytes || value.type == VarType::OutText ||
        value.type == VarType::Bytes)
        return false;
    if (want == VarType::Text) {
        if (value.type == VarType::Empty) {
            out = Variant::Text("");
        } else if (value.type == VarType::R4) {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value.real));
            out = Variant::Text(buffer);
        } else {
            // Bool lands here as well and becomes "-1" or "0", not a word.
            out = Variant::Text(std::to_string(value.integer));
        }
        return true;
    }
    if (want == VarType::Empty) return false;
    double number = 0.0;
    // Empty counts as 0, whereas a text without a number is refused by ParseNumber below.
    if (value.type == VarType::Empty) {
        number = 0.0;
    } else if (value.type == VarType::Text) {
        if (!ParseNumber(value.text, number)) return false;
    } else if (value.type == VarType::R4) {
        number = value.real;
    } else if (IsNumeric(value.type)) {
        number = static_cast<double>(value.integer);
    } else {
        return false;
    }
    if (want == VarType::R4) {
        // Casting a double beyond float's range is undefined, so the check must come first. A text
        // such as "1e39" is refused, since the largest float is about 3.4e38.
        if (std::fabs(number) > std::numeric_limits<float>::max()) return false;
        out = Variant::R4(static_cast<float>(number));
        return true;
    }
    // Handled before the rounding below: 0.4 is not zero and becomes true (-1), while rounding
    // first would make it false.
    if (want == VarType::Bool) {
        out = Variant::Bool(number != 0.0);
        return true;
    }
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range checks below look
    // at the rounded value, so -0.4 fits UI4 as 0 while -0.6 becomes -1 and is refused.
    const double whole = std::nearbyint(number);  // round half to even, as the automation layer does
    switch (want) {
        case VarType::I4:
            if (whole < -2147483648.0 || whole > 2147483647.0) return false;
            out = Variant::I4(static_cast<std::int32_t>(whole));
            return true;
        case VarType::UI4:
            // Negative numbers are refused, not wrapped: an I4 of -1, or a Bool that is true (held
            // as -1), does not convert to UI4.
            if (whole < 0.0 || whole > 4294967295.0) return false;
            out = Variant::UI4(static_cast<std::uint32_t>(whole));
            return true;
        case VarType::UI2:
            if (whole < 0.0 || whole > 65535.0) return false;
            out = Variant::UI2(static_cast<std::uint16_t>(whole));
            return true;
        default: return false;
    }
}

// `kind` and `args` are changed in place, and on a failure they may already be partly changed: if
// the third argument does not convert, the first two keep their new types. `member` is null only
// when the number is unknown; it is set for all other results, including a refused put on a
// method.
DispStatus PrepareInvoke(int dispid, InvokeKind& kind, std::vector<Variant>& args, const DispMember*& member) {
    member = FindMember(dispid);
    if (member == nullptr) return DispStatus::NotFound;
    if (member->kind == DispKind::Method) {
        if (kind == InvokeKind::Put) return DispStatus::NotFound;
        // A get on a method is rewritten to a method call, so after Ok the caller sees one kind
        // for it.
        kind = InvokeKind::Method;
        // The counts must match before the loop, because it uses the argument's index to read the
        // member's code string.
        if (static_cast<int>(args.size()) != member->ArgCount()) return DispStatus::BadCount;
        for (std::size_t i = 0; i < args.size(); ++i) {
            Variant converted;
            if (!CoerceVariant(args[i], TypeOfCode(member->args[i]), converted)) return DispStatus::TypeMismatch;
            // Only a value that already is an out-text converts to one, so the caller's own
            // argument simply stays in place.
            if (converted.type != VarType::OutText) args[i] = std::move(converted);
        }
        return DispStatus::Ok;
    }
    if (kind == InvokeKind::Method) {
        if (!args.empty()) return DispStatus::BadCount;
        // From here on the call is treated like any other read; a property called with arguments
        // was refused just above.
        kind = InvokeKind::Get;
    }
    if (kind == InvokeKind::Get) return args.empty() ? DispStatus::Ok : DispStatus::BadCount;
    if (args.size() != 1) return DispStatus::BadCount;
    Variant converted;
    // A put converts to the declared type, not the returned one. UseRGB is declared 'i' and
    // returns 'B', so putting a true Bool hands the member an I4 of -1.
    if (!CoerceVariant(args[0], TypeOfCode(member->declared), converted)) return DispStatus::TypeMismatch;
    args[0] = std::move(converted);
    return DispStatus::Ok;
}

}  // namespace player
