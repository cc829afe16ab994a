/*
 * Moves text into and out of fixed-size fields, with Write relying on CutLength for where to stop.
 * The byte overloads only recast the field and call the char versions.
 */
#include "platform/FixedText.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::size_t FixedText::CutLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t n = maxBytes;
    // text[n] is the first byte left out; when it continues a character,
    // that character started within the kept part and must go as a whole.
    std::size_t start = n;
    while (start > 0 && n - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Example: "aé" is 61 C3 A9; with maxBytes 2 the first byte left out is A9, start steps back
    // to C3, and the cut becomes 1. If no lead byte turns up within three steps the text is not
    // valid UTF-8, and the cut stays at maxBytes.
    if (start != n && (static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0) n = start;
    return n;
}

std::size_t FixedText::Write(std::span<char> field, std::string_view text) {
    // Without this, size() - 1 would wrap around.
    if (field.empty()) return 0;
    text = text.substr(0, text.find('\0'));
    std::size_t n = CutLength(text, field.size() - 1);
    std::memcpy(field.data(), text.data(), n);
    // Clearing the rest keeps bytes of an earlier, longer text out of the record.
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
    return n;
}

std::size_t FixedText::Write(std::span<std::uint8_t> field, std::string_view text) {
    return Write(std::span<char>(reinterpret_cast<char*>(field.data()), field.size()), text);
}

std::string FixedText::Read(std::span<const char> field) {
    auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

std::string FixedText::Read(std::span<const std::uint8_t> field) {
    return Read(std::span<const char>(reinterpret_cast<const char*>(field.data()), field.size()));
}

}  // namespace platform
