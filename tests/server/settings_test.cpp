// Server settings file, language files, PTZ driver binding and monthly logs.

#include "common/PasswordProtector.h"
#include "platform/DynamicLibrary.h"
#include "server/LangString.h"
#include "server/PtzDriver.h"
#include "server/ServerSettings.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace server;
using servertest::TempDir;

namespace {

// Builds the four bytes lowest first, whatever the host's byte order: 10001 (0x2711) gives 11 27
// 00 00. The cast to unsigned keeps the shift free of sign bits, so -5 gives FB FF FF FF.
std::string Int32Bytes(std::int32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    return out;
}

// resize both pads and cuts, so the result is exactly the width. A text of the full 50 bytes
// leaves no terminating zero, which the unterminated user case below depends on.
std::string Field(const std::string& text, std::size_t width = 50) {
    std::string out = text;
    out.resize(width, '\0');
    return out;
}

// One login takes 50 + 50 + 4 + 4 = 108 bytes. The password bytes go in as given, so a caller
// passing text here makes an unprotected field.
std::string Record(const std::string& user, const std::string& passwordField, std::int32_t remember,
                   std::int32_t autoLogin) {
    return Field(user) + Field(passwordField) + Int32Bytes(remember) + Int32Bytes(autoLogin);
}

// Seven numbers, 28 bytes, placed straight after the last login record. The order is the file
// format: port sits at offset 8, language at 20 and the chosen flag at 24.
std::string Tail(std::int32_t runAtStart, std::int32_t recordAll, std::int32_t port, std::int32_t pcAudio,
                 std::int32_t transfer, std::int32_t language, std::int32_t chosen) {
    return Int32Bytes(runAtStart) + Int32Bytes(recordAll) + Int32Bytes(port) + Int32Bytes(pcAudio) +
           Int32Bytes(transfer) + Int32Bytes(language) + Int32Bytes(chosen);
}

// Eight bytes that follow the tail: a four-letter mark, then the port. The mark lets a reader tell
// this optional part from other trailing bytes.
std::string DvrTag(std::int32_t port) {
    return "DVRT" + Int32Bytes(port);
}

// Objects from Make() share one directory, key and clock, so a second object sees what the first
// one saved only through the file. That is how the tests check a round trip.
class SettingsTest : public ::testing::Test {
protected:
    // The key has to be there before any settings object protects a password. A failed ASSERT in
    // SetUp makes gtest skip the test body.
    void SetUp() override { ASSERT_TRUE(protector.LoadOrCreateKey(dir.File("secret.key"))); }

    std::unique_ptr<CServerSettings> Make() {
        auto settings = std::make_unique<CServerSettings>(dir.Path(), &protector, clock);
        // Fixes the system language to English (1033), so the language index expected in the
        // written bytes does not depend on the machine running the test.
        settings->systemLanguage = [] { return std::uint16_t{1033}; };
        return settings;
    }
    std::string File() { return servertest::ReadFile(dir.File(CServerSettings::kFileName)); }

