// INI files as the platform reads them. The first line of the input names a
// section and key ("section|key"), the rest is the file. Promises: after a
// WriteString that succeeds, the key reads back as the value written and a
// key elsewhere keeps its value; ParseInt takes any text.

#include <strings.h>

#include "platform/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool PlainName(const std::string& name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t')
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = text.find('\n');
    const std::string_view first = lineEnd == std::string_view::npos ? std::string_view{} : text.substr(0, lineEnd);
    const std::size_t bar = first.find('|');
    const std::string section(first.substr(0, bar == std::string_view::npos ? first.size() : bar));
    const std::string key(bar == std::string_view::npos ? std::string_view("Key") : first.substr(bar + 1));
    const std::string_view file = lineEnd == std::string_view::npos ? text : text.substr(lineEnd + 1);

    const std::string path = fuzz::Scratch().Write("input.ini", reinterpret_cast<const std::uint8_t*>(file.data()),
                                                   file.size());
    platform::IniFile ini(path);
    if (const auto found = ini.Find(section, key)) (void)platform::IniFile::ParseInt(*found);
    (void)ini.GetString(section, key, "default  ", 16);
    (void)ini.GetInt(section, key, 7);
    const auto other = ini.Find("Other", "Kept");

    if (!PlainName(section) || !PlainName(key)) return 0;
    const std::string value = "v=" + std::to_string(size) + " ;x";
    if (!ini.WriteString(section, key, value)) return 0;
    const auto reread = platform::IniFile(path).Find(section, key);
    FUZZ_CHECK(reread.has_value() && *reread == value);
    const bool sameKey = ::strcasecmp(section.c_str(), "Other") == 0 && ::strcasecmp(key.c_str(), "Kept") == 0;
    if (!sameKey) FUZZ_CHECK(platform::IniFile(path).Find("Other", "Kept") == other);
    return 0;
}
