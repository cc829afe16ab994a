#pragma once
// The C interface of libRispen.so, the RTSP server.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RISPEN_EXPORT __attribute__((visibility("default")))

typedef void (*RispenNotifyFunction)(void* context, uint64_t window, uint32_t message, uint64_t wParam,
                                     int64_t lParam, const char* text);

// 1 when the server listens (or already ran), 0 when the listener failed.
RISPEN_EXPORT int32_t rispen_start(uint16_t port, uint64_t notifyWindow);
// Stops listening, ends every session and camera connection and joins every
// thread before it returns. 1.
RISPEN_EXPORT int32_t rispen_stop(void);
// "host:port" entries joined by commas, replacing the list: the only cameras
// the server connects to. The count, or -1 for a bad entry (list unchanged).
RISPEN_EXPORT int32_t rispen_allow_cameras(const char* list);
// Session notices (0x501 start, 0x502 end) reach the host through this
// callback, on server threads; the host posts them on to its window.
RISPEN_EXPORT void rispen_set_notify(RispenNotifyFunction function, void* context);
// The address to listen on (dotted IPv4; null or "" for every address), used
// by the next start. 1, or 0 for a text that is not an address.
RISPEN_EXPORT int32_t rispen_set_bind_address(const char* dotted);
// The port listened on (useful after a start with port 0); 0 when stopped.
RISPEN_EXPORT uint16_t rispen_port(void);

#ifdef __cplusplus
}
#endif
