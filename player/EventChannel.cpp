/*
 * Keeps a logged-in connection to the camera and turns its byte stream into window messages. Run
 * connects, receives and feeds the assembler, which calls OnLine for each complete line; OnLine
 * answers heartbeats and posts alarms. A failed connect, receive or heartbeat answer closes the
 * connection and starts the reconnection pause. tcpMutex_ covers creating, aborting and closing
 * the socket, while connecting and receiving run without it, so that Wake can get in.
 */
#include "player/EventChannel.h"

#include "player/PlayerMessages.h"

#include <sys/socket.h>

namespace player {

void CEventLineAssembler::Add(std::string_view bytes, const LineHandler& onLine) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        if (!discarding_) {
            // With kMaxLine at 1023, up to 1024 characters are held, because the last may be a CR.
            // Beyond that the text is thrown away at once, so a stream without any LF cannot make
            // pending_ grow.
            if (pending_.size() + part.size() > kMaxLine + 1) {  // room for a CR before the LF
                discarding_ = true;
                pending_.clear();
            } else {
                pending_.append(part);
            }
        }
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        if (discarding_) {
            discarding_ = false;
            ++dropped_;
            continue;
        }
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        // Reached with 1024 characters and no CR at the end: one too many after all.
        if (pending_.size() > kMaxLine) {
            ++dropped_;
        } else {
            onLine(pending_);
        }
        pending_.clear();
    }
}

void CEventLineAssembler::Reset() {
    pending_.clear();
    discarding_ = false;
}

CEventChannel::CEventChannel(ChannelEndpoint endpoint, ChannelAccount account, platform::WindowId controlWindow)
    : endpoint_(std::move(endpoint)), account_(std::move(account)), controlWindow_(controlWindow) {}

CEventChannel::~CEventChannel() {
    // The thread must end here, while the members Run uses still exist; they are gone before the
    // base destructor runs.
    CEventChannel::Stop();
    Close();
}

bool CEventChannel::Start() {
    if (!account_.IsSafe()) return false;
    return CMyThread::Start();
}

bool CEventChannel::Stop(int waitMs) {
    const bool inTime = CMyThread::Stop(waitMs);
    Close();
    return inTime;
}

void CEventChannel::Wake() {
    std::lock_guard lock(tcpMutex_);
    tcp_.Abort();
}

void CEventChannel::Close() {
    std::lock_guard lock(tcpMutex_);
    tcp_.Close();
    connected_ = false;
}

bool CEventChannel::Connect() {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Close();
        // Tested under the lock Wake takes, so an abort cannot fall between the test and the new
        // socket.
        if (!Running() || !tcp_.Create()) return false;
    }
    // Linger on with zero seconds: closing resets the connection at once instead of waiting to
    // deliver unsent data.
    const linger closeAtOnce{1, 0};
    if (!tcp_.SetOptions(kTimeoutMs, &closeAtOnce) ||
        !tcp_.ConnectHost(endpoint_.host, endpoint_.port, endpoint_.ConnectSeconds()))
        return false;
    const std::string login = "EVENT CHANNEL " + account_.user + ":" + account_.password + "\r\n";
    if (!tcp_.SendAll(login.data(), login.size())) return false;
    connected_ = true;
    return true;
}

void CEventChannel::OnLine(const std::string& line, bool& lost) {
    if (IsHeartbeat(line)) {
        if (!tcp_.SendAll("H\r\n", 3)) lost = true;
        return;
    }
    std::uint32_t number = 0;
    // The blank belongs to the match: "MOTION" alone is ignored. The posted line keeps its prefix.
    if (line.starts_with("MOTION ")) {
        number = kMsgPlayerMotion;
    } else if (line.starts_with("GPIO ")) {
        number = kMsgPlayerGpio;
    } else {
        return;
    }
    platform::Message message{number};
    message.payload = platform::MessagePayload::Of(line);
    platform::PostMessage(controlWindow_, std::move(message));
}

int CEventChannel::Run() {
    CEventLineAssembler lines;
    char buffer[1023];
    int countdown = 0;
    while (Running()) {
        if (countdown > 0) {
            // The whole pause in one wait (Stop still ends it at once): a
            // hundred channels waking every 10 ms would take a core.
            Sleep(countdown * 10);
            countdown = 0;
            continue;
        }
        // Half a line from the last connection must not be joined to the first line of the new
        // one.
        lines.Reset();
        bool lost = !Connect();
        while (!lost && Running()) {
            size_t received = 0;
            if (tcp_.Socket().ReceiveSome(buffer, sizeof buffer, &received, platform::Milliseconds(kTimeoutMs)) !=
                platform::IoStatus::Ok) {
                // A quiet camera within the time-out still sends heartbeats.
                break;
            }
            lines.Add(std::string_view(buffer, received), [&](const std::string& line) { OnLine(line, lost); });
        }
        Close();
        countdown = endpoint_.ReconnectSteps();
    }
    Close();
    return 0;
}

}  // namespace player
