/*
 * Encodes bytes as Base64 text with '=' padding and builds the value of an HTTP Basic
 * Authorization header from it. The string version does the encoding; the other two functions call
 * it.
 */
#include "common/Base64.h"

#include <cstring>

namespace common {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view input) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes give 8.
    out.reserve((input.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= input.size(); i += 3) {
        // The casts keep bytes above 127 from being sign-extended over their neighbours.
        const unsigned value = (static_cast<unsigned char>(input[i]) << 16) |
                               (static_cast<unsigned char>(input[i + 1]) << 8) |
                               static_cast<unsigned char>(input[i + 2]);
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += kAlphabet[(value >> 6) & 63];
        out += kAlphabet[value & 63];
    }
    const size_t rest = input.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" becomes "TQ==".
        unsigned value = static_cast<unsigned char>(input[i]) << 16;
        if (rest == 2) value |= static_cast<unsigned char>(input[i + 1]) << 8;
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += rest == 2 ? kAlphabet[(value >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Encode(char* out, std::string_view input, size_t maxOut) {
    const std::string encoded = Base64Encode(input);
    // maxOut leaves out the terminator, so the buffer needs maxOut + 1 bytes.
    if (encoded.size() > maxOut) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, encoded.data(), encoded.size());
    out[encoded.size()] = '\0';
    return true;
}

std::string BasicAuthorization(std::string_view user, std::string_view password) {
    std::string account;
    account.reserve(user.size() + 1 + password.size());
    // The receiver splits at the first colon, so the user name must not contain one.
    account.append(user).append(":").append(password);
    return "Basic " + Base64Encode(account);
}

}  // namespace common
