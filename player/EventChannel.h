#pragma once
// The camera's event channel: "EVENT CHANNEL" login with the event account,
// then the camera's lines: "HEART" is answered "H"; each "MOTION ..." and
// "GPIO ..." line is posted on its own to the control's window
// (MsgPlayerMotion / MsgPlayerGpio, a copy of the line without CR LF as the
// payload). Lines are put together across receives; a line longer than 1023
// characters is dropped whole. A lost connection is made again after the
// reconnection pause.

#include "platform/Message.h"
#include "player/ChannelAccount.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace player {

// Splits received bytes into lines ended by LF (a CR before it is dropped).
// A line over kMaxLine characters is dropped whole, up to its LF.
class CEventLineAssembler {
public:
    static constexpr size_t kMaxLine = 1023;
    using LineHandler = std::function<void(const std::string&)>;

    void Add(std::string_view bytes, const LineHandler& onLine);
    void Reset();
    size_t DroppedLines() const { return dropped_; }

private:
    std::string pending_;
    bool discarding_ = false;
    size_t dropped_ = 0;
};

class CEventChannel : public relay::CMyThread {
public:
    static constexpr int kTimeoutMs = 20000;

    CEventChannel(ChannelEndpoint endpoint, ChannelAccount account, platform::WindowId controlWindow);
    ~CEventChannel() override;

    // False when the account could change the login line (nothing is sent).
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    bool Connected() const { return connected_.load(); }

    // What a line does: true when it is to be answered with "H".
    static bool IsHeartbeat(const std::string& line) { return line == "HEART"; }

protected:
    void Wake() override;

private:
    bool Connect();
    void Close();
    void OnLine(const std::string& line, bool& lost);

    const ChannelEndpoint endpoint_;
    const ChannelAccount account_;
    const platform::WindowId controlWindow_;
    std::mutex tcpMutex_;
    relay::CMyTcp tcp_;
    std::atomic<bool> connected_{false};
};

}  // namespace player
