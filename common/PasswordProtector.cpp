/*
 * Encrypts short secrets under one 32-byte key and opens them again. LoadOrCreateKey has to
 * succeed first, since hasKey_ gates the encryption and the opening of protected values; plain
 * text values are read without it. Protect and Unprotect handle the hex text form, ProtectField
 * and UnprotectField the 50-byte field, and both forms authenticate the cipher text, so a wrong
 * key or a changed byte is refused rather than decoded to garbage.
 */
#include "common/PasswordProtector.h"

#include "platform/FixedText.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace common {
namespace {

// The parts lie back to back: mark at 0, salt at 1, MAC at 1 + 8 = 9, cipher text at 9 + 16 = 25,
// ending at 25 + 25 = 50.
constexpr std::uint8_t kFieldMark = 0x01;
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kSaltAt = 1;
constexpr std::size_t kMacAt = kSaltAt + kSaltSize;
constexpr std::size_t kCipherAt = kMacAt + crypto_secretbox_MACBYTES;
static_assert(kCipherAt + CPasswordProtector::kFieldMaxText == CPasswordProtector::kFieldSize);

// The static runs sodium_init once, even with several threads calling. It returns 1 when the
// library was already started, so only a negative result is a failure.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// One read may return fewer bytes than asked, so it loops until size is reached. End of file
// before that counts as failure.
bool ReadAll(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CPasswordProtector::~CPasswordProtector() { sodium_memzero(key_.data(), key_.size()); }

bool CPasswordProtector::LoadOrCreateKey(const std::string& path, std::string* error) {
    // Dropped first, so a failed reload leaves the object without a usable key even if an earlier
    // load had succeeded.
    hasKey_ = false;
    if (!SodiumReady()) {
        SetError(error, "libsodium cannot start");
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file leads to a new key. Any other error, such as a symbolic link refused by
    // O_NOFOLLOW, must not replace a key that stored secrets depend on.
    if (fd < 0 && errno == ENOENT) {
        std::array<std::uint8_t, kKeySize> key{};
        randombytes_buf(key.data(), key.size());
        // O_EXCL lets just one process create the file. A loser gets a negative descriptor, skips
        // the write and goes on to read the winner's key.
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out >= 0) {
            const bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size());
            // The key has to reach the disk before anything is encrypted with it, or a crash could
            // leave secrets that no key opens.
            const bool synced = ::fsync(out) == 0;
            ::close(out);
            if (!written || !synced) {
                ::unlink(path.c_str());
                SetError(error, "cannot write the key file " + path);
                return false;
            }
        }
        sodium_memzero(key.data(), key.size());
        // Made by us or by a racing process: read what is there now.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        SetError(error, "cannot open the key file " + path);
        return false;
    }
    struct stat info {};
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Any group or other permission bit is enough: 0640 is refused, 0600 passes.
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        SetError(error, "the key file " + path + " can be read by others");
        ok = false;
    } else if (ok && info.st_size != static_cast<off_t>(kKeySize)) {
        SetError(error, "the key file " + path + " holds no key");
        ok = false;
    } else if (ok) {
        ok = ReadAll(fd, key_.data(), key_.size());
        if (!ok) SetError(error, "cannot read the key file " + path);
    }
    ::close(fd);
    hasKey_ = ok;
    return ok;
}

std::string CPasswordProtector::Protect(std::string_view plain) const {
    if (!hasKey_) return {};
    std::vector<std::uint8_t> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    // A fresh random nonce each time, stored in front, so equal texts give different results.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const std::uint8_t*>(plain.data()),
                          plain.size(), box.data(), key_.data());
    // A 5-byte text makes 24 + 16 + 5 = 45 bytes, thus 90 hex digits. The extra character is the
    // terminator that sodium_bin2hex writes, removed again below.
    std::string hex(box.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), box.data(), box.size());
    hex.pop_back();
    return std::string(kTextPrefix) + hex;
}

bool CPasswordProtector::IsProtected(std::string_view stored) { return stored.starts_with(kTextPrefix); }

bool CPasswordProtector::Unprotect(std::string_view stored, std::string& plain) const {
    if (!IsProtected(stored)) {
        plain = std::string(stored);
        return true;
    }
    if (!hasKey_) return false;
    const std::string_view hex = stored.substr(kTextPrefix.size());
    // Too short to hold a nonce and a tag (a hand-edited database, down to the
    // bare prefix): refused before any buffer is touched.
    if (hex.size() < 2 * (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return false;
    std::vector<std::uint8_t> box(hex.size() / 2);
    std::size_t length = 0;
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(box.data(), box.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != box.size() || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return false;
    }
    // What remains after nonce and tag is the text, possibly empty: 80 hex digits are 40 bytes and
    // leave 0.
    std::string out(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<std::uint8_t*>(out.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                   length - crypto_secretbox_NONCEBYTES, box.data(), key_.data()) != 0) {
        return false;
    }
    // Assigned only after the tag has matched, so on failure the caller's string is unchanged.
    plain = std::move(out);
    return true;
}

bool CPasswordProtector::ProtectField(std::string_view plain, std::span<std::uint8_t, kFieldSize> field) const {
    std::memset(field.data(), 0, field.size());
    if (plain.empty()) return true;  // the empty text is the zero field
    // The text is padded with zeros, so a zero byte inside it could not be told from its end.
    if (!hasKey_ || plain.size() > kFieldMaxText || plain.find('\0') != std::string_view::npos) return false;
    std::array<std::uint8_t, kFieldMaxText> padded{};
    std::memcpy(padded.data(), plain.data(), plain.size());
    field[0] = kFieldMark;
    randombytes_buf(field.data() + kSaltAt, kSaltSize);
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    // The field has room for 8 salt bytes but not for a 24-byte nonce, so the nonce is hashed from
    // the salt. UnprotectField must repeat the same hash.
    crypto_generichash(nonce.data(), nonce.size(), field.data() + kSaltAt, kSaltSize, nullptr, 0);
    // All 25 padded bytes are encrypted, so the field does not show how long the text is.
    crypto_secretbox_detached(field.data() + kCipherAt, field.data() + kMacAt, padded.data(), padded.size(),
                              nonce.data(), key_.data());
    sodium_memzero(padded.data(), padded.size());
    return true;
}

bool CPasswordProtector::UnprotectField(std::span<const std::uint8_t, kFieldSize> field, std::string& plain) const {
    // Decided by the first byte alone, before the key is looked at, so older plain text fields and
    // the zero field read without a key.
    if (field[0] != kFieldMark) {
        plain = platform::FixedText::Read(field);
        return true;
    }
    if (!hasKey_) return false;
    std::array<std::uint8_t, crypto_secretbox_NONCEBYTES> nonce{};
    crypto_generichash(nonce.data(), nonce.size(), field.data() + kSaltAt, kSaltSize, nullptr, 0);
    std::array<std::uint8_t, kFieldMaxText> padded{};
    if (crypto_secretbox_open_detached(padded.data(), field.data() + kCipherAt, field.data() + kMacAt, padded.size(),
                                       nonce.data(), key_.data()) != 0) {
        return false;
    }
    plain = platform::FixedText::Read(std::span<const std::uint8_t>(padded.data(), padded.size()));
    sodium_memzero(padded.data(), padded.size());
    return true;
}

}  // namespace common
