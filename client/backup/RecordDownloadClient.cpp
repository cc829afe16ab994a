/*
 * Runs one recording download on a thread of its own while the caller of Start blocks until it
 * ends. Start resets the shared flags and launches Download, which connects, logs in, sends the
 * stream request and feeds the answer to a CRecordStreamSaver; Finish then hands the result back
 * through ended_. RequestStop asks the server to end the stream, so the connection stays up until
 * the end mark, whereas Stop cancels the socket and joins. mutex_ guards the flags and result and
 * keeps a stop from being sent ahead of the stream request; threadMutex_ guards only the thread
 * handle.
 */
#include "client/backup/RecordDownloadClient.h"

#include <array>
#include <charconv>

#include "common/RemoteProtocol.h"

namespace client {

using common::RemoteCommand;
using common::RemoteRequest;

CRecordDownloadClient::CRecordDownloadClient(const std::string& serverText) : buffer_(kPayloadBuffer) {
    // Without a colon the whole text is the host and port_ keeps its default. "host:9000" gives
    // port 9000; for "host:90x" the parse ends before the x, so end is not the end of the text and
    // the port becomes 0.
    const auto colon = serverText.rfind(':');
    host_ = serverText.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string portText = serverText.substr(colon + 1);
        int port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // A port that is no number in 1..65535 connects nowhere.
        port_ = (error == std::errc() && end == portText.data() + portText.size() && port >= 1 && port <= 65535)
                    ? port
                    : 0;
    }
}

// The thread uses this object's members, so it has to be joined before they are destroyed.
CRecordDownloadClient::~CRecordDownloadClient() { Stop(); }

void CRecordDownloadClient::SetAccount(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

CRecordDownloadClient::Result CRecordDownloadClient::Start(std::int32_t startTime, std::int32_t endTime,
                                                           std::int32_t cameraId, const std::string& target) {
    // Joins an earlier download first, because Download reads the fields set below without a lock.
    Stop();
    startTime_ = startTime;
    endTime_ = endTime;
    cameraId_ = cameraId;
    target_ = target;
    {
        std::lock_guard lock(mutex_);
        finished_ = false;
        result_ = Result::None;
        // Stop has just set stopAsked_, so it is overwritten here; only a stop asked after Arm
        // carries over into this download.
        stopAsked_ = pendingStop_;
        armed_ = pendingStop_ = false;
    }
    // Set before the thread exists, since ReadRecordStream leaves its loop as soon as it sees
    // false.
    running_ = true;
    {
        std::lock_guard lock(threadMutex_);
        thread_ = std::thread(&CRecordDownloadClient::Download, this);
    }
    std::unique_lock lock(mutex_);
    // The predicate covers a download that finishes before this wait begins. The ended thread
    // stays joinable until the next Stop collects it.
    ended_.wait(lock, [this] { return finished_; });
    return result_;
}

void CRecordDownloadClient::Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    pendingStop_ = false;
}

bool CRecordDownloadClient::RequestStop() {
    std::lock_guard lock(mutex_);
    stopAsked_ = true;
    pendingStop_ = pendingStop_ || armed_;
    // False does not mean the stop is lost: stopAsked_ stays set, and Download sends the stop
    // itself once the stream request has gone out.
    if (!connected_ || finished_) return false;
    const auto stop = RemoteRequest::Make(RemoteCommand::StopRecordStream).Encode();
    return SendAll(stop.data(), stop.size());
}

void CRecordDownloadClient::Stop() {
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        stopAsked_ = true;
    }
    Cancel();  // wakes a receive in progress; a connect not yet made fails
    std::thread download;
    {
        std::lock_guard lock(threadMutex_);
        // Moving the handle out lets the join run without threadMutex_ held, and a second caller
        // finds an empty handle instead of joining the same thread twice.
        download = std::move(thread_);
    }
    if (download.joinable()) download.join();
    Reset();
}

