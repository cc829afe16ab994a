#pragma once
// The client's application object: the fixed channel banks every live,
// e-map and playback window is bound to, the alarm and lost-video flags, the
// login context of the recording server in use, the automatic login, and
// the lookups from a control's window handle to its window index.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/ClientSettings.h"
#include "client/LiveChannel.h"
#include "client/ServerData.h"

namespace client {

// Milliseconds since the machine started (CLOCK_BOOTTIME).
std::int64_t SystemUptimeMs();

class CTessariumApp {
  public:
    static constexpr int kLiveChannels = 144;
    static constexpr int kEMapChannels = 16;
    static constexpr int kPlaybackChannels = 4;
    static constexpr std::int64_t kEarlyUptimeMs = 300000;
    static constexpr std::chrono::milliseconds kRetryWait{20000};

    // The environment's stop hook is the application's while it lives: a
    // stopped channel's window loses its lost-video count.
    explicit CTessariumApp(LiveEnvironment* environment);
    ~CTessariumApp();
    CTessariumApp(const CTessariumApp&) = delete;
    CTessariumApp& operator=(const CTessariumApp&) = delete;

    // Automatic login when the current login asks for it: two attempts 20 s
    // apart while the machine started at most 300 s ago, else one. A failure
    // of every attempt clears the login's remember and auto-login flags.
    // True when logged in.
    bool AutoLogin(CClientSettings& settings, const std::function<bool(LoginContext&)>& login);

    // The window index whose controls include handle: 0 when none (callers
    // written for that), or -1 in the OrNone forms for receivers that must
    // act on nothing when a stray handle comes.
    int FindChannelIndex(std::int64_t handle, int maxChannels) const;
    int FindChannelIndexOrNone(std::int64_t handle, int maxChannels) const;
    int FindEMapChannelIndex(std::int64_t handle, int emapCount) const;
    int FindEMapChannelIndexOrNone(std::int64_t handle, int emapCount) const;
    int FindPlaybackIndex(std::int64_t handle) const;
    int FindPlaybackIndexOrNone(std::int64_t handle) const;

    // The start-up after the instance check: settings and texts, the
    // automatic login, else the login dialog (Cancel ends without saving),
    // then the main frame; its end saves the settings. The steps that show
    // windows come from the caller (tests give fakes). Returns the exit code.
    struct StartupSteps {
        std::function<bool(LoginContext&)> login;  // the record-server login
        std::function<bool()> loginDialog;         // true: ended with OK
        std::function<void()> runMainFrame;        // returns when the frame ended
        // The record-server data's saved views: read with the settings,
        // written with them when the frame ended (null: not kept).
        std::vector<SavedViewRecord>* savedViews = nullptr;
    };
    int Run(CClientSettings& settings, const StartupSteps& steps);

    // Stops every channel: all console threads are woken, then joined.
    void StopAllChannels();

    std::array<std::unique_ptr<CLiveChannel>, kLiveChannels> liveChannels;
    std::array<std::unique_ptr<CLiveChannel>, kEMapChannels> emapChannels;
    std::array<std::uint8_t, kLiveChannels> alarm{};
    std::array<std::int32_t, kLiveChannels> lostVideo{};
    // The playback tiles' control handles (the playback window fills them).
    std::array<std::array<std::int64_t, 4>, kPlaybackChannels> playbackHandles{};
    LoginContext login;
    int screenWidth = 0;
    int screenHeight = 0;

    // Tests inject the clock and the wait.
    std::function<std::int64_t()> uptimeMs = SystemUptimeMs;
    std::function<void(std::chrono::milliseconds)> wait;

  private:
    LiveEnvironment* environment_ = nullptr;
};

}  // namespace client
