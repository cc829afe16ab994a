#pragma once
// Live view of a first-family DVR channel (modes 0 and 2): the worker opens
// the device through the link, starts the channel muted and ends; the SDK's
// threads carry the stream from then on. Sound, PTZ, recording, snapshots
// and the alarm poll act on the open device.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "devices/dravon/DvrSession.h"

namespace dravon {

class CDvrDevice;

class CDvrLiveSession final : public CDvrSession {
  public:
    static constexpr int kOpenAttempts = 100;
    static constexpr int kStartAttempts = 5;

    explicit CDvrLiveSession(CDvrPlayer& player);
    ~CDvrLiveSession() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;
    bool StartAlarm() override;

    int SetEnableAudio(long on) override;
    int PtzControl(int type, int value) override;
    int PtzCode(int code, int value) override;
    int SnapShot(long a, long b, long c, const std::string& path) override;
    bool IsRecording() const override;
    bool StartRecord(const std::string& path) override;
    void StopRecord() override;
    long GetRecTotalSize() const override;
    long GetRecTotalTime() const override;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    int Channel() const { return channel_; }
    // The number of failed state reads in a row (alarm poll).
    int StateFailures() const { return stateFailures_.load(); }

  private:
    CDvrDevice* Device() const;
    void AlarmLoop();
    void StopAlarm();

    std::string host_;
    int port_ = 9000;
    int channel_ = 0;
    std::mutex alarmLock_;
    std::condition_variable alarmWake_;
    bool alarmPoll_ = false;
    std::thread alarm_;
    std::atomic<int> stateFailures_{0};
};

}  // namespace dravon
