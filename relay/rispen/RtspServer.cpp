/*
 * Accepts RTSP connections, runs a session for each, and lets sessions asking for the same URL
 * share one camera source. A finished session lists itself, and Reap() or Stop() later joins and
 * frees it from another thread. Sources are held by shared pointer, so one can leave the list
 * while a session still uses it. sessionLock_ and sourceLock_ guard the lists, and neither is held
 * here during a join.
 */
#include "relay/rispen/RtspServer.h"

#include <algorithm>

#include "relay/rispen/RtspSession.h"
#include "relay/rispen/RtspSource.h"

namespace rispen {

CRtspServer::CRtspServer() : CMyServer(554) {}

// Stopping here ends the threads while the lists and locks they use still exist.
CRtspServer::~CRtspServer() { Stop(kWaitForever); }

void CRtspServer::SetNoticeSink(NoticeSink sink) {
    std::lock_guard lock(noticeLock_);
    sink_ = std::move(sink);
}

void CRtspServer::Notify(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    // The sink runs under the lock, so once SetNoticeSink() has replaced it, no other thread is
    // still inside the old one.
    std::lock_guard lock(noticeLock_);
    if (sink_) sink_(message, wParam, lParam);
}

int CRtspServer::Sources() {
    std::lock_guard lock(sourceLock_);
    return static_cast<int>(std::count_if(sources_.begin(), sources_.end(),
                                          [](const auto& source) { return !source->Ended(); }));
}

int CRtspServer::Sessions() {
    std::lock_guard lock(sessionLock_);
    // Finished sessions stay in sessions_ until they are reaped: 5 listed with 2 finished gives 3.
    return static_cast<int>(sessions_.size() - finishedSessions_.size());
}

void CRtspServer::SessionFinished(CRtspSession* session) {
    std::lock_guard lock(sessionLock_);
    finishedSessions_.push_back(session);
}

void CRtspServer::Reap() {
    // Finished sessions: joined (their last act was to list themselves),
    // then freed.
    std::vector<CRtspSession*> finished;
    {
        std::lock_guard lock(sessionLock_);
        finished.swap(finishedSessions_);
    }
    for (CRtspSession* session : finished) session->Stop(kWaitForever);
    {
        std::lock_guard lock(sessionLock_);
        std::erase_if(sessions_, [&](const auto& session) {
            return std::find(finished.begin(), finished.end(), session.get()) != finished.end();
        });
    }
    // Ended sources: joined and dropped from the list (a session may still
    // hold one until it leaves).
    std::vector<std::shared_ptr<CRtspSource>> ended;
    {
        std::lock_guard lock(sourceLock_);
        for (auto it = sources_.begin(); it != sources_.end();) {
            if ((*it)->Ended()) {
                // This copy keeps the source alive after the erase, until it has been joined
                // below.
                ended.push_back(*it);
                it = sources_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& source : ended) source->Stop(kWaitForever);
}

void CRtspServer::OnAccept(platform::Socket socket, const sockaddr_in& peer) {
    // Every new connection first clears away what has ended since, so dead sessions and sources do
    // not pile up under steady traffic.
    Reap();
    std::unique_ptr<CRtspSession> session;
    try {
        session = std::make_unique<CRtspSession>(*this, std::move(socket), peer);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Lingering switched on with a time of zero makes closing the socket reset the connection at
    // once.
    const linger resetAtClose{1, 0};
    if (!session->SetOptions(5000, &resetAtClose)) return;
    // Start and listing share one hold of the lock. Stop() copies the list under it and so cannot
    // miss a started session, and a session that ends at once cannot report itself finished before
    // it is listed.
    std::lock_guard lock(sessionLock_);
    if (!Running() || !session->Start()) return;
    sessions_.push_back(std::move(session));
}

std::shared_ptr<CRtspSource> CRtspServer::AttachSession(const std::string& url, const relay::CameraAddress& camera,
                                                        CRtspSession* session) {
    // Held over both the search and the creation, so two sessions asking for a new URL together do
    // not each open a source.
    std::lock_guard lock(sourceLock_);
    if (!Running()) return nullptr;
    for (const auto& source : sources_) {
        // A source that refuses the session is passed over; if none takes it, a second source for
        // the same URL is created.
        if (source->Url() == url && source->AddSession(session)) return source;
    }
    std::shared_ptr<CRtspSource> source;
    try {
        source = std::make_shared<CRtspSource>(url, camera);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The session joins before the thread starts, so the source never runs without one at first.
    // If the start fails, the source is not listed.
    source->AddSession(session);
    if (!source->Start()) return nullptr;
    sources_.push_back(source);
    return source;
}

bool CRtspServer::Stop(int waitMs) {
    const bool inTime = CMyServer::Stop(waitMs);
    // Sessions first (they leave their sources), then the sources.
    std::vector<CRtspSession*> sessions;
    {
        // The pointers are copied out because an ending session needs this lock in
        // SessionFinished(); joining with it held would block both. sessions_ goes on owning the
        // objects meanwhile.
        std::lock_guard lock(sessionLock_);
        for (const auto& session : sessions_) sessions.push_back(session.get());
    }
    for (CRtspSession* session : sessions) session->Stop(kWaitForever);
    std::vector<std::shared_ptr<CRtspSource>> sources;
    {
        std::lock_guard lock(sourceLock_);
        sources.swap(sources_);
    }
    for (const auto& source : sources) source->Stop(kWaitForever);
    std::lock_guard lock(sessionLock_);
    // The finished list holds plain pointers into sessions_, so both are emptied under the same
    // lock.
    finishedSessions_.clear();
    sessions_.clear();
    return inTime;
}

}  // namespace rispen
