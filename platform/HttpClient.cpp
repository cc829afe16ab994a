/*
 * Fetches one HTTP reply at a time over a TCP connection. The order is Connect, SendRequest,
 * ReadResponseHead, then Read or ReadAll, and connected_ and headRead_ refuse steps taken too
 * early. Received bytes collect in buffer_, where ReadLine takes head and chunk-size lines from
 * bufferPos_ on; body bytes caught there are handed out before the socket is read again.
 * ChooseBodyMode settles how the body ends, and Read follows it through bodyMode_ and remaining_.
 * Cancel can interrupt from another thread, after which results turn into Cancelled.
 */
#include "platform/HttpClient.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

constexpr size_t kReceiveChunk = 16 * 1024;
constexpr uint64_t kMaxBodyLength = uint64_t{1} << 62;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast lets UTF-8 text through.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Header field text may hold tabs but no other control character: CR or LF
// would end the line and let the value add headers of its own.
bool IsFieldText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c != '\t' && IsControl(c); });
}

bool IsTokenChar(char c) {
    if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // Blanks and the colon are not in the set, so a header line such as "Name : x" is refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string ErrnoText(int error) { return std::error_code(error, std::system_category()).message(); }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    const char lower = AsciiLower(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    // The -1 also marks the end of the digits for NextChunk.
    return -1;
}

// Shown in NotHttp messages so a raw stream can be recognised.
std::string HexPrefix(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (i > 0) text += ' ';
        text += digits[u >> 4];
        text += digits[u & 0x0F];
    }
    return text;
}

// Decimal digits only, no sign, no blanks.
bool ParseLength(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > kMaxBodyLength) return false;
    }
    return true;
}

}  // namespace

const char* HttpStatusText(HttpStatus status) {
    // There is no default case, so a compiler can warn when a new status has no text here.
    switch (status) {
        case HttpStatus::Ok: return "ok";
        case HttpStatus::End: return "end of body";
        case HttpStatus::InvalidRequest: return "invalid request";
        case HttpStatus::ResolveFailed: return "host not found";
        case HttpStatus::ConnectFailed: return "connect failed";
        case HttpStatus::SendFailed: return "send failed";
        case HttpStatus::TimedOut: return "timed out";
        case HttpStatus::Closed: return "connection closed";
        case HttpStatus::Cancelled: return "cancelled";
        case HttpStatus::NotHttp: return "not an HTTP reply";
        case HttpStatus::BadResponse: return "malformed reply";
        case HttpStatus::TooLarge: return "reply too large";
        case HttpStatus::ReadFailed: return "receive failed";
    }
    return "unknown";
}

HttpClient::HttpClient(HttpTimeouts timeouts, HttpLimits limits) : timeouts_(timeouts), limits_(limits) {}

HttpClient::~HttpClient() { Close(); }

HttpResult HttpClient::BuildGet(const std::string& host, uint16_t port, const HttpGet& get, std::string& request) {
    // Cleared first, so a refused request leaves nothing that could be sent by mistake.
    request.clear();
    if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) { return c == ' ' || IsControl(c); })) {
        return {HttpStatus::InvalidRequest, "host name is empty or holds blanks or control characters"};
    }
    if (port == 0) return {HttpStatus::InvalidRequest, "port 0"};
    if (get.path.empty() || get.path.front() != '/') {
        return {HttpStatus::InvalidRequest, "path does not start with \"/\""};
    }
    // A line end in the path would split the request line.
    if (std::any_of(get.path.begin(), get.path.end(), IsControl)) {
        return {HttpStatus::InvalidRequest, "path holds control characters"};
    }
    if (!IsFieldText(get.authorization) || !IsFieldText(get.userAgent)) {
        return {HttpStatus::InvalidRequest, "header value holds control characters"};
    }

    request = "GET ";
    // Only blanks are escaped; other bytes go out as given, so the caller passes a path that is
    // otherwise already encoded. Example: path "/a b" on host cam, port 8080, gives "GET /a%20b
    // HTTP/1.1" and "Host: cam:8080".
    for (char c : get.path) {
        if (c == ' ') {
            request += "%20";
        } else {
            request += c;
        }
    }
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    if (port != 80) request += ":" + std::to_string(port);
    request += "\r\n";
    if (!get.authorization.empty()) request += "Authorization: " + get.authorization + "\r\n";
    if (!get.userAgent.empty()) request += "User-Agent: " + get.userAgent + "\r\n";
    // Asks the server to close after the reply, which is what ends a body sent without a length.
    request += "Connection: close\r\n\r\n";
    return {};
}

