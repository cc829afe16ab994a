/*
 * Checks a viewer's request line and turns it into the camera to pull, or into a refusal status.
 * After cutting the line at its first and last space, ParseRelayRequestLine tests lengths, method,
 * version and path in that order, so the first failing test decides the status. Only a result with
 * status 200 carries a usable camera; RelayErrorReply words the answer for a refusal.
 */
#include "relay/avelorn/RelayRequest.h"

#include "platform/AsciiText.h"
#include "relay/common/StreamUrl.h"

namespace avelorn {

namespace {

bool HasBlankOrControl(std::string_view text) {
    for (const char c : text) {
        // Without the cast, a byte of 0x80 or more would be negative where char is signed and
        // would count as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return true;
    }
    return false;
}

RelayRequest Refused(int status) {
    RelayRequest request;
    request.status = status;
    return request;
}

}  // namespace

std::string RelayRequest::PathWithoutAccount() const {
    return "/" + host + ":" + std::to_string(port) + cameraPath;
}

RelayRequest ParseRelayRequestLine(std::string_view line) {
    if (line.size() > kMaxRequestLine) return Refused(414);
    const std::size_t first = line.find(' ');
    // Taking the last space leaves extra ones in the path: "GET /a b HTTP/1.1" gives "/a b", which
    // the blank check below refuses with 400.
    const std::size_t last = line.rfind(' ');
    if (line.empty() || first == std::string_view::npos || first == last) return Refused(400);
    const std::string_view method = line.substr(0, first);
    const std::string_view version = line.substr(last + 1);
    const std::string_view path = line.substr(first + 1, last - first - 1);
    if (method.size() > kMaxMethod || version.size() > kMaxVersion || path.size() > kMaxRequestPath) {
        return Refused(414);
    }
    if (!platform::EqualsNoCase(method, "GET")) return Refused(405);
    if (!platform::EqualsNoCase(version, "HTTP/1.1") && !platform::EqualsNoCase(version, "HTTP/1.0")) {
        return Refused(505);
    }
    // A blank or control character would break the request line the relay
    // sends to the camera (or add header lines to it).
    if (path.empty() || HasBlankOrControl(path)) return Refused(400);

    RelayRequest request;
    std::string credentials = "admin:";
    std::string cameraPath = request.cameraPath;
    if (!relay::ParseStreamUrl(path, credentials, request.host, request.port, &cameraPath)) return Refused(400);
    if (request.host.empty() || request.port < 1 || request.port > 65535) return Refused(400);
    request.cameraPath = cameraPath;
    // Splits at the first colon, so "u:p:q" gives user "u" and password "p:q"; without a colon the
    // whole text is the user.
    const std::size_t colon = credentials.find(':');
    request.user = credentials.substr(0, colon);
    request.password = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
    request.path = std::string(path);
    request.status = 200;
    return request;
}

std::string RelayErrorReply(int status) {
    // Serves 400 and also a status not listed below, which still keeps its own number in the
    // reply.
    const char* reason = "Bad Request";
    switch (status) {
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 414: reason = "Request-URI Too Long"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    default: break;
    }
    // A 405 names what is allowed.
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n" + (status == 405 ? "Allow: GET\r\n" : "") +
           "Connection: close\r\n\r\n";
}

}  // namespace avelorn
