#pragma once
// User-interface texts of the server by string id: the built-in English table,
// overridden entry by entry by the loaded language file ("<title>.lang" in the
// language folder, UTF-8 lines "id=text"; "\n", "\r", "\t" and "\\" are
// escapes). Any thread may read; loading replaces the table whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace server {

// The text of a string id: the loaded language's when it has a non-empty
// one, else the built-in English one, else empty.
std::string LoadLangString(int id);

// The built-in English text; empty when there is none.
std::string BuiltInString(int id);

// Reads a language file; nullopt when it cannot be opened. Lines that are no
// "id=text" pair are skipped.
std::optional<std::map<int, std::string>> ReadLanguageFile(const std::string& path);

// Makes a language table current (an empty map: the built-in texts alone).
void SetLanguageStrings(std::map<int, std::string> strings);

}  // namespace server
