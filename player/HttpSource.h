#pragma once
// The framed camera stream over HTTP (source type 4): a GET with Basic
// authorisation, directly or through the relay detour, then 16-byte headers
// and their payloads read straight into the frame queues, until the stream is
// lost; then, when retrying is on, a pause and a new connection.
//
// Notifications: video restored after each connection and, at its first
// piece, motion with lParam 0; video lost at each loss that a retry follows;
// an empty frame; a 401 to the control's window (validation failed); the end
// of the source to the control's window when no retry follows.
//
// Stop cancels the HTTP client, so a read that waits on a stalled camera
// returns at once.

#include "platform/HttpClient.h"
#include "platform/Message.h"
#include "player/SourceSettings.h"
#include "player/StreamSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace player {

class CHttpSource : public CStreamSource {
public:
    static constexpr const char* kUserAgent = "quorel ocx";

    CHttpSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                SourceSettings settings, const platform::Clock& clock = platform::SystemClock::Instance());
    ~CHttpSource() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // 0 while streaming, 1 while lost or connecting.
    int ExceptState() const { return exceptState_.load(); }
    // While a device-record download runs, a loss ends the source.
    void SetDownloading(bool on) { downloading_.store(on); }
    bool EmptyFrameSeen() const { return emptyFrame_.load(); }

    // The request target and host a connection uses (after the relay
    // detour); false when the address cannot be used.
    bool Target(std::string& host, std::uint16_t& port, std::string& path) const;

protected:
    void Wake() override;

    // Opens the connection and reads the reply head; true on status 200.
    bool Connect();
    void CloseClient();
    // Reads exactly `size` body bytes. Small reads are served from one
    // read-ahead buffer filled by a single receive of what the connection
    // holds, so a camera's many small pieces do not cost a wait and a
    // receive each.
    bool ReadExact(void* buffer, std::size_t size);
    // Before a receive that may wait for the camera: while nobody watches the
    // pictures, waits until about kBatchBytes have gathered in the
    // connection at the rate of the last batch, kMaxBatchWait at most, so a
    // hidden control wakes a few times a second instead of at every frame.
    // The bytes wait in the socket's buffer meanwhile; Stop cuts the wait
    // short.
    void WaitForBatch();
    // Reads up to `size` body bytes (what the read-ahead holds first); 0 on
    // failure or end.
    std::size_t ReadSome(void* buffer, std::size_t size);
    // The reaction to a loss: true when the source goes on (countdown set).
    bool Lost(int& countdown);
    // Waits out the rest of the countdown (10 ms steps) in one wait that Stop
    // cuts short; true when there was one.
    bool CountDown(int& countdown);

    void PostToHost(std::uint32_t number, std::int64_t lParam = 0);
    void PostToControl(std::uint32_t number);

    const SourceSettings settings_;
    std::atomic<int> exceptState_{1};
    std::atomic<bool> emptyFrame_{false};
    std::atomic<bool> downloading_{false};

private:
    void SendRawFrame(const common::StreamFrameHeader& header, const std::uint8_t* payload);

    std::shared_ptr<platform::HttpClient> CurrentClient();
    // Moves up to `size` read-ahead bytes to `out`; returns how many.
    std::size_t TakeReadAhead(std::uint8_t* out, std::size_t size);

    static constexpr std::size_t kReadAheadBytes = 64u << 10;
    static constexpr std::size_t kBatchBytes = 128u << 10;
    // With the recorder's flush age this keeps a frame's way from the camera
    // to the file within a second.
    static constexpr std::chrono::milliseconds kMaxBatchWait{200};

    std::mutex clientMutex_;
    std::shared_ptr<platform::HttpClient> client_;  // replaced at each connection
    // Source thread only: body bytes received, not yet taken; emptied at
    // each connection.
    std::vector<std::uint8_t> readAhead_;
    std::size_t readAheadPos_ = 0;
    std::size_t readAheadEnd_ = 0;
    // Source thread only: the batch being read (since the last wait).
    std::chrono::steady_clock::time_point batchStart_{};
    std::uint64_t batchBytes_ = 0;
    bool connectionDrained_ = false;  // the last receive took all it held
    platform::SendCancel sendCancel_;
};

}  // namespace player
