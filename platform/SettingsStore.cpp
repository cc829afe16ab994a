/*
 * Keeps settings as text in one INI file, with a section for each key path. The methods that take
 * a key run it through NormaliseKey, so different spellings of the separators reach the same
 * section, and check a value name with ValidName. Integers pass through the string methods as
 * decimal text. The changing methods hold mutex_ for their whole run and leave the reason for a
 * failure in error_.
 */
#include "platform/SettingsStore.h"

#include <charconv>
#include <cstdlib>

#include "platform/DataFolder.h"

namespace platform {

namespace {

// In INI text '=' ends a name, a leading ';' starts a comment and a leading '[' starts a section,
// so a name with one of these could not be read back.
bool ValidName(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') {
        return false;
    }
    // The explicit length 4 brings the NUL into the search set; a plain literal would end before
    // it.
    return name.find_first_of(std::string_view("=\r\n\0", 4)) == std::string_view::npos && name.front() != ';' &&
           name.front() != '[';
}

}  // namespace

// ini_ is built from folder_, not from the moved-from parameter, so folder_ must stay declared
// before ini_.
SettingsStore::SettingsStore(std::string folder)
    : folder_(std::move(folder)), ini_(folder_ + "/" + kFileName, 0600) {}

std::string SettingsStore::UserFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/surveillance";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/surveillance";
    return {};
}

std::optional<std::string> SettingsStore::NormaliseKey(std::string_view key) {
    std::string out;
    std::string_view rest = key;
    // Each round cuts off one part; empty parts add nothing, so "A\B//C" becomes "A/B/C".
    while (!rest.empty()) {
        std::size_t sep = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, sep);
        if (!part.empty()) {
            if (!out.empty()) out += '/';
            out += part;
        }
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    if (out.empty() || out.find_first_of(std::string_view("[]\r\n\0", 5)) != std::string::npos ||
        out.front() == ' ' || out.back() == ' ') {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> SettingsStore::GetString(std::string_view key, std::string_view name) const {
    std::optional<std::string> section = NormaliseKey(key);
    if (!section || !ValidName(name)) return std::nullopt;
    // Strings are stored in quotes, which the INI reading strips: the text
    // comes back exactly, blanks and inner quotes included.
    return ini_.Find(*section, name);
}

std::optional<std::int32_t> SettingsStore::GetInt(std::string_view key, std::string_view name) const {
    std::optional<std::string> text = GetString(key, name);
    if (!text || text->empty()) return std::nullopt;
    std::int32_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [end, ec] = std::from_chars(first, last, value);
    // The number must fill the whole text: "12x" stops at the 'x', and "2147483648" is out of
    // range, so both give nullopt.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

bool SettingsStore::SetString(std::string_view key, std::string_view name, std::string_view value) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> section = NormaliseKey(key);
    if (!section || !ValidName(name) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        error_ = "refused: a key, name or value that the store cannot hold";
        return false;
    }
    if (!DataFolder(folder_).Create(&error_)) return false;
    if (!ini_.WriteString(*section, name, "\"" + std::string(value) + "\"")) {
        error_ = ini_.Error();
        return false;
    }
    return true;
}

bool SettingsStore::SetInt(std::string_view key, std::string_view name, std::int32_t value) {
    // Takes no lock here, because SetString locks the same non-recursive mutex.
    return SetString(key, name, std::to_string(value));
}

bool SettingsStore::DeleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> section = NormaliseKey(key);
    if (!section || !ValidName(name)) {
        error_ = "refused: an invalid key or name";
        return false;
    }
    if (!ini_.DeleteKey(*section, name)) {
        error_ = ini_.Error();
        return false;
    }
    return true;
}

bool SettingsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> section = NormaliseKey(key);
    if (!section) {
        error_ = "refused: an invalid key";
        return false;
    }
    if (!ini_.DeleteSection(*section)) {
        error_ = ini_.Error();
        return false;
    }
    return true;
}

std::string SettingsStore::Error() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock. A later success does not clear the text, so it has
    // meaning only after a call that failed.
    return error_;
}

}  // namespace platform
