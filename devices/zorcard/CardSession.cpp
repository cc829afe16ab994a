/*
 * Runs the life of each connection from socket events. Connect creates a socket, whose events come
 * back through the OnSockClient methods and are matched to their connection by socket id. A
 * successful connect sends the login record; the first login reply releases the held requests, and
 * each record with a readable code goes on to the derived session's OnRecord. A failed connect or
 * a close leads to ScheduleReconnect, which calls Connect again after a growing wait.
 */
#include "devices/zorcard/CardSession.h"

#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/ZORCardControlCtrl.h"

#include <QTimer>

namespace zorcard {

common::CCardDropCounter& CardDrops() {
    static common::CCardDropCounter drops;
    return drops;
}

CCardSession::CCardSession(CCardPlayer& player) : player_(player) {}

CCardSession::~CCardSession() = default;

CZORCardControlCtrl& CCardSession::Control() const { return player_.Owner(); }

platform::WindowId CCardSession::ControlId() const { return player_.Owner().Id(); }

void CCardSession::After(int ms, std::function<void()> fn) {
    // The control as context runs fn on its thread and cancels the timer when the control is
    // destroyed. The weak pointer covers the other case, a session destroyed before its control:
    // alive_ goes with it and fn is not run.
    QTimer::singleShot(ms, &Control(), [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

CardConnection* CCardSession::AddConnection(int channelCount) {
    // An empty login record means the account cannot be encoded, so no connection is made.
    if (common::CardLoginRecord(player_.user, player_.password).empty()) return nullptr;
    auto connection = std::make_unique<CardConnection>();
    connection->host = source_.host;
    connection->port = source_.port;
    connection->user = player_.user;
    connection->password = player_.password;
    connection->channelCount = channelCount;
    connections_.push_back(std::move(connection));
    // The pointer stays good while the vector grows, because the vector holds owning pointers and
    // not the connections themselves.
    return connections_.back().get();
}

// Events of a socket that has been replaced match nothing here and are ignored by the callers.
CardConnection* CCardSession::FindConnection(std::uint64_t socket) {
    for (auto& connection : connections_)
        if (connection->socket && connection->socket->SocketId() == socket) return connection.get();
    return nullptr;
}

void CCardSession::Connect(CardConnection& connection) {
    connection.reconnectPending = false;
    connection.socket = std::make_unique<CCardSocket>(ControlId(), connection.host, connection.port);
    // Half a record left from the former socket must not be joined to the first bytes of the new
    // one.
    connection.splitter.Clear();
    connection.loggedIn = false;
    connection.socket->Connect();
}

void CCardSession::ScheduleReconnect(CardConnection& connection) {
    if (connection.reconnectPending) return;
    connection.reconnectPending = true;
    const int wait = connection.backoffSeconds;
    // Failures in a row wait 1, 2, 3, 4, 5 and then 5 s each time; a login reply sets the wait
    // back to 1.
    connection.backoffSeconds = std::min(connection.backoffSeconds + 1, 5);
    // After only guards against the end of the session, so the connection must not be removed
    // while a reconnect is pending.
    CardConnection* target = &connection;
    After(wait * 1000, [this, target] { Connect(*target); });
}

bool CCardSession::Send(CardConnection& connection, const std::string& record) {
    if (record.empty()) return false;
    if (!connection.loggedIn) {
        // True here means accepted, not sent: a close before the login reply discards held
        // requests, while a failed connect keeps them for the next try.
        connection.held.push_back(record);
        return true;
    }
    return connection.socket && connection.socket->Send(record);
}

int CCardSession::OnSockClient_Connect(std::uint64_t socket, int error) {
    CardConnection* connection = FindConnection(socket);
    if (connection == nullptr) return 0;
    if (error != 0) {
        connection->socket.reset();
        ScheduleReconnect(*connection);
        return 0;
    }
    connection->socket->Send(common::CardLoginRecord(connection->user, connection->password));
    return 0;
}

int CCardSession::OnSockClient_Close(std::uint64_t socket, int) {
    CardConnection* connection = FindConnection(socket);
    if (connection == nullptr) return 0;
    connection->socket.reset();
    connection->splitter.Clear();
    connection->loggedIn = false;
    connection->login = {};
    connection->loginUser.clear();
    connection->held.clear();
    connection->channelCount = 0;
    // The login state and held requests are already cleared when the derived session hears of the
    // close.
    OnClosed(*connection);
    ScheduleReconnect(*connection);
    return 0;
}

int CCardSession::OnSockClient_Receive(std::uint64_t socket, const std::string& bytes) {
    CardConnection* connection = FindConnection(socket);
    if (connection == nullptr) return 0;
    CCardSocket* reader = connection->socket.get();
    for (size_t at = 0; at < bytes.size();) {
        // The splitter may take only part of the bytes, so its complete records are drained before
        // it is offered the rest.
        at += connection->splitter.Append(bytes.data() + at, bytes.size() - at);
        while (auto record = connection->splitter.Next()) {
            const auto code = common::CardRecordCode(*record);
            if (!code) {
                CardDrops().Count(common::CardDrop::Unparsable);
                continue;
            }
            if (*code == common::kCardLoginAccepted) {
                const auto login = common::ParseCardLoginReply(*record);
                if (!login) {
                    CardDrops().Count(common::CardDrop::Unparsable);
                    continue;
                }
                connection->login = *login;
                connection->loginUser = connection->user;
                connection->backoffSeconds = 1;
                // Later login replies on the same socket update the login data but send nothing
                // again.
                if (!connection->loggedIn) {
                    connection->loggedIn = true;
                    std::vector<std::string> held;
                    held.swap(connection->held);
                    for (const auto& request : held) connection->socket->Send(request);
                }
            }
            OnRecord(*connection, *record, *code);
            // A handler may have replaced the connection's socket.
            if (connection->socket.get() != reader) return 0;
        }
    }
    // Reported once the whole message is processed, which lets a paused reader go on. After a
    // replacement this is not reached, as the new socket has its own count.
    if (reader) reader->Handled(bytes.size());
    return 0;
}

}  // namespace zorcard
