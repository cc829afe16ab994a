/*
 * Picks the interface language and supplies its numbered strings. SelectLanguage turns the
 * settings' index or the system locale into a language id, and LoadLanguage loads the matching
 * .lang file, falling back to the thread's locale and finally to English. LoadLangString then
 * looks in the loaded file and, failing that, in the English strings built in here. The language
 * folder is scanned once, on the first LoadLanguage, so SelectLanguage must have set it by then.
 * Texts() gives the whole program one shared instance.
 */
#include "client/ClientTexts.h"

#include <cstdlib>
#include <filesystem>

#include "platform/AsciiText.h"
#include "server/LangString.h"

namespace client {

namespace {

// LANGID and file stem, in table order; the language codes follow from it.
const struct {
    // Windows language ids in decimal: the low ten bits are the language, the rest the variant.
    // 2052 and 1028 share language 4 and differ only in the variant, so ids have to be compared
    // whole.
    std::uint16_t langId;
    // Does double duty: it is matched, ignoring case, against file names without their extension
    // and against locale names.
    const char* stem;
} kLocales[] = {
    {14337, "ar_AE"}, {1069, "ba_BA"}, {1026, "bg_BG"}, {1027, "ca_ES"},   {1029, "cz_CZ"}, {1030, "da_DK"},
    {1031, "de_DE"},  {1032, "el_GR"}, {1033, "en_US"}, {1034, "es_ES_T"}, {2305, "es_AS"}, {1061, "et_EE"},
    {1035, "fi_FI"},  {1036, "fr_FR"}, {2304, "fr_BR"}, {1110, "gl_ES"},   {1037, "he_IL"}, {1038, "hu_HU"},
    {1040, "it_IT"},  {1041, "jp_JP"}, {1042, "ko_KR"}, {1063, "lt_LT"},   {1062, "lv_LV"}, {1082, "mt_MT"},
    {1044, "nb_NO"},  {2068, "nn_NO"}, {1043, "nl_NL"}, {1045, "pl_PL"},   {1046, "pt_BR"}, {2070, "pt_PT"},
    {1048, "ro_RO"},  {1049, "ru_RU"}, {1060, "sl_SI"}, {1052, "sq_AL"},   {1053, "sv_SE"}, {1055, "tr_TR"},
    {1058, "ua_UA"},  {2052, "zh_CN"}, {1028, "zh_TW"}, {1066, "vi_VN"},   {1054, "th_TH"},
};

// The seven languages of the settings' language index.
constexpr std::uint16_t kIndexLangIds[] = {2052, 1028, 1033, 1049, 1032, 1055, 1041};

// The system's names for languages whose stems use other letters.
const struct {
    const char* locale;
    std::uint16_t langId;
} kLocaleAliases[] = {{"cs_CZ", 1029}, {"ja_JP", 1041}, {"uk_UA", 1058}, {"es_ES", 1034}};

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid. Ids have gaps, and a lookup must cope with a missing one.
const std::map<int, std::string>& BuiltInTable() {
    static const std::map<int, std::string> table = {
        {1001, "About Tessarium(&A)..."},
        {1002, "Windows Socket Initialize Failed."},
        {1005, "Login Tessarium"},
        {1006, "UserName:"},
        {1007, "PassWord:"},
        {1009, "Exit"},
        {1025, "Exit Tessarium"},
        {1026, "Min Tessarium"},
        {1027, "1 Style"},
        {1028, "4 Style"},
        {1029, "9 Style"},
        {1030, "16 Style"},
        {1031, "25 Style"},
        {1032, "36 Style"},
        {1033, "49 Style"},
        {1036, "Make Camera Up"},
        {1037, "Make Camera Down"},
        {1038, "Make Camera Left"},
        {1039, "Make Camera Right"},
        {1040, "Make Camera Focusing Far"},
        {1041, "Make Camera Focusing Near"},
        {1042, "Make Camera Zoom in"},
        {1043, "Make Camera Zoom out"},
        {1044, "Set current PTZ Preset"},
        {1045, "Clear current PTZ Preset"},
        {1046, "Stop PTZ Control"},
        {1047, "Open or close auto cruise function"},
        {1048, "Start Cruise"},
        {1049, "Start Cruise's point"},
        {1050, "End Cruise's point"},
        {1051, "Full screen"},
        {1052, "English"},
        {1056, "64 Style"},
        {1065, "Chinese(Taiwan)"},
        {1066, "Chinese(P.R.C)"},
        {1068, "Japan"},
        {1072, "Ok"},
        {1073, "Cancel"},
        {1074, "Apply"},
        {1075, "Language"},
        {1076, "Russian"},
        {1077, "Option"},
        {1078, "Setting"},
        {1079, "Server Address:"},
        {1080, "Server Port:"},
        {1081, "Auto Login"},
        {1082, "Remember Password"},
        {1083, "Auto Flip"},
        {1084, "Time:"},
        {1085, "Sec"},
        {1086, "0:Disable"},
        {1087, "Return to original state's window style"},
        {1089, "Snapshot Path"},
        {1090, "Browse"},
        {1091, "Add PC Server"},
        {1092, "PC Server"},
        {1093, "Add"},
        {1094, "Del"},
        {1095, "Liveview"},
        {1096, "Save Current Liveview Status"},
        {1097, "Option"},
        {1098, "Save Current Liveview Status"},
        {1099, "System Setting"},
        {1100, "Playback"},
        {1101, "Add PC Serve"},
        {1102, "Save Current Liveview Status"},
        {1104, "Play"},
        {1105, "Stop"},
        {1106, "Pause"},
        {1107, "Sync/ASync"},
        {1108, "Snapshot"},
        {1109, "BackUp"},
        {1110, "Reflash"},
        {1111, "Play Speed"},
        {1112, "Start to Live View"},
        {1113, "Stop to Live View"},
        {1114, "Auto Flip"},
        {1115, "Stop Auto Flip"},
        {1116, "Zoom Out"},
        {1117, "Zoom In"},
        {1118, "Move"},
        {1119, "Original"},
        {1120, "Restore"},
        {1121, "Group Broadcast"},
        {1122, "Start"},
        {1123, "Stop"},
        {1124, "Move Log"},
        {1125, "Return to original state's style after motion happened"},
        {1126, "LiveName"},
        {1127, "EMap Alarm"},
        {1128, "When alarm occurs, moving the map automatically to ensure the related camera visible"},
        {1129, "Show View"},
        {1131, "Run Set"},
        {1132, "Auto Login"},
        {1133, "Auto to run when the windows OS starting"},
        {1134, "Pointer"},
        {1135, "Default Scale"},
        {1136, "Go Back"},
        {1137, "Start Economization Mode"},
        {1138, "Max Windows Show:"},
        {1139, "81 Style"},
        {1140, "100 Style"},
        {1141, "Sorry, Your system seems to no have VidrelControl.ocx!"},
        {1142, "Please choose camera!"},
        {1143, "The server address is exist!"},
        {1144, "Connect server fail!"},
        {1145, "Please input view name!"},
        {1146, "The view name is exist!"},
        {1147, "UserName or Password you input is wrong~!"},
        {1148, "The start time is max the end time,please input again!"},
        {1149, "Back up av files fail!"},
        {1150, "Are you sure to add "},
        {1151, "Are you sure to delete "},
        {1152, "Play Group"},
        {1153, "Play Server File"},
        {1154, "File Backup"},
        {1155, "CH"},
        {1156, "Start Time"},
        {1157, "End Time"},
        {1158, "Path"},
        {1159, "Backup"},
        {1160, "Style"},
        {1161, "Transfer Port:"},
        {1162, "Logo Set"},
        {1163, "Logo Default"},
        {1164, "Replace Logo Default"},
        {1165, "FilePath"},
        {1166, "Motion Detection Sound File Set"},
        {1167, "Motion Sound Enabled:"},
        {1168, "Motion Sound File:"},
        {1169, "GPIO Sound File Set"},
        {1170, "GPIO Sound Enabled:"},
        {1171, "GPIO Sound File:"},
        {1172, "YES"},
        {1173, "NO"},
        {1174, "Greece"},
        {1175, "Turkish"},
        {1176, "Backup List"},
        {1177, "Start Backup"},
        {1178, "Stop Backup"},
        {1179, "File Time"},
        {1180, "File Size"},
        {1181, "Disconnection TimeOut"},
        {1182, "Add Play Group"},
        {1183, "IPCam Transfer Set"},
        {1184, "Set Intranet IPCam Transfer"},
        {1185, "4/8CH DVR Transfer Set"},
        {1186, "Set Intranet 4/8CH DVR Transfer"},
        {1187, "Transfer"},
        {1188, "Style"},
        {1189, "Flip Win:"},
        {1216, "Exit"},
    };
    return table;
}

std::string EnvironmentValue(const char* name) {
    // getenv returns null for an unset variable, and a std::string must not be made from null.
    // Unset and empty both come back as "", so callers move on to the next variable in either
    // case.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// English and 2052 have fixed codes; the other rows are numbered from 22780 in table order without
// counting those two. The row before English, el_GR, gets 22787 and the row after it, es_ES_T,
// gets 22788. Inserting or moving a row in kLocales therefore changes the codes of the rows behind
// it.
CClientTexts::CClientTexts() {
    std::int32_t code = 22780;
    for (const auto& row : kLocales) {
        std::int32_t languageCode = 0;
        if (row.langId == 1033)
            languageCode = 22778;
        else if (row.langId == 2052)
            languageCode = 22779;
        else
            languageCode = code++;
        table_.push_back({row.langId, languageCode, false, row.stem});
    }
    // A closing row with id 0. The searches over table_ skip id 0, so it never matches a language
    // or a file.
    table_.push_back({0, 0, false, ""});
}

std::string CClientTexts::BuiltInString(int id) {
    const auto& table = BuiltInTable();
    const auto found = table.find(id);
    return found == table.end() ? std::string() : found->second;
}

std::string CClientTexts::LoadLangString(int id) const {
    if (loaded_) {
        const auto found = loaded_->find(id);
        // An empty string in the file counts as missing, so a partly translated file shows English
        // for the gaps instead of blanks. While English is selected nothing is loaded and the
        // built-in table answers directly. An id unknown to both gives "".
        if (found != loaded_->end() && !found->second.empty()) return found->second;
    }
    return BuiltInString(id);
}

std::uint16_t CClientTexts::LangIdOfIndex(int index) {
    // The index comes from stored settings and may hold any number, so one outside 0..6 gives
    // English instead of reading past the array.
    if (index < 0 || index >= static_cast<int>(std::size(kIndexLangIds))) return kEnglish;
    return kIndexLangIds[index];
}

int CClientTexts::IndexOfLangId(std::uint16_t langId) {
    for (int i = 0; i < static_cast<int>(std::size(kIndexLangIds)); ++i)
        if (kIndexLangIds[i] == langId) return i;
    // 2 is the position of 1033 in kIndexLangIds, so the result means either English or a language
    // outside the seven. German, 1031, gives 2 as well; SelectLanguage depends on this.
    return 2;
}

// Returns 0 when the locale names no known language, as with "" or "C.UTF-8". "de_DE.UTF-8" is cut
// to "de_DE" and gives 1031; a name without either mark is used whole.
std::uint16_t CClientTexts::LangIdOfLocale(const std::string& locale) {
    // "ll_CC" before any ".codeset" or "@modifier".
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    // The aliases supply ids for names the main table spells differently: "cs_CZ" gives 1029,
    // whose file stem is cz_CZ.
    for (const auto& alias : kLocaleAliases)
        if (platform::EqualsNoCase(name, alias.locale)) return alias.langId;
    for (const auto& row : kLocales)
        if (platform::EqualsNoCase(name, row.stem)) return row.langId;
    return 0;
}

std::uint16_t CClientTexts::SystemLangId() const {
    // A systemLocale function, when set, replaces the environment entirely, even if it returns a
    // name that is not recognised.
    if (systemLocale) return LangIdOfLocale(systemLocale());
    std::string locale = EnvironmentValue("LC_ALL");
    if (locale.empty()) locale = EnvironmentValue("LANG");
    return LangIdOfLocale(locale);
}

// Works like SystemLangId but also asks LC_MESSAGES, between LC_ALL and LANG, which is the usual
// POSIX precedence for message texts.
std::uint16_t CClientTexts::ThreadLangId() const {
    if (threadLocale) return LangIdOfLocale(threadLocale());
    std::string locale = EnvironmentValue("LC_ALL");
    if (locale.empty()) locale = EnvironmentValue("LC_MESSAGES");
    if (locale.empty()) locale = EnvironmentValue("LANG");
    return LangIdOfLocale(locale);
}

// A nonzero selectLanguage means languageIndex holds the choice and is left alone. With 0 the
// system locale decides and languageIndex is overwritten to match, so the caller's setting
// changes.
void CClientTexts::SelectLanguage(const std::string& dataFolder, int selectLanguage, int& languageIndex) {
    folder_ = dataFolder;
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    folder_ += "lang/";
    std::uint16_t langId = kEnglish;
    if (selectLanguage != 0) {
        langId = LangIdOfIndex(languageIndex);
    } else {
        langId = SystemLangId();
        languageIndex = IndexOfLangId(langId);
        // A system language outside the seven also lands on index 2 and is switched to English, so
        // that the index and the requested language agree. With a de_DE system, 1031 is replaced
        // by English; with ja_JP, index 6 and 1041 are kept.
        if (languageIndex == 2) langId = kEnglish;
    }
    LoadLanguage(langId);
}

void CClientTexts::ScanFolder() {
    namespace fs = std::filesystem;
    // English needs no file, so it is available even when the folder is missing or empty. The
    // other rows start unavailable, and files_ is emptied along with them to keep the two in step.
    for (auto& row : table_) row.available = row.langId == kEnglish;
    files_.clear();
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop then does
    // not run. increment sets error afresh, so one entry that cannot be examined is skipped
    // without ending the scan.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const fs::path path = it->path();
        if (!platform::EqualsNoCase(path.extension().string(), ".lang")) continue;
        const std::string stem = path.stem().string();
        for (auto& row : table_) {
            if (row.langId != 0 && platform::EqualsNoCase(stem, row.stem)) {
                row.available = true;
                // If several files match the same stem apart from case, the one the directory
                // lists last is kept.
                files_[row.langId] = path.string();
            }
        }
    }
}

// Returns false without touching the loaded strings when the language is unavailable. Past that
// check the old strings are dropped, so a failed read leaves only the built-in English until the
// caller loads something else. The folder argument is unused because ScanFolder has already
// recorded full paths.
bool CClientTexts::LoadLanguageLibrary(const std::string& /*folder*/, std::uint16_t langId) {
    bool available = false;
    for (const auto& row : table_)
        if (row.langId == langId && row.langId != 0 && row.available) available = true;
    if (!available) return false;
    loaded_.reset();
    // English succeeds with nothing loaded, which sends every lookup to the built-in table. An
    // English file found by the scan is therefore not read.
    if (langId == kEnglish) return true;
    const auto file = files_.find(langId);
    if (file == files_.end()) return false;
    loaded_ = server::ReadLanguageFile(file->second);
    return loaded_.has_value();
}

void CClientTexts::LoadLanguage(std::uint16_t langId) {
    // An id of 0 means no new choice, and the current language is loaded again.
    if (langId != 0) current_ = langId;
    if (!scanned_) {
        // Later calls reuse the first scan, so files added while the program runs are not noticed.
        scanned_ = true;
        ScanFolder();
    }
    if (current_ == 0 || !LoadLanguageLibrary(folder_, current_)) {
        const std::uint16_t thread = ThreadLangId();
        // The second choice is the thread's language, if it has a file. When 1036 is asked for
        // without fr_FR.lang, but the thread locale is de_DE and de_DE.lang loads, current_
        // becomes 1031.
        if (thread != 0 && LoadLanguageLibrary(folder_, thread)) {
            current_ = thread;
        } else {
            LoadLanguageLibrary(folder_, kEnglish);
            // current_ must name what is really in use, so it is corrected after each fallback and
            // does not keep the id that failed.
            current_ = kEnglish;
        }
    }
    // Every language file carries string 105; one without it is not trusted.
    if (LoadLangString(kCheckId).empty()) {
        // The built-in table starts at 1001 and has no 105, so only a loaded file can pass the
        // check. English with nothing loaded comes through here too, and is just selected once
        // more.
        LoadLanguageLibrary(folder_, kEnglish);
        current_ = kEnglish;
    }
}

CClientTexts& Texts() {
    // Created on the first call, so it is ready even for code that runs during static
    // initialisation, and the language chosen through it holds for all callers.
    static CClientTexts texts;
    return texts;
}

}  // namespace client
