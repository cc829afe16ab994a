/*
 * Reads a camera's stream over HTTP and cuts it into frame pieces. Run connects, then for each
 * piece reads a header and asks PieceTarget where the payload goes, reads it there and passes it
 * to DeliverFrame; a break in the stream goes to Lost, which decides between another try and the
 * end. ReadExact sits between Run and the client and gathers small reads in a read-ahead buffer,
 * with WaitForBatch spacing out the receives when nobody watches the pictures. Wake cancels both
 * the client and a raw frame still waiting for the host.
 */
#include "player/HttpSource.h"

#include "common/Base64.h"
#include "player/PlayerMessages.h"
#include "relay/common/StreamUrl.h"

#include <arpa/inet.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <vector>

namespace player {

namespace {
constexpr std::uint32_t kLoopback = 0x7F000001u;  // 127.0.0.1, host order
// A raw frame waits for the host "without limit": an hour, and Stop cancels it.
constexpr std::chrono::milliseconds kRawFrameWait{3600 * 1000};

bool SendsRawFrames(int clientCode) { return clientCode == 162000 || clientCode == 187000 || clientCode == 200000; }
}  // namespace

CHttpSource::CHttpSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                         SourceSettings settings, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), settings_(std::move(settings)) {}

CHttpSource::~CHttpSource() { CHttpSource::Stop(); }

bool CHttpSource::Start() {
    // Wake leaves this cancelled, so without the reset a restarted source could not wait for the
    // host on a raw frame.
    sendCancel_.Reset();
    exceptState_.store(1);
    return CStreamSource::Start();
}

bool CHttpSource::Stop(int waitMs) {
    const bool inTime = CStreamSource::Stop(waitMs);
    CloseClient();
    return inTime;
}

void CHttpSource::Wake() {
    {
        std::lock_guard lock(clientMutex_);
        if (client_) client_->Cancel();
    }
    sendCancel_.Cancel();
    CStreamSource::Wake();
}

void CHttpSource::PostToHost(std::uint32_t number, std::int64_t lParam) {
    platform::PostMessage(state_.hostWindow.load(), platform::Message{number, state_.controlWindow.load(), lParam});
}

void CHttpSource::PostToControl(std::uint32_t number) {
    platform::PostMessage(state_.controlWindow.load(), platform::Message{number});
}

bool CHttpSource::Target(std::string& host, std::uint16_t& port, std::string& path) const {
    host = settings_.host;
    port = settings_.port;
    path = settings_.path.empty() ? "/vdata.v" : settings_.path;
    // The address serves only to refuse an unknown name and to spot loopback; the caller still
    // gets the host as it was set.
    const std::uint32_t address = platform::ResolveHost(host);
    if (address == INADDR_NONE) return false;
    // The detour goes only where the player's settings ask for it, and never
    // for a camera on this machine's loopback address.
    if (settings_.relayDetour && ntohl(address) != kLoopback) {
        // The camera's own host, port and path go into the relay path, so this must come before
        // host and port are replaced.
        path = relay::RelayStreamPath(settings_.user, settings_.password, settings_.host, port, path);
        if (path.empty()) return false;
        host = "127.0.0.1";
        port = settings_.relayPort;
    }
    return true;
}

bool CHttpSource::Connect() {
    std::string host, path;
    std::uint16_t port = 0;
    if (!Target(host, port, path)) return false;
    readAheadPos_ = readAheadEnd_ = 0;  // nothing of an earlier connection is read
    batchStart_ = std::chrono::steady_clock::now();
    batchBytes_ = 0;
    connectionDrained_ = false;

    const platform::Milliseconds timeout{settings_.disconnectionTimeoutMs > 0 ? settings_.disconnectionTimeoutMs
                                                                              : 5000};
    // A second owner keeps the client alive during Get, which runs without the lock so that Wake
    // can cancel it.
    std::shared_ptr<platform::HttpClient> client;
    {
        std::lock_guard lock(clientMutex_);
        // Tested under the lock Wake takes, so a cancel cannot slip in between this test and the
        // storing of the new client.
        if (!Running()) return false;
        client_ = std::make_shared<platform::HttpClient>(platform::HttpTimeouts{timeout, timeout, timeout});
        client = client_;
    }
    platform::HttpGet get;
    get.path = path;
    get.userAgent = kUserAgent;
    if (settings_.accountSet) get.authorization = common::BasicAuthorization(settings_.user, settings_.password);
    if (!client->Get(host, port, get).Ok()) return false;
    const int code = client->Response().code;
    // A refused account is reported to the control, yet it then counts as a failed connect like
    // any other code but 200, so Run may try again.
    if (code == 401) {
        PostToControl(kMsgPlayerValidateFailed);
        return false;
    }
    return code == 200;
}

