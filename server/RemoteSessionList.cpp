#include "server/RemoteSessionList.h"

namespace server {

template <typename Match>
bool CRemoteSessionList::EndOldestWaiting(Match match) {
    for (auto& held : sessions_) {
        if (held->Finished() || held->Aborted() || held->LoggedIn() || held->LoggingIn() || !match(*held)) continue;
        held->Abort();
        return true;
    }
    return false;
}

bool CRemoteSessionList::Add(std::unique_ptr<CRemoteSession> session) {
    Reap();
    std::lock_guard lock(mutex_);
    const std::uint32_t address = session->PeerAddress();
    std::size_t live = 0, waiting = 0, waitingHere = 0;
    for (const auto& held : sessions_) {
        if (held->Finished() || held->Aborted()) continue;
        ++live;
        if (held->LoggedIn()) continue;
        ++waiting;
        if (held->PeerAddress() == address) ++waitingHere;
    }
    const auto any = [](const CRemoteSession&) { return true; };
    const auto here = [address](const CRemoteSession& held) { return held.PeerAddress() == address; };
    // Ended sessions leave the list when they are reaped; until then they
    // still hold their place against the plain session cap.
    if (waitingHere >= waitingPerAddress_ && !EndOldestWaiting(here)) return false;
    if (waitingHere < waitingPerAddress_ && waiting >= waitingLimit_ && !EndOldestWaiting(any)) return false;
    if (live >= limit_ && !EndOldestWaiting(any)) return false;
    if (sessions_.size() >= limit_ + waitingLimit_ || !session->Start()) return false;
    sessions_.push_back(std::move(session));
    return true;
}

void CRemoteSessionList::Reap() {
    std::vector<std::unique_ptr<CRemoteSession>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->Finished()) {
                finished.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock: their threads have ended or are ending.
    finished.clear();
}

void CRemoteSessionList::StopAll() {
    std::vector<std::unique_ptr<CRemoteSession>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
    }
    // Wake every session before joining any, so none waits for another.
    for (auto& session : all) session->Abort();
    all.clear();
}

std::size_t CRemoteSessionList::Count() {
    Reap();
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace server
