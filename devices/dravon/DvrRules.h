#pragma once
// Small rules of the DVR control: address classes, model codes, PTZ codes,
// calendar months, MAC texts and the names of downloaded files.

#include <cstdint>
#include <optional>
#include <string>

namespace dravon {

// 1 for 10/8, 172.16/12 and 192.168/16 dotted addresses, else 0 (also for names).
int IsPrivateAddress(const std::string& host);
// IPv4 address in network order of a dotted address or a name; 0 when it
// cannot be resolved or is 255.255.255.255.
std::uint32_t ResolveHost(const std::string& host);

// Channels of a first-family DVR by model code; 0 for an unknown code.
int ChannelCountOfModel(std::uint32_t modelCode);
// Device kind whose channels share one stream (every channel means channel 0).
inline constexpr std::uint32_t kSharedStreamKind = 0x1000102;

// The first family's PTZ action code of a host PTZ type in a session mode.
int PtzActionCode(int type, int mode);
// The second family's PTZ command code of a host PTZ type.
int NetDvrPtzCommandCode(int type);

// Year and month of the month before and after.
struct YearMonth {
    int year;
    int month;
};
YearMonth PreviousMonth(YearMonth at);
YearMonth NextMonth(YearMonth at);

// "00-1a-2b-3c-4d-5e" (lower-case with '-') or "00:1A:2B:3C:4D:5E".
std::string FormatMacDashes(const std::uint8_t mac[6]);
std::string FormatMacColons(const std::uint8_t mac[6]);

// The leaf of a remote file name after its last '/' or '\\'; nothing when it
// is empty, "." or "..", or holds control characters (it becomes a path
// component of a local file).
std::optional<std::string> SafeRemoteLeaf(const std::string& remote);
// "<folder>/PlayBack/<host>-<port>/<leaf>" with ".nvr" made ".264", and ".264"
// made ".avi" for file type 1; nothing when the remote name is refused.
std::optional<std::string> DownloadLocalPath(const std::string& folder, const std::string& host, int port,
                                             const std::string& remote, int fileType);

}  // namespace dravon
