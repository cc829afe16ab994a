// Stored passwords: Unprotect over any stored text (cipher texts of this key,
// cut or altered ones, plain old values) and UnprotectField over any 50-byte
// field. Promises: a plain value comes back as it is; what Protect and
// ProtectField make of the input opens to the input again.

#include <array>
#include <cstring>

#include "common/PasswordProtector.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const common::CPasswordProtector& Protector() {
    static common::CPasswordProtector protector;
    static const bool loaded = protector.LoadOrCreateKey(fuzz::Scratch().File("secret.key"));
    if (!loaded) std::abort();
    return protector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& protector = Protector();
    const std::string stored(reinterpret_cast<const char*>(data), size);
    std::string plain = "untouched";
    const bool opened = protector.Unprotect(stored, plain);
    if (!common::CPasswordProtector::IsProtected(stored)) FUZZ_CHECK(opened && plain == stored);
    if (!opened) FUZZ_CHECK(plain == "untouched");

    std::array<std::uint8_t, common::CPasswordProtector::kFieldSize> field{};
    std::memcpy(field.data(), data, std::min(size, field.size()));
    (void)protector.UnprotectField(field, plain);

    // Round trips of the input taken as a password.
    std::string back;
    FUZZ_CHECK(protector.Unprotect(protector.Protect(stored), back) && back == stored);
    if (protector.ProtectField(stored, field)) {
        FUZZ_CHECK(protector.UnprotectField(field, back) && back == stored);
    }
    return 0;
}