HttpResult HttpClient::Get(const std::string& host, uint16_t port, const HttpGet& get) {
    std::string request;
    HttpResult built = BuildGet(host, port, get, request);
    if (!built.Ok()) return built;
    return Request(host, port, request);
}

// Stops at the first step that fails and leaves the socket as it is; the next Connect or Close
// cleans up. On success only the head has been read, and the body is still to be fetched.
HttpResult HttpClient::Request(const std::string& host, uint16_t port, std::string_view requestBytes) {
    HttpResult result = Connect(host, port);
    if (!result.Ok()) return result;
    result = SendRequest(requestBytes);
    if (!result.Ok()) return result;
    return ReadResponseHead();
}

HttpResult HttpClient::Connect(const std::string& host, uint16_t port) {
    Close();
    if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
    if (host.empty() || port == 0) return Fail(HttpStatus::InvalidRequest, "no host or port");
    peer_ = host + ":" + std::to_string(port);

    // Resolved without holding socketMutex_, so a Cancel in the meantime does not have to wait. It
    // has no socket to abort yet, which is why the flag is checked again below.
    const uint32_t address = ResolveHost(host);
    if (address == INADDR_NONE) return Fail(HttpStatus::ResolveFailed, "cannot resolve " + host);
    {
        // Created under the lock so that a Cancel from now on reaches this socket.
        std::lock_guard lock(socketMutex_);
        // Cancel sets the flag under the same lock, so either it came first and is seen here, or
        // it comes later and finds the new socket.
        if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
        socket_ = Socket::Tcp();
    }
    if (!socket_.Valid()) return Fail(HttpStatus::ConnectFailed, "cannot create socket: " + ErrnoText(errno));
    const bool connected = socket_.Connect(address, port, timeouts_.connect);
    // Kept at once, before later calls can change errno.
    const int error = errno;
    // Asked before the result of the connect, so that an aborted attempt is not reported as a
    // connection failure.
    if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
    if (!connected) return Fail(HttpStatus::ConnectFailed, "connect to " + peer_ + " failed: " + ErrnoText(error));
    connected_ = true;
    return {};
}

HttpResult HttpClient::SendRequest(std::string_view requestBytes) {
    if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
    if (!connected_) return Fail(HttpStatus::InvalidRequest, "not connected");
    // State of an earlier reply is dropped, so Read refuses until the new head is in.
    headRead_ = false;
    response_ = HttpResponse{};
    bodyMode_ = BodyMode::None;
    remaining_ = 0;
    afterChunk_ = false;

    const IoStatus io = socket_.SendAll(requestBytes.data(), requestBytes.size(), timeouts_.send);
    const int error = errno;
    if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
    if (io == IoStatus::Ok) return {};
    std::string reason = IoStatusText(io);
    if (io == IoStatus::Error) reason = ErrnoText(error);
    return Fail(HttpStatus::SendFailed, "sending to " + peer_ + " failed: " + reason);
}

