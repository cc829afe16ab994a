/*
 * Holds the channel banks together and drives the client from reading its settings to saving them.
 * Run reads the configuration, tries AutoLogin, falls back to the login dialog, and after the main
 * frame returns stops the channels and writes the settings. The login context is shared: AutoLogin
 * fills it in and hands it to the login step. The lookups search the banks, or the playback handle
 * table, for the window that owns a handle.
 */
#include "client/TessariumApp.h"

#include <time.h>

#include <thread>
#include <vector>

namespace client {

std::int64_t SystemUptimeMs() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CTessariumApp::CTessariumApp(LiveEnvironment* environment) : environment_(environment) {
    for (auto& channel : liveChannels) channel = std::make_unique<CLiveChannel>(environment);
    for (auto& channel : emapChannels) channel = std::make_unique<CLiveChannel>(environment);
    // A channel stopped from anywhere (the window menu, a flip, a view, a
    // removed server) must not keep a lost-video count that would make the
    // window's next camera look lost at once.
    if (environment_)
        environment_->onStopped = [this](const CLiveChannel& stopped) {
            // Lost-video counts exist for the live bank alone, so a stopped e-map channel matches
            // nothing here.
            for (std::size_t i = 0; i < liveChannels.size(); ++i)
                if (liveChannels[i].get() == &stopped) lostVideo[i] = 0;
        };
}

CTessariumApp::~CTessariumApp() {
    // The channels stop while the hook can still reach this object; the hook captures this, so it
    // is cleared before the members go.
    StopAllChannels();
    if (environment_) environment_->onStopped = nullptr;
}

void CTessariumApp::StopAllChannels() {
    std::vector<CLiveChannel*> all;
    for (auto& channel : liveChannels) all.push_back(channel.get());
    for (auto& channel : emapChannels) all.push_back(channel.get());
    StopChannels(all);
}

bool CTessariumApp::AutoLogin(CClientSettings& settings,
                              const std::function<bool(LoginContext&)>& loginCall) {
    // A reference, so the flags cleared after a failure change the caller's settings; they reach
    // the disk only if Run gets as far as WriteConfig.
    common::LoginRecord& current = settings.currentLogin;
    if (current.autoLogin != 1) return false;
    login.serverAddress = settings.currentServer.address;
    login.commandPort = settings.currentServer.commandPort;
    login.transferPort = settings.currentServer.transferPort;
    login.user = current.user;
    // A password that is not remembered is replaced by an empty one, and the login is still tried.
    login.password = current.rememberPassword == 1 ? current.password : std::string();
    // The limit is inclusive: 300000 ms of uptime gives two attempts, 300001 gives one.
    const int attempts = uptimeMs() <= kEarlyUptimeMs ? 2 : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (loginCall(login)) return true;
        if (attempt < attempts) {
            if (wait)
                wait(kRetryWait);
            else
                std::this_thread::sleep_for(kRetryWait);
        }
    }
    current.rememberPassword = 0;
    current.autoLogin = 0;
    return false;
}

int CTessariumApp::Run(CClientSettings& settings, const StartupSteps& steps) {
    settings.ReadConfig();
    if (steps.savedViews) settings.ReadViews(*steps.savedViews);
    // The login step must be set when automatic login is on, because it is called without a test;
    // the other steps may be empty.
    bool loggedIn = AutoLogin(settings, steps.login);
    if (!loggedIn) {
        // Cancel ends the program; nothing is saved.
        if (!steps.loginDialog || !steps.loginDialog()) return 0;
    }
    if (steps.runMainFrame) steps.runMainFrame();
    StopAllChannels();
    settings.WriteConfig();
    if (steps.savedViews) settings.WriteViews(*steps.savedViews);
    return 0;
}

namespace {

bool Owns(const CLiveChannel& channel, std::int64_t handle) {
    // Controls has no const form; the cast serves only to read the handles.
    auto& controls = const_cast<CLiveChannel&>(channel).Controls();
    const IShownWindow* windows[] = {controls.player.get(), controls.pelvane.get(), controls.card.get(),
                                     controls.dvr.get(), controls.trunix.get()};
    for (const IShownWindow* window : windows)
        if (window && window->Handle() == handle) return true;
    return false;
}

template <std::size_t N>
int FindIn(const std::array<std::unique_ptr<CLiveChannel>, N>& bank, std::int64_t handle, int count) {
    if (handle == 0) return -1;
    // A count of 200 searches the 144 live channels, a count of 9 the first nine, and a negative
    // count none.
    const int limit = std::min<int>(count, static_cast<int>(N));
    for (int i = 0; i < limit; ++i)
        if (bank[i] && Owns(*bank[i], handle)) return i;
    return -1;
}

}  // namespace

int CTessariumApp::FindChannelIndexOrNone(std::int64_t handle, int maxChannels) const {
    return FindIn(liveChannels, handle, maxChannels);
}

int CTessariumApp::FindChannelIndex(std::int64_t handle, int maxChannels) const {
    // Turns -1 into 0, so a result of 0 means either the first window or no match.
    return std::max(FindChannelIndexOrNone(handle, maxChannels), 0);
}

int CTessariumApp::FindEMapChannelIndexOrNone(std::int64_t handle, int emapCount) const {
    return FindIn(emapChannels, handle, emapCount);
}

int CTessariumApp::FindEMapChannelIndex(std::int64_t handle, int emapCount) const {
    return std::max(FindEMapChannelIndexOrNone(handle, emapCount), 0);
}

int CTessariumApp::FindPlaybackIndexOrNone(std::int64_t handle) const {
    // Unfilled table entries are zero, so a zero handle would otherwise match tile 0.
    if (handle == 0) return -1;
    for (int i = 0; i < kPlaybackChannels; ++i)
        for (std::int64_t own : playbackHandles[i])
            if (own == handle) return i;
    return -1;
}

int CTessariumApp::FindPlaybackIndex(std::int64_t handle) const {
    return std::max(FindPlaybackIndexOrNone(handle), 0);
}

}  // namespace client
