/*
 * Loads and saves the client's settings, converting them to and from an INI file and two
 * little-endian binary files, and derives snapshot names and live-grid pages from them. ReadConfig
 * fills the fields from the INI file and then from the server file, in that order because both
 * carry the automatic login; WriteConfig stores the same set back. Binary input passes through one
 * cursor with bounded counts, while binary output is built whole in memory before
 * WriteFileAtomically replaces the file. Paging and naming work on maxChannels, the flip range and
 * snapshotFolder, which hold their defaults until ReadConfig has run.
 */
#include "client/ClientSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/FixedText.h"
#include "platform/IniFile.h"

namespace client {

namespace {

// Stores the low byte first whatever the machine's own byte order, so 10001 (0x2711) becomes 11 27
// 00 00 in hex. The shift works on the unsigned copy, which makes negative values plain bit
// patterns: -1 becomes four FF bytes.
void PutInt32(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* at) {
    std::uint32_t bits = 0;
    // Each byte is widened before the shift; otherwise it would be promoted to a signed int, and a
    // top byte of 0x80 or more would be shifted into the sign bit.
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

void PutText(std::uint8_t* at, std::size_t size, const std::string& text) {
    platform::FixedText::Write(std::span<std::uint8_t>(at, size), text);
}

// A field holds at most size - 1 bytes of text; one without its zero byte is
// cut there, as writing it back would.
std::string GetText(const std::uint8_t* at, std::size_t size) {
    std::string text = platform::FixedText::Read(std::span<const std::uint8_t>(at, size));
    text.resize(platform::FixedText::CutLength(text, size - 1));
    return text;
}

// Returns at most limit bytes. A file that cannot be opened gives the same empty result as an
// empty file, so callers fall back to their defaults in both cases.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes;
    char chunk[65536];
    while (in && bytes.size() <= limit) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived. They must be appended before the loop condition looks at
        // the stream again.
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    // The loop can overshoot the limit by up to one chunk, so the surplus is cut here.
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// A cursor over a file's bytes that never reads past its end.
class Reader {
  public:
    // Keeps a reference, not a copy: the vector must outlive the reader and must not be resized
    // while pointers from Take are in use.
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Int32(std::int32_t& value) {
        if (Left() < 4) return false;
        value = GetInt32(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    // Returns a pointer into the vector and moves past the block, or returns null and leaves the
    // cursor where it was when fewer than size bytes remain.
    const std::uint8_t* Take(std::size_t size) {
        if (Left() < size) return nullptr;
        const std::uint8_t* p = bytes_.data() + at_;
        at_ += size;
        return p;
    }
    // Cannot wrap below zero, because at_ only moves forward after a check that the bytes are
    // there.
    std::size_t Left() const { return bytes_.size() - at_; }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// A count as stored, held to the records the rest of the file can hold.
std::int32_t BoundedCount(std::int32_t stored, std::size_t bytesLeft, std::size_t recordSize) {
    if (stored <= 0) return 0;
    // Whole records only: with 130 bytes left and 60-byte records, a stored count of 1000 becomes
    // 2. Callers rely on this when they use the result of Take without a null check.
    const std::size_t fits = bytesLeft / recordSize;
    return static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(stored), fits));
}

constexpr std::size_t kMaxSettingsFile = 64 * 1024 * 1024;

std::string LocalTimeText(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return text;
}

}  // namespace

void ServerRecord::Encode(std::span<std::uint8_t, kSize> out) const {
    // Clearing first gives the two unused bytes between the address and the ports a fixed value.
    // The offsets here must stay equal to those in Decode, since they are the file format.
    std::fill(out.begin(), out.end(), 0);
    PutText(out.data(), 50, address);
    PutInt32(out.data() + 52, commandPort);
    PutInt32(out.data() + 56, transferPort);
}

ServerRecord ServerRecord::Decode(std::span<const std::uint8_t, kSize> in) {
    ServerRecord record;
    record.address = GetText(in.data(), 50);
    record.commandPort = GetInt32(in.data() + 52);
    record.transferPort = GetInt32(in.data() + 56);
    return record;
}

void SavedViewRecord::Encode(std::span<std::uint8_t, kSize> out) const {
    // The six fields fill the 116 bytes without gaps: two texts of 50 and four integers of 4.
    // Decode reads them at the same offsets.
    std::fill(out.begin(), out.end(), 0);
    PutText(out.data(), 50, viewName);
    PutText(out.data() + 50, 50, serverAddress);
    PutInt32(out.data() + 100, cameraId);
    PutInt32(out.data() + 104, windowIndex);
    PutInt32(out.data() + 108, pageStart);
    PutInt32(out.data() + 112, gridSide);
}

SavedViewRecord SavedViewRecord::Decode(std::span<const std::uint8_t, kSize> in) {
    SavedViewRecord record;
    record.viewName = GetText(in.data(), 50);
    record.serverAddress = GetText(in.data() + 50, 50);
    record.cameraId = GetInt32(in.data() + 100);
    record.windowIndex = GetInt32(in.data() + 104);
    record.pageStart = GetInt32(in.data() + 108);
    record.gridSide = GetInt32(in.data() + 112);
    return record;
}

// True when both indexes lie in 0..143 and the side in 1..12; a side of 12 already shows all 144
// windows. ReadViews uses it to drop records that would index outside the bank.
bool SavedViewRecord::InRange() const {
    const int last = CClientSettings::kLiveChannels - 1;
    return windowIndex >= 0 && windowIndex <= last && pageStart >= 0 && pageStart <= last && gridSide >= 1 &&
           gridSide <= 12;
}

int DecimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign at most is consumed, so "-5" gives -5 while "--5" stops at the second sign and
    // gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps long digit strings from overflowing the long
        // long, yet leaves room for INT_MIN, whose magnitude is one more than INT_MAX.
        // "99999999999" ends as INT_MAX and "-99999999999" as INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int ReadIniInt(const std::string& section, const std::string& key, const std::string& file,
               int defaultValue) {
    const platform::IniFile ini(file);
    // Find is asked first because the parsed number alone cannot tell an absent key from one whose
    // text gives 0. The text is then fetched through GetString so that it has the same length
    // limit as in ReadIniString.
    const auto value = ini.Find(section, key);
    if (!value) return defaultValue;
    return DecimalPrefix(ini.GetString(section, key, "", CClientSettings::kIniBuffer));
}

std::string ReadIniString(const std::string& section, const std::string& key, const std::string& file,
                          const std::string& defaultValue) {
    return platform::IniFile(file).GetString(section, key, defaultValue, CClientSettings::kIniBuffer);
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode) {
    // The temporary file sits in the same folder as the target, hence normally on the same file
    // system, which rename needs to swap the name in one step.
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may accept fewer bytes than asked, so the loop continues from where it stopped; an
    // error or a zero result leaves written short, and the check below then fails the whole call.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename. In the other order, a power loss could leave the
    // final name pointing at contents that never reached the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The order of the tests matters: rename is reached only when every byte was written and
    // synced. On failure the temporary file is removed and path keeps its former contents.
    if (written != bytes.size() || !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

CClientSettings::CClientSettings(std::string dataFolder, std::string programPath)
    : programPath_(std::move(programPath)) {
    folder_ = std::move(dataFolder);
    // The path methods simply append a file name, so folder_ must end in a slash. An empty
    // dataFolder becomes "/".
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    // Stored without the trailing slash because the naming functions add their own: "/data/" gives
    // "/data". These three paths are defaults that ReadConfig may replace.
    snapshotFolder = folder_.substr(0, folder_.size() - 1);
    motionSoundFile = folder_ + "MOTION.wav";
    gpioSoundFile = folder_ + "GPIO.wav";
}

std::string CClientSettings::ReadProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The key is fetched on first need and tried once per settings object: the flag is set before the
// attempt, so a failure is not retried. Returns null when there is no key. The pointer refers to a
// member and lives no longer than this object.
common::CPasswordProtector* CClientSettings::Protector() {
    if (!protectorTried_) {
        protectorTried_ = true;
        protector_.LoadOrCreateKey(KeyFilePath());
    }
    return protector_.HasKey() ? &protector_ : nullptr;
}

void CClientSettings::ReadConfig() {
    const std::string file = ConfigPath();
    auto readInt = [&](const char* section, const char* key, int& field) {
        // The field's present value serves as the default, so a key missing from the file leaves
        // the field unchanged.
        field = ReadIniInt(section, key, file, field);
    };
    auto readText = [&](const char* section, const char* key, std::string& field) {
        field = ReadIniString(section, key, file, field);
    };
    readInt("Language", "Language", languageIndex);
    readInt("Language", "SelectLang", selectLanguage);
    readInt("Live_Set", "Color", selectionColour);
    readInt("Live_Set", "AutoStart", autoStart);
    readInt("Live_Set", "PC_AUDIO_Enable", pcAudioEnable);
    readInt("Live_Set", "FlipTime", flipTime);
    readInt("Live_Set", "StopFlip", stopFlip);
    readInt("Live_Set", "TurnBackTime", turnBackTime);
    readInt("Live_Set", "TurnBackStyle", turnBackStyle);
    readInt("Live_Set", "MotionTime", motionTime);
    readInt("Live_Set", "MAXCH", maxChannels);
    readText("Live_Set", "Move Log Information", moveLogText);
    readText("Snapshot_Set", "Path", snapshotFolder);
    readText("Motion_Sound", "File_Path", motionSoundFile);
    readInt("Motion_Sound", "Enabled", motionSoundEnabled);
    readText("GPIO_Sound", "File_Path", gpioSoundFile);
    readInt("GPIO_Sound", "Enabled", gpioSoundEnabled);
    readInt("Live_Set", "EMap_AlarmTime", emapAlarmTime);
    readInt("Live_Set", "EMap_DispAlarm", emapDisplayAlarm);
    readInt("Live_Set", "Auto_Login", autoLogin);
    readInt("Live_Set", "DisconnectionTimeOut", disconnectionTimeout);
    readInt("Live_Set", "IPCAMTRANSFER_SET", ipCameraTransfer);
    readInt("Live_Set", "CH48DVRTRANSFER_SET", dvrTransfer);
    // The bank has 144 windows; 0 would divide by zero when paging.
    maxChannels = std::clamp(maxChannels, 1, kLiveChannels);
    // The flip range is not stored; each ReadConfig resets it to all channels, which has to follow
    // the clamp. With 16 channels it becomes 0..15.
    flipRangeFirst = 0;
    flipRangeLast = maxChannels - 1;
    ReadServerFile();
}

void CClientSettings::ReadServerFile() {
    // Both lists are rebuilt from the file, so a second call does not pile up duplicates.
    servers.clear();
    logins.clear();
    const auto bytes = ReadWholeFile(ServerFilePath(), kMaxSettingsFile);
    Reader reader(bytes);
    std::int32_t count = 0;
    if (reader.Int32(count)) {
        // The layout is a count and its server records, a count and its login records, then the
        // automatic login. Each part is read only if the one before left enough bytes, so a short
        // file keeps what was read up to there.
        count = BoundedCount(count, reader.Left(), ServerRecord::kSize);
        for (int i = 0; i < count; ++i)
            servers.push_back(ServerRecord::Decode(std::span<const std::uint8_t, ServerRecord::kSize>(
                reader.Take(ServerRecord::kSize), ServerRecord::kSize)));
        if (reader.Int32(count)) {
            count = BoundedCount(count, reader.Left(), common::LoginRecord::kSize);
            // With no login records there is nothing to decode, and the key file is left
            // untouched.
            common::CPasswordProtector* protector = count > 0 ? Protector() : nullptr;
            for (int i = 0; i < count; ++i)
                logins.push_back(common::LoginRecord::Decode(
                    std::span<const std::uint8_t, common::LoginRecord::kSize>(
                        reader.Take(common::LoginRecord::kSize), common::LoginRecord::kSize),
                    protector));
            std::int32_t automatic = 0;
            // A file that ends before this number leaves the value read from config.ini in place.
            if (reader.Int32(automatic)) autoLogin = automatic;
        }
    }
    // Neither list may stay empty: front() is called on both right after, and on an empty vector
    // that is undefined.
    if (servers.empty()) servers.push_back(ServerRecord{"127.0.0.1", 10001, 10002});
    if (logins.empty()) logins.push_back(common::LoginRecord{"admin", "", 0, 0});
    currentServer = servers.front();
    currentLogin = logins.front();
}

bool CClientSettings::WriteConfig() {
    platform::IniFile ini(ConfigPath());
    bool ok = true;
    auto writeText = [&](const char* section, const char* key, const std::string& value) {
        // The write stands before && so that it runs even after an earlier one failed; ok then
        // remembers any failure. The return below calls WriteServerFile first for the same reason.
        ok = ini.WriteString(section, key, value) && ok;
    };
    auto writeInt = [&](const char* section, const char* key, int value) {
        ok = ini.WriteInt(section, key, value) && ok;
    };
    writeInt("Language", "Language", languageIndex);
    writeInt("Language", "SelectLang", selectLanguage);
    writeInt("Live_Set", "Color", selectionColour);
    writeInt("Live_Set", "AutoStart", autoStart);
    writeInt("Live_Set", "PC_AUDIO_Enable", pcAudioEnable);
    writeInt("Live_Set", "FlipTime", flipTime);
    writeInt("Live_Set", "StopFlip", stopFlip);
    writeInt("Live_Set", "TurnBackTime", turnBackTime);
    writeInt("Live_Set", "TurnBackStyle", turnBackStyle);
    writeInt("Live_Set", "MotionTime", motionTime);
    writeInt("Live_Set", "MAXCH", maxChannels);
    writeText("Live_Set", "Move Log Information", moveLogText);
    writeText("Snapshot_Set", "Path", snapshotFolder);
    writeText("Motion_Sound", "File_Path", motionSoundFile);
    writeInt("Motion_Sound", "Enabled", motionSoundEnabled);
    writeText("GPIO_Sound", "File_Path", gpioSoundFile);
    writeInt("GPIO_Sound", "Enabled", gpioSoundEnabled);
    writeInt("Live_Set", "EMap_AlarmTime", emapAlarmTime);
    writeInt("Live_Set", "EMap_DispAlarm", emapDisplayAlarm);
    writeInt("Live_Set", "Auto_Login", autoLogin);
    writeInt("Live_Set", "DisconnectionTimeOut", disconnectionTimeout);
    writeInt("Live_Set", "IPCAMTRANSFER_SET", ipCameraTransfer);
    writeInt("Live_Set", "CH48DVRTRANSFER_SET", dvrTransfer);
    return WriteServerFile() && ok;
}

bool CClientSettings::WriteServerFile() {
    // The current server and login first, then the others in list order; the
    // counts are the records actually written.
    std::vector<const ServerRecord*> serverOrder{&currentServer};
    // Only the address is compared, so an entry with the current server's address is replaced by
    // currentServer, ports included. Writing the current records first also preserves the choice,
    // because ReadServerFile takes the first of each list as current.
    for (const auto& server : servers)
        if (server.address != currentServer.address) serverOrder.push_back(&server);
    std::vector<const common::LoginRecord*> loginOrder{&currentLogin};
    for (const auto& login : logins)
        if (login.user != currentLogin.user) loginOrder.push_back(&login);

    // The three 4s are the two counts and the closing automatic login. The buffer is sized
    // exactly, so a new field needs its bytes added here as well as in ReadServerFile.
    std::vector<std::uint8_t> out(4 + serverOrder.size() * ServerRecord::kSize + 4 +
                                  loginOrder.size() * common::LoginRecord::kSize + 4);
    std::size_t at = 0;
    PutInt32(out.data(), static_cast<std::int32_t>(serverOrder.size()));
    at += 4;
    for (const auto* server : serverOrder) {
        server->Encode(std::span<std::uint8_t, ServerRecord::kSize>(out.data() + at, ServerRecord::kSize));
        at += ServerRecord::kSize;
    }
    PutInt32(out.data() + at, static_cast<std::int32_t>(loginOrder.size()));
    at += 4;
    bool anyRemembered = false;
    for (const auto* login : loginOrder) anyRemembered = anyRemembered || login->rememberPassword != 0;
    // The key is only asked for when at least one login wants its password kept.
    common::CPasswordProtector* protector = anyRemembered ? Protector() : nullptr;
    for (const auto* login : loginOrder) {
        login->Encode(
            std::span<std::uint8_t, common::LoginRecord::kSize>(out.data() + at, common::LoginRecord::kSize),
            protector);
        at += common::LoginRecord::kSize;
    }
    PutInt32(out.data() + at, autoLogin);
    // Mode 0600 limits the file to its owner, since it holds the logins.
    return WriteFileAtomically(ServerFilePath(), out, 0600);
}

// Appends to views without clearing it, so the caller passes an empty list to get just the file's
// records. A file too short for the count and the name changes neither views nor currentViewName.
void CClientSettings::ReadViews(std::vector<SavedViewRecord>& views) {
    const auto bytes = ReadWholeFile(ViewFilePath(), kMaxSettingsFile);
    Reader reader(bytes);
    std::int32_t count = 0;
    if (!reader.Int32(count)) return;
    const std::uint8_t* name = reader.Take(kTextField);
    if (!name) return;
    currentViewName = GetText(name, kTextField);
    count = BoundedCount(count, reader.Left(), SavedViewRecord::kSize);
    for (int i = 0; i < count; ++i) {
        auto record = SavedViewRecord::Decode(std::span<const std::uint8_t, SavedViewRecord::kSize>(
            reader.Take(SavedViewRecord::kSize), SavedViewRecord::kSize));
        // Window and page start index the 144-window bank.
        if (record.InRange()) views.push_back(std::move(record));
    }
}

bool CClientSettings::WriteViews(const std::vector<SavedViewRecord>& views) const {
    // Two views, for example, take 4 + 50 + 2 * 116 = 286 bytes.
    std::vector<std::uint8_t> out(4 + kTextField + views.size() * SavedViewRecord::kSize);
    PutInt32(out.data(), static_cast<std::int32_t>(views.size()));
    PutText(out.data() + 4, kTextField, currentViewName);
    std::size_t at = 4 + kTextField;
    for (const auto& view : views) {
        view.Encode(std::span<std::uint8_t, SavedViewRecord::kSize>(out.data() + at, SavedViewRecord::kSize));
        at += SavedViewRecord::kSize;
    }
    return WriteFileAtomically(ViewFilePath(), out);
}

std::string CClientSettings::MakeSnapshotName(int windowIndex, std::time_t now) const {
    char name[64];
    // Window indexes start at 0 and channel numbers at 1, so window 0 gives "Channel-01-" and
    // window 143 "Channel-144-"; the width of 2 is a minimum.
    std::snprintf(name, sizeof name, "Channel-%02d-%s", windowIndex + 1, LocalTimeText(now).c_str());
    return snapshotFolder + "/Snapshot/" + name;
}

int CClientSettings::GridSide() const {
    // The floating-point root is only a first guess; the two loops move it to the exact integer
    // root. 16 gives 4, 20 also gives 4, and 144 gives 12.
    int side = static_cast<int>(std::sqrt(static_cast<double>(maxChannels)));
    while (side * side > maxChannels) --side;
    while ((side + 1) * (side + 1) <= maxChannels) ++side;
    return std::max(side, 1);
}

namespace {

// Selects the first window of the new page and reports whether the selection moved, which can be
// true even when the page start stays the same.
bool MovePage(GridPaging& paging, int next) {
    paging.pageStart = next;
    const bool changed = paging.selectedWindow != next;
    paging.selectedWindow = next;
    return changed;
}

}  // namespace

// Moves one page on and wraps at the end. The last page is pulled back to stay full, overlapping
// the one before: with 10 channels and a 2x2 grid the starts run 0, 4, 6 and then 0 again. With a
// flip range of 4..13 they run 4, 8, 10 and back to 4.
bool CClientSettings::FlipPage(GridPaging& paging, bool useFlipRange) const {
    const int n = paging.gridSide * paging.gridSide;
    int next = paging.pageStart + n;
    if (!useFlipRange) {
        if (next == maxChannels)
            next = 0;
        else if (maxChannels < paging.pageStart + 2 * n)
            next = maxChannels - n;
    } else {
        if (next == flipRangeLast + 1)
            next = flipRangeFirst;
        else if (flipRangeLast + 1 < paging.pageStart + 2 * n)
            next = flipRangeLast - n + 1;
    }
    // A grid larger than MAXCH has only one page.
    if (next < 0) next = 0;
    return MovePage(paging, next);
}

bool CClientSettings::PageBack(GridPaging& paging) const {
    const int n = paging.gridSide * paging.gridSide;
    // Going back from a partial step stops at 0, and from 0 it wraps to the last full page. With
    // 10 channels and a 2x2 grid the starts run 6, 2, 0, 6. The outer max covers a grid larger
    // than the channel count.
    const int next = paging.pageStart != 0 ? std::max(paging.pageStart - n, 0) : std::max(maxChannels - n, 0);
    return MovePage(paging, next);
}

std::string MakeCameraFileName(const std::string& snapshotFolder, int cameraPos,
                               const std::string& cameraName, std::time_t now) {
    // The name comes from the server: it must stay one file name.
    std::string name;
    for (char c : cameraName) name += (c == '/' || c == '\0') ? '_' : c;
    if (name == "." || name == "..") name = std::string(name.size(), '_');
    char prefix[32];
    // The position is printed as passed, without the 1 that MakeSnapshotName adds.
    std::snprintf(prefix, sizeof prefix, "CH-%02d-", cameraPos);
    return snapshotFolder + "/" + prefix + name + "-" + LocalTimeText(now);
}

bool DeleteDirectoryTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at the link itself, so a folder name that is a symbolic link is
    // refused, as is a plain file or a missing folder.
    const auto status = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(status)) return false;
    // remove_all removes symbolic links themselves and never follows them.
    fs::remove_all(folder, error);
    // Success is judged by whether the folder is gone, not by what remove_all reported.
    return !fs::exists(fs::symlink_status(folder, error));
}

}  // namespace client
