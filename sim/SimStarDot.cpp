/*
 * Answers HTTP GET requests from maps of settings, canned bodies and pages that tests fill and
 * that requests can change as well. Each accepted socket goes to connections_, whose callback runs
 * Serve: it reads the request head, logs it, compares the authorisation and lets Answer pick the
 * status and body. mutex_ guards the maps, the expected authorisation and the request log, and
 * changed_ wakes WaitForRequests whenever a head is logged.
 */
#include "sim/SimStarDot.h"

#include "common/Base64.h"

#include <chrono>

namespace sim {

namespace {
constexpr size_t kMaxLine = 8192;
constexpr size_t kMaxHeaders = 100;

const char* kInfoKeys[] = {"vendor", "type", "subtype", "version", "version_date"};
const char* kNetworkKeys[] = {"eth0_BOOTPROTO", "eth0_IPADDR", "eth0_NETMASK", "GATEWAY",
                              "NAMESERVER1",    "NAMESERVER2", "http_port",    "eth0_MACADDR"};

// Folds ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
}  // namespace

CSimStarDot::CSimStarDot() {
    SetBindAddress(htonl(INADDR_LOOPBACK));
    SetAccount("admin", "admin");
    values_ = {{"vendor", "StarDot"},         {"type", "NetCam"},
               {"subtype", "SC"},             {"version", "1.0.8"},
               {"version_date", "2009-01-01"}, {"resolution", "2"},
               {"eth0_BOOTPROTO", "none"},    {"eth0_IPADDR", "192.168.1.30"},
               {"eth0_NETMASK", "255.255.255.0"}, {"GATEWAY", "192.168.1.1"},
               {"NAMESERVER1", "192.168.1.1"}, {"NAMESERVER2", "8.8.8.8"},
               {"http_port", "80"},           {"eth0_MACADDR", "00:30:F4:12:34:56"}};
}

// Stop has to run here, while the members used by the connection callbacks still exist; the base
// destructor would come too late for them.
CSimStarDot::~CSimStarDot() { Stop(); }

bool CSimStarDot::Stop(int waitMs) {
    // The server goes first so that a connection it accepts late is still covered by StopAll. The
    // result tells only whether the server stopped in time.
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

void CSimStarDot::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    authorization_ = common::BasicAuthorization(user, password);
}

void CSimStarDot::SetValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

std::string CSimStarDot::Value(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Looking up an unknown key stores it with an empty value and returns that.
    return values_[key];
}

void CSimStarDot::SetBody(const std::string& target, const std::string& body) {
    std::lock_guard lock(mutex_);
    bodies_[target] = body;
}

void CSimStarDot::AddPage(const std::string& path, const std::string& body) {
    std::lock_guard lock(mutex_);
    pages_[path] = body;
}

std::vector<std::string> CSimStarDot::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool CSimStarDot::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The count covers every request since construction, as the log is never cleared: after one
    // request, waiting for 2 means one more. A count already reached returns true at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

void CSimStarDot::OnAccept(platform::Socket socket, const sockaddr_in&) {
    connections_.Add(std::move(socket), [this](CSimConnections::Connection& connection) { Serve(connection); });
}

// Sources are tried in a fixed order: the 401, an exact body, a page, then the CGI programs, so
// SetBody can override any of them. The CGI branches append to body, so the caller passes it in
// empty.
int CSimStarDot::Answer(const std::string& target, bool authorised, std::string& body) {
    std::lock_guard lock(mutex_);
    if (!authorised) {
        body = "<html><body>401 Unauthorized</body></html>\n";
        return 401;
    }
    if (auto it = bodies_.find(target); it != bodies_.end()) {
        body = it->second;
        return 200;
    }
    // The key is compared with the whole target, query included.
    if (auto it = pages_.find(target); it != pages_.end()) {
        body = it->second;
        return 200;
    }
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    if (path == "/info.cgi") {
        for (const char* key : kInfoKeys) body += std::string(key) + "=" + values_[key] + "\n";
        return 200;
    }
    if (path != "/admin.cgi") return 404;
    // "image&_" reads, "image&resolution=3" sets; the same for "network".
    const size_t amp = query.find('&');
    const std::string page = query.substr(0, amp);
    const std::string rest = amp == std::string::npos ? "" : query.substr(amp + 1);
    // Anything but "_" counts as setting, whatever the page name. "image" alone leaves rest empty,
    // which stores nothing and still answers OK.
    if (rest != "_") {
        // For "resolution=3&x=1" the first pass ends at 12 and stores resolution, the second runs
        // from 13 to 16, and start 17 ends the loop. Values are stored as sent, without percent
        // decoding.
        for (size_t start = 0; start <= rest.size();) {
            const size_t end = std::min(rest.find('&', start), rest.size());
            const std::string pair = rest.substr(start, end - start);
            const size_t equals = pair.find('=');
            if (equals != std::string::npos) values_[pair.substr(0, equals)] = pair.substr(equals + 1);
            start = end + 1;
        }
        body = "OK\n";
        return 200;
    }
    if (page == "image") {
        body = "resolution=" + values_["resolution"] + "\n";
        return 200;
    }
    if (page == "network") {
        for (const char* key : kNetworkKeys) body += std::string(key) + "=" + values_[key] + "\n";
        return 200;
    }
    return 404;
}

void CSimStarDot::ServeHandedOver(CSimConnections::Connection& connection, const std::string& requestLine) {
    Serve(connection, requestLine);
}

// An empty firstLine means the request line is still to be read from the socket.
void CSimStarDot::Serve(CSimConnections::Connection& connection, std::string firstLine) {
    std::string head, requestLine, authorization;
    // Count 0 is the request line; at most 100 more lines may follow, the empty one included. Past
    // that, or when a read fails, the connection ends with neither a reply nor a log entry.
    for (size_t count = 0;; ++count) {
        std::string line;
        if (count == 0 && !firstLine.empty()) {
            line = std::move(firstLine);
        } else if (count > kMaxHeaders ||
                   connection.socket.ReadLine(line, kMaxLine, platform::Milliseconds(10000)) != platform::IoStatus::Ok) {
            return;
        }
        head += line + "\r\n";
        if (line.empty()) break;
        if (count == 0) requestLine = line;
        else if (Lower(line).rfind("authorization:", 0) == 0) {
            // 14 is the length of "authorization:". A value of blanks only becomes empty, and a
            // repeated header replaces the earlier one.
            authorization = line.substr(14);
            authorization.erase(0, authorization.find_first_not_of(' '));
        }
    }
    bool authorised;
    {
        // The lock must end with this block, because Answer takes the same non-recursive mutex.
        // Logging before the reply lets a client that has its answer find the request in Requests,
        // even when it was refused.
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        changed_.notify_all();
        authorised = authorization == authorization_;
    }
    // "GET <target> HTTP/1.x"
    const size_t first = requestLine.find(' ');
    // In "GET /info.cgi HTTP/1.1" the blanks are at 3 and 13, which gives a target of 9
    // characters. Without a first blank the search is skipped, as npos + 1 would wrap to 0.
    const size_t second = first == std::string::npos ? first : requestLine.find(' ', first + 1);
    std::string body;
    // Stays 400 for other methods and for lines without a second blank, whatever the account.
    int code = 400;
    if (requestLine.rfind("GET ", 0) == 0 && second != std::string::npos)
        code = Answer(requestLine.substr(first + 1, second - first - 1), authorised, body);
    const char* reason = code == 200 ? "OK" : code == 401 ? "Unauthorized" : code == 404 ? "Not Found" : "Bad Request";
    std::string reply = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    if (code == 401) reply += "WWW-Authenticate: Basic realm=\"camera\"\r\n";
    reply += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    connection.Send(reply);
}

}  // namespace sim
