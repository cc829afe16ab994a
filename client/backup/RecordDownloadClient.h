#pragma once
// Copies one camera's recordings for a time range from a record server into
// a local .av or AVI file (CRecordStreamSaver). One client per server; one
// download at a time, on a thread of its own.
//
// On a fresh connection it logs in, then asks StartRecordStream (81) with the
// camera and the range; the server answers a count and streams the pieces of
// every file in the range until the end mark. RequestStop sends
// StopRecordStream (82) on that connection, after which the server ends the
// stream normally. A server that stays silent for the idle time-out (an
// unknown camera gets no answer at all), a broken connection, a payload over
// 2 MiB or a header without the magic end the download; what was written
// stays. Stop wakes the receive, joins and closes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/backup/RecordStreamSaver.h"
#include "server/device/TcpSocket.h"

namespace client {

class CRecordDownloadClient : public server::CTcpSocket {
  public:
    static constexpr int kDefaultPort = 10001;
    static constexpr int kConnectSeconds = 10;
    static constexpr std::size_t kPayloadBuffer = 2097152;

    enum class Result { None, Done, Stopped, ConnectFailed, LoginFailed, StreamBroken };

    // "host", "host:port" or "[v6]:port" is not taken: the port follows the
    // last ':'. No connection is made here.
    explicit CRecordDownloadClient(const std::string& serverText);
    ~CRecordDownloadClient() override;

    void SetAccount(const std::string& user, const std::string& password);
    void SetTargetKind(int kind) { targetKind_ = kind; }  // 0 .av, otherwise AVI
    void SetObserver(IDownloadObserver* observer) { observer_ = observer; }
    void SetIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
    void SetSplitBytes(std::uint64_t bytes) { splitBytes_ = bytes; }

    // On the thread that asks stops, before Start is handed to a worker: a
    // stop asked from here on holds for that download even when it comes
    // before Start has run (otherwise Start forgets earlier stops).
    void Arm();
    // Stops a download that still runs, starts this one and waits until it
    // has ended. Not from a window's thread.
    Result Start(std::int32_t startTime, std::int32_t endTime, std::int32_t cameraId, const std::string& target);
    // Any thread: sends StopRecordStream on the download's connection (at
    // once, or right after the stream request when that has not gone yet).
    bool RequestStop();
    // Any thread but the download's: wakes the receive, joins, closes.
    void Stop();
    bool Running() const { return running_.load(); }

    const std::string& ServerHost() const { return host_; }
    int ServerPort() const { return port_; }

  private:
    void Download();
    bool LogIn();
    void Finish(Result result);

    std::string host_;
    int port_ = kDefaultPort;
    std::string user_, password_;
    int targetKind_ = 0;
    IDownloadObserver* observer_ = nullptr;
    std::chrono::milliseconds idleTimeout_{30000};
    std::uint64_t splitBytes_ = CRecordStreamSaver::kSplitBytes;

    std::int32_t startTime_ = 0, endTime_ = 0, cameraId_ = 0;
    std::string target_;
    std::vector<std::uint8_t> buffer_;

    std::mutex threadMutex_;  // Start (the backup worker) and Stop (a window) both reach thread_
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = true;
    Result result_ = Result::None;
    bool connected_ = false;  // the stream request went out: a stop may follow
    bool stopAsked_ = false;
    bool armed_ = false;        // Arm was called, Start has not run yet
    bool pendingStop_ = false;  // a stop asked while armed
};

}  // namespace client
