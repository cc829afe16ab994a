#include "relay/rispen/RtspRequest.h"

#include <charconv>

#include "platform/AsciiText.h"

namespace rispen {

namespace {

// The value of the first header line whose name matches (case-blind).
bool HeaderValue(std::string_view head, std::string_view name, std::string_view& value) {
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        std::size_t end = head.find('\n', start);
        std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

bool LeadingNumber(std::string_view text, long long& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr != text.data();
}

}  // namespace

Framing FrameNext(std::string_view buffer) {
    Framing framing;
    if (buffer.empty()) return framing;
    if (buffer[0] == '$') {
        if (buffer.size() < 4) return framing;
        framing.kind = Framing::Kind::Skip;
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
    if (HeaderValue(buffer.substr(0, end + 2), "Content-Length", value)) {
        long long length = 0;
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

RtspRequest ParseRequest(std::string_view head, int previousCSeq) {
    RtspRequest request;
    request.cseq = previousCSeq;
    std::string_view value;
    long long number = 0;
    if (HeaderValue(head, "CSeq", value) && LeadingNumber(value, number) && number >= 0 && number <= 0x7FFFFFFF) {
        request.cseq = static_cast<int>(number);
    }

    struct Name {
        std::string_view prefix;
        Method method;
    };
    static constexpr Name kNames[] = {
        {"OPTIONS ", Method::Options}, {"DESCRIBE ", Method::Describe}, {"SETUP ", Method::Setup},
        {"PLAY ", Method::Play},       {"TEARDOWN ", Method::Teardown}, {"PAUSE ", Method::Plain},
        {"RECORD ", Method::Plain},    {"ANNOUNCE ", Method::Plain},   {"RTSP/", Method::Plain},
    };
    for (const Name& name : kNames) {
        if (head.starts_with(name.prefix)) {
            request.method = name.method;
            const std::size_t lineEnd = head.find_first_of("\r\n");
            const std::string_view line = head.substr(0, lineEnd);
            const std::size_t version = line.find(" RTSP/1.0");
            request.hasRtspVersion = version != std::string_view::npos;
            if (request.hasRtspVersion && version > name.prefix.size()) {
                std::string_view url = line.substr(name.prefix.size(), version - name.prefix.size());
                if (url.ends_with('/')) url.remove_suffix(1);
                request.url = std::string(url);
            }
            break;
        }
    }
    if (request.method == Method::Setup && HeaderValue(head, "Transport", value)) {
        // RTP/AVP alone or with /UDP means UDP; TCP and interleaving are not served.
        request.transportOk = (value.starts_with("RTP/AVP;") || value.starts_with("RTP/AVP/UDP;") ||
                               value == "RTP/AVP" || value == "RTP/AVP/UDP") &&
                              value.find("interleaved") == std::string_view::npos;
        const std::size_t at = value.find("client_port=");
        if (at != std::string_view::npos && LeadingNumber(value.substr(at + 12), number)) {
            request.clientPort = number >= 1 && number <= 65534 ? static_cast<int>(number) : -1;
        }
    }
    if (HeaderValue(head, "Session", value)) {
        const std::string_view id = value.substr(0, value.find_first_of(";\r\n "));
        request.foreignSession = id != kSessionId;
    }
    return request;
}

}  // namespace rispen
