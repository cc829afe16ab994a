// Language files ("id=text" lines with escapes). Promise: a loaded table
// gives each of its non-empty texts back through LoadLangString.

#include "server/LangString.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::Scratch().Write("input.lang", data, size);
    auto strings = server::ReadLanguageFile(path);
    FUZZ_CHECK(strings.has_value());
    const auto copy = *strings;
    server::SetLanguageStrings(std::move(*strings));
    for (const auto& [id, text] : copy) {
        if (!text.empty()) FUZZ_CHECK(server::LoadLangString(id) == text);
    }
    server::SetLanguageStrings({});
    return 0;
}
