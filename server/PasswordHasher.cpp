/*
 * Turns passwords into self-describing Argon2id strings through libsodium and checks typed text
 * against them. The prefix of the stored value alone decides whether Verify runs the slow hash
 * check or a plain comparison. Both hash paths first make sure that the library is initialised.
 */
#include "server/PasswordHasher.h"

#include <sodium.h>

#include <string>

namespace server {
namespace {

bool SodiumReady() {
    // The static runs sodium_init once, even with several threads; it returns 1 when already
    // initialised, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

CPasswordHasher::Limits CPasswordHasher::Interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

CPasswordHasher::Limits CPasswordHasher::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string CPasswordHasher::Hash(std::string_view password) const {
    if (!SodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), limits_.opsLimit, limits_.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return out;
}

bool CPasswordHasher::IsHash(std::string_view stored) { return stored.starts_with("$argon2id$"); }

bool CPasswordHasher::Verify(std::string_view stored, std::string_view typed) const {
    if (!IsHash(stored)) {
        // Written before passwords were hashed; compared in constant time.
        return stored.size() == typed.size() &&
               (typed.empty() || sodium_memcmp(stored.data(), typed.data(), typed.size()) == 0);
    }
    if (!SodiumReady()) return false;
    // The library wants a null-terminated string, which a string_view does not promise. Salt and
    // limits are read from it, so hashes made with other limits still verify.
    const std::string hash(stored);
    return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace server
