/*
 * Cuts the control connection's byte stream into units and reads a request head into its fields.
 * FrameNext() comes first and tells how many bytes the front unit takes; ParseRequest() then works
 * on the head alone. Neither keeps state between calls, and malformed fields show up as the
 * defaults or -1 in the result rather than as an error.
 */
#include "relay/rispen/RtspRequest.h"

#include <charconv>

#include "platform/AsciiText.h"

namespace rispen {

namespace {

// The value of the first header line whose name matches (case-blind).
bool HeaderValue(std::string_view head, std::string_view name, std::string_view& value) {
    // Starting at the first newline skips the request line, so only header lines are compared.
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        std::size_t end = head.find('\n', start);
        std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length test makes the index valid, and the colon must follow the name directly:
        // "CSeqX: 1" does not match "CSeq".
        if (line.size() > name.size() && line[name.size()] == ':' &&
            platform::StartsWithNoCase(line, name)) {
            value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            return true;
        }
        at = end;
    }
    return false;
}

// Text after the digits is accepted, so "6970-6971" gives 6970. Text without a leading number
// returns false and leaves out as it was.
bool LeadingNumber(std::string_view text, long long& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr != text.data();
}

}  // namespace

// An empty or incomplete front gives NeedMore. For Request and Skip the total length may exceed
// what is buffered, as nothing here checks that the body or frame has fully arrived.
Framing FrameNext(std::string_view buffer) {
    Framing framing;
    if (buffer.empty()) return framing;
    if (buffer[0] == '$') {
        if (buffer.size() < 4) return framing;
        framing.kind = Framing::Kind::Skip;
        // The two length bytes are big-endian and do not count the 4-byte prefix: 1 and 2 mean
        // 258, so 262 bytes are skipped. The casts keep bytes above 0x7f from turning negative.
        framing.totalLength = 4 + ((static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3]));
        return framing;
    }
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (buffer.size() >= kRequestBufferSize) framing.kind = Framing::Kind::Bad;
        return framing;
    }
    framing.headLength = end + 4;
    std::size_t body = 0;
    std::string_view value;
    // The two extra bytes keep the line end of the last header and leave out the empty line.
    if (HeaderValue(buffer.substr(0, end + 2), "Content-Length", value)) {
        long long length = 0;
        // The cap of 16777216 bytes keeps a huge announced length out of the sum below.
        if (!LeadingNumber(value, length) || length < 0 || length > 1 << 24) {
            framing.kind = Framing::Kind::Bad;
            return framing;
        }
        body = static_cast<std::size_t>(length);
    }
    framing.kind = Framing::Kind::Request;
    framing.totalLength = framing.headLength + body;
    return framing;
}

// The fields are read independently of each other: a head with a bad CSeq or version still gets
// its method, URL and session filled in.
RtspRequest ParseRequest(std::string_view head) {
    RtspRequest request;
    std::string_view value;
    long long number = 0;
    if (HeaderValue(head, "CSeq", value)) {
        // The whole value must be the number: "5x" or "-1" is no sequence number.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
        // "-0" would parse to 0 and pass the range check, which is why the sign is refused
        // separately.
        if (result.ec == std::errc() && result.ptr == value.data() + value.size() && !value.empty() &&
            value.front() != '-' && number >= 0 && number <= 0x7FFFFFFF) {
            request.cseq = static_cast<int>(number);
        }
    }

    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    if (line.starts_with("RTSP/")) {
        // A player's reply to us (we send no requests): answered plainly.
        request.method = Method::Plain;
        request.version = line.starts_with("RTSP/1.0 ") ? RtspRequest::Version::V1_0 : RtspRequest::Version::Other;
    } else {
        // "METHOD SP URL SP RTSP/major.minor"
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        // Two different spaces are needed. A line such as "OPTIONS *" has just one and keeps
        // method Unknown and version None.
        if (first != std::string_view::npos && last != first) {
            const std::string_view version = line.substr(last + 1);
            if (version == "RTSP/1.0") {
                request.version = RtspRequest::Version::V1_0;
            } else if (version.size() >= 8 && version.starts_with("RTSP/") &&
                       version.find_first_not_of("0123456789.", 5) == std::string_view::npos) {
                request.version = RtspRequest::Version::Other;
            }
            struct Name {
                std::string_view name;
                Method method;
            };
            static constexpr Name kNames[] = {
                {"OPTIONS", Method::Options}, {"DESCRIBE", Method::Describe}, {"SETUP", Method::Setup},
                {"PLAY", Method::Play},       {"TEARDOWN", Method::Teardown}, {"PAUSE", Method::Plain},
                {"RECORD", Method::Plain},    {"ANNOUNCE", Method::Plain},
            };
            const std::string_view method = line.substr(0, first);
            // The comparison is exact and case-sensitive, unlike that of header names; a method
            // not in the table stays Unknown.
            for (const Name& name : kNames) {
                if (method == name.name) request.method = name.method;
            }
            // The URL is everything between the first and the last space, so it may contain spaces
            // itself. One trailing slash is removed, not several.
            std::string_view url = line.substr(first + 1, last - first - 1);
            if (url.ends_with('/')) url.remove_suffix(1);
            request.url = std::string(url);
        }
    }
    if (request.method == Method::Setup && HeaderValue(head, "Transport", value)) {
        // Unicast RTP/AVP alone or with /UDP; TCP, interleaving and multicast are not served.
        const std::string_view profile = value.substr(0, value.find(';'));
        request.transportOk = (profile == "RTP/AVP" || profile == "RTP/AVP/UDP") &&
                              value.find("interleaved") == std::string_view::npos &&
                              value.find("multicast") == std::string_view::npos;
        const std::size_t at = value.find("client_port=");
        // 12 is the length of "client_port=". A value that does not start with a number keeps the
        // default port.
        if (at != std::string_view::npos && LeadingNumber(value.substr(at + 12), number)) {
            // The limit of 65534 leaves the following port number valid as well; a number out of
            // range becomes -1 instead of the default.
            request.clientPort = number >= 1 && number <= 65534 ? static_cast<int>(number) : -1;
        }
    }
    if (HeaderValue(head, "Session", value)) {
        request.hasSession = true;
        // "1234;timeout=60" gives the id "1234".
        request.session = std::string(value.substr(0, value.find_first_of(";\r\n \t")));
    }
    return request;
}

}  // namespace rispen
