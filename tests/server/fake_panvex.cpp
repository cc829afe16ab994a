// A stand-in PTZ driver for the binding test: nine of the ten entry points
// ("Reset" is left out on purpose) and a counter of Destroy calls.

#include "ptz/Panvex.h"

#include <cstring>

namespace {
int g_destroyed = 0;
const char* const kProtocols[] = {"PELCO-P", "PELCO-D", "MIKAMI", nullptr};
const char* const kDomes[] = {"Dome A", "Dome B", nullptr};
}  // namespace

extern "C" {
__attribute__((visibility("default"))) const char* const* GetSupportProtocols() { return kProtocols; }
__attribute__((visibility("default"))) const char* const* GetSpeedDomeType() { return kDomes; }
__attribute__((visibility("default"))) int32_t CreatePTZInstance(const char*) { return 0; }
__attribute__((visibility("default"))) void SetPTZSettings(int32_t, int32_t, int32_t, const ptz::PtzSerialSettings*) {}
__attribute__((visibility("default"))) void Move(int32_t, char* text, int32_t) { std::strcpy(text, "move"); }
__attribute__((visibility("default"))) void Action(int32_t, int32_t, char*, int32_t) {}
__attribute__((visibility("default"))) void SetPreset(int32_t, char*, int32_t) {}
__attribute__((visibility("default"))) void CallPreset(int32_t, char*, int32_t) {}
__attribute__((visibility("default"))) void Destroy() { ++g_destroyed; }
__attribute__((visibility("default"))) int FakePanvexDestroyCount() { return g_destroyed; }
}
