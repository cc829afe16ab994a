#pragma once
// The source strings of the DVR control and the session kind they select.
//   "http://HOST[:PORT]/vdataN.v"            live channel N
//   "http://HOST[:PORT]/ldataN START END.v"  a DVR recording, seconds since 1970
//   "rmtp://SERVER[:PORT]/RECORD-PATH:N"     a record file of the recording server
// Anything else is a local file path.

#include <cstdint>
#include <string>

namespace dravon {

enum class DvrSourceWord { None, Vdata, Ldata, Rmtp };

// Device types of the window: 0 and 2 the first SDK family, 1 the second.
inline constexpr int kDeviceTypeBrax = 0;
inline constexpr int kDeviceTypeNetDvr2 = 1;
inline constexpr int kDeviceTypeBraxAlarm = 2;

DvrSourceWord SourceWordOf(const std::string& source);
// The session mode of a word on a device type; -1 when there is no session.
int SessionModeFor(DvrSourceWord word, int deviceType);

struct DvrSource {
    bool valid = false;
    std::string host;
    int port = 0;
    int channel = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string recordPath;  // rmtp: as given (case kept)
};

// Parses a source of a word for a device type. Channels are whole numbers
// and must lie in the session kind's range (0..7 on the first family, 0..15
// on the second); anything else makes the source invalid.
DvrSource ParseDvrSource(const std::string& source, DvrSourceWord word, int deviceType);

}  // namespace dravon
