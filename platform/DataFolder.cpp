/*
 * Picks the data folder from the command line or the environment, creates it and builds paths
 * inside it. Open runs Choose and then Create; Choose alone touches nothing on disk. Failures come
 * back as nullopt or false, with the reason in *error when the caller passed one.
 */
#include "platform/DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

// Trailing slashes go, so that appending "/name" gives a single separator; a lone "/" is kept,
// since it is the root.
DataFolder::DataFolder(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

std::optional<std::string> DataFolder::Choose(std::span<const char* const> args, std::string_view program,
                                              std::string* error) {
    std::optional<std::string> home;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // An argv array ends with a null pointer, which a count that is too large would reach.
        if (args[i] == nullptr) break;
        std::string_view arg = args[i];
        if (arg == "--home") {
            if (i + 1 >= args.size() || args[i + 1] == nullptr || args[i + 1][0] == '\0') {
                SetError(error, "--home needs a folder");
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like and skips it, so "--home --home=x"
            // chooses a folder called "--home=x".
            home = args[++i];
        } else if (arg.starts_with("--home=")) {
            if (arg.size() == 7) {
                SetError(error, "--home needs a folder");
                return std::nullopt;
            }
            home = std::string(arg.substr(7));
        }
    }
    if (home) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(*home, ec);
        if (ec) {
            SetError(error, "cannot resolve " + *home + ": " + ec.message());
            return std::nullopt;
        }
        // Normalising can leave a slash at the end, which the constructor strips: "." in /srv/app
        // becomes "/srv/app/." , then "/srv/app/", then "/srv/app".
        return DataFolder(absolute.lexically_normal().string()).Path();
    }

    // Checked only when no --home was given, because only then does the name become part of the
    // path. "." and ".." would point at the base folder or its parent.
    if (program.empty() || program.find('/') != std::string_view::npos || program == "." || program == "..") {
        SetError(error, "no usable program name for the data folder");
        return std::nullopt;
    }
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return DataFolder(std::string(data)).Path() + "/" + std::string(program);
    const char* userHome = std::getenv("HOME");
    if (userHome != nullptr && userHome[0] == '/') {
        return DataFolder(std::string(userHome)).Path() + "/.local/share/" + std::string(program);
    }
    SetError(error, "neither --home, XDG_DATA_HOME nor HOME gives a data folder");
    return std::nullopt;
}

std::optional<std::string> DataFolder::Choose(int argc, const char* const* argv, std::string_view program,
                                              std::string* error) {
    // A missing argv counts as no arguments, and the choice falls to the environment.
    std::size_t count = argc > 0 && argv != nullptr ? static_cast<std::size_t>(argc) : 0;
    return Choose(std::span<const char* const>(argv, count), program, error);
}

std::optional<DataFolder> DataFolder::Open(int argc, const char* const* argv, std::string_view program,
                                           std::string* error) {
    std::optional<std::string> path = Choose(argc, argv, program, error);
    if (!path) return std::nullopt;
    DataFolder folder(*path);
    if (!folder.Create(error)) return std::nullopt;
    return folder;
}

bool DataFolder::Create(std::string* error) const {
    if (path_.empty()) {
        SetError(error, "no data folder");
        return false;
    }
    // Stops at each slash and at the end: "/a/b" tries "/a" at pos 2 and "/a/b" at pos 4. Starting
    // at 1 avoids an empty prefix for the leading slash.
    for (std::size_t pos = 1; pos <= path_.size(); ++pos) {
        if (pos != path_.size() && path_[pos] != '/') continue;
        std::string prefix = path_.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0) {
            // Saved before stat can overwrite it. A failed mkdir is fine when a folder already
            // stands there, whatever the error was, for instance on a parent the user may not
            // write to.
            int code = errno;
            struct stat existing {};
            if (::stat(prefix.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) continue;
            SetError(error, "cannot create " + prefix + ": " + std::strerror(code));
            return false;
        }
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetError(error, path_ + " is not a folder");
        return false;
    }
    return true;
}

std::optional<std::string> DataFolder::Join(std::string_view relative) const {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = relative;
    while (true) {
        std::size_t slash = rest.find('/');
        // Tested before the check for the last component, so a final ".." is caught too. Only a
        // whole component counts: "a/../b" is refused, "..a" is accepted.
        if (rest.substr(0, slash) == "..") return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return path_ + "/" + std::string(relative);
}

}  // namespace platform
