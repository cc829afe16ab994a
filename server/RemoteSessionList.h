#pragma once
// The live sessions of the record server. Sessions are never detached: a
// finished one is joined and freed when the next one is added or by Reap,
// and StopAll wakes every session (its socket shut down) and joins it.

#include "server/RemoteSession.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace server {

class CRemoteSessionList {
public:
    static constexpr std::size_t kDefaultLimit = 256;

    explicit CRemoteSessionList(std::size_t limit = kDefaultLimit) : limit_(limit) {}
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
    std::size_t limit_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CRemoteSession>> sessions_;
};

}  // namespace server
