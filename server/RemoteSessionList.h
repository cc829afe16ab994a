#pragma once
// The live sessions of the record server and the threads that run them.
//
// Accept never waits on a session: Add only checks the caps and queues the
// session for a pool thread. A pool thread runs one session to its end, frees
// it (joining its stream, closing its connection) and takes the next, so
// threads are reused and finished sessions are reaped off the accept thread.
// The pool makes a thread only when no idle one is left and holds at most one
// per session the list can hold, so a session never waits behind another;
// threads idle for a while beyond a few kept ones leave. StopAll wakes every
// session (its socket shut down) and joins every thread.
//
// Connections that have not logged in have caps of their own, per address
// and in all, well below the session cap, so silent connections cannot keep
// logins out: a new connection over a cap ends the oldest connection of that
// kind that is not in the middle of a login (it is refused when every one is).
// The per-address cap leaves room for a burst of 50 logins from one address
// (a client behind a NAT), the total one for several such addresses.

#include "server/RemoteSession.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class CRemoteSessionList {
public:
    static constexpr std::size_t kDefaultLimit = 256;
    static constexpr std::size_t kDefaultWaitingLimit = 128;
    static constexpr std::size_t kDefaultWaitingPerAddress = 64;
    // Idle threads kept for the next connections, and how long more of them
    // stay before they leave.
    static constexpr std::size_t kKeptIdleThreads = 8;
    static constexpr std::chrono::seconds kIdleThreadTime{30};

    explicit CRemoteSessionList(std::size_t limit = kDefaultLimit, std::size_t waitingLimit = kDefaultWaitingLimit,
                                std::size_t waitingPerAddress = kDefaultWaitingPerAddress)
        : limit_(limit), waitingLimit_(waitingLimit), waitingPerAddress_(waitingPerAddress) {}
    ~CRemoteSessionList() { StopAll(); }
    CRemoteSessionList(const CRemoteSessionList&) = delete;
    CRemoteSessionList& operator=(const CRemoteSessionList&) = delete;

    // Keeps the session and hands it to a pool thread; false (the session
    // freed, its connection closed) when the list is full, is stopping, or
    // no thread can take it.
    bool Add(std::unique_ptr<CRemoteSession> session);
    void StopAll();
    // Sessions not yet freed (queued, running or being freed).
    std::size_t Count();
    // Threads the pool holds now, busy or idle.
    std::size_t Threads();

private:
    // A pool thread's loop.
    void Work();
    // Ends the oldest live session not logged in and not logging in that
    // `match` takes; false when there is none. Under the lock.
    template <typename Match>
    bool EndOldestWaiting(Match match);
    // Takes the session out of the list. Under the lock.
    std::unique_ptr<CRemoteSession> Take(const CRemoteSession* session);

    std::size_t limit_;
    std::size_t waitingLimit_;
    std::size_t waitingPerAddress_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<std::unique_ptr<CRemoteSession>> sessions_;  // queued or running
    std::deque<CRemoteSession*> queue_;                       // not yet taken by a thread
    std::size_t freeing_ = 0;                                 // ended, being freed by their thread
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    // The last thread that left the pool; the next one to leave, or StopAll,
    // joins it.
    std::thread left_;
    bool stopping_ = false;
};

}  // namespace server
