#pragma once
// A recording channel's command thread: the camera settings pages queue a
// command code; the thread connects to the camera, logs in, runs it with the
// console or StarDot client, keeps what it read in the settings cache (or
// sends what the page wrote there) and posts MsgChannelReply to the page
// when it succeeded. A newer command aborts the running one: only the newest
// of a channel is answered.

#include "platform/Message.h"
#include "server/channel/ChannelSettings.h"
#include "server/device/ConsoleClient.h"
#include "server/device/StarDotClient.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

enum class ChannelCommand : std::int32_t {
    ReadImage = 1,
    SetResolution = 2,
    SetBrightness = 3,
    SetContrast = 4,
    SetSaturation = 5,
    SetHue = 6,
    SetAudio = 7,
    ReadStatus = 8,
    ReadAVSettings = 9,
    ReadNetwork = 11,
    ReadPPPoE = 12,
    ReadDDNS = 13,
    RefreshRecordSettings = 14,
    ApplyAVSettings = 15,
    ApplyNetwork = 17,
    ApplyPPPoE = 18,
    ApplyDDNS = 19,
    UpdateDDNS = 20,
    SaveRecordSettings = 21,
    ReadFTP = 22,
    ReadSMTP = 23,
    ReadMotion = 24,
    RefreshPTZSettings = 25,
    ApplyFTP = 26,
    ApplySMTP = 27,
    ApplyMotion = 28,
    SavePTZSettings = 29,
};

// What a reply carries besides lParam 1: the command it answers, numbered per
// channel in the order commands were queued. A window that queued a newer
// command since knows the reply is not the answer it waits for.
struct ChannelReply {
    std::uint64_t command = 0;
};

class CChannelCommandThread {
public:
    static constexpr int kConnectSeconds = 10;
    static constexpr std::size_t kAccountText = 31;

    struct Host {
        // The bound camera's address and account, read when a command runs.
        std::function<ChannelAccount()> account;
        std::function<bool(const ChannelRecordSettings&)> saveRecordSettings;
        std::function<bool(const ChannelPtzSettings&)> savePtzSettings;
        // The values last loaded or saved (the refresh commands hand them
        // to the pages without asking the camera).
        std::function<ChannelRecordSettings()> storedRecordSettings;
        std::function<ChannelPtzSettings()> storedPtzSettings;
        // Kind 1: the channel's recording frame rate, and its change (store
        // the rate, reconnect so the decoder plays at it).
        std::function<std::int32_t()> frameRate;
        std::function<void(std::int32_t rate)> frameRateChanged;
        // The channel's control window, which replies carry as sender.
        std::function<platform::WindowId()> replySender;
    };

    explicit CChannelCommandThread(Host host);
    ~CChannelCommandThread();
    CChannelCommandThread(const CChannelCommandThread&) = delete;
    CChannelCommandThread& operator=(const CChannelCommandThread&) = delete;

    // Starts the loop of the camera kind; kinds without commands start none.
    void Start(std::int32_t cameraKind);
    // Ends the thread: any exchange is aborted, the thread joined.
    void Stop();
    bool Running() const;

    // Nothing without a camera address (0). Aborts the running exchange;
    // several calls before the thread wakes run once, with the last code and
    // window. Returns the command's number, which its reply carries.
    std::uint64_t QueueCommand(std::int32_t code, platform::WindowId replyTo);

    ChannelSettingsCache Settings() const;
    void SetSettings(const ChannelSettingsCache& settings);
    // Changes the cache in place under its lock, so a read that lands at the
    // same time is not overwritten by a stale copy.
    void EditSettings(const std::function<void(ChannelSettingsCache&)>& edit);

private:
    struct Pending {
        std::int32_t code = 0;
        platform::WindowId replyTo = platform::kNoWindow;
        std::uint64_t number = 0;
    };
    // Waits for a command; false when the thread is to end.
    bool WaitForCommand(Pending& pending);
    // True when no newer command came meanwhile.
    bool StillNewest() const;
    void Reply(const Pending& pending) const;
    // The cache and its edit count, taken together before an exchange.
    ChannelSettingsCache SettingsForExchange(std::uint64_t& edits) const;
    // Stores what a read got unless the cache was edited since it was taken:
    // the edit (an Apply) wins and its own command follows.
    bool StoreRead(const ChannelSettingsCache& read, std::uint64_t edits, bool starDot);
    void ConsoleLoop();
    void StarDotLoop();
    void DvrLoop();
    // Codes that need no camera: true when handled (ok tells success).
    bool RunStoreCommand(std::int32_t code, bool& ok);
    bool RunConsoleCommand(std::int32_t code);
    // The result of a write; a failed one clears the record's valid flag.
    template <class Record>
    bool Written(bool ok, Record ChannelSettingsCache::*record);
    bool RunStarDotCommand(std::int32_t code);

    Host host_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool signalled_ = false;
    Pending pending_;
    std::uint64_t lastNumber_ = 0;
    ChannelSettingsCache settings_;
    std::uint64_t edits_ = 0;  // changes of settings_ from outside the thread
    std::thread thread_;
    CConsoleClient console_;
    CStarDotClient starDot_;
};

}  // namespace server
