#pragma once
// Status line and headers of one HTTP reply, as HttpClient read them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpResponse {
    int versionMajor = 0;  // "HTTP/1.1" gives 1 and 1
    int versionMinor = 0;
    int code = 0;          // 200, 401, ...
    std::string reason;    // text after the code, may be empty
    // Headers in arrival order; names as sent, values without surrounding blanks.
    std::vector<std::pair<std::string, std::string>> headers;

    // Value of the first header of this name, compared without regard to case.
    std::optional<std::string_view> Header(std::string_view name) const;
};

}  // namespace platform
