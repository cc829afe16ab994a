#pragma once
// The one HTTP/1.1 client of the suite, over platform::Socket.
//
// One object drives one connection from one thread (the owner). Cancel() is the
// only call another thread may make: it ends a blocked connect, send or read at
// once and makes every later call of this object fail with Cancelled, so a
// worker's Stop can cancel without racing a reconnect.
//
// Two ways in:
// - Get(): a simple GET built here, optionally with an Authorization value the
//   caller made (common::BasicAuthorization gives "Basic <base64>"; platform
//   does not link common);
// - Request(): the caller's exact request bytes, sent as they are.
// Both read the status line and the headers; the body is then read piece by
// piece with Read() or whole with ReadAll(). A reply that does not start with
// "HTTP/" (some cameras answer with their raw stream) is reported as NotHttp
// without waiting for a line end.
//
// Body framing: no body for 1xx, 204 and 304; else chunked when the last
// transfer coding is "chunked"; else Content-Length; else until the peer
// closes. Nothing is thrown; every failure comes back as a status and a
// message (messages never hold the request path, which may carry an account).

#include "platform/HttpResponse.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

enum class HttpStatus {
    Ok,
    End,             // Read(): the body is complete
    InvalidRequest,  // refused before anything was sent (bad host, path or header text; wrong state)
    ResolveFailed,   // the host name gave no IPv4 address
    ConnectFailed,   // refused, unreachable or the connect time-out ran out
    SendFailed,
    TimedOut,        // no reply data within the receive time-out
    Closed,          // the peer closed before the reply (or the framed body) was complete
    Cancelled,       // Cancel() was called
    NotHttp,         // the reply does not start with an HTTP status line
    BadResponse,     // malformed status line, header or chunk framing
    TooLarge,        // a line, the header count or ReadAll's size cap was exceeded
    ReadFailed,      // the system reported a receive error
};

const char* HttpStatusText(HttpStatus status);

struct HttpResult {
    HttpStatus status = HttpStatus::Ok;
    std::string message;  // empty on Ok
    bool Ok() const { return status == HttpStatus::Ok; }
};

struct HttpReadResult {
    HttpStatus status = HttpStatus::Ok;  // Ok with size > 0, End, or an error
    size_t size = 0;
    std::string message;
};

struct HttpTimeouts {
    Milliseconds connect{10000};
    Milliseconds send{10000};
    Milliseconds receive{10000};  // longest wait for each piece of the reply
};

struct HttpLimits {
    size_t maxLineLength = 8192;  // status line, header line, chunk-size line
    size_t maxHeaderCount = 100;  // headers, and trailers after the last chunk
};

// A simple GET. Builds:
//   "GET <path> HTTP/1.1\r\nHost: <host>[:<port>]\r\n"
//   ["Authorization: <authorization>\r\n"] ["User-Agent: <userAgent>\r\n"]
//   "Connection: close\r\n\r\n"
// The port is written in Host only when it is not 80. The path must start with
// "/"; spaces in it are sent as "%20" (a raw space would end the request
// target); control characters in any field are refused.
struct HttpGet {
    std::string path = "/";
    std::string authorization;  // whole header value, e.g. "Basic dXNlcjpwYXNz"; empty: none
    std::string userAgent;      // empty: none
};

class HttpClient {
public:
    explicit HttpClient(HttpTimeouts timeouts = {}, HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The request text Get() sends (exposed so callers and tests can check it).
    static HttpResult BuildGet(const std::string& host, uint16_t port, const HttpGet& get,
                               std::string& request);

    // Connect (closing any earlier connection), send, read status line and
    // headers. Ok means an HTTP reply head was read, whatever its code: the
    // caller judges Response().code (200, 401, ...).
    HttpResult Get(const std::string& host, uint16_t port, const HttpGet& get);
    HttpResult Request(const std::string& host, uint16_t port, std::string_view requestBytes);

    // The steps on their own, for callers that send without reading a reply or
    // send again on the same connection.
    HttpResult Connect(const std::string& host, uint16_t port);
    HttpResult SendRequest(std::string_view requestBytes);
    HttpResult ReadResponseHead();

    // Valid after a successful ReadResponseHead (directly or through Get/Request).
    const HttpResponse& Response() const { return response_; }

    // Reads the next piece of the body: at most size bytes into buffer. End
    // once the body is complete; TimedOut leaves the connection usable.
    HttpReadResult Read(void* buffer, size_t size);
    // Appends the rest of the body to body. More than maxSize bytes gives
    // TooLarge with the first maxSize bytes kept; on any error body keeps what
    // was read.
    HttpResult ReadAll(std::string& body, size_t maxSize);

    // Any thread: ends a blocked call at once; this object stays cancelled.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

    // Owner: closes the connection.
    void Close();

private:
    enum class BodyMode { None, Length, Chunked, UntilClose, Done };

    HttpResult Fail(HttpStatus status, std::string message);
    HttpResult IoFailure(IoStatus io, int error, const std::string& closedText);
    HttpResult Fill(const std::string& closedText);
    HttpResult ReadLine(std::string& line);
    HttpResult ReadStatusLine();
    HttpResult ReadHeaders(bool trailers);
    HttpResult ChooseBodyMode();
    HttpResult NextChunk();
    size_t Buffered() const { return buffer_.size() - bufferPos_; }

    HttpTimeouts timeouts_;
    HttpLimits limits_;

    // Guards socket_ replacement and closing against Cancel's Abort, so that
    // Abort never reaches a descriptor number that was closed and reused.
    std::mutex socketMutex_;
    Socket socket_;
    std::atomic<bool> cancelled_{false};
    std::string peer_;  // "host:port" for messages

    std::string buffer_;  // received, not yet consumed bytes from bufferPos_ on
    size_t bufferPos_ = 0;
    bool connected_ = false;
    bool headRead_ = false;

    HttpResponse response_;
    BodyMode bodyMode_ = BodyMode::None;
    uint64_t remaining_ = 0;  // Length: body bytes left; Chunked: bytes left in this chunk
    bool afterChunk_ = false; // Chunked: a chunk's data ended, its line end is still to come
};

}  // namespace platform
