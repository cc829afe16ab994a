// Language choice and text loading: the locale table's codes, the stems found
// without regard to case, the fallback chosen -> thread -> English, and the
// string-105 check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/ClientTexts.h"

namespace {

namespace fs = std::filesystem;
using client::CClientTexts;

// Gives each test its own folder with an empty lang subfolder. A test first writes the language
// files it needs with Language(), then takes a text set from Make() and passes folder_ to
// SelectLanguage.
class TextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running at the same time out of
        // each other's files.
        folder_ =
            fs::temp_directory_path() / ("client_texts_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of this name, and its language files
        // would change what is found.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "lang");
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Language(const std::string& file, const std::string& lines) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it.
        std::ofstream(folder_ / "lang" / file) << lines;
    }
    // A fresh text set with injected locales.
    CClientTexts Make(const std::string& system, const std::string& thread) {
        CClientTexts texts;
        // Captured by value, since the lambda outlives this call's parameters.
        texts.systemLocale = [system] { return system; };
        texts.threadLocale = [thread] { return thread; };
        return texts;
    }

    fs::path folder_;
};

TEST(TextsTable, CodesAndTerminator) {
    CClientTexts texts;
    const auto& table = texts.Table();
    // The size includes the closing row, whose langId is 0.
    ASSERT_EQ(table.size(), 42u);
    EXPECT_EQ(table.back().langId, 0);
    std::map<std::string, int> codes;
    // A stem missing from the table reads as 0 below, so the comparison fails instead of the
    // lookup.
    for (const auto& row : table) codes[row.stem] = row.languageCode;
    EXPECT_EQ(codes["en_US"], 22778);
    EXPECT_EQ(codes["zh_CN"], 22779);
    EXPECT_EQ(codes["ar_AE"], 22780);
    EXPECT_EQ(codes["zh_TW"], 22816);
    EXPECT_EQ(codes["ru_RU"], 22810);
    EXPECT_EQ(codes["el_GR"], 22787);
    EXPECT_EQ(codes["tr_TR"], 22814);
    EXPECT_EQ(codes["jp_JP"], 22798);
    EXPECT_EQ(codes["th_TH"], 22818);
    // String 105 has no built-in text, so a non-empty 105 must come from a language file.
    EXPECT_EQ(CClientTexts::BuiltInString(105), "");
    EXPECT_EQ(CClientTexts::BuiltInString(1147), "UserName or Password you input is wrong~!");
    // The locale says ja where the table's stem says jp; both stand for 1041. The encoding after
    // the dot plays no part.
    EXPECT_EQ(CClientTexts::LangIdOfLocale("ja_JP.UTF-8"), 1041);
    EXPECT_EQ(CClientTexts::LangIdOfLocale("zh_CN.GB18030"), 2052);
    EXPECT_EQ(CClientTexts::LangIdOfLocale("C"), 0);
}

TEST_F(TextsTest, Fallbacks) {
    // The name differs in case from the table's zh_CN on purpose.
    Language("ZH_CN.lang", "105=zh\n1072=Queding\n");
    Language("ru_RU.lang", "1072=Ok-ru\n");  // no 105: not trusted
    // Has its 105, so the language is accepted although its text 1072 is empty.
    Language("el_GR.lang", "105=el\n1072=\n");
    fs::create_directories(folder_ / "lang" / "tr_TR.lang");  // a folder, not a file
    struct {
        const char* system;
        const char* thread;
        // 1 takes the language from index; 0 takes it from the system's locale.
        int select;
        int index;
        std::uint16_t langId;
        // With select 1 the index stays as passed, even after a fallback. With select 0 it is
        // overwritten: zh_CN.UTF-8 turns 2 into 0, and de_DE.UTF-8 turns 0 into 2, English.
        int indexAfter;
        const char* ok;  // text 1072
    } cases[] = {
        {"C", "C", 1, 0, 2052, 0, "Queding"},            // chosen, found without regard to case
        {"C", "C", 1, 2, 1033, 2, "Ok"},                 // English has no file
        {"C", "zh_CN", 1, 6, 2052, 6, "Queding"},        // jp_JP missing: the thread's language
        {"C", "C", 1, 6, 1033, 6, "Ok"},                 // neither: English
        {"C", "C", 1, 3, 1033, 3, "Ok"},                 // ru_RU lacks 105
        {"C", "C", 1, 4, 1032, 4, "Ok"},                 // empty text: the built-in one
        {"C", "C", 1, 5, 1033, 5, "Ok"},                 // tr_TR is a folder
        {"zh_CN.UTF-8", "C", 0, 2, 2052, 0, "Queding"},  // the system's language sets the index
        {"de_DE.UTF-8", "C", 0, 0, 1033, 2, "Ok"},       // not among the seven
        {"C", "C", 1, 99, 1033, 99, "Ok"},
    };
    for (const auto& c : cases) {
        CClientTexts texts = Make(c.system, c.thread);
        // A copy, because SelectLanguage writes through this argument.
        int index = c.index;
        texts.SelectLanguage(folder_.string(), c.select, index);
        EXPECT_EQ(texts.CurrentLangId(), c.langId) << c.system << " " << c.thread << " " << c.index;
        EXPECT_EQ(index, c.indexAfter) << c.index;
        EXPECT_EQ(texts.LoadLangString(1072), c.ok) << c.index;
        // None of the files holds 1147, so the built-in text must come back whichever language was
        // chosen.
        EXPECT_EQ(texts.LoadLangString(1147), "UserName or Password you input is wrong~!");
    }
}

TEST_F(TextsTest, MissingFolderOnlyEnglishAndSwitching) {
    CClientTexts texts = Make("C", "C");
    int index = 0;
    texts.SelectLanguage((folder_ / "nowhere").string(), 1, index);
    EXPECT_EQ(texts.CurrentLangId(), 1033);
    int available = 0;
    for (const auto& row : texts.Table()) available += row.available ? 1 : 0;
    // English counts as available without a file, and nothing else does when the folder is
    // missing.
    EXPECT_EQ(available, 1);

    Language("zh_TW.lang", "105=tw\n1072=TW\n");
    Language("jp_JP.lang", "105=jp\n1072=JP\n");
    CClientTexts other = Make("C", "C");
    index = 1;
    other.SelectLanguage(folder_.string(), 1, index);
    EXPECT_EQ(other.LoadLangString(1072), "TW");
    // No folder is passed here: the switch relies on the earlier SelectLanguage call.
    other.LoadLanguage(1041);
    EXPECT_EQ(other.CurrentLangId(), 1041);
    EXPECT_EQ(other.LoadLangString(1072), "JP");
    // Was "tw" before the switch, so the new file's texts have replaced the old ones.
    EXPECT_EQ(other.LoadLangString(105), "jp");
}

}  // namespace
