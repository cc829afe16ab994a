/*
 * Loads and saves the server's settings file, picks the interface language and appends to the
 * monthly logs. Load reads the file, settles on a language from the saved choice or the system
 * locale, and has SelectLanguage install its strings, falling back to English. The language table,
 * the availability flags and the file names are parallel lists sharing one row index. ReadFile and
 * WriteFile follow the same byte layout, so a field added to one must be added to the other at the
 * same place.
 */
#include "server/ServerSettings.h"

#include "platform/FixedText.h"
#include "server/LangString.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace server {
namespace {

constexpr std::size_t kTextField = 50;
// Follows addCameraOnConnect (4 bytes) and two 50-byte text fields: 4 + 2 * 50 = 104. The records
// begin after the 4-byte count, at 108.
constexpr std::size_t kCountAt = 104;
constexpr std::size_t kLoginsAt = 108;
// The int32 fields after the last login record. They count towards the fixed size although their
// offset moves with the number of logins: 108 + 7 * 4 = 136.
constexpr std::size_t kTailFields = 7;
static_assert(kLoginsAt + kTailFields * 4 == CServerSettings::kFixedSize);
static_assert(4 + 2 * kTextField == kCountAt);
// A settings file is a few kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// Reads int32 values in order from a byte range; stops at its end.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Has(std::size_t n) const { return at_ + n <= bytes_.size(); }
    // Least significant byte first, whatever the host order: 01 02 00 00 gives 513. When fewer
    // than 4 bytes are left, value is untouched, so a short file leaves a setting as it was.
    bool Int32(std::int32_t& value) {
        if (!Has(4)) return false;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
        value = static_cast<std::int32_t>(bits);
        at_ += 4;
        return true;
    }
    // The pointer leads into the caller's vector and is valid only as long as that is unchanged.
    // Null, with the position not moved, when fewer than n bytes are left.
    const std::uint8_t* Take(std::size_t n) {
        if (!Has(n)) return nullptr;
        const std::uint8_t* start = bytes_.data() + at_;
        at_ += n;
        return start;
    }
    // Cannot wrap below zero: at_ moves only after Has has confirmed the bytes.
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    // Held by reference, so the vector must outlive the reader.
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// The reverse of the switch in Load; the two must agree. Index 3 gives 1049, while -1 or 7 gives
// 1033.
std::uint16_t LanguageOfIndex(std::int32_t index) {
    constexpr std::uint16_t kByIndex[] = {2052, 1028, 1033, 1049, 1032, 1055, 1041};
    return index >= 0 && index < 7 ? kByIndex[index] : 1033;
}

// Locale names that differ from the language file titles.
struct Alias {
    const char* locale;
    std::uint16_t lcid;
};
constexpr Alias kAliases[] = {{"ja_JP", 0x0411}, {"cs_CZ", 0x0405}, {"uk_UA", 0x0422}, {"es_ES", 0x040A}};

std::uint16_t LanguageFromEnvironment() {
    const char* value = nullptr;
    // The usual POSIX order of precedence. A variable that is set but empty is passed over like an
    // unset one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value && *value) break;
    }
    if (!value || !*value) return CServerSettings::kEnglish;
    std::string locale(value);
    // Drops the encoding and modifier: "ja_JP.UTF-8" becomes "ja_JP". The table lists that
    // language as "jp_JP", so the alias list supplies 0x0411. "C" matches neither list and ends as
    // English.
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (const auto& row : CServerSettings::LanguageTable()) {
        if (strcasecmp(locale.c_str(), row.title) == 0) return row.lcid;
    }
    for (const auto& alias : kAliases) {
        if (strcasecmp(locale.c_str(), alias.locale) == 0) return alias.lcid;
    }
    return CServerSettings::kEnglish;
}

// Keeps one call one line: control characters in a field become spaces.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, compare
        // below 0x20, and blank out UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return out;
}

}  // namespace

