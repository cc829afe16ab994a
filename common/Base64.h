#pragma once
// Base64 with the standard alphabet and "=" padding, as HTTP Basic
// authorisation uses it ("user:password").

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

std::string Base64Encode(std::string_view input);

// Fixed-buffer form used where the result goes into a field of maxOut
// characters plus a terminating zero (out must hold maxOut + 1 bytes). Returns
// false, leaving an empty string, when the whole encoding does not fit: a cut
// encoding would send a wrong account without anyone noticing.
bool Base64Encode(char* out, std::string_view input, size_t maxOut);

// The value of an HTTP Basic "Authorization" header for user and password.
std::string BasicAuthorization(std::string_view user, std::string_view password);

}  // namespace common
