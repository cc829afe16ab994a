#pragma once
// The open connections of a simulated TCP peer, one thread each. Stop aborts
// every socket and joins every thread; a socket is closed only after its
// thread has been joined.

#include "platform/Socket.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace sim {

class CSimConnections {
public:
    struct Connection {
        platform::Socket socket;
        std::mutex sendMutex;  // keeps whole lines together when two threads send
        std::atomic<bool> finished{false};
        std::thread thread;

        bool Send(std::string_view bytes);
    };
    using Handler = std::function<void(Connection&)>;

    CSimConnections() = default;
    ~CSimConnections() { StopAll(); }
    CSimConnections(const CSimConnections&) = delete;
    CSimConnections& operator=(const CSimConnections&) = delete;

    // Runs handler on a thread of its own for the socket; joins the threads of
    // connections that have ended.
    void Add(platform::Socket socket, Handler handler);
    // Calls use for every open connection, under the list lock.
    void ForEach(const std::function<void(Connection&)>& use);
    // Shuts every open connection down (the peer sees them drop).
    void AbortAll();
    // Aborts and joins everything.
    void StopAll();
    size_t OpenCount();

private:
    void Reap();

    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace sim