HttpResult HttpClient::ReadResponseHead() {
    if (cancelled_.load()) return Fail(HttpStatus::Cancelled, "cancelled");
    if (!connected_) return Fail(HttpStatus::InvalidRequest, "not connected");
    headRead_ = false;
    response_ = HttpResponse{};
    HttpResult result = ReadStatusLine();
    if (result.Ok()) result = ReadHeaders(false);
    if (result.Ok()) result = ChooseBodyMode();
    if (!result.Ok()) return result;
    // Set only after the status line, the headers and the choice of body mode have all succeeded;
    // a half-read head never opens the way to Read.
    headRead_ = true;
    return {};
}

// Hands out the next piece of the body, often less than size. Ok comes with the number of bytes
// stored; End comes once the body is complete, and again on further calls.
HttpReadResult HttpClient::Read(void* buffer, size_t size) {
    auto failed = [](HttpResult r) { return HttpReadResult{r.status, 0, std::move(r.message)}; };
    if (cancelled_.load()) return failed(Fail(HttpStatus::Cancelled, "cancelled"));
    if (!headRead_) return failed(Fail(HttpStatus::InvalidRequest, "no reply head read"));
    if (buffer == nullptr || size == 0) return failed(Fail(HttpStatus::InvalidRequest, "empty read buffer"));

    // Example: for "5", "hello", "0" and an empty line, the first call reads the size 5 and
    // delivers "hello"; the next finds remaining_ at 0, reads the line end and the size 0, and
    // NextChunk sets Done, so End is returned below.
    if (bodyMode_ == BodyMode::Chunked && remaining_ == 0) {
        HttpResult next = NextChunk();
        if (!next.Ok()) return failed(std::move(next));
    }
    if (bodyMode_ == BodyMode::None || bodyMode_ == BodyMode::Done) return {HttpStatus::End, 0, {}};

    size_t want = size;
    // Never asks beyond the current chunk or length, since the bytes after a chunk are a line end
    // and a size line, not body.
    if (bodyMode_ != BodyMode::UntilClose) want = static_cast<size_t>(std::min<uint64_t>(want, remaining_));

    size_t got = 0;
    // Bytes that arrived together with the head or a size line come first; receiving now would put
    // later data ahead of them.
    if (Buffered() > 0) {
        got = std::min(want, Buffered());
        std::memcpy(buffer, buffer_.data() + bufferPos_, got);
        bufferPos_ += got;
    } else {
        // Nothing held: receive straight into the caller's buffer.
        const IoStatus io = socket_.ReceiveSome(buffer, want, &got, timeouts_.receive);
        if (io != IoStatus::Ok) {
            // A close is the regular end only when the body has no stated size. In the other modes
            // it means that data is missing.
            if (io == IoStatus::Closed && bodyMode_ == BodyMode::UntilClose && !cancelled_.load()) {
                bodyMode_ = BodyMode::Done;
                return {HttpStatus::End, 0, {}};
            }
            const int error = errno;
            std::string what = bodyMode_ == BodyMode::Length
                                   ? "connection closed with " + std::to_string(remaining_) + " body bytes missing"
                                   : "connection closed inside a chunk";
            return failed(IoFailure(io, error, what));
        }
    }
    if (bodyMode_ != BodyMode::UntilClose) {
        remaining_ -= got;
        // Done at once, so the next Read answers End without waiting on the socket. A chunked body
        // stays in its mode, because another size line has to follow.
        if (bodyMode_ == BodyMode::Length && remaining_ == 0) bodyMode_ = BodyMode::Done;
    }
    return {HttpStatus::Ok, got, {}};
}

