#pragma once
// The program's data folder, where everything lives that the Windows
// programs kept beside their executable or at the root of the system drive.
// Chosen as: "--home DIR" (or "--home=DIR") on the command line, else
// $XDG_DATA_HOME/<Program> when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/<Program>.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class DataFolder {
public:
    // A folder at an absolute path (nothing is created yet).
    explicit DataFolder(std::string path);

    // The folder the rules above choose, as an absolute path; nullopt (with
    // *error set) when "--home" has no folder after it, the program name is
    // empty or holds '/', or no home folder is known. Other arguments are
    // ignored; of several "--home" the last counts.
    static std::optional<std::string> Choose(std::span<const char* const> args,
                                             std::string_view program, std::string* error = nullptr);
    static std::optional<std::string> Choose(int argc, const char* const* argv,
                                             std::string_view program, std::string* error = nullptr);

    // Choose, then Create: the folder ready for use, or nullopt with *error.
    static std::optional<DataFolder> Open(int argc, const char* const* argv,
                                          std::string_view program, std::string* error = nullptr);

    // Makes the folder and any missing parents with mode 0700. An existing
    // folder is accepted as it is; a file in the way is an error.
    bool Create(std::string* error = nullptr) const;

    const std::string& Path() const { return path_; }

    // The path of a name inside the folder ("lang/en.lang" is fine). Empty
    // and absolute names, names with a ".." component and names holding NUL
    // are refused (nullopt), so no name can lead outside the folder.
    std::optional<std::string> Join(std::string_view relative) const;

private:
    std::string path_;
};

}  // namespace platform
