/*
 * Exposes one process-wide relay server through C functions. The host sets the callback, bind
 * address and camera list, then starts the relay; notices travel from the server through the
 * installed sink to the host's callback, with the window and message given at start. Start, stop,
 * notify, bind address and port share one lock, while the camera list and viewer limit go straight
 * to the server without it.
 */
#include "relay/avelorn/Avelorn.h"

#include <arpa/inet.h>

#include <mutex>

#include "relay/avelorn/TransferServer.h"

namespace {

struct Relay {
    std::mutex lock;  // start, stop and the settings they read
    avelorn::CTransferServer server;
    std::uint64_t window = 0;
    std::uint32_t message = 0;
    RelayNotifyFunction function = nullptr;
    void* context = nullptr;
};

Relay& TheRelay() {
    static Relay relay;
    return relay;
}

void InstallSink(Relay& relay) {
    // Copied into the lambda so that a notice on a relay thread reads no Relay field outside the
    // lock.
    const RelayNotifyFunction function = relay.function;
    void* const context = relay.context;
    const std::uint64_t window = relay.window;
    const std::uint32_t message = relay.message;
    if (function == nullptr) {
        relay.server.SetNoticeSink(nullptr);
        return;
    }
    relay.server.SetNoticeSink([=](const avelorn::RelayNotice& notice) {
        function(context, window, message, notice.wParam, notice.lParam, notice.text.c_str());
    });
}

}  // namespace

extern "C" {

int32_t avelorn_start(uint16_t port, uint64_t notifyWindow, uint32_t notifyMessage) {
    Relay& relay = TheRelay();
    std::lock_guard lock(relay.lock);
    // A start while running changes nothing: the old port, window and message stay in use.
    if (relay.server.IsRunning()) return 1;
    relay.window = notifyWindow;
    relay.message = notifyMessage;
    InstallSink(relay);
    relay.server.SetPort(port);
    return relay.server.Start() ? 1 : 0;
}

int32_t avelorn_stop(void) {
    Relay& relay = TheRelay();
    std::lock_guard lock(relay.lock);
    // The lock is held until Stop returns, so a notify callback must not call a function that
    // takes it.
    relay.server.Stop(relay::CMyThread::kWaitForever);
    return 1;
}

int32_t avelorn_allow_cameras(const char* list) {
    return TheRelay().server.AllowList().Set(list == nullptr ? "" : list);
}

void avelorn_set_notify(RelayNotifyFunction function, void* context) {
    Relay& relay = TheRelay();
    std::lock_guard lock(relay.lock);
    relay.function = function;
    relay.context = context;
    InstallSink(relay);
}

int32_t avelorn_set_bind_address(const char* dotted) {
    Relay& relay = TheRelay();
    in_addr address{};
    address.s_addr = INADDR_ANY;
    // Null and empty text skip the parse and keep INADDR_ANY.
    if (dotted != nullptr && dotted[0] != '\0' && inet_pton(AF_INET, dotted, &address) != 1) return 0;
    std::lock_guard lock(relay.lock);
    relay.server.SetBindAddress(address.s_addr);
    return 1;
}

void avelorn_set_max_viewers(int32_t maxViewers) { TheRelay().server.SetMaxViewers(maxViewers); }

uint16_t avelorn_port(void) {
    Relay& relay = TheRelay();
    std::lock_guard lock(relay.lock);
    return relay.server.IsRunning() ? relay.server.Port() : 0;
}

}  // extern "C"
