#pragma once
// The live sessions of the record server. Sessions are never detached: a
// finished one is joined and freed when the next one is added or by Reap,
// and StopAll wakes every session (its socket shut down) and joins it.
//
// Connections that have not logged in have caps of their own, per address
// and in all, well below the session cap, so silent connections cannot keep
// logins out: a new connection over a cap ends the oldest connection of that
// kind that is not in the middle of a login (it is refused when every one is).
// The per-address cap leaves room for a burst of 50 logins from one address
// (a client behind a NAT), the total one for several such addresses.

#include "server/RemoteSession.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace server {

class CRemoteSessionList {
public:
    static constexpr std::size_t kDefaultLimit = 256;
    static constexpr std::size_t kDefaultWaitingLimit = 128;
    static constexpr std::size_t kDefaultWaitingPerAddress = 64;

    explicit CRemoteSessionList(std::size_t limit = kDefaultLimit, std::size_t waitingLimit = kDefaultWaitingLimit,
                                std::size_t waitingPerAddress = kDefaultWaitingPerAddress)
        : limit_(limit), waitingLimit_(waitingLimit), waitingPerAddress_(waitingPerAddress) {}
    ~CRemoteSessionList() { StopAll(); }
    CRemoteSessionList(const CRemoteSessionList&) = delete;
    CRemoteSessionList& operator=(const CRemoteSessionList&) = delete;

    // Starts the session and keeps it; false (the session freed, its
    // connection closed) when the list is full or its thread cannot start.
    bool Add(std::unique_ptr<CRemoteSession> session);
    // Joins and frees the sessions whose loop has ended.
    void Reap();
    void StopAll();
    std::size_t Count();

private:
    // Ends the oldest live session not logged in and not logging in that
    // `match` takes; false when there is none. Under the lock.
    template <typename Match>
    bool EndOldestWaiting(Match match);

    std::size_t limit_;
    std::size_t waitingLimit_;
    std::size_t waitingPerAddress_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CRemoteSession>> sessions_;
};

}  // namespace server