bool CRecordDownloadClient::LogIn() {
    common::UserRow credentials;
    credentials.USER_UserName = user_;
    credentials.USER_PassWord = password_;
    const auto request = RemoteRequest::Make(RemoteCommand::Login).Encode();
    const auto row = credentials.Encode();
    if (!SendAll(request.data(), request.size()) || !SendAll(row.data(), row.size())) return false;
    std::array<std::uint8_t, 4> status{};
    // The status is the first four bytes of the reply. The rest is read below so that the next
    // receive starts at the stream's count and not inside the login reply.
    if (!RecvAll(status.data(), status.size()) || common::DecodeInt32(status) != 1) return false;
    std::array<std::uint8_t, common::LoginReply::kSize - 4> reply{};
    return RecvAll(reply.data(), reply.size());
}

void CRecordDownloadClient::Finish(Result result) {
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        finished_ = true;
        // Stored under the same lock as finished_, so Start never wakes to a finished download
        // with an old result.
        result_ = result;
    }
    ended_.notify_all();
}

void CRecordDownloadClient::Download() {
    CRecordStreamSaver saver(target_, targetKind_ == 0 ? CRecordStreamSaver::Target::Av
                                                       : CRecordStreamSaver::Target::Avi,
                             startTime_);
    saver.SetObserver(observer_);
    saver.SetSplitBytes(splitBytes_);
    saver.Begin();

    // The result is set ahead of each step, so a failure leaves the value that names the step
    // reached.
    Result result = Result::ConnectFailed;
    if (Connect(host_, port_, kConnectSeconds)) {
        result = Result::LoginFailed;
        if (LogIn()) {
            result = Result::StreamBroken;
            SetIoTimeout(platform::Milliseconds(idleTimeout_.count()));
            auto request = RemoteRequest::Make(RemoteCommand::StartRecordStream);
            common::RecordStreamRange range;
            range.cameraId = cameraId_;
            range.startTime = startTime_;
            range.endTime = endTime_;
            const auto head = request.Encode();
            const auto body = range.Encode();
            std::array<std::uint8_t, RemoteRequest::kSize + common::RecordStreamRange::kSize> bytes{};
            std::copy(head.begin(), head.end(), bytes.begin());
            std::copy(body.begin(), body.end(), bytes.begin() + RemoteRequest::kSize);
            bool sent;
            {
                // Sending and setting connected_ form one step under the lock. A RequestStop that
                // comes earlier leaves stopAsked_ for the check below, and a later one sends for
                // itself, so the stop follows the request either way.
                std::lock_guard lock(mutex_);
                sent = SendAll(bytes.data(), bytes.size());
                connected_ = sent;
                // A stop asked before the stream was: it follows the request.
                if (sent && stopAsked_) {
                    const auto stop = RemoteRequest::Make(RemoteCommand::StopRecordStream).Encode();
                    SendAll(stop.data(), stop.size());
                }
            }
            // The count is read only to get past it; the end mark, not this number, ends the
            // stream.
            std::array<std::uint8_t, 4> count{};
            if (sent && RecvAll(count.data(), count.size())) {
                const auto read = [this](void* to, std::size_t n) { return RecvAll(to, n); };
                const StreamEnd end = ReadRecordStream(read, saver, buffer_, running_);
                bool asked;
                {
                    std::lock_guard lock(mutex_);
                    asked = stopAsked_;
                }
                // The end mark comes both after a full range and after a requested stop, so only
                // stopAsked_ tells Stopped from Done.
                if (end == StreamEnd::EndMark) result = asked ? Result::Stopped : Result::Done;
                else if (end == StreamEnd::Stopped || asked) result = Result::Stopped;
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Covers a stop that came while the request or the count was failing. ConnectFailed and
        // LoginFailed are kept even when a stop was asked.
        if (stopAsked_ && result == Result::StreamBroken) result = Result::Stopped;
        connected_ = false;
    }
    // Closes and reports the last part before Finish wakes Start, so the output is closed by the
    // time Start returns.
    saver.End();
    Finish(result);
}

}  // namespace client
