#pragma once
// The server's settings: saved logins, defaults for new cameras, service
// ports, the language, and the PTZ driver; kept in the binary file
// "cmskelvasto.ser" in the data folder. It also writes the monthly event and
// disk logs.
//
// cmskelvasto.ser, little-endian, 136 + 108 x N bytes, no header:
//   off        size field
//     0           4 add camera on connect      int32
//     4          50 new-camera user            text
//    54          50 new-camera password        protected field
//   104           4 N                          int32, number of logins
//   108     108 x N logins (LoginRecord), the current login first
//   108+108N      4 run at start               int32
//   112+108N      4 auto record all            int32
//   116+108N      4 port                       int32
//   120+108N      4 PC audio                   int32
//   124+108N      4 transfer port              int32
//   128+108N      4 language index             int32
//   132+108N      4 language chosen            int32
//   136+108N      4 "DVRT"                     tag of the next field
//   140+108N      4 DVR transfer port          int32
// A short file gives its fields up to its end; a count larger than the file
// holds reads the records that are there. A file without the tagged DVR
// transfer port (written before it was kept) reads the default.

#include "common/LoginRecord.h"
#include "platform/Clock.h"
#include "server/PtzDriver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace server {

class CServerSettings {
public:
    static constexpr const char* kFileName = "cmskelvasto.ser";
    static constexpr std::size_t kFixedSize = 136;
    // The tagged fields after the fixed ones.
    static constexpr std::size_t kTaggedSize = 8;
    static constexpr char kDvrTransferTag[4] = {'D', 'V', 'R', 'T'};
    static constexpr std::uint16_t kEnglish = 1033;

    struct LanguageRow {
        std::uint16_t lcid;
        const char* title;
    };
    static const std::vector<LanguageRow>& LanguageTable();

    // protector may be null: remembered passwords are then not kept.
    CServerSettings(std::string dataFolder, const common::CPasswordProtector* protector,
                    const platform::Clock& clock = platform::SystemClock::Instance());

    // The system's language as a LANGID (from LC_ALL, LC_MESSAGES or LANG);
    // replaceable for tests.
    std::function<std::uint16_t()> systemLanguage;

    void Load();
    void Save();
    void ReadFile();
    bool WriteFile();
    bool SelectLanguage(std::uint16_t langId);
    bool LoadLanguageLibrary(const std::string& folder, std::uint16_t langId);
    std::uint16_t CurrentLanguage() const { return currentLanguage_; }
    bool IsLanguageAvailable(std::uint16_t lcid) const;
    const std::string& LanguageFolder() const { return languageFolder_; }

    // One line appended to this month's event log: "LOG/CMSlog_%04d_%02d.txt".
    bool WriteEventLog(const std::string& cameraAddress, std::int32_t cameraPort, const std::string& text);
    // One line appended to this month's disk log: "LOG/CMSlog_Disk_%04d_%02d.txt".
    bool WriteDiskLog(const std::string& text);

    const std::string& DataFolder() const { return dataFolder_; }
    std::string FilePath() const { return dataFolder_ + "/" + kFileName; }

    std::int32_t loginCount = 0;
    std::vector<common::LoginRecord> savedLogins;
    common::LoginRecord currentLogin{"admin", "", 0, 0};
    std::int32_t runAtStart = 0;
    std::int32_t autoRecordAll = 0;
    std::int32_t addCameraOnConnect = 0;
    std::string newCameraUser = "admin";
    std::string newCameraPassword;
    std::int32_t port = 10001;
    std::int32_t transferPort = 10002;
    std::int32_t dvrTransferPort = 10003;
    std::int32_t pcAudio = 0;
    std::uint8_t applyToAllCameras = 0;
    std::uint8_t onlyThisGroup = 0;
    std::int32_t languageIndex = 2;
    std::int32_t languageChosen = 0;
    std::string playerControlVersion;
    std::string decoderVersion;
    std::string programVersion;
    std::string playerControlFileName;
    // The program's own file (start-with-session entries run it); this
    // process's, unless a host sets another.
    std::string programPath = ReadProgramPath();
    static std::string ReadProgramPath();
    PtzDriver ptzDriver;

private:
    bool AppendMonthlyLine(const char* nameFormat, const std::string& body);
    void ScanLanguageFolder();

    std::string dataFolder_;
    const common::CPasswordProtector* protector_;
    const platform::Clock& clock_;
    std::string languageFolder_;
    std::uint16_t currentLanguage_ = 0;
    bool scanned_ = false;
    std::vector<bool> available_;
    std::vector<std::string> files_;  // file name found for each row
};

}  // namespace server
