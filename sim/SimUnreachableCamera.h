#pragma once
// Cameras that cannot be reached, for stop and exit tests: a loopback
// listener whose accept queue is kept full, so every further connect hangs
// in the handshake, or one that accepts and then never says a word.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "sim/SimConnections.h"

namespace sim {

class CSimUnreachableCamera {
  public:
    enum class Mode { FullQueue, Silent };
    explicit CSimUnreachableCamera(Mode mode) : mode_(mode) {}
    ~CSimUnreachableCamera() { Stop(); }
    CSimUnreachableCamera(const CSimUnreachableCamera&) = delete;
    CSimUnreachableCamera& operator=(const CSimUnreachableCamera&) = delete;

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    bool Start();
    void Stop();
    int Port() const { return port_; }
    // Silent: connections accepted so far.
    int Accepted() const { return accepted_; }

  private:
    Mode mode_;
    platform::Socket listener_;
    std::vector<platform::Socket> fillers_;
    CSimConnections connections_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    int port_ = 0;
};

}  // namespace sim