void CHttpSource::CloseClient() {
    std::shared_ptr<platform::HttpClient> client;
    {
        std::lock_guard lock(clientMutex_);
        // Taking the pointer out under the lock lets Close run outside it, and makes a second
        // call, from Stop or Run, do nothing.
        client = std::move(client_);
        client_.reset();
    }
    if (client) client->Close();
}

std::shared_ptr<platform::HttpClient> CHttpSource::CurrentClient() {
    std::lock_guard lock(clientMutex_);
    return client_;
}

std::size_t CHttpSource::TakeReadAhead(std::uint8_t* out, std::size_t size) {
    const std::size_t n = std::min(size, readAheadEnd_ - readAheadPos_);
    if (n == 0) return 0;
    std::memcpy(out, readAhead_.data() + readAheadPos_, n);
    readAheadPos_ += n;
    return n;
}

void CHttpSource::WaitForBatch() {
    // A full read-ahead left more behind; a watched stream is read at once;
    // a host taking every raw frame hears of it at once.
    if (!connectionDrained_ || state_.picturesWatched.load() || SendsRawFrames(settings_.clientCode)) return;
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kMaxBatchWait);
    const auto took = now - batchStart_;
    // With twice kBatchBytes read in 100 ms the wait is at most 50 ms from batchStart_. That
    // moment is already past, so the next read follows at once and a new batch begins.
    if (batchBytes_ > kBatchBytes && took > took.zero()) {
        // A fast stream: a shorter wait keeps the batch near kBatchBytes.
        wait = std::min(wait, took * static_cast<std::int64_t>(kBatchBytes) / static_cast<std::int64_t>(batchBytes_));
    }
    const auto due = batchStart_ + wait;
    // Rounded up, because rounding down would turn a remaining 0.4 ms into no sleep at all and
    // read before the batch is due.
    if (now < due) Sleep(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    batchStart_ = std::chrono::steady_clock::now();
    batchBytes_ = 0;
}

// Fills the whole buffer or returns false: on a missing client, a failed read, the end of the
// stream or a stop. After false, part of the buffer may already be written.
bool CHttpSource::ReadExact(void* buffer, std::size_t size) {
    std::shared_ptr<platform::HttpClient> client = CurrentClient();
    if (!client) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = TakeReadAhead(out, size);
    while (done < size) {
        const std::size_t left = size - done;
        // Inside this loop the read-ahead is empty, since TakeReadAhead would otherwise have met
        // the request. Reading in place therefore skips no bytes, and refilling the buffer below
        // overwrites none.
        if (left >= kReadAheadBytes) {
            // Long enough to receive in place.
            const platform::HttpReadResult r = client->Read(out + done, left);
            if (r.status != platform::HttpStatus::Ok || r.size == 0) return false;
            done += r.size;
            batchBytes_ += r.size;
            // Fewer bytes than asked for means that nothing more was waiting, which allows
            // WaitForBatch to pause before the next read.
            connectionDrained_ = r.size < left;
            continue;
        }
        if (readAhead_.size() != kReadAheadBytes) readAhead_.resize(kReadAheadBytes);
        WaitForBatch();
        // A stop can come during the batch wait, so it is checked before another read.
        if (!Running()) return false;
        const platform::HttpReadResult r = client->Read(readAhead_.data(), readAhead_.size());
        if (r.status != platform::HttpStatus::Ok || r.size == 0) return false;
        batchBytes_ += r.size;
        connectionDrained_ = r.size < readAhead_.size();
        readAheadPos_ = 0;
        readAheadEnd_ = r.size;
        // Takes no more than is still missing; the rest stays for the next call, often the payload
        // after its header.
        done += TakeReadAhead(out + done, left);
    }
    return true;
}

std::size_t CHttpSource::ReadSome(void* buffer, std::size_t size) {
    std::shared_ptr<platform::HttpClient> client = CurrentClient();
    if (!client) return 0;
    // Bytes already read ahead come first, or the stream would get out of order. A result of 0
    // means no client, a failed read or the end.
    if (const std::size_t taken = TakeReadAhead(static_cast<std::uint8_t*>(buffer), size)) return taken;
    const platform::HttpReadResult r = client->Read(buffer, size);
    return r.status == platform::HttpStatus::Ok ? r.size : 0;
}

