// The server's settings file (cmskelvasto.ser) as ReadFile takes it.
// Promise: what was read, written back and read again gives the same values.

#include "common/PasswordProtector.h"
#include "server/ServerSettings.h"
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
    const std::string folder = fuzz::Scratch().File("");
    fuzz::Scratch().Write(server::CServerSettings::kFileName, data, size);
    server::CServerSettings settings(folder, &Protector());
    settings.ReadFile();
    FUZZ_CHECK(settings.loginCount >= 1 && static_cast<std::size_t>(settings.loginCount) == settings.savedLogins.size());
    FUZZ_CHECK(settings.currentLogin.user == settings.savedLogins.front().user);
    if (!settings.WriteFile()) std::abort();

    server::CServerSettings again(folder, &Protector());
    again.ReadFile();
    FUZZ_CHECK(again.addCameraOnConnect == settings.addCameraOnConnect);
    FUZZ_CHECK(again.newCameraUser == settings.newCameraUser);
    if (settings.newCameraPassword.size() <= common::CPasswordProtector::kFieldMaxText &&
        settings.newCameraPassword.find('\0') == std::string::npos)
        FUZZ_CHECK(again.newCameraPassword == settings.newCameraPassword);
    FUZZ_CHECK(again.currentLogin.user == settings.currentLogin.user);
    FUZZ_CHECK(again.loginCount == settings.loginCount);
    FUZZ_CHECK(again.runAtStart == settings.runAtStart && again.autoRecordAll == settings.autoRecordAll);
    FUZZ_CHECK(again.port == settings.port && again.pcAudio == settings.pcAudio);
    FUZZ_CHECK(again.transferPort == settings.transferPort);
    FUZZ_CHECK(again.languageIndex == settings.languageIndex && again.languageChosen == settings.languageChosen);
    return 0;
}
