#pragma once
// User passwords are stored as salted Argon2id hashes (crypto_pwhash_str).
// The cost is a setting: the interactive limits by default, the minimum in
// tests so that they stay fast.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

class CPasswordHasher {
public:
    struct Limits {
        unsigned long long opsLimit;
        std::size_t memLimit;
    };
    static Limits Interactive();
    static Limits Minimum();

    explicit CPasswordHasher(Limits limits = Interactive()) : limits_(limits) {}

    // The stored form of a password; empty when hashing fails (out of memory).
    std::string Hash(std::string_view password) const;
    // True when the stored value is a hash made by Hash.
    static bool IsHash(std::string_view stored);
    // True when the typed text is the password: tested against the hash, or,
    // for a value stored before hashing existed, compared exactly.
    bool Verify(std::string_view stored, std::string_view typed) const;

private:
    Limits limits_;
};

}  // namespace server
