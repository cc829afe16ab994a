#pragma once
// Start with the desktop session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop (default ~/.config/autostart).
// The command line is quoted by the desktop entry rules, so a program path
// or data folder with blanks, quotes or '%' starts exactly that program.

#include <string>
#include <vector>

namespace client {

// The autostart folder ("" when neither XDG_CONFIG_HOME nor HOME is known).
std::string AutostartFolder();

// One argument of an Exec line: quoted when it holds a reserved character,
// '%' doubled, then escaped as a desktop entry string value. Control
// characters cannot be carried: nullopt-like empty result with ok false.
std::string DesktopExecArgument(const std::string& argument, bool* ok = nullptr);

// Writes <folder>/<fileName> with Type=Application, Name=name and the quoted
// command line; false with *error when an argument cannot be written or the
// file cannot be written.
bool WriteAutostartEntry(const std::string& folder, const std::string& fileName, const std::string& name,
                         const std::vector<std::string>& command, std::string* error);
// Removes the entry; a missing entry is fine. False with *error otherwise.
bool RemoveAutostartEntry(const std::string& folder, const std::string& fileName, std::string* error);

}  // namespace client
