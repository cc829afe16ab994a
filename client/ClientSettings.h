#pragma once
// The client's settings: config.ini (the 23 keys), lumivard.ser (servers,
// logins, automatic login) and lumivard.view (the current view name and the
// saved-view records), all in the data folder that stands for the program
// folder. Loaded once at start-up, written once when the main frame ended.
//
// Every count read from a file is bounded by the file's size, and every file
// is written beside and renamed over, so a crash leaves the old file or the
// new one. Remembered passwords are stored protected (common::LoginRecord);
// a login that does not remember its password stores none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "common/LoginRecord.h"
#include "common/PasswordProtector.h"

namespace client {

// A recording server as stored in lumivard.ser, 60 bytes:
//   off size field
//     0   50 address text (at most 49 bytes)
//    50    2 zero
//    52    4 command port
//    56    4 transfer port
struct ServerRecord {
    static constexpr std::size_t kSize = 60;
    std::string address;
    std::int32_t commandPort = 10001;
    std::int32_t transferPort = 10002;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    static ServerRecord Decode(std::span<const std::uint8_t, kSize> in);
    friend bool operator==(const ServerRecord&, const ServerRecord&) = default;
};

// One live window of a saved view, 116 bytes:
//   off size field
//     0   50 view name          text (at most 49 bytes)
//    50   50 server address     text
//   100    4 camera id
//   104    4 window index       0..143
//   108    4 page start         0..143
//   112    4 grid side          1..12
struct SavedViewRecord {
    static constexpr std::size_t kSize = 116;
    std::string viewName;
    std::string serverAddress;
    std::int32_t cameraId = 0;
    std::int32_t windowIndex = 0;
    std::int32_t pageStart = 0;
    std::int32_t gridSide = 1;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    static SavedViewRecord Decode(std::span<const std::uint8_t, kSize> in);
    // A window or page start outside the bank, or a side no grid has.
    bool InRange() const;
    friend bool operator==(const SavedViewRecord&, const SavedViewRecord&) = default;
};

// The paging fields of the live grid (held by the record-server data).
struct GridPaging {
    int pageStart = 0;
    int selectedWindow = 0;
    int gridSide = 4;
};

class CClientSettings {
  public:
    static constexpr int kLiveChannels = 144;
    static constexpr std::size_t kIniBuffer = 260;
    static constexpr std::size_t kTextField = 50;

    // dataFolder stands for the program folder (no trailing '/' needed).
    explicit CClientSettings(std::string dataFolder, std::string programPath = ReadProgramPath());

    // The running program's path from /proc/self/exe ("" when unreadable).
    static std::string ReadProgramPath();

    // config.ini, then lumivard.ser (whose automatic-login value wins).
    void ReadConfig();
    // False when a file could not be written (the caller shows nothing).
    bool WriteConfig();
    void ReadViews(std::vector<SavedViewRecord>& views);
    bool WriteViews(const std::vector<SavedViewRecord>& views) const;

    std::string ConfigPath() const { return folder_ + "config.ini"; }
    std::string ServerFilePath() const { return folder_ + "lumivard.ser"; }
    std::string ViewFilePath() const { return folder_ + "lumivard.view"; }
    std::string KeyFilePath() const { return folder_ + "lumivard.key"; }
    // The folder with a trailing '/'.
    const std::string& Folder() const { return folder_; }
    const std::string& ProgramPath() const { return programPath_; }

    // <snapshot folder>/Snapshot/Channel-NN-<local time>, no extension.
    std::string MakeSnapshotName(int windowIndex, std::time_t now) const;

    // Live-grid paging; true when the selected window changed (the caller
    // moves audio from the old window's channel to the new one's).
    bool FlipPage(GridPaging& paging, bool useFlipRange) const;
    bool PageBack(GridPaging& paging) const;
    // The grid side of MAXCH: its integer square root.
    int GridSide() const;

    // Persisted values (defaults as a fresh installation has them).
    std::string snapshotFolder;
    std::string currentViewName;
    std::vector<ServerRecord> servers;
    std::vector<common::LoginRecord> logins;
    ServerRecord currentServer;
    common::LoginRecord currentLogin;
    int autoLogin = 0;
    int flipTime = 0;
    int turnBackTime = 0;
    int turnBackStyle = 3;
    int motionTime = 0;
    int emapAlarmTime = 10;
    int emapDisplayAlarm = 0;
    int stopFlip = 0;
    int languageIndex = 2;
    int maxChannels = 16;
    int disconnectionTimeout = 0;
    int autoStart = 0;
    int pcAudioEnable = 0;
    int selectLanguage = 0;
    std::string moveLogText = "Welcome to Tessarium";
    std::string motionSoundFile;
    std::string gpioSoundFile;
    int motionSoundEnabled = 0;
    int gpioSoundEnabled = 0;
    int ipCameraTransfer = 0;
    int dvrTransfer = 0;
    int selectionColour = 255;
    int flipRangeFirst = 0;
    int flipRangeLast = 15;
    // 1 while group talk-back runs; lives as long as the program, never stored.
    int talkBackRunning = 0;

  private:
    void ReadServerFile();
    bool WriteServerFile();
    common::CPasswordProtector* Protector();

    std::string folder_;
    std::string programPath_;
    common::CPasswordProtector protector_;
    bool protectorTried_ = false;
};

// The config.ini readers: a value cut at 259 characters; an integer read as
// the C library's decimal conversion does ("abc" and "0x10" give 0), the
// default only when the key is absent.
int ReadIniInt(const std::string& section, const std::string& key, const std::string& file, int defaultValue);
std::string ReadIniString(const std::string& section, const std::string& key, const std::string& file,
                          const std::string& defaultValue);
// Leading blanks, a sign, decimal digits; no digits give 0; held at the int
// range.
int DecimalPrefix(std::string_view text);

// <snapshot folder>/CH-NN-<camera name>-<local time>, no extension. The name
// comes from the server: "/", NUL and a name of "." or ".." are replaced.
std::string MakeCameraFileName(const std::string& snapshotFolder, int cameraPos,
                               const std::string& cameraName, std::time_t now);

// Deletes the folder's files and sub-folders, then the folder; true when the
// folder itself is gone. Symbolic links are removed, never followed.
bool DeleteDirectoryTree(const std::string& folder);

// Writes bytes beside path and renames them over it.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode = 0644);

}  // namespace client
