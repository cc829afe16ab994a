#include "server/RemoteSessionList.h"

namespace server {

bool CRemoteSessionList::Add(std::unique_ptr<CRemoteSession> session) {
    Reap();
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= limit_ || !session->Start()) return false;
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
