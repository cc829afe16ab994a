/*
 * Plays the text side of a camera for tests: a connection's first line selects its channel and
 * account, after which it is served either scripted replies or heartbeats and pushed events. Own
 * connections enter through OnAccept and Serve, handed-over ones through ServeHandedOver, and both
 * meet in ServeLogin. One mutex guards the scripts, accounts, recorded lines and connection lists
 * shared by the test's calls and the serving code. It isn't recursive, so Record and Answer must
 * be called without holding it.
 */
#include "sim/SimCameraConsole.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {
constexpr size_t kMaxLine = 4096;
constexpr platform::Milliseconds kIdle{30000};  // a silent client is dropped after this

bool SplitAccount(const std::string& line, const std::string& prefix, std::string& user, std::string& password) {
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string account = line.substr(prefix.size());
    // The first colon separates the two, so a password may contain colons: "admin:a:b" gives user
    // "admin" and password "a:b". A line without a colon is no login.
    const size_t colon = account.find(':');
    if (colon == std::string::npos) return false;
    user = account.substr(0, colon);
    password = account.substr(colon + 1);
    return true;
}
}  // namespace

CSimCameraConsole::CSimCameraConsole() { SetBindAddress(htonl(INADDR_LOOPBACK)); }

CSimCameraConsole::~CSimCameraConsole() { Stop(); }

bool CSimCameraConsole::Start() { return CMyServer::Start(); }

bool CSimCameraConsole::Stop(int waitMs) {
    // The listener stops first, so that OnAccept doesn't add connections behind StopAll. The
    // result tells only whether the listener stopped in time.
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

void CSimCameraConsole::SetConsoleAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    consoleUser_ = user;
    consolePassword_ = password;
}

void CSimCameraConsole::SetEventAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    eventUser_ = user;
    eventPassword_ = password;
}

void CSimCameraConsole::SetLoginReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    loginReply_ = reply;
}

void CSimCameraConsole::Script(const std::string& command, const std::string& reply) {
    std::lock_guard lock(mutex_);
    exact_[command] = Reply{reply + "\r\n", false};
}

void CSimCameraConsole::ScriptPrefix(const std::string& prefix, const std::string& reply) {
    std::lock_guard lock(mutex_);
    prefixes_[prefix] = Reply{reply + "\r\n", false};
}

void CSimCameraConsole::ScriptRaw(const std::string& command, const std::string& bytes, bool closeAfter) {
    std::lock_guard lock(mutex_);
    // Shares its map with Script, so the latest call for a command line replaces the earlier one,
    // whichever of the two made it.
    exact_[command] = Reply{bytes, closeAfter};
}

void CSimCameraConsole::SetDefaultReply(const std::string& reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = reply;
}

void CSimCameraConsole::SetStall(bool stall) {
    std::lock_guard lock(mutex_);
    stall_ = stall;
}

std::vector<std::string> CSimCameraConsole::Lines(Channel channel) {
    std::lock_guard lock(mutex_);
    return lines_[channel];
}

void CSimCameraConsole::ClearLines() {
    std::lock_guard lock(mutex_);
    // WaitForLines counts from here again; the count of heartbeat answers isn't reset.
    lines_.clear();
}

bool CSimCameraConsole::WaitForLines(Channel channel, size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Counts the lines already recorded too, so it returns at once if enough are there. Waiting
    // releases the mutex, which lets Record add lines.
    return linesChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return lines_[channel].size() >= count; });
}

size_t CSimCameraConsole::SendEvent(const std::string& bytes) {
    // Held while sending, because ServeEvents needs the same mutex to unregister a connection; the
    // pointers stay valid throughout the loop.
    std::lock_guard lock(mutex_);
    size_t sent = 0;
    for (auto* connection : eventConnections_)
        if (connection->Send(bytes)) ++sent;
    return sent;
}

void CSimCameraConsole::SetHeartbeatInterval(int intervalMs) {
    std::lock_guard lock(mutex_);
    // ServeEvents reads this anew on each round, but a beat already scheduled keeps its time.
    heartbeatMs_ = std::max(0, intervalMs);
}

int CSimCameraConsole::HeartbeatAnswers() {
    std::lock_guard lock(mutex_);
    return heartbeatAnswers_;
}

size_t CSimCameraConsole::EventConnections() {
    std::lock_guard lock(mutex_);
    return eventConnections_.size();
}

void CSimCameraConsole::DropConnections() {
    // Covers only connections accepted on the console's own port; those handed over belong to the
    // caller and are reached through handedOver_.
    connections_.AbortAll();
    std::lock_guard lock(mutex_);
    for (auto* connection : handedOver_) connection->socket.Abort();
}

bool CSimCameraConsole::IsEventAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    return user == eventUser_ && password == eventPassword_;
}

void CSimCameraConsole::ServeHandedOver(CSimConnections::Connection& connection, const std::string& firstLine) {
    {
        std::lock_guard lock(mutex_);
        // Listed only while it is being served, so DropConnections doesn't touch the caller's
        // connection after this method returns.
        handedOver_.push_back(&connection);
    }
    ServeLogin(connection, firstLine);
    std::lock_guard lock(mutex_);
    handedOver_.erase(std::remove(handedOver_.begin(), handedOver_.end(), &connection), handedOver_.end());
}

void CSimCameraConsole::OnAccept(platform::Socket socket, const sockaddr_in&) {
    connections_.Add(std::move(socket), [this](CSimConnections::Connection& connection) { Serve(connection); });
}

