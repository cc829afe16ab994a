#pragma once
// Text in fixed-size char fields of file and wire records. Writing fills the
// whole field: the text, then zeros, always at least one; text that does not
// fit is cut at a UTF-8 character boundary, so no partial character is
// stored. Reading stops at the first zero or at the field's end, never past it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class FixedText {
public:
    // Returns the number of text bytes stored (at most field.size() - 1).
    // Text after an embedded NUL is not stored. A field of size 0 is left.
    static std::size_t Write(std::span<char> field, std::string_view text);
    static std::size_t Write(std::span<std::uint8_t> field, std::string_view text);

    static std::string Read(std::span<const char> field);
    static std::string Read(std::span<const std::uint8_t> field);

    // The longest prefix of text of at most maxBytes bytes that ends on a
    // UTF-8 character boundary.
    static std::size_t CutLength(std::string_view text, std::size_t maxBytes);
};

}  // namespace platform
