/*
 * Turns a saved login into its fixed 108-byte settings record and back. Encode writes the user
 * name, the protected password and the two flags at set offsets, and Decode reads from the same
 * offsets, so both directions depend on the constants below. The password bytes are left to
 * CPasswordProtector, which the caller may pass as null.
 */
#include "common/LoginRecord.h"

#include "platform/FixedText.h"

#include <cstring>

namespace common {
namespace {

constexpr std::size_t kUser = 0, kPassword = 50, kRemember = 100, kAutoLogin = 104, kText = 50;
static_assert(kUser + kText == kPassword && kPassword + kText == kRemember);
static_assert(kAutoLogin + 4 == LoginRecord::kSize);
static_assert(CPasswordProtector::kFieldSize == kText);

// Lowest byte first whatever the host order, so 258 becomes 2, 1, 0, 0.
void PutInt32(std::uint8_t* out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

}  // namespace

void LoginRecord::Encode(std::span<std::uint8_t, kSize> out, const CPasswordProtector* protector) const {
    // This clears the password field too, which stays zero unless the block below fills it.
    std::memset(out.data(), 0, kSize);
    platform::FixedText::Write(std::span<std::uint8_t>(out.data() + kUser, kText), user);
    std::int32_t remember = rememberPassword;
    if (remember == 1) {
        const bool kept = protector && protector->ProtectField(
                                           password, std::span<std::uint8_t, kText>(out.data() + kPassword, kText));
        // With no password stored, the flag goes out as 0 instead of 1. An empty password given
        // with a protector succeeds and keeps the flag.
        if (!kept) remember = 0;
    }
    PutInt32(out.data() + kRemember, remember);
    PutInt32(out.data() + kAutoLogin, autoLogin);
}

LoginRecord::Bytes LoginRecord::Encode(const CPasswordProtector* protector) const {
    Bytes bytes{};
    Encode(bytes, protector);
    return bytes;
}

LoginRecord LoginRecord::Decode(std::span<const std::uint8_t, kSize> in, const CPasswordProtector* protector) {
    LoginRecord record;
    record.user = platform::FixedText::Read(std::span<const std::uint8_t>(in.data() + kUser, kText));
    // A field without its terminator: the name is what a record holds, so the
    // same name read and written compares equal (one entry per user).
    record.user.resize(platform::FixedText::CutLength(record.user, kText - 1));
    const std::span<const std::uint8_t, kText> field(in.data() + kPassword, kText);
    // Takes the place of a null protector: it still reads unmarked plain text fields but opens no
    // marked one.
    static const CPasswordProtector kNoKey;
    if (!(protector ? protector : &kNoKey)->UnprotectField(field, record.password)) record.password.clear();
    record.rememberPassword = GetInt32(in.data() + kRemember);
    record.autoLogin = GetInt32(in.data() + kAutoLogin);
    return record;
}

}  // namespace common