    TempDir dir;
    common::CPasswordProtector protector;
    platform::ManualClock clock{std::time_t{1712394307}};
};

TEST_F(SettingsTest, FirstStartOffersAdminAndWritesTheDocumentedBytes) {
    auto settings = Make();
    settings->Load();
    EXPECT_EQ(settings->loginCount, 1);
    EXPECT_EQ(settings->currentLogin, (common::LoginRecord{"admin", "", 0, 0}));
    EXPECT_EQ(settings->port, 10001);
    EXPECT_EQ(settings->transferPort, 10002);
    EXPECT_EQ(settings->dvrTransferPort, 10003);
    ASSERT_TRUE(settings->WriteFile());
    // The head is 4 + 50 + 50 + 4 = 108 bytes, and with one record of 108, the tail of 28 and the
    // tag of 8 the file has 252. The default login is written once, although it is both the
    // current and the saved one.
    const std::string expected = Int32Bytes(0) + Field("admin") + Field("") + Int32Bytes(1) +
                                 Record("admin", "", 0, 0) + Tail(0, 0, 10001, 0, 10002, 2, 0) + DvrTag(10003);
    EXPECT_EQ(File().size(), 252u);
    EXPECT_EQ(File(), expected);
}

TEST_F(SettingsTest, DvrTransferPortIsKeptUnderItsTag) {
    auto settings = Make();
    settings->Load();
    settings->dvrTransferPort = 10013;
    ASSERT_TRUE(settings->WriteFile());
    auto again = Make();
    again->ReadFile();
    EXPECT_EQ(again->dvrTransferPort, 10013);
    // Files without the tag, or with another one, read the default.
    const std::string head = Int32Bytes(0) + Field("admin") + Field("") + Int32Bytes(1) + Record("op", "", 0, 0) +
                             Tail(0, 0, 10001, 0, 10002, 2, 0);
    // No tag, a wrong tag with a number behind it, and a tag cut after three bytes. The 5 must not
    // be taken as a port. The tail size in the message (0, 8 or 3) tells which case failed.
    for (const std::string& tail : {std::string(), std::string("XXXX") + Int32Bytes(5), std::string("DVR")}) {
        servertest::WriteFile(dir.File(CServerSettings::kFileName), head + tail);
        auto old = Make();
        old->ReadFile();
        EXPECT_EQ(old->dvrTransferPort, 10003) << tail.size();
    }
}

TEST_F(SettingsTest, CurrentLoginGoesFirstOnceAndPasswordsOnlyProtected) {
    auto settings = Make();
    settings->Load();
    settings->addCameraOnConnect = 1;
    settings->newCameraPassword = "cam-secret";
    settings->savedLogins = {{"admin", "", 0, 0}, {"alice", "a-old", 1, 0}, {"bob", "b-pw", 0, 0}};
    settings->loginCount = 3;
    settings->currentLogin = {"bob", "b-new", 1, 1};  // already in the list: moves to the front
    settings->runAtStart = 1;
    settings->port = 20001;
    ASSERT_TRUE(settings->WriteFile());
    const std::string file = File();
    // 136 is the head of 108 plus the tail of 28, and 8 is the tag. Records therefore start at
    // 108, 216 and 324, and the tail at 432. Within a record the password begins 50 bytes in,
    // hence 158 for the first and 266 for the second.
    ASSERT_EQ(file.size(), 136u + 8u + 3 * 108u);
    EXPECT_EQ(file.substr(0, 54), Int32Bytes(1) + Field("admin"));
    EXPECT_EQ(file.substr(104, 4), Int32Bytes(3));
    // The saved order admin, alice, bob becomes bob, admin, alice: the current login moves to the
    // front and the others keep their order. Its new password and flags replace the saved ones.
    EXPECT_EQ(file.substr(108, 50), Field("bob"));
    EXPECT_EQ(file.substr(216, 50), Field("admin"));
    EXPECT_EQ(file.substr(324, 50), Field("alice"));
    EXPECT_EQ(file.substr(266, 108 - 50), std::string(50, '\0') + Int32Bytes(0) + Int32Bytes(0));  // not remembered
    EXPECT_EQ(file.substr(432), Tail(1, 0, 20001, 0, 10002, 2, 0) + DvrTag(10003));
    // Searches the whole file, so a password left in readable form in any field or record would be
    // found.
    for (const char* secret : {"cam-secret", "b-new", "a-old"}) EXPECT_EQ(file.find(secret), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(file[54]), 0x01u);  // protected field mark
    EXPECT_EQ(static_cast<unsigned char>(file[158]), 0x01u);

    auto again = Make();
    again->Load();
    EXPECT_EQ(again->loginCount, 3);
    EXPECT_EQ(again->currentLogin, (common::LoginRecord{"bob", "b-new", 1, 1}));
    EXPECT_EQ(again->savedLogins[2], (common::LoginRecord{"alice", "a-old", 1, 0}));
    EXPECT_EQ(again->newCameraPassword, "cam-secret");
    EXPECT_EQ(again->port, 20001);

    // A new user adds a record in front.
    again->currentLogin = {"carol", "c", 0, 0};
    ASSERT_TRUE(again->WriteFile());
    EXPECT_EQ(File().size(), 136u + 8u + 4 * 108u);
    EXPECT_EQ(File().substr(108, 50), Field("carol"));

    // Another user's key does not open the passwords: they read as empty.
    common::CPasswordProtector stranger;
    ASSERT_TRUE(stranger.LoadOrCreateKey(dir.File("other.key")));
    CServerSettings foreign(dir.Path(), &stranger, clock);
    foreign.ReadFile();
    // Index 1, because carol was put in front by the write before. User names are stored
    // unprotected and stay readable under any key.
    EXPECT_EQ(foreign.savedLogins[1].user, "bob");
    EXPECT_EQ(foreign.savedLogins[1].password, "");
    EXPECT_EQ(foreign.newCameraPassword, "");
}

TEST_F(SettingsTest, OldPlainFilesShortFilesAndCountsBeyondTheFile) {
    // Each row gives raw file bytes and what ReadFile must make of them. Values the file does not
    // reach keep their defaults: user admin, port 10001, language 2.
    struct Case {
        const char* label;
        std::string bytes;
        std::int32_t logins;
        std::string firstUser, firstPassword;
        std::int32_t port, language;
    };
    const std::string head = Int32Bytes(0) + Field("admin") + Field("plain-cam");
    const Case cases[] = {
        {"plain passwords of older files", head + Int32Bytes(1) + Record("op", "plain", 1, 1) +
                                               Tail(0, 0, 10500, 0, 10002, 3, 1),
         1, "op", "plain", 10500, 3},
        {"file ends inside the tail", head + Int32Bytes(1) + Record("op", "", 0, 0) + Int32Bytes(1) + Int32Bytes(1) +
                                          Int32Bytes(12000),
         1, "op", "", 12000, 2},
        {"count larger than the file", head + Int32Bytes(1000) + Record("op", "", 0, 0) + Record("x", "", 0, 0),
         2, "op", "", 10001, 2},
        {"negative count", head + Int32Bytes(-5) + Record("op", "", 0, 0), 1, "admin", "", 10001, 2},
        {"file ends inside the head", Int32Bytes(1) + "adm", 1, "admin", "", 10001, 2},
        // A user that fills its whole field is taken as the 49 bytes a record holds.
        {"user without terminator", head + Int32Bytes(2) + Record(std::string(50, 'u'), "", 0, 0) +
                                        Record(std::string(49, 'u'), "", 0, 0) + Tail(0, 0, 10001, 0, 10002, 2, 0),
         2, std::string(49, 'u'), "", 10001, 2},
    };
    // The rows overwrite the same file, so the last row's bytes are still on disk after the loop.
    // The write-back block below needs them, so the row with the unterminated user must stay last.
    for (const auto& c : cases) {
        servertest::WriteFile(dir.File(CServerSettings::kFileName), c.bytes);
        auto settings = Make();
        settings->ReadFile();
        EXPECT_EQ(settings->loginCount, c.logins) << c.label;
        EXPECT_EQ(settings->currentLogin.user, c.firstUser) << c.label;
        EXPECT_EQ(settings->currentLogin.password, c.firstPassword) << c.label;
        EXPECT_EQ(settings->port, c.port) << c.label;
        EXPECT_EQ(settings->languageIndex, c.language) << c.label;
    }
    // Written back, that user is the current one and listed once.
    {
        auto settings = Make();
        settings->ReadFile();
        ASSERT_TRUE(settings->WriteFile());
        auto again = Make();
        again->ReadFile();
        // The 50-byte name is cut to 49 and then equals the second record's name, so the two
        // records read become one when written.
        EXPECT_EQ(again->loginCount, 1);
    }
    // A login count of zero must not stop the head from being used. The camera password lacks the
    // protected mark and is taken as plain text.
    servertest::WriteFile(dir.File(CServerSettings::kFileName), head + Int32Bytes(0));
    auto settings = Make();
    settings->ReadFile();
    EXPECT_EQ(settings->newCameraPassword, "plain-cam");
}

// The limit comes from the protected form, not the text: 26 characters would fit in 50 bytes as
// they are, but 25 is the longest that can be stored.
TEST_F(SettingsTest, PasswordTooLongForTheFieldIsNotRemembered) {
    auto settings = Make();
    settings->Load();
    settings->currentLogin = {"admin", std::string(26, 'p'), 1, 1};
    ASSERT_TRUE(settings->WriteFile());
    const std::string file = File();
    // The password field is all zeros and the remember flag drops from 1 to 0, while auto login
    // keeps its 1. The write itself still succeeds.
    EXPECT_EQ(file.substr(158, 58), std::string(50, '\0') + Int32Bytes(0) + Int32Bytes(1));
    settings->currentLogin = {"admin", std::string(25, 'p'), 1, 1};
    ASSERT_TRUE(settings->WriteFile());
    auto again = Make();
    again->ReadFile();
    EXPECT_EQ(again->currentLogin.password, std::string(25, 'p'));
}

TEST_F(SettingsTest, LanguageComesFromTheChoiceOrTheSystem) {
    const std::string lang = dir.File("lang");
    std::filesystem::create_directories(lang);
    // The doubled backslash puts a backslash and an n in the file, which loading turns into a line
    // break. The line without an equals sign must be skipped without losing the other entries.
    servertest::WriteFile(lang + "/ru_RU.lang", "321=Журнал\\nсистемы\n323=\nbad line\n");
    servertest::WriteFile(lang + "/ZH_cn.lang", "321=日志\n");

    // savedIndex and savedChosen go into the file; index, current and text321 are expected after
    // loading. With savedChosen 0 the saved index gives way to the system language: French with
    // index 0 ends at 2, English. With 1 the index is kept, even when its language cannot be used.
    struct Case {
        const char* label;
        std::uint16_t system;
        std::int32_t savedIndex, savedChosen;
        std::int32_t index;
        std::uint16_t current;
        const char* text321;
    };
    const Case cases[] = {
        {"system Russian with its file", 1049, 2, 0, 3, 1049, "Журнал\nсистемы"},
        {"system Chinese, file name in other case", 2052, 2, 0, 0, 2052, "日志"},
        {"system French: English", 0x040C, 0, 0, 2, 1033, "Log System....."},
        {"chosen Greek without its file: the locale, Russian", 1049, 4, 1, 4, 1049, "Журнал\nсистемы"},
        {"chosen Greek, English locale", 1033, 4, 1, 4, 1033, "Log System....."},
        {"chosen English over a Russian system", 1049, 2, 1, 2, 1033, "Log System....."},
        {"chosen index past the table: English", 1049, 7, 1, 7, 1033, "Log System....."},
        {"chosen negative index: English", 1049, -1, 1, -1, 1033, "Log System....."},
    };
    for (const auto& c : cases) {
        auto settings = Make();
        settings->Load();
        settings->languageIndex = c.savedIndex;
        settings->languageChosen = c.savedChosen;
        ASSERT_TRUE(settings->WriteFile());
        auto loaded = Make();
        // Must be set before Load, which picks the language and fills the strings that
        // LoadLangString reads.
        loaded->systemLanguage = [&c] { return c.system; };
        loaded->Load();
        EXPECT_EQ(loaded->languageIndex, c.index) << c.label;
        EXPECT_EQ(loaded->CurrentLanguage(), c.current) << c.label;
        EXPECT_EQ(LoadLangString(321), c.text321) << c.label;
        EXPECT_EQ(LoadLangString(323), "Clean") << c.label;  // empty entry: the built-in text
        EXPECT_EQ(LoadLangString(1), "") << c.label;
    }
    // The strings are shared by the whole process, so they are emptied here to keep the last
    // case's language out of later tests.
    SetLanguageStrings({});
}

TEST(PtzDriverBinding, BindsByNameAndReleasesWithDestroy) {
    // A second handle on the same library. It keeps the library mapped while the driver unloads
    // and reloads it, so the counter keeps its value and destroyCount stays callable.
    platform::DynamicLibrary probe;
    ASSERT_TRUE(probe.Load(FAKE_PANVEX_PATH)) << probe.Error();
    int (*destroyCount)() = nullptr;
    ASSERT_TRUE(probe.Bind("FakePanvexDestroyCount", destroyCount));

    PtzDriver driver;
    EXPECT_FALSE(driver.IsLoaded());
    EXPECT_TRUE(driver.Protocols().empty());
    ASSERT_TRUE(driver.Load(FAKE_PANVEX_PATH));
    EXPECT_EQ(driver.Protocols(), (std::vector<std::string>{"PELCO-P", "PELCO-D", "MIKAMI"}));
    EXPECT_EQ(driver.DomeTypes(), (std::vector<std::string>{"Dome A", "Dome B"}));
    EXPECT_NE(driver.Move, nullptr);
    EXPECT_NE(driver.CallPreset, nullptr);
    EXPECT_EQ(driver.Reset, nullptr);  // not exported: stays empty
    char text[ptz::kCommandBufferSize] = {};
    driver.Move(1, text, 0);
    EXPECT_STREQ(text, "move");

    EXPECT_FALSE(driver.Load(""));  // the loaded driver stays
    EXPECT_TRUE(driver.IsLoaded());
    EXPECT_EQ(destroyCount(), 0);
    EXPECT_FALSE(driver.Load("/nonexistent/libPanvex.so"));  // the old one is released first
    EXPECT_EQ(destroyCount(), 1);
    EXPECT_FALSE(driver.IsLoaded());
    EXPECT_EQ(driver.Destroy, nullptr);
    ASSERT_TRUE(driver.Load(FAKE_PANVEX_PATH));
    driver.Unload();
    EXPECT_EQ(destroyCount(), 2);
    // Unloading twice must not call Destroy again: the count went to 1 at the failed load, to 2 at
    // the first Unload, and stays there.
    driver.Unload();
    EXPECT_EQ(destroyCount(), 2);
}

TEST_F(SettingsTest, MonthlyLogLinesAndTheMonthChange) {
    // Log names and lines use local time, so the zone is pinned: one hour ahead of UTC, two in
    // summer. The second time below is still 30 April, 23:00 in UTC, yet must go to the May file.
    servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    auto settings = Make();
    clock.SetNow(std::time_t{1712394307});  // 2024-04-06 11:05:07 CEST
    ASSERT_TRUE(settings->WriteEventLog("10.0.0.5", 80, "Disconnect"));
    // The carriage return and the line feed each become a space, hence two spaces in the expected
    // text. One call thus yields one line, whatever the message holds.
    ASSERT_TRUE(settings->WriteEventLog("10.0.0.5", 80, "Reconnect\r\nforged line"));
    // The literal is split because a hex escape takes in every hex digit after it, and D and E are
    // hex digits.
    ASSERT_TRUE(settings->WriteEventLog("10.0.0.5", 80, "Name\x7f" "DEL"));
    ASSERT_TRUE(settings->WriteDiskLog("Disk is full"));
    clock.SetNow(std::time_t{1714518000});  // 2024-05-01 01:00:00 CEST
    ASSERT_TRUE(settings->WriteEventLog("cam", 8080, "Disconnect"));
    // Entries of one month are appended in call order. The file name pads the month to two digits,
    // but the time inside a line is not padded.
    EXPECT_EQ(servertest::ReadFile(dir.File("LOG/CMSlog_2024_04.txt")),
              "2024-4-6-11-5-7===>10.0.0.5:80 Disconnect\r\n"
              "2024-4-6-11-5-7===>10.0.0.5:80 Reconnect  forged line\r\n"
              "2024-4-6-11-5-7===>10.0.0.5:80 Name DEL\r\n");
    EXPECT_EQ(servertest::ReadFile(dir.File("LOG/CMSlog_Disk_2024_04.txt")), "2024-4-6-11-5-7===>Disk is full\r\n");
    EXPECT_EQ(servertest::ReadFile(dir.File("LOG/CMSlog_2024_05.txt")), "2024-5-1-1-0-0===>cam:8080 Disconnect\r\n");
}

}  // namespace
