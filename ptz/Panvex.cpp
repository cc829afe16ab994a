// The driver's C exports: a thin layer over the one command builder a process
// may hold at a time.

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>

#include "ptz/Panvex.h"
#include "ptz/PelcoDProtocol.h"
#include "ptz/PelcoPProtocol.h"

#define PANVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ptz::CommandText;
using ptz::CPtzProtocol;

// The protocol list is indexed by the hosts' protocol numbers and the dome list
// by dome type, so neither order may change.
constexpr const char* kProtocols[] = {"PELCO-P", "PELCO-D", "MIKAMI", nullptr};
constexpr const char* kDomeTypes[] = {"DXR-418", "DXR-416", "KVL 507MX", "WB_RT311", "Tarvik", "DXR-412", nullptr};

// Every caller in the process shares the instance; the lock keeps one thread
// from freeing it while another builds a command from it.
std::mutex instanceMutex;
std::unique_ptr<CPtzProtocol> currentInstance;

// Runs a command on the current instance and copies its text, terminator
// included, into the caller's buffer; writes nothing when there is no text.
template <typename Command>
void WriteCommand(char* buffer, Command command) {
    if (buffer == nullptr) {
        return;
    }
    std::lock_guard lock(instanceMutex);
    if (!currentInstance) {
        return;
    }
    const std::optional<CommandText> text = command(*currentInstance);
    if (text) {
        std::memcpy(buffer, text->data(), std::strlen(text->data()) + 1);
    }
}

}  // namespace

PANVEX_EXPORT const char* const* GetSupportProtocols() { return kProtocols; }

PANVEX_EXPORT const char* const* GetSpeedDomeType() { return kDomeTypes; }

// Returns non-zero; 0 only when the new instance could not be allocated. An
// unknown name creates nothing and keeps the current instance.
PANVEX_EXPORT int32_t CreatePTZInstance(const char* protocolName) {
    if (protocolName == nullptr) {
        return -1;
    }
    int result = std::strcmp(protocolName, kProtocols[0]);
    const bool pelcoP = result == 0;
    if (!pelcoP) {
        result = std::strcmp(protocolName, kProtocols[1]);
        if (result != 0) {
            return result;
        }
    }
    std::lock_guard lock(instanceMutex);
    currentInstance.reset();
    if (pelcoP) {
        currentInstance.reset(new (std::nothrow) ptz::CPelcoPProtocol);
    } else {
        currentInstance.reset(new (std::nothrow) ptz::CPelcoDProtocol);
    }
    return currentInstance ? 1 : 0;
}

PANVEX_EXPORT void SetPTZSettings(int32_t /*reserved*/, int32_t address, int32_t domeType,
                                  const ptz::PtzSerialSettings* serial) {
    if (serial == nullptr) {
        return;
    }
    std::lock_guard lock(instanceMutex);
    if (currentInstance) {
        currentInstance->SetPTZSettings(address, domeType, *serial);
    }
}

PANVEX_EXPORT void Move(int32_t direction, char* text, int32_t /*reserved*/) {
    WriteCommand(text, [direction](const CPtzProtocol& p) { return p.Move(direction); });
}

PANVEX_EXPORT void Action(int32_t action, int32_t parameter, char* text, int32_t /*reserved*/) {
    WriteCommand(text, [action, parameter](const CPtzProtocol& p) { return p.Action(action, parameter); });
}

PANVEX_EXPORT void SetSpeed(int32_t which, int32_t value) {
    std::lock_guard lock(instanceMutex);
    if (currentInstance) {
        currentInstance->SetSpeed(which, value);
    }
}

PANVEX_EXPORT void SetPreset(int32_t preset, char* text, int32_t /*reserved*/) {
    WriteCommand(text, [preset](const CPtzProtocol& p) { return p.SetPreset(preset); });
}

PANVEX_EXPORT void CallPreset(int32_t preset, char* text, int32_t /*reserved*/) {
    WriteCommand(text, [preset](const CPtzProtocol& p) { return p.CallPreset(preset); });
}

PANVEX_EXPORT void Reset(int32_t preset, char* text, int32_t /*reserved*/) {
    WriteCommand(text, [preset](const CPtzProtocol& p) { return p.Reset(preset); });
}

// Part of the interface hosts may bind; no head needs them.
PANVEX_EXPORT void DeviceSwitch(int32_t, int32_t, int32_t, int32_t) {}
PANVEX_EXPORT void SelfCheck(int32_t, int32_t) {}
PANVEX_EXPORT void GetCaps(int32_t, int32_t) {}
PANVEX_EXPORT void ExtendOp(int32_t, int32_t) {}

PANVEX_EXPORT void Destroy() {
    std::lock_guard lock(instanceMutex);
    currentInstance.reset();
}

// The exports must keep the signatures hosts bind them with.
static_assert(std::is_same_v<decltype(GetSupportProtocols), ptz::GetSupportProtocolsFunction>);
static_assert(std::is_same_v<decltype(GetSpeedDomeType), ptz::GetSpeedDomeTypeFunction>);
static_assert(std::is_same_v<decltype(CreatePTZInstance), ptz::CreatePTZInstanceFunction>);
static_assert(std::is_same_v<decltype(SetPTZSettings), ptz::SetPTZSettingsFunction>);
static_assert(std::is_same_v<decltype(Move), ptz::MoveFunction>);
static_assert(std::is_same_v<decltype(Action), ptz::ActionFunction>);
static_assert(std::is_same_v<decltype(SetSpeed), ptz::SetSpeedFunction>);
static_assert(std::is_same_v<decltype(DeviceSwitch), ptz::DeviceSwitchFunction>);
static_assert(std::is_same_v<decltype(SetPreset), ptz::SetPresetFunction>);
static_assert(std::is_same_v<decltype(CallPreset), ptz::CallPresetFunction>);
static_assert(std::is_same_v<decltype(Reset), ptz::ResetFunction>);
static_assert(std::is_same_v<decltype(SelfCheck), ptz::SelfCheckFunction>);
static_assert(std::is_same_v<decltype(GetCaps), ptz::GetCapsFunction>);
static_assert(std::is_same_v<decltype(ExtendOp), ptz::ExtendOpFunction>);
static_assert(std::is_same_v<decltype(Destroy), ptz::DestroyFunction>);
