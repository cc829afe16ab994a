/*
 * Splits a camera stream address into credentials, host, port and path, and builds relay request
 * paths that split back into the same parts. The parser works on views into the caller's text and
 * copies a part out only once all checks have passed. The builder refuses values holding
 * separators, then runs its own result through the parser as a last check.
 */
#include "relay/common/StreamUrl.h"

#include <algorithm>

namespace relay {
namespace {

bool Fits(std::string_view part) { return part.size() <= kStreamUrlFieldMax; }

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// control characters.
bool HasBlankOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

bool HasAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

// A false return leaves every output as the caller set it, because nothing is assigned before the
// last check. "/a:b@cam:80/live" gives credentials "a:b", host "cam", port 80 and path "/live".
bool ParseStreamUrl(std::string_view url, std::string& credentials, std::string& host, int& port,
                    std::string* path) {
    std::string_view rest;
    // A relay request path starts with "/"; "://" in it belongs to the camera's path.
    if (url.starts_with('/')) {
        rest = url.substr(1);
    } else if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        rest = url.substr(scheme + 3);
    } else if (const size_t slash = url.find('/'); slash != std::string_view::npos) {
        // Without a scheme, whatever stands before the first slash is dropped: "x/cam:80/live"
        // reads as host "cam".
        rest = url.substr(slash + 1);
    } else {
        return false;
    }

    const size_t pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view pathPart = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);

    std::string_view user;
    bool hasCredentials = false;
    if (const size_t at = authority.find('@'); at != std::string_view::npos) {
        user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        hasCredentials = true;
    }

    std::string_view hostPart = authority;
    bool hasPort = false;
    long portValue = 0;
    if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        hasPort = true;
        // Reading stops at the first non-digit, so "80x" gives 80 and an empty port text gives 0.
        // Testing the limit after each digit also keeps a long run of digits from overflowing
        // portValue.
        for (size_t i = colon + 1; i < authority.size(); ++i) {
            const char c = authority[i];
            if (c < '0' || c > '9') break;
            portValue = portValue * 10 + (c - '0');
            if (portValue > 65535) return false;
        }
    }

    if (!Fits(user) || !Fits(hostPart) || (path != nullptr && !Fits(pathPart))) return false;

    if (path != nullptr && pathStart != std::string_view::npos) path->assign(pathPart);
    if (hasCredentials) credentials.assign(user);
    host.assign(hostPart);
    if (hasPort) port = static_cast<int>(portValue);
    return true;
}

std::string RelayStreamPath(std::string_view user, std::string_view password, std::string_view host, int port,
                            std::string_view path) {
    // A colon is allowed in the password because the user has none: the first colon in the
    // credentials always ends the user name.
    if (HasAny(user, ":@/") || HasAny(password, "@/") || HasAny(host, ":@/") || host.empty()) return {};
    if (HasBlankOrControl(user) || HasBlankOrControl(password) || HasBlankOrControl(host) ||
        HasBlankOrControl(path)) {
        return {};
    }
    if (path.empty() || path.front() != '/' || port < 1 || port > 65535) return {};
    // The colon counts too: a user of 60 and a password of 66 characters make exactly 127 and
    // still fit.
    const size_t credentialsLength = user.size() + 1 + password.size();
    if (credentialsLength > kStreamUrlFieldMax || host.size() > kStreamUrlFieldMax || path.size() > kStreamUrlFieldMax) {
        return {};
    }
    std::string result = "/";
    result.append(user).append(":").append(password).append("@").append(host);
    result.append(":").append(std::to_string(port)).append(path);
    // The relay must read back exactly these parts; anything else would send
    // it to another camera or without the account.
    std::string credentials, parsedHost, parsedPath;
    // Zero is outside the accepted port range, so a port the parser did not set cannot pass the
    // comparison.
    int parsedPort = 0;
    if (!ParseStreamUrl(result, credentials, parsedHost, parsedPort, &parsedPath) ||
        credentials.size() != user.size() + 1 + password.size() || !credentials.starts_with(user) ||
        credentials[user.size()] != ':' || !credentials.ends_with(password) || parsedHost != host ||
        parsedPort != port || parsedPath != path) {
        return {};
    }
    return result;
}

}  // namespace relay
