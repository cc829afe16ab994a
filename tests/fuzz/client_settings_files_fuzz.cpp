// The client's binary settings files as a damaged or hostile disk may hold
// them: the input is used as lumivard.ser and as lumivard.view. Counts must
// never make the reader go past the bytes or keep records out of range.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/ClientSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        const auto path =
            std::filesystem::temp_directory_path() / ("client_settings_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    for (const char* name : {"/lumivard.ser", "/lumivard.view"})
        std::ofstream(folder + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    client::CClientSettings settings(folder, "");
    settings.ReadConfig();
    if (settings.servers.empty() || settings.logins.empty()) std::abort();
    if (settings.servers.size() > size / client::ServerRecord::kSize + 1) std::abort();
    std::vector<client::SavedViewRecord> views;
    settings.ReadViews(views);
    for (const auto& view : views)
        if (!view.InRange()) std::abort();
    if (settings.currentViewName.size() > 49) std::abort();
    return 0;
}
