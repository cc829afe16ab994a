/*
 * Keeps one QTimer per id, created on the first start and kept after a stop, so a restart reuses
 * the same object and its single connection.
 */
#include "client/ui/WindowTimers.h"

namespace client {

void CWindowTimers::Start(int id, int intervalMs) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { onTick_(id); });
    }
    timer->start(intervalMs);
}

void CWindowTimers::Stop(int id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) found->second->stop();
}

bool CWindowTimers::Running(int id) const {
    auto found = timers_.find(id);
    return found != timers_.end() && found->second->isActive();
}

// A stopped timer still reports its last interval; an id never started gives 0.
int CWindowTimers::Interval(int id) const {
    auto found = timers_.find(id);
    return found != timers_.end() ? found->second->interval() : 0;
}

}  // namespace client
