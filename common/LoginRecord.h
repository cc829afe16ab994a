#pragma once
// A saved login of the settings files, 108 bytes:
//   off size field
//     0   50 user              text, at most 49 bytes
//    50   50 password          protected field (see CPasswordProtector);
//                              all zero when the password is not remembered
//   100    4 remember password int32, 1 = yes
//   104    4 auto login        int32, 1 = yes
// Files written before protection hold the password as plain text; it is
// still read.

#include "common/PasswordProtector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

struct LoginRecord {
    static constexpr std::size_t kSize = 108;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::string user;
    std::string password;
    std::int32_t rememberPassword = 0;
    std::int32_t autoLogin = 0;

    // The password goes out only when remembered, and only protected: a
    // password the field cannot hold (longer than 25 bytes) or no key makes
    // the record one that does not remember its password.
    void Encode(std::span<std::uint8_t, kSize> out, const CPasswordProtector* protector) const;
    Bytes Encode(const CPasswordProtector* protector) const;
    // A protected password that does not open reads as empty.
    static LoginRecord Decode(std::span<const std::uint8_t, kSize> in, const CPasswordProtector* protector);

    friend bool operator==(const LoginRecord&, const LoginRecord&) = default;
};

}  // namespace common
