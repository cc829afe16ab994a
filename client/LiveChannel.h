#pragma once
// One video window of the live grid: the camera it shows, the five controls
// (one shown at a time, chosen by the camera's source kind), the source
// string built from the camera's address, and a console thread that runs the
// live panel's GPIO and image-setting commands against the camera's console
// on its stream port.
//
// The console thread takes the newest queued command after its login; a new
// command aborts the exchange in progress. Stopping wakes the thread at once,
// also in a connect or login, and then joins it: an owner of many channels
// wakes all of them first, then joins them one by one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/LiveControls.h"
#include "client/PtzBinding.h"
#include "client/ServerData.h"
#include "platform/Message.h"
#include "server/device/ConsoleClient.h"

namespace client {

inline constexpr std::uint32_t MsgChannelReply = server::kMsgChannelReply;

enum ConsoleCommand : int { CmdGetImage = 1, CmdSetGpio = 26, CmdGetGpio = 27, CmdGridSide = 28 };

// Stops many channels: wakes every console thread first, then joins them,
// so no channel waits for another's connect or login to time out.
void StopChannels(const std::vector<CLiveChannel*>& channels);

// 10/8, 172.16/12, 192.168/16 and exactly 127.0.0.1.
bool IsPrivateAddress(const std::string& address);

// What a channel reads of the settings and the grid.
struct LiveEnvironment {
    int ipCameraTransfer = 0;
    int dvrTransfer = 0;
    int gridSide = 4;
    // The shared capture-card connection's window for a camera (kind 3).
    std::function<std::int64_t(const ClientCameraRecord&)> cardSource;
    // The stream name of a kind-7 camera (default: read from its web page).
    std::function<std::string(const ClientCameraRecord&)> webStreamName;
    // The channel was stopped (the application resets the lost-video
    // counter of the window the channel sits at).
    std::function<void(const CLiveChannel&)> onStopped;
    // The snapshot file name (without extension) of the selected window.
    std::function<std::string()> snapshotName;
    int snapshotColour = 255;
    // The console connect time-out in seconds (also each exchange's).
    int consoleTimeoutSeconds = 10;
};

// The record of a window that never showed a camera: an id no camera has.
inline ClientCameraRecord NoCameraRecord() {
    ClientCameraRecord record;
    record.id = -1;
    return record;
}

class CLiveChannel : public IPtzTarget {
  public:
    explicit CLiveChannel(LiveEnvironment* environment);
    ~CLiveChannel() override;
    CLiveChannel(const CLiveChannel&) = delete;
    CLiveChannel& operator=(const CLiveChannel&) = delete;

    // Creates the five controls (ids a, a+200, ..., a+800) and starts the
    // console thread. False when the player control could not be created
    // (the caller shows the message and ends the program) or another one.
    enum class CreateResult { Ok, NoPlayer, NoOtherControl };
    CreateResult Create(ILiveControlFactory& factory, int controlId);

    void SetUrl(const std::string& url);
    int Play();
    void Stop();
    void TogglePlay();
    int SnapShot();
    void EnableAudio(int on);
    void ShowOSD();
    void ShowActive(int show, bool force);
    void PostConsoleCommand(int code, platform::WindowId replyWindow);
    int GetFrameRate();
    int GetBitRate();

    // Stop in two halves: wake the console thread (returns at once), then
    // join it.
    void WakeToStop();
    void JoinConsole();

    // IPtzTarget
    int PlayState() const override { return playState; }
    int SourceKind() const override { return sourceKind; }
    bool& CruiseFlag() override { return cruise_; }
    void PlayerPtzControl(const std::string& text) override;
    void DevicePtzControl(int code, int parameter) override;

    const std::string& SourceString() const { return source_; }
    const std::string& GivenUrl() const { return givenUrl_; }
    const std::string& ConsoleHost() const { return consoleHost_; }
    int ConsolePort() const { return consolePort_; }
    LiveControls& Controls() { return controls_; }

    // Fields the callers set when they assign a camera.
    std::int32_t resumeMark = 0;
    ClientCameraRecord camera = NoCameraRecord();
    std::int32_t playState = 0;
    std::string user = "admin";
    std::string password;
    std::int32_t audio = 0;
    std::int32_t captionEnabled = 0;
    std::string captionText;
    std::uint32_t captionColour = 0;
    std::int32_t captionX = 0, captionY = 0, captionSize = 0;
    std::int32_t visible = 0;
    std::int32_t channelNumber = 0;
    std::int32_t sourceKind = 4;
    std::int32_t ipCameraPlayParameter = 10;

    // Shared with the console thread.
    std::atomic<int> gpioPin{0};
    std::atomic<int> gpioValue{0};
    std::atomic<int> gpioPin5{0}, gpioPin0{0}, gpioPin4{0};
    std::atomic<bool> gpioLoaded{false};
    std::atomic<bool> imageLoaded{false};

  private:
    void ConsoleLoop();
    bool RunCommand(int code);
    void ShowOnly(IShownWindow* shown, bool playerShown);
    // Shows the control of the camera's kind (the player when there is no camera).
    void ShowKindWindow();

    LiveEnvironment* environment_;
    LiveControls controls_;
    std::string givenUrl_;
    std::string source_;
    std::string consoleHost_;
    int consolePort_ = 80;
    bool cruise_ = false;

    server::CConsoleClient console_;
    std::thread consoleThread_;
    std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    bool signalled_ = false;
    bool running_ = false;
    int queuedCommand_ = 0;
    platform::WindowId replyWindow_ = platform::kNoWindow;
    std::string accountUser_, accountPassword_, hostForThread_;
    int portForThread_ = 80;
    std::int64_t playerHandle_ = 0;
    int kindForThread_ = 4;
    bool relayRefused_ = false;
};

}  // namespace client
