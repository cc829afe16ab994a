/*
 * Owns the sockets and threads of the connections of a simulated server. A thread runs its
 * handler, aborts the socket and sets finished last; the entry then stays in the list until the
 * next Add reaps it or StopAll empties the list. Threads are joined outside the list lock, so a
 * handler that needs the lock can still finish.
 */
#include "sim/SimConnections.h"

#include <utility>
#include <vector>

namespace sim {

bool CSimConnections::Connection::Send(std::string_view bytes) {
    std::lock_guard lock(sendMutex);
    return socket.SendAll(bytes.data(), bytes.size(), platform::Milliseconds(5000)) == platform::IoStatus::Ok;
}

void CSimConnections::Add(platform::Socket socket, Handler handler) {
    Reap();
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(socket);
    Connection* raw = connection.get();
    // Held until the entry is listed, so Reap and StopAll never meet a connection whose thread
    // member is still being assigned.
    std::lock_guard lock(mutex_);
    raw->thread = std::thread([raw, handler = std::move(handler)] {
        handler(*raw);
        raw->socket.Abort();
        raw->finished.store(true);
    });
    connections_.push_back(std::move(connection));
}

void CSimConnections::ForEach(const std::function<void(Connection&)>& use) {
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_)
        if (!connection->finished.load()) use(*connection);
}

void CSimConnections::AbortAll() {
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection->socket.Abort();
}

void CSimConnections::StopAll() {
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_) connection->socket.Abort();
        // Taking the whole list makes a second StopAll, such as the one in the destructor, find
        // nothing to do.
        all.swap(connections_);
    }
    for (auto& connection : all)
        if (connection->thread.joinable()) connection->thread.join();
}

size_t CSimConnections::OpenCount() {
    std::lock_guard lock(mutex_);
    size_t open = 0;
    for (auto& connection : connections_)
        if (!connection->finished.load()) ++open;
    return open;
}

void CSimConnections::Reap() {
    std::vector<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished.load()) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // These threads are past their handler, so the join is short.
    for (auto& connection : done)
        if (connection->thread.joinable()) connection->thread.join();
}

}  // namespace sim
