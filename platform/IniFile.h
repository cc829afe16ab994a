#pragma once
// INI settings files read and written with the rules of the Windows
// private-profile functions, so that config.ini files keep their meaning:
//  - section and key names compare case-insensitively (ASCII letters);
//  - keys and values are trimmed of surrounding blanks (space, tab), and a
//    value wholly enclosed in one pair of '"' or '\'' loses those quotes;
//  - lines whose first non-blank character is ';' are comments;
//  - of duplicate sections or keys the first one counts, later ones are
//    ignored (and left in the file as they are);
//  - a line without '=' inside a section is no key; keys before the first
//    section belong to no section and are never found.
// The file is read again on every call, like the Windows functions, so two
// objects on one path see each other's writes. A write changes only the line
// it concerns; every other line, comment and line ending stays as it was.
// Files are UTF-8 (a leading byte-order mark is skipped and kept).
// Writes replace the file atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one.
// Calls on one object may come from several threads.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class IniFile {
public:
    // Longer lines are kept in the file but never read as a section or key.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;
    // A larger file counts as unreadable: reads give the defaults and writes
    // are refused so that nothing in it is lost.
    static constexpr std::uintmax_t kMaxFileSize = 16 * 1024 * 1024;

    // newFileMode is used (through the umask) when the file does not exist
    // yet; an existing file keeps its mode across writes.
    explicit IniFile(std::string path, mode_t newFileMode = 0666);

    const std::string& Path() const { return path_; }

    // The value, or nullopt when the file, the section or the key is absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // GetPrivateProfileString: the value, else the default (with its trailing
    // blanks removed), cut to bufferSize - 1 characters (UTF-8 characters,
    // never a partial one). bufferSize 0 gives "".
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize) const;

    // GetPrivateProfileInt: the default when the key is absent; otherwise
    // ParseInt of its value (so a present value without a number gives 0).
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

    // WritePrivateProfileString. The section and key are created when absent
    // (a new key goes after the last entry of its section, a new section at
    // the end of the file). Names and values holding line breaks or NUL,
    // section names holding ']', key names holding '=' or starting with ';'
    // or '[', and empty names are refused. False when the file cannot be
    // read or written (Error() says why).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Integers are written as decimal text.
    bool WriteInt(std::string_view section, std::string_view key, int value);
    // Removes every line of the key in its section (true when it was absent).
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with its lines (true when absent).
    bool DeleteSection(std::string_view section);

    // The number reading of GetPrivateProfileInt: leading blanks, an optional
    // sign, then "0x"/"0X" and hex digits or decimal digits, up to the first
    // other character; no digits give 0; values beyond the int range are
    // held at INT_MIN/INT_MAX.
    static int ParseInt(std::string_view text);

    // Why the last failed call failed.
    std::string Error() const;

private:
    std::string path_;
    mode_t newFileMode_;
    mutable std::mutex mutex_;
    mutable std::string error_;
};

}  // namespace platform