HttpResult HttpClient::ReadAll(std::string& body, size_t maxSize) {
    // Appends to what the caller already has in body; maxSize covers only the added part.
    const size_t start = body.size();
    for (;;) {
        const size_t count = body.size() - start;
        // One byte beyond the cap is asked for, to tell "exactly full" from "too large".
        const size_t want = (maxSize - count >= kReceiveChunk) ? kReceiveChunk : maxSize - count + 1;
        // Grows body, lets Read write straight into it, then shrinks it to what really came.
        // Pieces received before an error stay in body.
        const size_t old = body.size();
        body.resize(old + want);
        HttpReadResult piece = Read(body.data() + old, want);
        body.resize(old + (piece.status == HttpStatus::Ok ? piece.size : 0));
        if (piece.status == HttpStatus::End) return {};
        if (piece.status != HttpStatus::Ok) return {piece.status, std::move(piece.message)};
        // Example with maxSize 10: the first step asks for 11 bytes. If 11 come, body is cut to 10
        // and TooLarge returned; if exactly 10 come, the next step asks for 1 and End makes it a
        // success.
        if (body.size() - start > maxSize) {
            body.resize(start + maxSize);
            return Fail(HttpStatus::TooLarge, "body longer than " + std::to_string(maxSize) + " bytes");
        }
    }
}

void HttpClient::Cancel() {
    std::lock_guard lock(socketMutex_);
    // The flag goes up before the abort, so the call that the abort wakes already finds it set and
    // reports Cancelled. The lock keeps Connect and Close from replacing or closing socket_
    // meanwhile.
    cancelled_.store(true);
    socket_.Abort();
}

void HttpClient::Close() {
    {
        // Only the socket needs the lock; the fields below belong to the thread that does the
        // reading. response_ and cancelled_ are left alone, so a cancelled client stays cancelled
        // after Close.
        std::lock_guard lock(socketMutex_);
        socket_.Close();
    }
    connected_ = false;
    headRead_ = false;
    buffer_.clear();
    bufferPos_ = 0;
    bodyMode_ = BodyMode::None;
    remaining_ = 0;
    afterChunk_ = false;
}

HttpResult HttpClient::Fail(HttpStatus status, std::string message) {
    // An aborted socket call fails with some error of its own; the cancellation is the real cause
    // and replaces it. No state changes here, and the connection is not closed.
    if (cancelled_.load() && status != HttpStatus::Cancelled) return {HttpStatus::Cancelled, "cancelled"};
    return {status, std::move(message)};
}

// Maps a failed socket call; a call ended by Cancel reports Cancelled.
HttpResult HttpClient::IoFailure(IoStatus io, int error, const std::string& closedText) {
    switch (io) {
        case IoStatus::Closed: return Fail(HttpStatus::Closed, closedText);
        case IoStatus::TimedOut: return Fail(HttpStatus::TimedOut, "no reply data from " + peer_ + " in time");
        case IoStatus::Ok:
        case IoStatus::Error: break;
    }
    return Fail(HttpStatus::ReadFailed, "receive from " + peer_ + " failed: " + ErrnoText(error));
}

HttpResult HttpClient::Fill(const std::string& closedText) {
    // Consumed bytes are dropped before more are added, so the buffer does not grow with the
    // length of the reply. This and the resize can move the storage: views into buffer_ are
    // invalid after Fill, and callers build theirs anew on each round.
    if (bufferPos_ > 0) {
        buffer_.erase(0, bufferPos_);
        bufferPos_ = 0;
    }
    const size_t old = buffer_.size();
    buffer_.resize(old + kReceiveChunk);
    size_t got = 0;
    const IoStatus io = socket_.ReceiveSome(buffer_.data() + old, kReceiveChunk, &got, timeouts_.receive);
    const int error = errno;
    // Takes back the unused room, all of it on a failure, so that Buffered counts only received
    // bytes.
    buffer_.resize(old + (io == IoStatus::Ok ? got : 0));
    if (io != IoStatus::Ok) return IoFailure(io, error, closedText);
    return {};
}

