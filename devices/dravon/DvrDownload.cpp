/*
 * Downloads one recording from a DVR into a local file and resumes from the bytes already there.
 * Start prepares the file, opens the device and requests the rest; the SDK then delivers pieces to
 * OnData, which writes them and reports progress. If the transfer ends early, OnData starts
 * RetryLoop on its own thread, which calls Start again until it succeeds, the tries run out or
 * Stop is called. mutex_ guards the shared state and is released around SDK calls, because the
 * callback takes it too.
 */
#include "devices/dravon/DvrDownload.h"

#include <filesystem>


namespace dravon {

using namespace std::chrono_literals;

CDvrDownload::CDvrDownload(DvrDownloadHooks hooks, IDvrWaits& waits) : hooks_(std::move(hooks)), waits_(waits) {}

CDvrDownload::~CDvrDownload() { Stop(); }

void CDvrDownload::Set(const std::string& remote, const std::string& localPath, int fileType, int channel) {
    std::lock_guard lock(mutex_);
    remote_ = remote;
    localPath_ = localPath;
    fileType_ = fileType;
    channel_ = channel;
}

void CDvrDownload::SetTotal(std::int64_t total) {
    std::lock_guard lock(mutex_);
    total_ = total;
}

bool CDvrDownload::Start(bool retry) {
    std::unique_lock lock(mutex_);
    if (downloading_ || !local_.Prepare(localPath_, fileType_, channel_)) return false;
    alreadyPresent_ = local_.Present();
    wanted_ = true;
    complete_ = false;
    overlong_ = false;
    const std::int64_t present = alreadyPresent_;
    const std::int64_t total = total_;
    // Progress is in thousandths: 250000 of 1000000 bytes gives 250. An unknown total is 0 and
    // skips both this and the completeness test.
    if (total > 0) hooks_.progress(present * 1000 / total);
    if (total > 0 && present == total) {
        complete_ = true;
        local_.Close();
        return true;
    }
    received_ = present;
    startOffset_ = present;
    // No real value equals -1, so the first piece with a known total is reported.
    lastPerMille_ = -1;
    const std::string remote = remote_;
    lock.unlock();
    const HI_HANDLE handle = hooks_.openDevice ? hooks_.openDevice() : 0;
    if (!handle) return false;
    HI_DVR_NET_SetFileDataCallBackVMS(handle, this, &CDvrDownload::Callback);
    lock.lock();
    handle_ = handle;
    stopped_ = false;
    downloading_ = true;  // before the first piece can arrive
    lock.unlock();
    const int result = HI_DVR_NET_VodDownloadClipVMS(handle, remote.c_str(), 0, 0, 0, std::uint32_t(present));
    lock.lock();
    alreadyPresent_ = 0;
    if (result != 0) {
        downloading_ = false;
        lock.unlock();
        // Only a first start reports the refusal; retries fail quietly and RetryLoop tries again.
        if (!retry && hooks_.refused)
            hooks_.refused(result == int(HI_ERR_OTHER_USER_CONFIGURING) ? "Other User Configuring..."
                                                                         : "Other user Downloading now");
        return false;
    }
    return true;
}

void CDvrDownload::Callback(void* context, HI_DOWNLOAD_DATA* record) {
    if (record) static_cast<CDvrDownload*>(context)->OnData(*record);
}

void CDvrDownload::OnData(const HI_DOWNLOAD_DATA& record) {
    std::int64_t perMille = -1;
    {
        std::lock_guard lock(mutex_);
        // A length of -1 ends the transfer. With a total of -3 it is judged here: complete if the
        // bytes on disk match the total, otherwise retried unless Stop was called.
        if (record.length == -1) {
            downloading_ = false;
            if (record.total == -3) {
                if (!overlong_ && total_ > 0 && received_ == total_) {
                    complete_ = true;
                    local_.Close();
                } else if (!stopped_ && wanted_) {
                    // The local copy was longer than the file: start afresh.
                    if (overlong_ && !local_.StartAfresh()) stopped_ = true;
                    StartRetryThread();
                }
            }
            wake_.notify_all();
            return;
        }
        if (record.total > 0) total_ = record.total;
        // The transfer began beyond the file's end, so the local copy cannot belong to it as it
        // stands. Its pieces are dropped until the end marker triggers the fresh start.
        if (total_ > 0 && startOffset_ > total_) overlong_ = true;
        if (overlong_ || record.length < 0) return;
        if (record.length > 0 && record.data) {
            // Counted only when it reached the disk.
            if (!local_.Write(record.data, std::size_t(record.length))) return;
            received_ += record.length;
        }
        if (!stopped_ && total_ > 0) {
            // Whole thousandths limit the reports: 1500 of 4000 bytes gives 375, and 1501 still
            // gives 375, so nothing is sent. The hook runs after the lock is released.
            const std::int64_t now = received_ * 1000 / total_;
            if (now != lastPerMille_) perMille = lastPerMille_ = now;
        }
    }
    if (perMille >= 0) hooks_.progress(perMille);
}

// Caller holds the lock. One retry thread at a time.
void CDvrDownload::StartRetryThread() {
    if (retryRunning_) return;
    // Joining under the lock cannot deadlock, because the loop clears retryRunning_ in its last
    // use of mutex_.
    if (retry_.joinable()) retry_.join();  // it has ended (retryRunning_ is clear)
    retryRunning_ = true;
    retry_ = std::thread(&CDvrDownload::RetryLoop, this);
}

// Each try ends the old transfer first, since Start refuses while downloading_ is set. Failed
// tries are 5 seconds apart, and Stop cuts the wait short. A later break starts a new loop with
// all its tries.
void CDvrDownload::RetryLoop() {
    auto finish = [this] {
        std::lock_guard lock(mutex_);
        retryRunning_ = false;
    };
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        HI_HANDLE handle;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || !wanted_ || remote_.empty()) {
                retryRunning_ = false;
                return;
            }
            ++attempts_;
            handle = handle_;
        }
        if (handle) StopTransfer(handle);
        if (Start(true)) return finish();
        std::unique_lock lock(mutex_);
        if (waits_.WaitFor(lock, wake_, 5000ms, [this] { return stopped_; })) {
            retryRunning_ = false;
            return;
        }
    }
    finish();
}

