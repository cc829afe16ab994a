#pragma once
// The session behind a DVR window: one worker thread (on the device
// libraries' thread base) and the operations the window forwards to it. Each
// kind overrides what it does; the defaults are the no-ops of the kinds that
// have no use for an operation.
//
// Start (every kind): its own Stop, parse the source, then StartWorker().
// Stop (every kind): end its own work, then CDvrSession::Stop. A kind whose
// Run uses its own members calls its Stop in its destructor.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "devices/common/CardThread.h"

namespace dravon {

// Posted to a session's own window (lParam: the session's serial) when an
// SDK thread asks for a restart: the window restarts it on its own thread,
// since a join on the SDK's thread would wait for itself.
inline constexpr std::uint32_t kMsgDvrRestartSession = 0x7E20;

class CDvrPlayer;
class CDvrDeviceLink;
class RodeViza;

class CDvrSession : public devices::CCardThread {
  public:
    explicit CDvrSession(CDvrPlayer& player);
    ~CDvrSession() override;

    bool Start() override = 0;
    // Clears the running flag, wakes and joins the worker.
    bool Stop(int waitMs = kWaitForever) override;
    // When running: clear the flag, join, and run Run again on a new thread.
    // False when not running. Window thread only (it joins).
    bool Restart();
    virtual bool StartAlarm() { return false; }
    // The running flag: set by the start, cleared by Stop (not by the end of
    // Run: a live worker ends once the stream runs on the SDK's threads).
    bool IsSessionRunning() const { return Running(); }

    virtual bool Connect() { return false; }
    virtual bool Disconnect() { return false; }
    virtual void FileJump(std::int64_t /*time*/) {}
    virtual void FileJumpPos(std::int64_t /*position*/) {}
    virtual void FilePause() {}
    virtual void FileContinue() {}
    virtual int FileForward(long /*step*/) { return 0; }
    virtual bool IsPlayback() const { return false; }
    virtual int SnapShot(long a, long b, long c, const std::string& path) = 0;
    virtual int SetEnableAudio(long /*on*/) { return 0; }
    virtual int PtzControl(int /*type*/, int /*value*/) { return 0; }
    virtual bool IsRecording() const { return false; }
    virtual bool StartRecord(const std::string& /*path*/) { return false; }
    virtual void StopRecord() {}
    virtual long GetRecTotalSize() const { return 0; }
    virtual long GetRecTotalTime() const { return 0; }
    virtual bool ToDownLoadFile(const std::string& /*remote*/, const std::string& /*local*/) { return false; }
    virtual int PtzCode(int /*code*/, int /*value*/) { return 0; }

    CDvrPlayer& Player() const { return player_; }
    // Made anew by each start; stays until the next start or the session goes.
    CDvrDeviceLink* Link() const { return link_.get(); }
    RodeViza* Skin() const { return skin_.get(); }
    int RetryWaitMs() const { return retryWaitMs_; }
    // Tells this session apart from a later one in messages that may arrive
    // after it is gone.
    std::uint64_t Serial() const { return serial_; }

  protected:
    // The shared part of every start: a new device link and skin, then the
    // worker. False when the thread could not be made.
    bool StartWorker();
    // Worker: waits `duration` on the window's clock of waits (virtual in
    // tests); true when the session was stopped meanwhile.
    bool Pause(std::chrono::milliseconds duration);
    void Wake() override;

    CDvrPlayer& player_;
    int retryWaitMs_ = 10000;

  private:
    const std::uint64_t serial_;
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
    std::unique_ptr<CDvrDeviceLink> link_;
    std::unique_ptr<RodeViza> skin_;
};

}  // namespace dravon
