#pragma once
// The client's texts by string id: the built-in English table, overridden by
// the chosen language's data file lang/<stem>.lang in the data folder (read
// by the server's reader: one format for both programs). English (1033) has
// no file. A language file must hold string 105, which the built-in table
// lacks; a file without it is replaced by English.
//
// The system and thread locales come from the environment (LC_ALL/LANG and
// LC_MESSAGES) unless a test injects them. User-interface thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace client {

struct LocaleRow {
    std::uint16_t langId;
    std::int32_t languageCode;
    bool available;
    const char* stem;
};

class CClientTexts {
  public:
    static constexpr std::uint16_t kEnglish = 1033;
    static constexpr int kCheckId = 105;

    CClientTexts();

    // The text of an id: the loaded language's when it has a non-empty one,
    // else the built-in English one, else empty.
    std::string LoadLangString(int id) const;
    static std::string BuiltInString(int id);

    // Sets the language folder (dataFolder + "/lang/"), picks the LANGID from
    // the settings (selectLanguage != 0: languageIndex; else the system's
    // language, which also sets languageIndex) and loads it.
    void SelectLanguage(const std::string& dataFolder, int selectLanguage, int& languageIndex);
    // Makes langId current (0: keep), else the thread's language, else English.
    void LoadLanguage(std::uint16_t langId);
    // Switches to langId's file when the scan found it.
    bool LoadLanguageLibrary(const std::string& folder, std::uint16_t langId);

    std::uint16_t CurrentLangId() const { return current_; }
    const std::vector<LocaleRow>& Table() const { return table_; }
    // The LANGID of the seven languages the settings can name (index 2 and
    // any other index: 1033).
    static std::uint16_t LangIdOfIndex(int index);
    // The settings index of a LANGID (2 for any language not among the seven).
    static int IndexOfLangId(std::uint16_t langId);
    // "zh_CN.UTF-8", "ja_JP", "C": the table's LANGID, 0 when none.
    static std::uint16_t LangIdOfLocale(const std::string& locale);

    // Injection for tests; empty functions read the environment.
    std::function<std::string()> systemLocale;
    std::function<std::string()> threadLocale;

  private:
    void ScanFolder();
    std::uint16_t SystemLangId() const;
    std::uint16_t ThreadLangId() const;

    std::vector<LocaleRow> table_;
    std::string folder_;
    std::uint16_t current_ = 0;
    bool scanned_ = false;
    std::map<std::uint16_t, std::string> files_;  // LANGID -> file found by the scan
    std::optional<std::map<int, std::string>> loaded_;
};

// The program's one text table.
CClientTexts& Texts();
inline std::string LoadLangString(int id) {
    return Texts().LoadLangString(id);
}

}  // namespace client
