/*
 * Creates and removes the desktop entry that starts a program with the user's session.
 * WriteAutostartEntry passes each argument through DesktopExecArgument, joins the results with
 * blanks into the Exec line, makes the folder and replaces the file atomically. Failures come back
 * as false with a text in *error, which may be null.
 */
#include "client/AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/ClientSettings.h"

namespace client {

std::string AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative path is ignored and the HOME default is tried instead.
    if (config && config[0] == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/autostart";
    return {};
}

std::string DesktopExecArgument(const std::string& argument, bool* ok) {
    if (ok) *ok = true;
    for (const unsigned char c : argument) {
        // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative as signed char and
        // be refused.
        if (c < 0x20 || c == 0x7f) {
            if (ok) *ok = false;
            return {};
        }
    }
    // Characters the Exec rules reserve: such an argument is quoted.
    static constexpr const char* kReserved = " \t\"'\\><~|&;$*?#()`";
    // An empty argument is quoted too; otherwise it would vanish from the command line.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string exec;
    if (quote) exec += '"';
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
        if (c == '%') exec += '%';  // field codes start with '%'
        exec += c;
    }
    if (quote) exec += '"';
    // The value is also a string value, whose own escape doubles backslashes.
    std::string value;
    // The second layer of escaping: a$b is first quoted as "a\$b" and then stored as "a\\$b". The
    // order must stay, because a reader undoes the layers in reverse.
    for (const char c : exec) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

bool WriteAutostartEntry(const std::string& folder, const std::string& fileName, const std::string& name,
                         const std::vector<std::string>& command, std::string* error) {
    std::string exec;
    for (const std::string& argument : command) {
        bool ok = true;
        const std::string quoted = DesktopExecArgument(argument, &ok);
        if (!ok) {
            if (error) *error = "the command line holds a control character";
            return false;
        }
        if (!exec.empty()) exec += ' ';
        exec += quoted;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error) *error = folder + ": " + ec.message();
        return false;
    }
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    const std::string path = folder + "/" + fileName;
    if (!WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        // Relies on errno still holding the cause from the failed write.
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RemoveAutostartEntry(const std::string& folder, const std::string& fileName, std::string* error) {
    std::error_code ec;
    // Removing a missing file leaves ec clear, so it counts as success.
    std::filesystem::remove(folder + "/" + fileName, ec);
    if (ec) {
        if (error) *error = folder + "/" + fileName + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace client
