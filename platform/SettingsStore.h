#pragma once
// The per-user settings that the Windows programs kept in the registry.
// Keys are paths such as "SOFTWARE/Vendor/OCX" ('\\' is read as '/'), each
// holding named string and integer values. Key paths and value names compare
// case-insensitively, as in the registry. The store is one INI file (one
// section per key), written atomically with mode 0600 in a 0700 folder.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace platform {

class SettingsStore {
public:
    static constexpr const char* kFileName = "settings.ini";

    // The store in <folder>/settings.ini; the folder is made on the first write.
    explicit SettingsStore(std::string folder);

    // $XDG_CONFIG_HOME/surveillance (an absolute XDG_CONFIG_HOME only),
    // else $HOME/.config/surveillance; empty when neither can be found.
    static std::string UserFolder();

    const std::string& Folder() const { return folder_; }
    const std::string& FilePath() const { return ini_.Path(); }

    // The value's text exactly as it was set; nullopt when it is absent.
    std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
    // The value as a whole decimal int32; nullopt when absent or not one.
    std::optional<std::int32_t> GetInt(std::string_view key, std::string_view name) const;

    // Names must be non-empty and hold no '=', line break or NUL; values
    // hold no line break or NUL. False when refused or not written.
    bool SetString(std::string_view key, std::string_view name, std::string_view value);
    bool SetInt(std::string_view key, std::string_view name, std::int32_t value);
    bool DeleteValue(std::string_view key, std::string_view name);
    // Removes the key with its values (not its sub-keys).
    bool DeleteKey(std::string_view key);

    std::string Error() const;

private:
    // "\\SOFTWARE\\Vendor//OCX/" -> "SOFTWARE/Vendor/OCX"; nullopt when empty.
    static std::optional<std::string> NormaliseKey(std::string_view key);

    std::string folder_;
    IniFile ini_;
    mutable std::mutex mutex_;
    std::string error_;
};

}  // namespace platform
