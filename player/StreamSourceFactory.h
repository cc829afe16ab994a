#pragma once
// The table of source types and the making of a source for a Play. The type
// comes from parsing the control's Source text; network types also take their
// address from it.

#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "player/SourceSettings.h"

#include <array>
#include <memory>
#include <cstddef>
#include <string>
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

// What a Source text names. Texts with "://" are stream addresses
// ("scheme://host[:port][/path]", the scheme compared exactly); others are
// file names, typed by their (case-sensitive) suffix.
struct ParsedSource {
    int type = 0;  // 0: nothing playable
    std::uint16_t port = 0;
    std::string host;
    std::string path;
    // Only http addresses name a device channel; other texts leave the
    // control's channel as it was.
    bool setsDeviceChannel = false;
    int deviceChannel = -1;
};
inline constexpr std::size_t kMaxSourcePart = 260;  // host and path, in bytes
// The one parser of Source texts. A port above 65535, or a host or path
// longer than kMaxSourcePart, gives type 0.
ParsedSource ParseSource(std::string_view text);
// The device channel an http path names ("/vdata0.v" or "/mdata1.v" is 0, ...
// up to 3), -1 for any other path.
int DeviceChannelOfPath(std::string_view path);

// The address of a network Source text into settings (through ParseSource).
// False for a text that is no network address of a known scheme.
bool ParseNetworkSource(std::string_view text, int type, SourceSettings& settings);

// Where the player's own settings live, and the relay detour's values there.
inline constexpr const char* kPlayerSettingsKey = "SOFTWARE/Zarvinoth/OCX";
inline constexpr const char* kRelayDetourName = "RelayDetour";
inline constexpr const char* kRelayPortName = "RelayPort";
// Reads the detour switch (default off) and the relay port (default 10002).
void ReadRelayDetour(const platform::SettingsStore& store, SourceSettings& settings);

// The account the event channel logs in with: a setting under the player's
// key (hosts cannot change it through the control), never logged.
inline constexpr const char* kEventUserName = "EventChannelUser";
inline constexpr const char* kEventPasswordName = "EventChannelPassword";
struct EventAccount {
    std::string user = "motion";
    std::string password = "tavrim847";
};
// The stored values, each cut to 31 bytes; the defaults where none is stored.
EventAccount ReadEventAccount(const platform::SettingsStore& store);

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
