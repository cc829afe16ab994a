#pragma once
// The table of source types and the making of a source for a Play. The type
// comes from parsing the control's Source text; network types also take their
// address from it.

#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "player/SourceSettings.h"

#include <array>
#include <memory>
#include <string_view>

#include "player/VBuffer2.h"

namespace player {

class CStreamSource;
class CABuffer;
class CRecorder;
struct DataPathState;

namespace source_type {
inline constexpr int kAvFile = 1;
inline constexpr int kAviFile = 2;
inline constexpr int kUdpSession = 3;
inline constexpr int kHttp = 4;
inline constexpr int kPush = 5;
inline constexpr int kMulticast = 6;
inline constexpr int kRecordServer = 7;
inline constexpr int kMjpegHttp = 8;
inline constexpr int kPictureFile = 9;
}  // namespace source_type

struct SourceTypeInfo {
    int type = 0;
    const char* form = "";       // scheme, or the kind of file
    const char* className = "";
    int defaultPort = 0;         // 0: none
    bool thread = false;         // the source runs a thread of its own
    bool blockingQueues = false; // file-like: the reader waits for the player
};

const std::array<SourceTypeInfo, 9>& SourceTypeTable();
// Null for a number outside the table.
const SourceTypeInfo* FindSourceType(int type);

// The address of a network Source text ("scheme://host[:port][/path]") into
// settings: the type's default port when none is given, "/vdata.v" when the
// text has no path. False for a text that is no network address.
bool ParseNetworkSource(std::string_view text, int type, SourceSettings& settings);

// Where the player's own settings live, and the relay detour's values there.
inline constexpr const char* kPlayerSettingsKey = "SOFTWARE/Zarvinoth/OCX";
inline constexpr const char* kRelayDetourName = "RelayDetour";
inline constexpr const char* kRelayPortName = "RelayPort";
// Reads the detour switch (default off) and the relay port (default 10002).
void ReadRelayDetour(const platform::SettingsStore& store, SourceSettings& settings);

class CStreamSourceFactory {
public:
    struct Parts {
        DataPathState& state;
        CVBuffer2& video;
        CABuffer& audio;
        CRecorder* recorder = nullptr;
        const platform::Clock& clock = platform::SystemClock::Instance();
    };

    // The source for a type, not started; null for a type that has no source
    // class in this library.
    static std::unique_ptr<CStreamSource> Create(int type, const Parts& parts, const SourceSettings& settings);
};

}  // namespace player