// Gives the next line without its end; a bare LF is accepted as well as CR LF. The line is
// consumed only once it is complete.
HttpResult HttpClient::ReadLine(std::string& line) {
    size_t scanned = 0;
    for (;;) {
        const std::string_view held(buffer_.data() + bufferPos_, Buffered());
        const size_t end = held.find('\n', scanned);
        if (end != std::string_view::npos) {
            std::string_view text = held.substr(0, end);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.size() > limits_.maxLineLength) break;
            line.assign(text);
            bufferPos_ += end + 1;
            return {};
        }
        // Refused as soon as it is too long, not when its end finally arrives.
        if (held.size() > limits_.maxLineLength + 1) break;
        // The part already searched is skipped next time. The offset counts from bufferPos_, so it
        // stays right when Fill moves the held bytes to the front. The extra 1 in the limit above
        // leaves room for a CR: with a limit of 10, 11 held bytes may still be a legal line, 12
        // may not.
        scanned = held.size();
        HttpResult filled = Fill("connection closed inside the reply head");
        if (!filled.Ok()) return filled;
    }
    return Fail(HttpStatus::TooLarge, "reply line longer than " + std::to_string(limits_.maxLineLength) + " bytes");
}

HttpResult HttpClient::ReadStatusLine() {
    // Judge the first bytes as they come: a camera that answers with its raw
    // stream may never send a line end.
    static constexpr std::string_view kPrefix = "HTTP/";
    for (;;) {
        const std::string_view held(buffer_.data() + bufferPos_, Buffered());
        // Compares as much of the prefix as has arrived: "HT" matches so far and waits for more, a
        // first byte of FF is refused immediately. With nothing held, n is 0, the empty parts
        // match and Fill is called.
        const size_t n = std::min(held.size(), kPrefix.size());
        if (held.substr(0, n) != kPrefix.substr(0, n)) {
            return Fail(HttpStatus::NotHttp, "reply from " + peer_ + " is not HTTP (starts " + HexPrefix(held) + ")");
        }
        if (n == kPrefix.size()) break;
        HttpResult filled = Fill(held.empty() ? "connection closed before any reply"
                                              : "connection closed inside the status line");
        if (!filled.Ok()) return filled;
    }

    std::string line;
    HttpResult result = ReadLine(line);
    if (!result.Ok()) return result;
    // "HTTP/" digit "." digit SP 3digit [SP reason]
    const bool shaped = line.size() >= 12 && IsDigit(line[5]) && line[6] == '.' && IsDigit(line[7]) &&
                        line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]) &&
                        (line.size() == 12 || line[12] == ' ');
    // Only major version 1 and codes from 100 up are accepted.
    if (!shaped || line[5] != '1' || line[9] == '0') {
        return Fail(HttpStatus::BadResponse, "malformed status line from " + peer_);
    }
    // Example: "HTTP/1.0 404 Not Found" has its version digits at 5 and 7, the code at 9 to 11 and
    // the reason from 13 on. A line of 12 characters has no reason, and the text stays empty.
    response_.versionMajor = line[5] - '0';
    response_.versionMinor = line[7] - '0';
    response_.code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    response_.reason = line.size() > 13 ? line.substr(13) : std::string();
    return {};
}

// Reads lines up to the empty one. Trailers go through the same checks and limits as headers but
// are not stored.
HttpResult HttpClient::ReadHeaders(bool trailers) {
    const char* what = trailers ? "trailer" : "header";
    size_t count = 0;
    std::string line;
    for (;;) {
        HttpResult result = ReadLine(line);
        if (!result.Ok()) return result;
        if (line.empty()) return {};
        if (++count > limits_.maxHeaderCount) {
            return Fail(HttpStatus::TooLarge,
                        std::string("more than ") + std::to_string(limits_.maxHeaderCount) + " " + what + " lines");
        }
        const size_t colon = line.find(':');
        // A line without a colon gets an empty name and is refused with the malformed ones.
        const std::string_view name = std::string_view(line).substr(0, colon == std::string::npos ? 0 : colon);
        if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) {
            // Also refuses folded continuation lines, which begin with a blank.
            return Fail(HttpStatus::BadResponse, std::string("malformed ") + what + " line from " + peer_);
        }
        if (!trailers) {
            // Repeated names are kept as separate entries in their order of arrival;
            // ChooseBodyMode depends on seeing each of them.
            response_.headers.emplace_back(std::string(name), std::string(Trim(std::string_view(line).substr(colon + 1))));
        }
    }
}