// Relies on Linux's /proc; an empty string means the link could not be read.
std::string CServerSettings::ReadProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// Built once on first use and not changed afterwards, so a row index stays valid for available_
// and files_.
const std::vector<CServerSettings::LanguageRow>& CServerSettings::LanguageTable() {
    static const std::vector<LanguageRow> table = {
        {0x3801, "ar_AE"}, {0x042D, "ba_BA"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"}, {0x0405, "cz_CZ"},
        {0x0406, "da_DK"}, {0x0407, "de_DE"}, {0x0408, "el_GR"}, {0x0409, "en_US"}, {0x040A, "es_ES_T"},
        {0x0901, "es_AS"}, {0x0425, "et_EE"}, {0x040B, "fi_FI"}, {0x040C, "fr_FR"}, {0x0900, "fr_BR"},
        {0x0456, "gl_ES"}, {0x040D, "he_IL"}, {0x040E, "hu_HU"}, {0x0410, "it_IT"}, {0x0411, "jp_JP"},
        {0x0412, "ko_KR"}, {0x0427, "lt_LT"}, {0x0426, "lv_LV"}, {0x043A, "mt_MT"}, {0x0414, "nb_NO"},
        {0x0814, "nn_NO"}, {0x0413, "nl_NL"}, {0x0415, "pl_PL"}, {0x0416, "pt_BR"}, {0x0816, "pt_PT"},
        {0x0418, "ro_RO"}, {0x0419, "ru_RU"}, {0x0424, "sl_SI"}, {0x041C, "sq_AL"}, {0x041D, "sv_SE"},
        {0x041F, "tr_TR"}, {0x0422, "ua_UA"}, {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x042A, "vi_VN"},
        {0x041E, "th_TH"},
    };
    return table;
}

// The settings file is not read here; Load does that. The protector may be null, and is used by
// later reads and writes, so it must outlive this object.
CServerSettings::CServerSettings(std::string dataFolder, const common::CPasswordProtector* protector,
                                 const platform::Clock& clock)
    : systemLanguage(&LanguageFromEnvironment),
      dataFolder_(std::move(dataFolder)),
      protector_(protector),
      clock_(clock),
      available_(LanguageTable().size(), false),
      files_(LanguageTable().size()) {
    ptzDriver.Load(PtzDriver::DefaultPath());
}

// Settings file --------------------------------------------------------------

void CServerSettings::ReadFile() {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(FilePath(), std::ios::binary);
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // An oversized file is treated like a missing one: no field is taken from it.
            if (bytes.size() > kMaxFileSize) bytes.clear();
        }
    }
    if (!bytes.empty()) {
        Reader reader(bytes);
        std::int32_t count = 0;
        reader.Int32(addCameraOnConnect);
        if (const auto* user = reader.Take(kTextField)) {
            newCameraUser = platform::FixedText::Read(std::span<const std::uint8_t>(user, kTextField));
        }
        if (const auto* password = reader.Take(kTextField)) {
            static const common::CPasswordProtector kNoKey;
            const std::span<const std::uint8_t, kTextField> field(password, kTextField);
            if (!(protector_ ? protector_ : &kNoKey)->UnprotectField(field, newCameraPassword)) {
                // A password that cannot be recovered becomes empty rather than keeping an earlier
                // or half-decoded value.
                newCameraPassword.clear();
            }
        }
        if (reader.Int32(count)) {
            // Only as many records as the file holds, whatever the count says.
            const std::size_t fits = reader.Left() / common::LoginRecord::kSize;
            // A count of 1000 with room for 3 records reads 3; a negative count reads none.
            const std::size_t records = count > 0 ? std::min(static_cast<std::size_t>(count), fits) : 0;
            savedLogins.clear();
            for (std::size_t i = 0; i < records; ++i) {
                // Never null here, since records is at most what fits in the bytes left.
                const auto* record = reader.Take(common::LoginRecord::kSize);
                savedLogins.push_back(common::LoginRecord::Decode(
                    std::span<const std::uint8_t, common::LoginRecord::kSize>(record, common::LoginRecord::kSize),
                    protector_));
            }
            loginCount = static_cast<std::int32_t>(records);
            // If the count was cut down, the position is not known to be the start of the trailing
            // fields, so they keep their values.
            if (count >= 0 && records == static_cast<std::size_t>(count)) {
                // A file ending partway through these fields keeps the values read so far and
                // leaves the others alone.
                bool whole = true;
                for (std::int32_t* field : {&runAtStart, &autoRecordAll, &port, &pcAudio, &transferPort,
                                            &languageIndex, &languageChosen}) {
                    if (!reader.Int32(*field)) {
                        whole = false;
                        break;
                    }
                }
                const auto* tag = whole ? reader.Take(sizeof kDvrTransferTag) : nullptr;
                // The port is taken only behind its tag, so a file without the tag leaves
                // dvrTransferPort as it was.
                if (tag && std::equal(tag, tag + sizeof kDvrTransferTag, kDvrTransferTag)) reader.Int32(dvrTransferPort);
            }
        }
    }
    if (loginCount > 0) {
        // WriteFile puts the current login first, so the front record is the one that was current
        // at the last save.
        currentLogin = savedLogins.front();
    } else {
        // With no saved login, a default entry is put in the list too, so currentLogin and
        // savedLogins agree and the list is not empty.
        currentLogin = common::LoginRecord{"admin", "", 0, 0};
        savedLogins.push_back(currentLogin);
        loginCount = 1;
    }
}

