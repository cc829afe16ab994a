#pragma once
// Camera stream addresses: "scheme://[user:password@]host[:port][/path]" as
// hosts give them to sources, and the relay request path
// "/user:password@host:port/path" that the HTTP relay answers.

#include <string>
#include <string_view>

namespace relay {

// Longest credentials, host or path a caller's field holds (128 with the zero).
inline constexpr size_t kStreamUrlFieldMax = 127;

// Splits a stream address. A text starting with "/" is a relay request path
// and is never searched for "://". Outputs for absent parts keep what the
// caller preset. False for a text without "://" and without "/", for a part longer
// than kStreamUrlFieldMax, and for a port above 65535. A port text that is
// not a number gives port 0.
bool ParseStreamUrl(std::string_view url, std::string& credentials, std::string& host, int& port,
                    std::string* path);

// Builds the relay request path for a camera stream. Empty when a value would
// change how the path is split or would break the request line: user with
// ":", "@" or "/", password with "@" or "/", host with ":", "@" or "/", any
// blank or control character, a path not starting with "/", a port outside
// 1..65535, or anything ParseStreamUrl would not read back to these parts.
std::string RelayStreamPath(std::string_view user, std::string_view password, std::string_view host, int port,
                            std::string_view path);

}  // namespace relay
