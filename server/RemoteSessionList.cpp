#include "server/RemoteSessionList.h"

#include <algorithm>
#include <system_error>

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

std::unique_ptr<CRemoteSession> CRemoteSessionList::Take(const CRemoteSession* session) {
    const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                    [session](const auto& held) { return held.get() == session; });
    if (found == sessions_.end()) return nullptr;
    auto taken = std::move(*found);
    sessions_.erase(found);
    return taken;
}

bool CRemoteSessionList::Add(std::unique_ptr<CRemoteSession> session) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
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
    // Ended sessions leave the list when their thread frees them; until then
    // they still hold their place against the plain session cap.
    if (waitingHere >= waitingPerAddress_ && !EndOldestWaiting(here)) return false;
    if (waitingHere < waitingPerAddress_ && waiting >= waitingLimit_ && !EndOldestWaiting(any)) return false;
    if (live >= limit_ && !EndOldestWaiting(any)) return false;
    const std::size_t most = limit_ + waitingLimit_;
    if (sessions_.size() >= most) return false;
    // One thread a queued session: an idle one, else a new one while the
    // pool is under its bound (else the session waits for a thread that is
    // freeing an ended one).
    if (queue_.size() + 1 > idle_ && threads_.size() < most) {
        try {
            threads_.emplace_back(&CRemoteSessionList::Work, this);
        } catch (const std::system_error&) {
            if (idle_ <= queue_.size()) return false;
        }
    }
    queue_.push_back(session.get());
    sessions_.push_back(std::move(session));
    // Woken after the lock is let go: a thread woken under it would wake only
    // to wait for it, a second wake-up on every connection.
    lock.unlock();
    work_.notify_one();
    return true;
}

void CRemoteSessionList::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = work_.wait_for(lock, kIdleThreadTime, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;  // StopAll joins this thread
        if (!woken) {
            if (idle_ < kKeptIdleThreads) continue;
            // Leaves the pool: the thread that left before is joined here,
            // this one by the next to leave or by StopAll.
            const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& thread) {
                return thread.get_id() == std::this_thread::get_id();
            });
            std::thread before = std::move(left_);
            left_ = std::move(*self);
            threads_.erase(self);
            lock.unlock();
            if (before.joinable()) before.join();
            return;
        }
        CRemoteSession* session = queue_.front();
        queue_.pop_front();
        lock.unlock();
        session->Run();
        lock.lock();
        auto ended = Take(session);
        ++freeing_;
        lock.unlock();
        ended.reset();  // joins its stream and closes its connection
        lock.lock();
        --freeing_;
    }
}

void CRemoteSessionList::StopAll() {
    std::vector<std::unique_ptr<CRemoteSession>> queued;
    std::vector<std::thread> threads;
    std::thread left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const CRemoteSession* session : queue_) queued.push_back(Take(session));
        queue_.clear();
        // Wake every session before joining any thread, so none waits for another.
        for (auto& session : sessions_) session->Abort();
        threads.swap(threads_);
        left.swap(left_);
        work_.notify_all();
    }
    queued.clear();
    for (auto& thread : threads) thread.join();
    if (left.joinable()) left.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

std::size_t CRemoteSessionList::Count() {
    std::lock_guard lock(mutex_);
    return sessions_.size() + freeing_;
}

std::size_t CRemoteSessionList::Threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace server
