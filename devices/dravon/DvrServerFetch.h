#pragma once
// Server play's transfer: fetches one DVR record file that the recording
// server keeps (OpenRecordFile with reader kind 18, then NextFrame until the
// file is whole) into the local copy, retrying every 10 s after a failed
// connect, open or transfer. A retry resumes: the server starts the file
// again, so the bytes the local copy already holds are skipped, not appended.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/dravon/DvrLocalCopy.h"
#include "devices/dravon/DvrTcpClient.h"
#include "devices/dravon/DvrWaits.h"

namespace dravon {

struct DvrServerFetchHooks {
    std::function<void(std::int64_t perMille)> progress;  // MsgPlaybackLength
    // Once per attempt, when the copy is ready and before the transfer: the
    // session plays the growing copy (the final length is known).
    std::function<void(const std::string& localPath, std::int64_t total)> play;
};

class CDvrServerFetch {
  public:
    static constexpr std::uint8_t kReaderKind = 18;
    static constexpr std::uint32_t kMagic = 0xA5010000u;
    static constexpr std::uint32_t kMaxLengthWord = 0x10000FFu;  // 65536 payload bytes
    static constexpr std::chrono::milliseconds kRetryWait{10000};
    static constexpr int kConnectSeconds = 10;

    enum class Outcome {
        Complete,     // the copy holds the whole file
        Ended,        // the server sent a piece without payload
        Stopped,      // Stop() was called
        LocalFailed,  // the local copy cannot be prepared
    };

    CDvrServerFetch(DvrServerFetchHooks hooks, IDvrWaits& waits);
    ~CDvrServerFetch();
    CDvrServerFetch(const CDvrServerFetch&) = delete;
    CDvrServerFetch& operator=(const CDvrServerFetch&) = delete;

    void Set(const std::string& host, int port, const std::string& recordPath, const std::string& localPath,
             int fileType, int channel);
    // The record server's account: each connection logs in with it first.
    void SetAccount(const std::string& user, const std::string& password) {
        user_ = user;
        password_ = password;
    }
    // Worker thread: runs until the outcome. Call Reset() before running again.
    Outcome Run();
    // Any thread: ends Run() at once (aborts the socket, wakes the wait).
    void Stop();
    void Reset();

    int Attempts() const { return attempts_.load(); }
    std::int64_t Received() const { return received_.load(); }
    std::int64_t Total() const { return total_.load(); }

    // The request bytes of an open (exposed for the protocol tests).
    static std::vector<std::uint8_t> OpenRequest(const std::string& recordPath);

  private:
    enum class Attempt { Retry, Complete, Ended, LocalFailed };
    Attempt TryOnce();
    bool Login();
    bool OpenRecordFile(std::int64_t& length);
    bool Stopped() const { return stopped_.load(); }
    void Progress(std::int64_t perMille);

    DvrServerFetchHooks hooks_;
    IDvrWaits& waits_;
    std::string host_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    std::string recordPath_;
    std::string localPath_;
    int fileType_ = 0;
    int channel_ = 0;
    CDvrTcpClient client_;
    CDvrLocalCopy local_;
    std::vector<std::uint8_t> buffer_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> attempts_{0};
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> total_{0};
    std::int64_t lastPerMille_ = -1;
};

}  // namespace dravon
