/*
 * Reads and changes camera settings through CGI requests over HTTP. Each operation hands a request
 * line to Exchange, which has BuildRequest add the account and host, sends the text and checks the
 * status; the get operations then split the body with Lines and pick out values by key.
 * ConnectHost must come first, as it creates the HTTP client, and SetAccount must precede the
 * operations whose requests should carry the account. The valid flag of a settings structure is
 * cleared or rewritten by each call, so it tells the outcome of the latest one.
 */
#include "server/device/StarDotClient.h"

#include "common/Base64.h"
#include "server/device/DeviceText.h"

#include <arpa/inet.h>

#include <cstdio>

namespace server {

namespace {

// Limit for the Base64 text, without its terminator. Three bytes become four characters, so 93
// bytes of user, colon and password make 124 characters and fit, while two texts of 49 bytes make
// 99 bytes and 132 characters, and the request is refused.
constexpr size_t kMaxCredentials = 127;
constexpr size_t kMaxNetworkText = 31;

// A value for the network query: empty, or a dotted IPv4 address.
bool AddressValue(const std::string& in, bool mayBeEmpty, std::string& out) {
    // The output is written even when the check fails, so it may be used only after a true result.
    out = CutText(in, kMaxNetworkText);
    if (out.empty()) return mayBeEmpty;
    in_addr parsed{};
    return ::inet_pton(AF_INET, out.c_str(), &parsed) == 1;
}

// The value of a line that starts with key (without regard to case).
bool KeyValue(const std::string& line, std::string_view key, std::string& value) {
    if (!StartsWithNoCase(line, key)) return false;
    value = line.substr(key.size());
    return true;
}

}  // namespace

CStarDotClient::~CStarDotClient() = default;

bool CStarDotClient::ConnectHost(const std::string& host, int port, int timeoutSeconds) {
    // A time-out of zero or less becomes one second, so no wait is set up with an empty or
    // negative limit.
    const int seconds = timeoutSeconds > 0 ? timeoutSeconds : 1;
    const platform::Milliseconds timeout(1000LL * seconds);
    {
        // Only the swap is locked. Connecting happens after the lock is released, so Close can get
        // the mutex and cancel a connect that is still waiting.
        std::lock_guard lock(mutex_);
        http_ = std::make_unique<platform::HttpClient>(platform::HttpTimeouts{timeout, timeout, timeout});
    }
    // The connection opened below is still unused, so the first Exchange sends on it without
    // reconnecting.
    requestSent_ = false;
    if (host.empty() || host.size() > kMaxHostLength || port < 1 || port > 65535) return false;
    host_ = host;
    port_ = port;
    timeoutSeconds_ = seconds;
    return http_->Connect(host_, static_cast<uint16_t>(port_)).Ok();
}

void CStarDotClient::Close() {
    std::lock_guard lock(mutex_);
    // Cancels but does not destroy the client, since the driving thread may be inside one of its
    // calls; the next ConnectHost replaces it.
    if (http_) http_->Cancel();
}

bool CStarDotClient::SetAccount(const std::string& user, const std::string& password) {
    // CutText keeps a UTF-8 character whole, so the kept text may be a byte or more shorter than
    // the limit.
    user_ = CutText(user, kMaxAccountText);
    password_ = CutText(password, kMaxAccountText);
    return true;
}

std::string CStarDotClient::BuildRequest(const std::string& requestLine) const {
    char credentials[kMaxCredentials + 1];
    // A cut encoding would send a wrong account; refuse instead.
    if (!common::Base64Encode(credentials, user_ + ":" + password_, kMaxCredentials)) return {};
    return requestLine + "\r\nAuthorization: Basic " + credentials +
           "\r\nUser-Agent: UNTRUSTED/1.0\r\nContent-Length: 0\r\nHost: " + host_ + ":" + std::to_string(port_) +
           "\r\n\r\n";
}

bool CStarDotClient::Exchange(const std::string& requestLine, std::string* body) {
    if (!http_) return false;
    const std::string request = BuildRequest(requestLine);
    if (request.empty()) return false;
    if (requestSent_ && !http_->Connect(host_, static_cast<uint16_t>(port_)).Ok()) return false;
    // Set before sending, so a failed attempt also makes the next request reconnect. A set request
    // leaves its reply body unread, and the new connection keeps those bytes out of the next
    // reply.
    requestSent_ = true;
    if (!http_->SendRequest(request).Ok() || !http_->ReadResponseHead().Ok()) return false;
    const int code = http_->Response().code;
    if (code < 200 || code > 299) return false;
    if (body) {
        // A camera that keeps the connection open ends the body only with the
        // receive time-out; what arrived until then is judged.
        http_->ReadAll(*body, kMaxBody);
    }
    return true;
}

std::vector<std::string> CStarDotClient::Lines(const std::string& body) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        // A last line without a line feed is still returned, and a final line feed adds no empty
        // line: "a\r\n\r\nb" gives "a", an empty line and "b".
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool CStarDotClient::GetInfo(StarDotInfo& info) {
    info.valid = false;
    std::string body;
    if (!Exchange("GET /info.cgi HTTP/1.1", &body)) return false;
    std::string vendor, type, subtype, version, date;
    for (const auto& line : Lines(body)) {
        std::string value;
        // The keys include the equals sign and must start the line, so "version=" does not take a
        // version_date line and "type=" does not take a subtype line. If a key repeats, the last
        // line wins.
        if (KeyValue(line, "vendor=", value)) vendor = value;
        else if (KeyValue(line, "type=", value)) type = value;
        else if (KeyValue(line, "subtype=", value)) subtype = value;
        else if (KeyValue(line, "version=", value)) version = value;
        else if (KeyValue(line, "version_date=", value)) date = value;
    }
    // All five values are needed; if one is missing, the texts already in info stay as they were
    // and only valid is false.
    if (vendor.empty() || type.empty() || subtype.empty() || version.empty() || date.empty()) return false;
    info.cameraType = vendor + "/" + type + "/" + subtype;
    info.version = version + "(" + date + ")";
    info.valid = true;
    return true;
}

bool CStarDotClient::GetResolution(StarDotImageSettings& settings) {
    settings.valid = false;
    std::string body;
    if (!Exchange("GET /admin.cgi?image&_ HTTP/1.1", &body)) return false;
    bool found = false;
    for (const auto& line : Lines(body)) {
        std::string value;
        if (KeyValue(line, "resolution=", value)) {
            settings.resolution = LeadingInt(value);
            // Finding the key is what counts: an empty or non-numeric value is stored as 0 and
            // still reported as found.
            found = true;
        }
    }
    settings.valid = found;
    return found;
}

bool CStarDotClient::SetResolution(StarDotImageSettings& settings) {
    // No body is requested, so success rests on the 2xx status alone; the resolution number is
    // sent without a range check.
    settings.valid = Exchange("GET /admin.cgi?image&resolution=" + std::to_string(settings.resolution) + " HTTP/1.1",
                              nullptr);
    return settings.valid;
}

bool CStarDotClient::GetNetwork(StarDotNetworkSettings& s) {
    s.valid = false;
    // Old texts must go first, or a value missing from this reply would be filled by an earlier
    // one and pass the completeness test below.
    s.address.clear();
    s.netmask.clear();
    s.gateway.clear();
    s.nameServer1.clear();
    s.nameServer2.clear();
    std::string body;
    if (!Exchange("GET /admin.cgi?network&_ HTTP/1.1", &body)) return false;
    std::string boot, port;
    for (const auto& line : Lines(body)) {
        std::string value;
        if (KeyValue(line, "eth0_BOOTPROTO=", value)) boot = value;
        else if (KeyValue(line, "eth0_IPADDR=", value)) s.address = value;
        else if (KeyValue(line, "eth0_NETMASK=", value)) s.netmask = value;
        else if (KeyValue(line, "GATEWAY=", value)) s.gateway = value;
        else if (KeyValue(line, "NAMESERVER1=", value)) s.nameServer1 = value;
        else if (KeyValue(line, "NAMESERVER2=", value)) s.nameServer2 = value;
        else if (KeyValue(line, "http_port=", value)) port = value;
    }
    s.dhcpOn = EqualsNoCase(boot, "dhcp") ? 1 : 0;
    s.httpPort = LeadingInt(port);
    // Both name servers are required here, although SetNetwork accepts them empty. On false, the
    // fields that did arrive remain in the structure.
    s.valid = !boot.empty() && !s.address.empty() && !s.netmask.empty() && !s.gateway.empty() &&
              !s.nameServer1.empty() && !s.nameServer2.empty() && !port.empty();
    return s.valid;
}

bool CStarDotClient::SetNetwork(StarDotNetworkSettings& s) {
    s.valid = false;
    // With a fixed setup address, netmask and gateway must be given; any nonzero dhcpOn lets them
    // be empty. The checked copies are locals, so of the caller's structure only valid changes.
    const bool fixed = s.dhcpOn == 0;
    std::string address, netmask, gateway, ns1, ns2;
    if (!AddressValue(s.address, !fixed, address) || !AddressValue(s.netmask, !fixed, netmask) ||
        !AddressValue(s.gateway, !fixed, gateway) || !AddressValue(s.nameServer1, true, ns1) ||
        !AddressValue(s.nameServer2, true, ns2) || s.httpPort < 1 || s.httpPort > 65535)
        return false;
    const std::string line = "GET /admin.cgi?network&eth0_BOOTPROTO=" + std::string(fixed ? "none" : "dhcp") +
                             "&eth0_IPADDR=" + address + "&eth0_NETMASK=" + netmask + "&GATEWAY=" + gateway +
                             "&NAMESERVER1=" + ns1 + "&NAMESERVER2=" + ns2 +
                             "&http_port=" + std::to_string(s.httpPort) + " HTTP/1.1";
    s.valid = Exchange(line, nullptr);
    return s.valid;
}

bool CStarDotClient::GetMacAddress(std::string& mac) {
    std::string body;
    if (!Exchange("GET /admin.cgi?network&_ HTTP/1.1", &body)) return false;
    bool found = false;
    for (const auto& line : Lines(body)) {
        if (!StartsWithNoCase(line, "eth0_MACADDR")) continue;
        // The key is matched without its equals sign and the value is taken from the end: a MAC
        // written with separators has 17 characters, so "eth0_MACADDR=aa:bb:cc:dd:ee:ff" gives
        // "aa-bb-cc-dd-ee-ff". A line of 17 characters or fewer is used whole.
        mac = line.size() > 17 ? line.substr(line.size() - 17) : line;
        for (char& c : mac)
            if (c == ':') c = '-';
        found = true;
    }
    return found;
}

}  // namespace server
