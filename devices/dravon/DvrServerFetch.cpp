/*
 * Pulls one record file from the server over a blocking TCP connection and writes it to the local
 * copy. Run repeats TryOnce, which connects, logs in, opens the file and requests frame after
 * frame; Retry leads to a wait and a new connection, and the other results end the loop. Stop
 * works from another thread through the flag, the socket abort and the wake-up. The flag stays set
 * until Reset, which therefore has to come before a further Run.
 */
#include "devices/dravon/DvrServerFetch.h"

#include <algorithm>

#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"

namespace dravon {

// The buffer takes the largest payload TryOnce accepts: kMaxLengthWord >> 8 is 65536.
CDvrServerFetch::CDvrServerFetch(DvrServerFetchHooks hooks, IDvrWaits& waits)
    : hooks_(std::move(hooks)), waits_(waits), buffer_(65537) {}

CDvrServerFetch::~CDvrServerFetch() {
    client_.Close();
    local_.Close();
}

void CDvrServerFetch::Set(const std::string& host, int port, const std::string& recordPath,
                          const std::string& localPath, int fileType, int channel) {
    host_ = host;
    port_ = port;
    recordPath_ = recordPath;
    localPath_ = localPath;
    fileType_ = fileType;
    channel_ = channel;
}

void CDvrServerFetch::Stop() {
    {
        // A waiter tests the flag with this mutex held. Without the lock, the notify could fall
        // between that test and the sleep, and the wait would run its full time.
        std::lock_guard lock(waitMutex_);
        stopped_ = true;
    }
    client_.Abort();
    wake_.notify_all();
}

void CDvrServerFetch::Reset() {
    std::lock_guard lock(waitMutex_);
    stopped_ = false;
    client_.ClearAbort();
    attempts_ = 0;
    received_ = 0;
    total_ = 0;
    // No real progress value is -1, so the first one of a run is reported even when it is 0.
    lastPerMille_ = -1;
}

std::vector<std::uint8_t> CDvrServerFetch::OpenRequest(const std::string& recordPath) {
    // The head announces the path's length, since the path follows it without a terminator.
    common::RemoteRequest request =
        common::RemoteRequest::Make(common::RemoteCommand::OpenRecordFile, std::int32_t(recordPath.size()));
    request.kind = kReaderKind;
    const auto head = request.Encode();
    // Sized once: growing an 8-byte vector draws a false bounds warning from
    // an optimizing GCC 12.
    std::vector<std::uint8_t> bytes(head.size() + recordPath.size());
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(recordPath.begin(), recordPath.end(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return bytes;
}

// Sends head and account row together, then reads the reply in two parts. A status other than 1 is
// a refusal. After a 1 the rest of the reply is read and dropped, because bytes left in the stream
// would be taken for the answer to the next request.
bool CDvrServerFetch::Login() {
    common::UserRow account;
    account.USER_UserName = user_;
    account.USER_PassWord = password_;
    const auto head = common::RemoteRequest::Make(common::RemoteCommand::Login).Encode();
    const auto row = account.Encode();
    std::vector<std::uint8_t> request(head.begin(), head.end());
    request.insert(request.end(), row.begin(), row.end());
    std::uint8_t status[4];
    if (!client_.SendAll(request.data(), int(request.size())) || !client_.ReceiveExact(status, 4)) return false;
    if (common::DecodeInt32(std::span<const std::uint8_t, 4>(status, 4)) != 1) return false;
    std::vector<std::uint8_t> rest(common::LoginReply::kSize - 4);
    return client_.ReceiveExact(rest.data(), int(rest.size()));
}

bool CDvrServerFetch::OpenRecordFile(std::int64_t& length) {
    if (recordPath_.empty() || std::int64_t(recordPath_.size()) > common::kMaxRecordPathLength) return false;
    const auto request = OpenRequest(recordPath_);
    std::uint8_t reply[8];
    if (!client_.SendAll(request.data(), int(request.size())) || !client_.ReceiveExact(reply, 8))
        return false;
    const auto decoded = common::RemoteRequest::Decode(std::span<const std::uint8_t, 8>(reply, 8));
    // Mode 0 counts as a refusal; TryOnce turns it into Retry, so the open is tried again after
    // the wait.
    if (decoded.mode == 0) return false;
    // The reply's size is a signed 32-bit word: a file of 2 GiB or more is
    // beyond what the protocol can announce.
    if (decoded.value < 0) return false;
    length = decoded.value;
    return true;
}

void CDvrServerFetch::Progress(std::int64_t perMille) {
    // Several frames can fall into the same thousandth; the hook hears of changes only.
    if (perMille == lastPerMille_) return;
    lastPerMille_ = perMille;
    if (hooks_.progress) hooks_.progress(perMille);
}

CDvrServerFetch::Attempt CDvrServerFetch::TryOnce() {
    ++attempts_;
    client_.Close();
    std::int64_t total = 0;
    if (!client_.Connect(host_, port_, kConnectSeconds) || !Login() || !OpenRecordFile(total)) return Attempt::Retry;
    total_ = total;
    if (!local_.Prepare(localPath_, fileType_, channel_)) return Attempt::LocalFailed;
    // A copy longer than the announced file cannot be its beginning, so it is started afresh; a
    // shorter one is continued.
    if (local_.Present() > total && !local_.StartAfresh()) return Attempt::LocalFailed;
    std::int64_t received = local_.Present();
    received_ = received;
    if (total > 0) Progress(received * 1000 / total);
    // An empty file is whole at once: a server that ends it by closing would
    // otherwise be asked again every 10 s.
    if (received == total) {
        local_.Close();
        return Attempt::Complete;
    }
    if (hooks_.play) hooks_.play(localPath_, total);
    // The server starts at byte 0 on every connection: skip what the copy holds.
    std::int64_t skip = received;
    while (!Stopped()) {
        std::uint8_t next[8] = {std::uint8_t(common::RemoteCommand::NextFrame)};
        if (!client_.SendAll(next, 8)) return Attempt::Retry;
        std::uint8_t header[common::kStreamFrameHeaderSize];
        if (!client_.ReceiveExact(header, int(sizeof header))) return Attempt::Retry;
        const auto decoded = common::StreamFrameHeader::Decode(header);
        // The payload length sits above the low 8 bits: 0x00012C05 means 300 bytes, and a word
        // below 256 means none. The upper bound is checked before the receive so that the payload
        // fits buffer_.
        if (decoded.magic != kMagic || decoded.lengthKind > kMaxLengthWord) return Attempt::Retry;
        if (decoded.lengthKind < 256) {
            local_.Close();
            return Attempt::Ended;
        }
        const int length = int(decoded.lengthKind >> 8);
        if (!client_.ReceiveExact(buffer_.data(), length)) return Attempt::Retry;
        // With 100000 bytes held and frames of 65536, the first frame is skipped whole; the second
        // skips 34464 bytes and writes the other 31072.
        const std::int64_t skipped = std::min<std::int64_t>(skip, length);
        skip -= skipped;
        if (skipped < length && !local_.Write(buffer_.data() + skipped, std::size_t(length - skipped)))
            return Attempt::LocalFailed;
        received += length - skipped;
        received_ = received;
        if (total > 0) Progress(received * 1000 / total);
        if (received >= total) {
            local_.Close();
            return Attempt::Complete;
        }
    }
    // Reached only after a stop; Run then leaves with Stopped.
    return Attempt::Retry;
}

CDvrServerFetch::Outcome CDvrServerFetch::Run() {
    Outcome outcome = Outcome::Stopped;
    while (!Stopped()) {
        const Attempt attempt = TryOnce();
        if (attempt == Attempt::Complete) {
            outcome = Outcome::Complete;
            break;
        }
        if (attempt == Attempt::Ended) {
            outcome = Outcome::Ended;
            break;
        }
        if (attempt == Attempt::LocalFailed) {
            outcome = Outcome::LocalFailed;
            break;
        }
        // Closed before the wait, so no connection is held open during it.
        client_.Close();
        std::unique_lock lock(waitMutex_);
        if (waits_.WaitFor(lock, wake_, kRetryWait, [this] { return stopped_.load(); })) break;
    }
    client_.Close();
    local_.Close();
    // A stop that coincides with LocalFailed is reported as Stopped, but a file that was already
    // Complete or Ended keeps that result.
    return Stopped() && outcome != Outcome::Complete && outcome != Outcome::Ended ? Outcome::Stopped
                                                                                  : outcome;
}

}  // namespace dravon
