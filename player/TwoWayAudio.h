#pragma once
// Talk-back: sound captured on this machine goes to the camera's
// loudspeaker. Type 0 logs in on the camera's console port with
// "TWOWAYAUDIO" and the event account and sends G.711 mu-law (one byte a
// sample at 48000 samples a second); type 1 asks for "/2way.a" over HTTP with
// the camera's plain account header and sends the 8000 Hz PCM as captured.
// Only the reply line "OK" logs in. A refusal or a broken send posts
// MsgPlayerTwoWayBusy to the control's window and tries again after the
// reconnection pause, until stopped.

#include "platform/Message.h"
#include "player/AudioInput.h"
#include "player/ChannelAccount.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace player {

class CTwoWayAudio : public relay::CMyThread {
public:
    static constexpr std::size_t kBlockSamples = 512;  // a 1024-byte capture buffer

    CTwoWayAudio(ChannelEndpoint endpoint, ChannelAccount eventAccount, int type, std::unique_ptr<CAudioInput> input,
                 platform::WindowId controlWindow);
    ~CTwoWayAudio() override;

    // Opens the input in the type's format, then starts the thread; false
    // for a type other than 0 and 1, an account that could change the login
    // text, or an input that does not open.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    static int CaptureRate(int type) { return type == 0 ? 48000 : type == 1 ? 8000 : 0; }
    // The login text of a type.
    std::string LoginText() const;
    std::uint64_t BytesSent() const { return bytesSent_.load(); }
    // True from an accepted login until the connection closes.
    bool IsConnected() const { return connected_.load(); }

protected:
    void Wake() override;

private:
    bool Login();
    bool SendBlock(const std::int16_t* samples, std::size_t count);
    void Close();

    const ChannelEndpoint endpoint_;
    const ChannelAccount account_;
    const int type_;
    std::unique_ptr<CAudioInput> input_;
    const platform::WindowId controlWindow_;
    std::mutex tcpMutex_;
    relay::CMyTcp tcp_;
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<bool> connected_{false};
};

}  // namespace player