bool CServerSettings::WriteFile() {
    // The current login first, then every other user once, in list order.
    std::vector<const common::LoginRecord*> written{&currentLogin};
    // The saved entry with the current user's name is skipped because currentLogin replaces it.
    // Saved A, B, C with B current is written as B, A, C. The pointers stay valid since neither
    // source changes before encoding.
    for (const auto& login : savedLogins) {
        if (login.user != currentLogin.user) written.push_back(&login);
    }
    loginCount = static_cast<std::int32_t>(written.size());

    // Zero-filled, so bytes not written below are zero. The size must equal the sum of everything
    // written, because putInt32 and the at steps do no bounds check.
    std::vector<std::uint8_t> out(kFixedSize + kTaggedSize + written.size() * common::LoginRecord::kSize);
    std::size_t at = 0;
    const auto putInt32 = [&](std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(bits >> (8 * i));
    };
    putInt32(addCameraOnConnect);
    platform::FixedText::Write(std::span<std::uint8_t>(out.data() + at, kTextField), newCameraUser);
    at += kTextField;
    // A password the protected field cannot hold is not kept in the clear.
    if (protector_) {
        protector_->ProtectField(newCameraPassword, std::span<std::uint8_t, kTextField>(out.data() + at, kTextField));
    }
    // Advances even without a protector: the field then stays zero, and the login count still
    // lands at offset 104.
    at += kTextField;
    putInt32(loginCount);
    for (const auto* login : written) {
        login->Encode(std::span<std::uint8_t, common::LoginRecord::kSize>(out.data() + at, common::LoginRecord::kSize),
                      protector_);
        at += common::LoginRecord::kSize;
    }
    // Same order as the list in ReadFile; nothing in the file names these values, so a swap would
    // silently exchange settings.
    for (std::int32_t value : {runAtStart, autoRecordAll, port, pcAudio, transferPort, languageIndex, languageChosen}) {
        putInt32(value);
    }
    for (char c : kDvrTransferTag) out[at++] = static_cast<std::uint8_t>(c);
    putInt32(dvrTransferPort);

    // Written beside and renamed over: a crash leaves the old file or the new.
    const std::string path = FilePath();
    const std::string temporary = path + ".new";
    // Readable by the owner only, and truncated in case an earlier run left a temporary file
    // behind.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool writtenOk = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    // Flushed before the rename, so the final name does not come to point at data that has not
    // reached the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // A short write counts as a failure too. The temporary file is removed and the settings file
    // in place stays untouched.
    if (!writtenOk || !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void CServerSettings::Load() {
    // Must come first: languageChosen and languageIndex may come from the file. The folder must
    // likewise be set before SelectLanguage, which may scan it.
    ReadFile();
    languageFolder_ = dataFolder_ + "/lang/";
    std::uint16_t langId = 0;
    if (languageChosen == 1) {
        langId = LanguageOfIndex(languageIndex);
    } else {
        langId = systemLanguage ? systemLanguage() : kEnglish;
        switch (langId) {
        case 2052: languageIndex = 0; break;
        case 1028: languageIndex = 1; break;
        case 1049: languageIndex = 3; break;
        case 1032: languageIndex = 4; break;
        case 1055: languageIndex = 5; break;
        // Japanese selects its texts as a saved choice of it does.
        case 1041: languageIndex = 6; break;
        // Any system language outside the six above becomes English with index 2. German (0x0407,
        // 1031) does so even when its .lang file is present.
        default:
            languageIndex = 2;
            langId = kEnglish;
        }
    }
    SelectLanguage(langId);
}

void CServerSettings::Save() { WriteFile(); }

// Language -------------------------------------------------------------------

void CServerSettings::ScanLanguageFolder() {
    // SelectLanguage scans only while this is false, so files added later go unnoticed until the
    // folder is scanned again.
    scanned_ = true;
    const auto& table = LanguageTable();
    std::fill(available_.begin(), available_.end(), false);
    std::fill(files_.begin(), files_.end(), std::string());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // English needs no file, so it is available even when the folder is missing.
        if (table[i].lcid == kEnglish) available_[i] = true;
    }
    std::error_code error;
    // With the error argument, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& file : std::filesystem::directory_iterator(languageFolder_, error)) {
        // The extension is compared with case, unlike the stem: "DE_de.lang" is accepted,
        // "de_DE.LANG" is not.
        if (!file.is_regular_file(error) || file.path().extension() != ".lang") continue;
        const std::string stem = file.path().stem().string();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (strcasecmp(stem.c_str(), table[i].title) == 0) {
                // Names compare without case; the file is opened by its own name.
                available_[i] = true;
                files_[i] = file.path().filename().string();
                break;
            }
        }
    }
}

