#pragma once
// Stored secrets (camera passwords, remembered login passwords) are kept
// encrypted with crypto_secretbox under a per-user key file (mode 0600), so
// that a copied database or settings file does not give the passwords away.
// Values written before protection existed are plain text and still read.
//
// Two forms:
// - text, for database columns: "$sb1$" followed by the hex of
//   nonce (24) | MAC (16) | cipher text;
// - a 50-byte record field, for binary settings files whose layout is fixed:
//     off size
//       0    1  0x01, the mark of a protected field (no typed text starts so)
//       1    8  random salt; the nonce is the 24-byte BLAKE2b hash of it
//       9   16  MAC
//      25   25  cipher text of the plain text zero-padded to 25 bytes
//   so a field holds a secret of at most 25 bytes. An all-zero field is the
//   empty text; a field without the mark is plain text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

class CPasswordProtector {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kFieldSize = 50;
    static constexpr std::size_t kFieldMaxText = 25;
    static constexpr std::string_view kTextPrefix = "$sb1$";

    CPasswordProtector() = default;
    ~CPasswordProtector();
    CPasswordProtector(const CPasswordProtector&) = delete;
    CPasswordProtector& operator=(const CPasswordProtector&) = delete;

    // Reads the key file, or makes a new random key there (mode 0600) when
    // there is none. False with *error when the file cannot be read or made,
    // holds no key of the right size, or can be read by others.
    bool LoadOrCreateKey(const std::string& path, std::string* error = nullptr);
    bool HasKey() const { return hasKey_; }

    // The text form; empty without a key.
    std::string Protect(std::string_view plain) const;
    // The plain text of a stored value. A value without the prefix is taken
    // as plain text. False for a protected value that does not open with
    // this key (another user's key, or changed bytes).
    bool Unprotect(std::string_view stored, std::string& plain) const;
    static bool IsProtected(std::string_view stored);

    // The field form; the empty text is the all-zero field. False (field all
    // zero) without a key or for a text longer than kFieldMaxText bytes or
    // holding a zero byte.
    bool ProtectField(std::string_view plain, std::span<std::uint8_t, kFieldSize> field) const;
    // Plain text of a field; false for a marked field that does not open.
    bool UnprotectField(std::span<const std::uint8_t, kFieldSize> field, std::string& plain) const;

private:
    std::array<std::uint8_t, kKeySize> key_{};
    bool hasKey_ = false;
};

}  // namespace common
