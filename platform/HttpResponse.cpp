/*
 * Scans the headers in order; the returned view points into headers, so it lasts only until they
 * change.
 */
#include "platform/HttpResponse.h"

#include "platform/AsciiText.h"

namespace platform {

std::optional<std::string_view> HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace platform
