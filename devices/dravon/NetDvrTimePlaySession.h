#pragma once
// Plays a time range of a second-family DVR ("ldata" sources on device type
// 1): the DVR plays it and the SDK hands decoded pictures to the renderer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "devices/dravon/DvrRenderer.h"
#include "devices/dravon/DvrSession.h"
#include "devices/dravon/DvrSource.h"
#include "outside/dvr/NetDvr2.h"

namespace dravon {

class CNetDvrTimePlaySession final : public CDvrSession {
  public:
    explicit CNetDvrTimePlaySession(CDvrPlayer& player);
    ~CNetDvrTimePlaySession() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    void FileJump(std::int64_t time) override;
    void FilePause() override;
    void FileContinue() override;
    int FileForward(long step) override;
    bool IsPlayback() const override { return true; }
    // True once the worker's Run has ended (its work is done or failed).
    bool RunEnded() const { return runEnded_.load(); }
    int SnapShot(long a, long b, long c, const std::string& path) override;
    int SetEnableAudio(long on) override;

    CDvrRenderer& Renderer() { return renderer_; }
    const DvrSource& Source() const { return source_; }
    // The DVR's local wall-clock seconds of a time: the time shifted by the
    // zone's offset east of UTC at that time (daylight saving included).
    static std::uint32_t WallClock(std::int64_t time);
    // The SDK's play rate of a host speed step (11 is a single step instead).
    static int RateOfStep(long step);

  private:
    int StartTimePlay(std::int64_t time);
    void EndTimePlay(NETDVR_HANDLE handle);
    void ShortWait(std::chrono::milliseconds duration);
    static void OnPicture(NetDvrPicture* picture, void* context);

    DvrSource source_;
    CDvrRenderer renderer_;
    std::atomic<NETDVR_HANDLE> handle_{0};
    std::mutex waitLock_;
    std::condition_variable waitWake_;
    std::atomic<bool> runEnded_{false};
};

}  // namespace dravon
