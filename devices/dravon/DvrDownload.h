#pragma once
// Download of one DVR record file into a local file (or an AVI conversion),
// resuming at what the local copy already holds, with progress in per mille
// and up to five retries after an interrupted transfer.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devices/dravon/DvrLocalCopy.h"
#include "devices/dravon/DvrWaits.h"
#include "outside/dvr/BraxDvrNet.h"

namespace dravon {

struct DvrDownloadHooks {
    std::function<HI_HANDLE()> openDevice;                  // the session's device; 0 when it cannot open
    std::function<void(std::int64_t perMille)> progress;    // MsgPlaybackLength
    std::function<void(const std::string& text)> refused;   // a message box for the host
};

class CDvrDownload {
public:
    static constexpr int kRetries = 5;

    CDvrDownload(DvrDownloadHooks hooks, IDvrWaits& waits);
    ~CDvrDownload();
    CDvrDownload(const CDvrDownload&) = delete;
    CDvrDownload& operator=(const CDvrDownload&) = delete;

    // The remote name, the local path, the file type (1: AVI) and the stream
    // channel for the conversion. Call before Start.
    void Set(const std::string& remote, const std::string& localPath, int fileType, int channel);
    // The file's size when it is known before the transfer (a search entry):
    // a local copy that already holds it is complete without a transfer.
    void SetTotal(std::int64_t total);
    // Starts (or resumes) the transfer; false when the local file cannot be
    // prepared or the DVR refuses (a message box unless retrying).
    bool Start(bool retry = false);
    void Stop();

    bool Complete() const;
    bool Downloading() const;
    std::int64_t Received() const;
    std::int64_t Total() const;
    int Attempts() const;

private:
    void OnData(const HI_DOWNLOAD_DATA& record);
    void RetryLoop();
    void StartRetryThread();
    void JoinRetry();
    void StopTransfer(HI_HANDLE handle);
    static void Callback(void* context, HI_DOWNLOAD_DATA* record);

    DvrDownloadHooks hooks_;
    IDvrWaits& waits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string remote_;
    std::string localPath_;
    int fileType_ = 0;
    int channel_ = 0;
    CDvrLocalCopy local_;
    std::int64_t alreadyPresent_ = 0;
    std::int64_t startOffset_ = 0;
    std::int64_t received_ = 0;
    std::int64_t total_ = 0;
    std::int64_t lastPerMille_ = -1;
    bool downloading_ = false;
    bool wanted_ = false;
    bool stopped_ = false;
    bool complete_ = false;
    bool overlong_ = false;  // the local copy was longer than the file: start afresh
    HI_HANDLE handle_ = 0;
    std::thread retry_;
    bool retryRunning_ = false;
    int attempts_ = 0;
};

}  // namespace dravon