// Call without mutex_, which is taken here and in OnData. The callback is removed only if the SDK
// reports the stop as done; downloading_ is cleared either way.
void CDvrDownload::StopTransfer(HI_HANDLE handle) {
    if (HI_DVR_NET_StopDownLoadVideoFile(handle) == 0) HI_DVR_NET_SetFileDataCallBackVMS(handle, nullptr, nullptr);
    std::lock_guard lock(mutex_);
    downloading_ = false;
}

void CDvrDownload::JoinRetry() {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (retry_.joinable() && retry_.get_id() != std::this_thread::get_id()) finished = std::move(retry_);
    }
    if (finished.joinable()) finished.join();
}

// Clearing wanted_ keeps OnData from starting another retry. The join comes before StopTransfer so
// that no retry can begin a transfer after it, and the file is closed last.
void CDvrDownload::Stop() {
    HI_HANDLE handle;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        wanted_ = false;
        handle = handle_;
    }
    wake_.notify_all();
    JoinRetry();
    if (handle) StopTransfer(handle);
    std::lock_guard lock(mutex_);
    local_.Close();
}

bool CDvrDownload::Complete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}
bool CDvrDownload::Downloading() const {
    std::lock_guard lock(mutex_);
    return downloading_;
}
// Includes what was on disk at the start: 400 bytes present and 100 new give 500.
std::int64_t CDvrDownload::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}
std::int64_t CDvrDownload::Total() const {
    std::lock_guard lock(mutex_);
    return total_;
}
// Counts retries only, not the first Start, and adds up over all retry loops.
int CDvrDownload::Attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

}  // namespace dravon