HttpResult HttpClient::ChooseBodyMode() {
    const int code = response_.code;
    // These replies have no body whatever their headers say. After a 1xx reply the final one is
    // still unread and takes another ReadResponseHead.
    if ((code >= 100 && code < 200) || code == 204 || code == 304) {
        bodyMode_ = BodyMode::Done;
        return {};
    }

    // The last transfer coding decides; any other coding runs until close.
    std::string_view lastCoding;
    bool transferEncoded = false;
    bool lengthSeen = false;
    uint64_t length = 0;
    for (const auto& [name, value] : response_.headers) {
        if (EqualsNoCase(name, "Transfer-Encoding")) {
            transferEncoded = true;
            std::string_view codings = value;
            const size_t comma = codings.rfind(',');
            // "gzip, chunked" leaves "chunked". When the header is repeated, the last one wins.
            if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
            lastCoding = Trim(codings);
        } else if (EqualsNoCase(name, "Content-Length")) {
            // A list ("5, 5") or repeated headers must all agree.
            std::string_view rest = value;
            for (;;) {
                const size_t comma = rest.find(',');
                uint64_t one = 0;
                // "5, 5" passes with length 5, "5, 6" fails on the second value, and "5," fails
                // because its last entry is empty.
                if (!ParseLength(Trim(rest.substr(0, comma)), one) || (lengthSeen && one != length)) {
                    return Fail(HttpStatus::BadResponse, "bad Content-Length from " + peer_);
                }
                lengthSeen = true;
                length = one;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
    }
    // Transfer-Encoding outranks Content-Length, though a bad length has already failed the reply
    // above. Only the chunk framing is removed later; a body in another coding reaches the caller
    // still encoded.
    if (transferEncoded) {
        bodyMode_ = EqualsNoCase(lastCoding, "chunked") ? BodyMode::Chunked : BodyMode::UntilClose;
        remaining_ = 0;
        afterChunk_ = false;
    } else if (lengthSeen) {
        // Length 0 goes straight to Done, so Read does not ask the socket for zero bytes.
        bodyMode_ = length == 0 ? BodyMode::Done : BodyMode::Length;
        remaining_ = length;
    } else {
        bodyMode_ = BodyMode::UntilClose;
    }
    return {};
}

HttpResult HttpClient::NextChunk() {
    std::string line;
    // The line end behind a chunk is read only when the next chunk is wanted, so data already
    // received is not held back waiting for it.
    if (afterChunk_) {
        HttpResult result = ReadLine(line);
        if (!result.Ok()) return result;
        if (!line.empty()) return Fail(HttpStatus::BadResponse, "chunk data not followed by a line end");
        afterChunk_ = false;
    }
    HttpResult result = ReadLine(line);
    if (!result.Ok()) return result;

    // hex-size [blanks] [";" extensions]
    uint64_t size = 0;
    size_t i = 0;
    for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
        // Example: "1a;x" gives 1, then 1 * 16 + 10 = 26, and stops at the semicolon.
        size = size * 16 + static_cast<uint64_t>(HexValue(line[i]));
        if (size > kMaxBodyLength) return Fail(HttpStatus::BadResponse, "chunk size too large");
    }
    // Noted before blanks are skipped, so a line with blanks but no digits is still recognised as
    // bad.
    const size_t digits = i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (digits == 0 || (i < line.size() && line[i] != ';')) {
        return Fail(HttpStatus::BadResponse, "bad chunk size line from " + peer_);
    }

    if (size == 0) {
        // Reading up to the empty line consumes the whole reply; only then is the body marked as
        // done.
        result = ReadHeaders(true);  // trailers are read and dropped
        if (!result.Ok()) return result;
        bodyMode_ = BodyMode::Done;
        return {};
    }
    remaining_ = size;
    afterChunk_ = true;
    return {};
}

}  // namespace platform