void CSimCameraConsole::Record(Channel channel, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_[channel].push_back(line);
    linesChanged_.notify_all();
}

// Returns a copy, since the scripts may be changed as soon as the mutex is released.
CSimCameraConsole::Reply CSimCameraConsole::Answer(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (auto it = exact_.find(line); it != exact_.end()) return it->second;
    const Reply* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, reply] : prefixes_) {
        // The longest match wins: with "GET" and "GET STATUS" scripted, "GET STATUS 1" gets the
        // second reply. The >= lets an empty prefix match as well, as a catch-all with length 0.
        if (line.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLength) {
            best = &reply;
            bestLength = prefix.size();
        }
    }
    if (best) return *best;
    return Reply{defaultReply_ + "\r\n", false};
}

void CSimCameraConsole::Serve(CSimConnections::Connection& connection) {
    std::string login;
    if (connection.socket.ReadLine(login, kMaxLine, kIdle) != platform::IoStatus::Ok) return;
    ServeLogin(connection, login);
}

void CSimCameraConsole::ServeLogin(CSimConnections::Connection& connection, const std::string& login) {
    std::string user, password;
    Channel channel = Channel::Console;
    bool good = false;
    std::string okReply;
    {
        std::lock_guard lock(mutex_);
        okReply = loginReply_;
        if (SplitAccount(login, "IPCAM CONSOLE ", user, password)) {
            channel = Channel::Console;
            good = user == consoleUser_ && password == consolePassword_;
        } else if (SplitAccount(login, "OCX CLI ", user, password)) {
            channel = Channel::Command;
            good = user == eventUser_ && password == eventPassword_;
        } else if (SplitAccount(login, "EVENT CHANNEL ", user, password)) {
            channel = Channel::Event;
            good = user == eventUser_ && password == eventPassword_;
        } else {
            // An unknown first line ends the connection without a reply and without being
            // recorded.
            return;
        }
    }
    if (channel == Channel::Event) {
        if (good) {
            // Registered before the login is recorded: a test woken by the
            // login line can push events at once.
            std::lock_guard lock(mutex_);
            eventConnections_.push_back(&connection);
        }
        // Failed logins are recorded too, so a test can see them; on the event channel they get no
        // reply, and the connection simply ends.
        Record(channel, login);
        if (good) ServeEvents(connection);
        return;
    }
    Record(channel, login);
    if (!good) {
        connection.Send("ERROR: bad account\r\n");
        return;
    }
    if (!connection.Send(okReply + "\r\n")) return;
    ServeCommands(connection, channel);
}

void CSimCameraConsole::ServeCommands(CSimConnections::Connection& connection, Channel channel) {
    for (;;) {
        std::string line;
        if (connection.socket.ReadLine(line, kMaxLine, kIdle) != platform::IoStatus::Ok) return;
        Record(channel, line);
        bool stall;
        {
            std::lock_guard lock(mutex_);
            stall = stall_;
        }
        // The line is already recorded by now, so tests can still wait for it. The idle limit goes
        // on applying to the next read.
        if (stall) continue;
        const Reply reply = Answer(line);
        // Returning ends the serving of this connection, which is how a raw reply can be cut off
        // in the middle of a line.
        if (!connection.Send(reply.bytes) || reply.closeAfter) return;
    }
}

void CSimCameraConsole::ServeEvents(CSimConnections::Connection& connection) {
    // Starting at the current time makes the first heartbeat go out at once when an interval is
    // set.
    auto nextBeat = std::chrono::steady_clock::now();
    for (;;) {
        int intervalMs;
        {
            std::lock_guard lock(mutex_);
            intervalMs = heartbeatMs_;
        }
        // Upper limit for one wait, so that a changed interval is noticed within about 200 ms on a
        // silent connection.
        platform::Milliseconds wait(200);
        const auto now = std::chrono::steady_clock::now();
        if (intervalMs > 0) {
            if (now >= nextBeat) {
                if (!connection.Send("HEART\r\n")) break;
                nextBeat = now + std::chrono::milliseconds(intervalMs);
            }
            wait = std::min(wait, std::chrono::duration_cast<platform::Milliseconds>(nextBeat - now));
            // The cast rounds down, so 0.4 ms left becomes 0; waiting at least 1 ms keeps the loop
            // from spinning until the beat is due.
            if (wait.count() < 1) wait = platform::Milliseconds(1);
        }
        const platform::IoStatus ready = connection.socket.WaitReadable(wait);
        // Silence is normal here: kIdle doesn't apply to event connections.
        if (ready == platform::IoStatus::TimedOut) continue;
        if (ready != platform::IoStatus::Ok) break;
        std::string line;
        // Readable may mean only part of a line has arrived; the rest gets 5 seconds before the
        // connection is given up.
        if (connection.socket.ReadLine(line, kMaxLine, platform::Milliseconds(5000)) != platform::IoStatus::Ok) break;
        // Counted before the line is recorded: a waiter woken by the line sees the count.
        if (line == "H") {
            std::lock_guard lock(mutex_);
            ++heartbeatAnswers_;
        }
        Record(Channel::Event, line);
    }
    std::lock_guard lock(mutex_);
    // The loop is left by break and not by return so that this runs; otherwise SendEvent would
    // keep using a pointer to an ended connection.
    eventConnections_.erase(std::remove(eventConnections_.begin(), eventConnections_.end(), &connection),
                            eventConnections_.end());
}

}  // namespace sim
