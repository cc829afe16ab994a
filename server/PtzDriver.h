#pragma once
// The PTZ driver library bound at run time: its ten entry points by name (a
// name it does not export stays null), the protocol and dome type that the
// PTZ settings page shows, and the library itself. The server calls only the
// two list functions (through the settings page) and Destroy.

#include "platform/DynamicLibrary.h"
#include "ptz/Panvex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace server {

class PtzDriver {
public:
    PtzDriver() = default;
    ~PtzDriver() { Unload(); }
    PtzDriver(const PtzDriver&) = delete;
    PtzDriver& operator=(const PtzDriver&) = delete;

    // The driver beside the program: <program folder>/libPanvex.so.
    static std::string DefaultPath();

    // False for an empty path (the loaded driver stays) or a library that
    // does not load (no driver then). A loaded driver is released first.
    bool Load(const std::string& path);
    // Destroys the driver's instance and frees the library.
    void Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }

    // The null-terminated name lists as texts; empty without the function.
    std::vector<std::string> Protocols() const;
    std::vector<std::string> DomeTypes() const;

    ptz::GetSupportProtocolsFunction* GetSupportProtocols = nullptr;
    ptz::GetSpeedDomeTypeFunction* GetSpeedDomeType = nullptr;
    ptz::CreatePTZInstanceFunction* CreatePTZInstance = nullptr;
    ptz::SetPTZSettingsFunction* SetPTZSettings = nullptr;
    ptz::MoveFunction* Move = nullptr;
    ptz::ActionFunction* Action = nullptr;
    ptz::SetPresetFunction* SetPreset = nullptr;
    ptz::CallPresetFunction* CallPreset = nullptr;
    ptz::ResetFunction* Reset = nullptr;
    ptz::DestroyFunction* Destroy = nullptr;
    std::int32_t selectedProtocol = 0;
    std::int32_t selectedDomeType = 0;
    // The operators' client drives the selected camera with these.
    std::int32_t address = 0;
    std::int32_t baudRate = 9600;
    std::int32_t directionFlag = 1;  // 1: the camera's directions are reversed

private:
    void Unbind();

    platform::DynamicLibrary library_;
};

}  // namespace server