// Reports the last scan; before the first one every language is unavailable, English included.
bool CServerSettings::IsLanguageAvailable(std::uint16_t lcid) const {
    const auto& table = LanguageTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].lcid == lcid && available_[i]) return true;
    }
    return false;
}

bool CServerSettings::SelectLanguage(std::uint16_t langId) {
    // Zero means keep the current language and only load its strings again.
    if (langId != 0) currentLanguage_ = langId;
    if (!scanned_) ScanLanguageFolder();
    if (currentLanguage_ != 0 && LoadLanguageLibrary(languageFolder_, currentLanguage_)) return true;
    // Reached when the wanted language is unavailable or its file cannot be read. The system
    // language is tried next, then English, and currentLanguage_ records the one fallen back to.
    const std::uint16_t locale = systemLanguage ? systemLanguage() : kEnglish;
    if (LoadLanguageLibrary(languageFolder_, locale)) {
        currentLanguage_ = locale;
        return true;
    }
    currentLanguage_ = kEnglish;
    return LoadLanguageLibrary(languageFolder_, kEnglish);
}

bool CServerSettings::LoadLanguageLibrary(const std::string& folder, std::uint16_t langId) {
    const auto& table = LanguageTable();
    std::size_t row = table.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].lcid == langId && available_[i]) {
            row = i;
            break;
        }
    }
    if (row == table.size()) return false;
    // Cleared once the language is known to be available, so a file that then fails to read leaves
    // no texts of the previous language. An unavailable language returns earlier and changes
    // nothing.
    SetLanguageStrings({});
    // English is the empty set of strings; even an en_US.lang in the folder is not read.
    if (langId == kEnglish) return true;
    const std::string name = files_[row].empty() ? std::string(table[row].title) + ".lang" : files_[row];
    auto strings = ReadLanguageFile(folder + name);
    if (!strings) return false;
    SetLanguageStrings(std::move(*strings));
    return true;
}

// Monthly logs -----------------------------------------------------------------

bool CServerSettings::AppendMonthlyLine(const char* nameFormat, const std::string& body) {
    const auto local = clock_.LocalNow();
    if (!local) return false;
    char name[64];
    // nameFormat must take exactly two ints, year and month. tm_year counts from 1900 and tm_mon
    // from 0, so 124 and 2 give 2024 and 03.
    std::snprintf(name, sizeof name, nameFormat, local->tm_year + 1900, local->tm_mon + 1);
    const std::string folder = dataFolder_ + "/LOG";
    std::error_code error;
    // An error is not checked here: without the folder, the open below fails and returns false.
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + name;
    char stamp[80];
    // Parts are not zero-padded: 2024-3-5-9-7-2===>, so stamps do not sort as text.
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d-%d-%d-%d===>", local->tm_year + 1900, local->tm_mon + 1,
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    const std::string line = stamp + body + "\r\n";
    // O_APPEND with one write: lines from several threads never interleave.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

bool CServerSettings::WriteEventLog(const std::string& cameraAddress, std::int32_t cameraPort,
                                    const std::string& text) {
    // Only the two texts need OneLine. Address "cam1", port 8000 and text "lost" give "cam1:8000
    // lost" after the stamp.
    return AppendMonthlyLine("CMSlog_%04d_%02d.txt",
                             OneLine(cameraAddress) + ":" + std::to_string(cameraPort) + " " + OneLine(text));
}

bool CServerSettings::WriteDiskLog(const std::string& text) {
    return AppendMonthlyLine("CMSlog_Disk_%04d_%02d.txt", OneLine(text));
}

}  // namespace server
