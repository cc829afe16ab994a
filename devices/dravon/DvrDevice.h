#pragma once
// One open device of the first DVR family with the state of its channels:
// live streams into the SDK's decoders, the 512-byte stream header of each
// channel, reconnection after a loss, sound, PTZ and recording to a file.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "outside/dvr/BraxDvrMedia.h"
#include "outside/dvr/BraxDvrNet.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "devices/dravon/DvrWaits.h"

namespace dravon {

inline constexpr std::uint32_t kMsgPlayerVideoLost = 1176;
inline constexpr std::uint32_t kMsgPlayerVideoRestored = 1177;
inline constexpr std::uint32_t kMsgPlayerMotion = 1425;
inline constexpr std::uint32_t kMsgPlayerGpio = 1426;
inline constexpr std::uint32_t kMsgPlaybackLength = 1325;
inline constexpr std::uint32_t kMsgPlaybackPosition = 1326;
inline constexpr std::uint32_t kMsgPlaybackFileTimes = 1327;

class CDvrDevice {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr std::size_t kHeaderSize = 512;
    // Recorded bytes reach the file at the latest when newer ones arrive this
    // long after them: a crash loses at most the second in progress.
    static constexpr std::chrono::milliseconds kRecordFlushAge{1000};

    CDvrDevice(HI_HANDLE handle, std::uint32_t deviceKind, std::uint32_t modelCode, platform::Clock& clock,
               IDvrWaits& waits);
    ~CDvrDevice();
    CDvrDevice(const CDvrDevice&) = delete;
    CDvrDevice& operator=(const CDvrDevice&) = delete;

    HI_HANDLE Handle() const { return handle_; }
    std::uint32_t DeviceKind() const { return deviceKind_; }
    std::uint32_t ModelCode() const { return modelCode_; }
    int ChannelCount() const { return channelCount_; }

    // Where video messages go (the control's parent; wParam the control).
    void SetWindows(platform::WindowId parent, platform::WindowId control);
    void SetAccount(const std::string& user, const std::string& password, bool publicAddress);
    // The player's record wish, read at each piece: on and path.
    void SetRecordWish(std::function<std::pair<bool, std::string>()> wish);

    int StartChannel(int ch);
    int StopChannel(int ch);
    int OpenStreamSound(int ch);
    int SetSound(int ch, int on);
    void MuteOthers(int ch);
    int PtzAction(int ch, int code, int value);
    bool CaptureImage(int ch, unsigned char* buffer, int& width, int& height);
    HI_DECODER DecoderOf(int ch) const;

    int StartRecord(int ch, const std::string& path);
    int StopRecord(int ch);
    bool IsRecording(int ch) const;
    std::int64_t RecordedBytes(int ch) const;
    long RecordedSeconds() const;

    // The SDK's live data of a channel (negative length: the stream is lost).
    void OnData(int ch, const std::uint8_t* data, int length);
    bool IsLive(int ch) const;
    int Reconnects(int ch) const;

private:
    struct Channel {
        mutable std::mutex decoderLock;
        std::atomic<bool> live{false};
        HI_DECODER decoder = 0;
        bool soundOpen = false;
        std::atomic<bool> videoLost{false};
        std::array<std::uint8_t, kHeaderSize> header{};
        std::size_t headerFill = 0;
        // Reconnection: at most one thread, woken and joined by StopChannel.
        mutable std::mutex reconnectLock;
        std::condition_variable reconnectWake;
        std::thread reconnect;
        bool stopReconnect = false;
        bool reconnectRunning = false;
        int reconnects = 0;
        // Recording.
        mutable std::mutex recordLock;
        std::FILE* record = nullptr;
        bool recordActive = false;
        bool headerWritten = false;
        std::int64_t written = 0;
        std::time_t lastOpenAttempt = -1;
        // The oldest bytes the file's buffer holds arrived then.
        bool buffered = false;
        std::chrono::steady_clock::time_point bufferedSince{};
    };
    int Mapped(int ch) const;  // channel 0 on a shared-stream device
    bool Valid(int ch) const { return ch >= 0 && ch < channelCount_ && ch < kMaxChannels; }
    int StartStream(int ch);
    void ReconnectLoop(int ch);
    void JoinReconnect(int ch);
    void Post(std::uint32_t message);
    void WriteRecord(Channel& channel, const std::uint8_t* data, std::size_t length, bool headerJustFull);
    void CloseRecordFile(Channel& channel);
    int OpenRecord(Channel& channel, const std::string& path);

    static void DataCallback(HI_HANDLE, int channel, int, unsigned char* data, int length, void* context);

    const HI_HANDLE handle_;
    const std::uint32_t deviceKind_;
    const std::uint32_t modelCode_;
    const int channelCount_;
    platform::Clock& clock_;
    IDvrWaits& waits_;
    mutable std::mutex settingsLock_;
    platform::WindowId parent_ = platform::kNoWindow;
    platform::WindowId control_ = platform::kNoWindow;
    std::uint64_t controlWindowValue_ = 0;
    std::string user_;
    std::string password_;
    bool publicAddress_ = false;
    std::function<std::pair<bool, std::string>()> recordWish_;
    std::array<Channel, kMaxChannels> channels_;
    std::time_t recordStart_ = 0;
    std::time_t lastData_ = 0;
};

}  // namespace dravon
