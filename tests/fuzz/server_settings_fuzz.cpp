// The server's settings file (cmskelvasto.ser) as ReadFile takes it.
// Promise: what was read, written back and read again gives the same values
// (texts once they have been written: see below).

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

// Reads the settings file in the scratch folder, checks the loaded list and
// writes it back.
void ReadAndWrite(server::CServerSettings& settings) {
    settings.ReadFile();
    FUZZ_CHECK(settings.loginCount >= 1 && static_cast<std::size_t>(settings.loginCount) == settings.savedLogins.size());
    FUZZ_CHECK(settings.currentLogin.user == settings.savedLogins.front().user);
    if (!settings.WriteFile()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = fuzz::Scratch().File("");
    fuzz::Scratch().Write(server::CServerSettings::kFileName, data, size);
    server::CServerSettings first(folder, &Protector()), second(folder, &Protector()), third(folder, &Protector());
    ReadAndWrite(first);
    ReadAndWrite(second);
    // Numbers come back as read at once; a text that filled its whole field
    // is written with its terminator, one byte shorter, and then stays.
    FUZZ_CHECK(second.addCameraOnConnect == first.addCameraOnConnect);
    FUZZ_CHECK(second.runAtStart == first.runAtStart && second.autoRecordAll == first.autoRecordAll);
    FUZZ_CHECK(second.port == first.port && second.pcAudio == first.pcAudio);
    FUZZ_CHECK(second.transferPort == first.transferPort);
    FUZZ_CHECK(second.languageIndex == first.languageIndex && second.languageChosen == first.languageChosen);
    third.ReadFile();
    FUZZ_CHECK(third.newCameraUser == second.newCameraUser);
    FUZZ_CHECK(third.newCameraPassword == second.newCameraPassword);
    FUZZ_CHECK(third.loginCount == second.loginCount);
    for (std::size_t i = 0; i < third.savedLogins.size(); ++i) {
        FUZZ_CHECK(third.savedLogins[i].user == second.savedLogins[i].user);
        FUZZ_CHECK(third.savedLogins[i].password == second.savedLogins[i].password);
    }
    return 0;
}
