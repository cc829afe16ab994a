#pragma once
// The C interface of libAvelorn.so, the HTTP relay.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AVELORN_EXPORT __attribute__((visibility("default")))

// Notices reach the host through this callback, on relay threads: the host
// posts them on to its window (each library holds its own copy of the
// platform's window registry, so a post from here would reach no window).
typedef void (*RelayNotifyFunction)(void* context, uint64_t window, uint32_t message, uint64_t wParam,
                                    int64_t lParam, const char* text);

// 1 when the relay listens (or already ran), 0 when the listener failed.
AVELORN_EXPORT int32_t avelorn_start(uint16_t port, uint64_t notifyWindow, uint32_t notifyMessage);
// Stops listening, ends every viewer and camera connection and joins every
// thread before it returns. 1.
AVELORN_EXPORT int32_t avelorn_stop(void);
// "host:port" entries joined by commas, replacing the list: the only cameras
// the relay connects to. The count, or -1 for a bad entry (list unchanged).
AVELORN_EXPORT int32_t avelorn_allow_cameras(const char* list);
AVELORN_EXPORT void avelorn_set_notify(RelayNotifyFunction function, void* context);
// The address to listen on (dotted IPv4; null or "" for every address), used
// by the next start. 1, or 0 for a text that is not an address.
AVELORN_EXPORT int32_t avelorn_set_bind_address(const char* dotted);
// Viewers streaming at once (default 1024); further ones get 503.
AVELORN_EXPORT void avelorn_set_max_viewers(int32_t maxViewers);
// The port listened on (useful after a start with port 0); 0 when stopped.
AVELORN_EXPORT uint16_t avelorn_port(void);

#ifdef __cplusplus
}
#endif