bool CHttpSource::Lost(int& countdown) {
    CloseClient();
    exceptState_.store(1);
    if (settings_.liveViewRetry && !downloading_.load()) {
        if (Running()) PostToHost(kMsgPlayerVideoLost);
        // The countdown is in steps of 10 ms: 3000 ms gives 300. Below 10 ms it becomes 0, and the
        // short sleep that follows is then the only pause between tries.
        countdown = settings_.reconnectionMs > 0 ? settings_.reconnectionMs / 10 : 0;
        Sleep(10);
        return true;
    }
    if (Running()) PostToControl(kMsgCtrlSourceEnded);
    return false;
}

bool CHttpSource::CountDown(int& countdown) {
    if (countdown <= 0) return false;
    const int steps = countdown;
    // Cleared before the sleep, so that Run tests Running() once more and then connects instead of
    // pausing again.
    countdown = 0;
    Sleep(steps * 10);
    return true;
}

void CHttpSource::SendRawFrame(const common::StreamFrameHeader& header, const std::uint8_t* payload) {
    // The host's copy: u32 total (payload + 16), the header, the payload.
    const std::uint32_t length = header.PayloadLength();
    std::vector<std::uint8_t> block(4 + common::kStreamFrameHeaderSize + length);
    const std::uint32_t total = length + 16;
    // Written low byte first on any processor: a payload of 100 bytes gives 116, stored as 116, 0,
    // 0, 0.
    for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    header.Encode(block.data() + 4);
    if (length > 0) std::memcpy(block.data() + 4 + common::kStreamFrameHeaderSize, payload, length);
    platform::SendMessage(state_.hostWindow.load(),
                          platform::Message{kMsgPlayerRawFrame, state_.controlWindow.load(), 0,
                                            platform::MessagePayload::Of(std::move(block))},
                          kRawFrameWait, &sendCancel_);
}

int CHttpSource::Run() {
    FrameRecord video, audio;
    std::vector<std::uint8_t> skip;
    int countdown = 0;
    while (Running()) {
        if (CountDown(countdown)) continue;
        if (!Connect()) {
            if (!Lost(countdown)) break;
            continue;
        }
        exceptState_.store(0);
        emptyFrame_.store(false);
        GetWritePos(video, audio);
        PostToHost(kMsgPlayerVideoRestored);

        bool firstPiece = true;
        bool ended = false;
        while (Running()) {
            std::uint8_t bytes[common::kStreamFrameHeaderSize];
            if (!ReadExact(bytes, sizeof bytes)) break;
            common::StreamFrameHeader header = common::StreamFrameHeader::Decode(bytes);
            // Without the mark the place of the next header is unknown, so the connection is given
            // up instead of searched.
            if (!header.HasMagic()) break;
            const std::uint32_t length = header.PayloadLength();
            // A piece that would make a frame longer than the video ring's
            // largest record cannot be a camera's: the stream is broken.
            if (static_cast<std::uint64_t>(length) + video.length > videoQueue_.LargestRecord()) break;
            // An empty piece ends the connection: the host is told, then Lost treats it like any
            // other break.
            if (length == 0) {
                emptyFrame_.store(true);
                PostToHost(kMsgPlayerEmptyFrame);
                break;
            }
            std::uint8_t* target = PieceTarget(header, video, audio);
            if (target == nullptr) {
                // A piece no reader takes (an audio piece over its bound, an
                // unknown kind): read past it.
                skip.resize(length);
                if (!ReadExact(skip.data(), length)) break;
                continue;
            }
            if (!ReadExact(target, length)) break;
            // Sent before DeliverFrame gets the records, while target still holds this piece.
            // Reading stands still until the host has taken it or the wait ends.
            if (SendsRawFrames(settings_.clientCode)) SendRawFrame(header, target);
            if (firstPiece) {
                PostToHost(kMsgPlayerMotion, 0);
                firstPiece = false;
            }
            if (!DeliverFrame(header, video, audio)) {
                // A refusal by DeliverFrame ends the source for good: Lost is not called, so there
                // is no retry and no message from here.
                ended = true;
                break;
            }
        }
        if (ended || !Running()) break;
        if (!Lost(countdown)) break;
    }
    CloseClient();
    exceptState_.store(1);
    return 0;
}

}  // namespace player
