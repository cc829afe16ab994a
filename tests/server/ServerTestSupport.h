#pragma once
// Helpers shared by the recording server's data tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <string>
#include <vector>

namespace servertest {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "serverdata-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Output of the sqlite3 command-line tool: an independent reader of our files.
// The numbers are bound by the tool to ?1, ?2, ... of the command, so that no
// value is pasted into SQL text.
inline std::string Sqlite3(const std::string& database, const std::string& command,
                           std::initializer_list<std::int64_t> numbers = {}) {
    std::string line = "sqlite3";
    int index = 0;
    for (const std::int64_t number : numbers)
        line += " -cmd '.parameter set ?" + std::to_string(++index) + " " + std::to_string(number) + "'";
    line += " '" + database + "' '" + command + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Pins the local time zone for tests that depend on it.
inline void PinTimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

}  // namespace servertest
