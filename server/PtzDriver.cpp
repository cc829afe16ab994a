/*
 * Binds a PTZ driver library at run time and keeps its functions as pointers that are null while
 * nothing is loaded. Load replaces an earlier driver by way of Unload, which also serves the
 * destructor. The list methods check their pointer first, so they work without a driver.
 */
#include "server/PtzDriver.h"

#include <unistd.h>

#include <climits>

namespace server {
namespace {

// A driver list ends with a null pointer; a list without one is cut here.
constexpr std::size_t kMaxListLength = 256;

std::vector<std::string> ReadList(const char* const* list) {
    std::vector<std::string> names;
    // The names are copied, so they outlive the library. A null list gives no names.
    for (std::size_t i = 0; list && i < kMaxListLength && list[i]; ++i) names.emplace_back(list[i]);
    return names;
}

}  // namespace

std::string PtzDriver::DefaultPath() {
    char self[PATH_MAX];
    // readlink adds no terminator, so the returned length bounds the text.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<std::size_t>(length));
    // Keeps the slash: "/opt/app/server" has its last one at 8, so erasing from 9 leaves
    // "/opt/app/".
    folder.erase(folder.rfind('/') + 1);
    return folder + "libPanvex.so";
}

bool PtzDriver::Load(const std::string& path) {
    if (path.empty()) return false;
    Unload();
    if (!library_.Load(path)) return false;
    library_.Bind("GetSupportProtocols", GetSupportProtocols);
    library_.Bind("GetSpeedDomeType", GetSpeedDomeType);
    library_.Bind("CreatePTZInstance", CreatePTZInstance);
    library_.Bind("SetPTZSettings", SetPTZSettings);
    library_.Bind("Move", Move);
    library_.Bind("Action", Action);
    library_.Bind("SetPreset", SetPreset);
    library_.Bind("CallPreset", CallPreset);
    library_.Bind("Reset", Reset);
    library_.Bind("Destroy", Destroy);
    return true;
}

void PtzDriver::Unload() {
    if (!library_.IsLoaded()) return;
    // Destroy is code inside the library, so it has to run before the library is unloaded; the
    // pointers are cleared because they would dangle afterwards.
    if (Destroy) Destroy();
    Unbind();
    library_.Unload();
}

void PtzDriver::Unbind() {
    GetSupportProtocols = nullptr;
    GetSpeedDomeType = nullptr;
    CreatePTZInstance = nullptr;
    SetPTZSettings = nullptr;
    Move = nullptr;
    Action = nullptr;
    SetPreset = nullptr;
    CallPreset = nullptr;
    Reset = nullptr;
    Destroy = nullptr;
}

std::vector<std::string> PtzDriver::Protocols() const {
    return GetSupportProtocols ? ReadList(GetSupportProtocols()) : std::vector<std::string>{};
}

std::vector<std::string> PtzDriver::DomeTypes() const {
    return GetSpeedDomeType ? ReadList(GetSpeedDomeType()) : std::vector<std::string>{};
}

}  // namespace server
