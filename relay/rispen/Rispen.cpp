/*
 * Puts one process-wide RTSP server behind plain C functions. Starting, stopping, the notice
 * callback and the bind address go through one mutex, so a start sees a consistent set of
 * settings. The camera list is handed straight to the server without that mutex.
 */
#include "relay/rispen/Rispen.h"

#include <arpa/inet.h>

#include <mutex>

#include "relay/rispen/RtspServer.h"

namespace {

struct Server {
    std::mutex lock;  // start, stop and the settings they read
    rispen::CRtspServer server;
    std::uint64_t window = 0;
    RispenNotifyFunction function = nullptr;
    void* context = nullptr;
};

Server& TheServer() {
    static Server server;
    return server;
}

void InstallSink(Server& s) {
    // The sink captures copies, so server threads can call it without taking the lock that guards
    // these fields.
    const RispenNotifyFunction function = s.function;
    void* const context = s.context;
    const std::uint64_t window = s.window;
    if (function == nullptr) {
        s.server.SetNoticeSink(nullptr);
        return;
    }
    s.server.SetNoticeSink([=](std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
        function(context, window, message, wParam, lParam, "");
    });
}

}  // namespace

extern "C" {

int32_t rispen_start(uint16_t port, uint64_t notifyWindow) {
    Server& s = TheServer();
    std::lock_guard lock(s.lock);
    // A second start changes nothing: its port and window are ignored while the server runs.
    if (s.server.IsRunning()) return 1;
    s.window = notifyWindow;
    InstallSink(s);
    s.server.SetPort(port);
    return s.server.Start() ? 1 : 0;
}

int32_t rispen_stop(void) {
    Server& s = TheServer();
    std::lock_guard lock(s.lock);
    // The lock stays held until the threads are joined. A notice callback must therefore not call
    // a function here that takes it, or both would wait for each other.
    s.server.Stop(relay::CMyThread::kWaitForever);
    return 1;
}

int32_t rispen_allow_cameras(const char* list) { return TheServer().server.AllowList().Set(list == nullptr ? "" : list); }

void rispen_set_notify(RispenNotifyFunction function, void* context) {
    Server& s = TheServer();
    std::lock_guard lock(s.lock);
    s.function = function;
    s.context = context;
    InstallSink(s);
}

int32_t rispen_set_bind_address(const char* dotted) {
    in_addr address{};
    address.s_addr = INADDR_ANY;
    // Null or empty text skips the conversion and keeps INADDR_ANY.
    if (dotted != nullptr && dotted[0] != '\0' && inet_pton(AF_INET, dotted, &address) != 1) return 0;
    Server& s = TheServer();
    std::lock_guard lock(s.lock);
    s.server.SetAddress(address.s_addr);
    return 1;
}

uint16_t rispen_port(void) {
    Server& s = TheServer();
    std::lock_guard lock(s.lock);
    return s.server.IsRunning() ? s.server.Port() : 0;
}

}  // extern "C"
