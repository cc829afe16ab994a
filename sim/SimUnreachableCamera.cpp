/*
 * Plays a camera that never answers, in one of two ways. With FullQueue nothing accepts, and the
 * object's own connects take up the listener's queue; otherwise acceptor_ takes each connection
 * and hands it to connections_, where input is read and dropped.
 */
#include "sim/SimUnreachableCamera.h"

#include <netinet/in.h>

namespace sim {

bool CSimUnreachableCamera::Start() {
    stopping_ = false;
    if (mode_ == Mode::FullQueue) {
        // Backlog 0 and never accepted: a few connects fill the queue, and
        // the kernel drops every later handshake.
        listener_ = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 0);
        if (!listener_.Valid()) return false;
        port_ = listener_.LocalPort();
        for (int i = 0; i < 8; ++i) {
            platform::Socket filler = platform::Socket::Tcp();
            // The result is ignored, since connects are expected to time out once the queue is
            // full. The eight tries take up to about 1.6 seconds.
            filler.Connect(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port_), platform::Milliseconds(200));
            fillers_.push_back(std::move(filler));
        }
        return true;
    }
    listener_ = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 64);
    if (!listener_.Valid()) return false;
    port_ = listener_.LocalPort();
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            platform::Socket peer = listener_.Accept();
            if (!peer.Valid()) break;
            ++accepted_;
            // Held open and unanswered until the test stops the camera.
            connections_.Add(std::move(peer), [this](CSimConnections::Connection& connection) {
                char bytes[256];
                std::size_t received = 0;
                while (!stopping_ && connection.socket.ReceiveSome(bytes, sizeof bytes, &received) ==
                                         platform::IoStatus::Ok) {
                }
            });
        }
    });
    return true;
}

void CSimUnreachableCamera::Stop() {
    // The flag is set before Abort wakes the acceptor. The thread is joined before StopAll, as it
    // could still add a connection, and before listener_ is replaced, as it uses it.
    stopping_ = true;
    listener_.Abort();
    if (acceptor_.joinable()) acceptor_.join();
    connections_.StopAll();
    listener_ = platform::Socket();
    fillers_.clear();
}

}  // namespace sim
