#pragma once
// A simulated record server for the player's record-file playback: it opens
// .av files below a root folder and steps through them frame by frame with
// the record-server requests (open, next, previous, seek, close). Each reply
// is one whole frame: a configuration record, the pieces of one picture
// joined under the first piece's header, or an audio piece; a 16-byte header
// with payload length 0 marks the end of the file.
//
// It records every request with its bytes and can be told to refuse a file,
// drop the connection, send a bad magic or an oversized length word after a
// number of frames (each fault once, at the next file opening).
//
// Reader kind 18 (DVR record files) hands out a file as it lies on disk: the
// reply to OpenRecordFile carries the file's size, and each NextFrame one
// piece of at most 64 KiB behind a made-up header. After the last piece the
// server either sends the empty frame or closes the connection (both forms
// are met in the field), as SetRawEndByClosing says.

#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"
#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class CSimRecordServer : public relay::CMyServer {
public:
    struct Request {
        common::RemoteRequest request;
        std::vector<std::uint8_t> bytes;  // as received, the path text included
        std::string path;                 // OpenRecordFile only
        std::chrono::steady_clock::time_point arrival;
    };
    enum class Fault { None, Drop, BadMagic, OversizedWord };

    // Paths are taken below root ("root/path").
    explicit CSimRecordServer(std::string root);
    ~CSimRecordServer() override;

    // Listens on 127.0.0.1, port 0 unless SetPort was called.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;

    // OpenRecordFile of this path (as sent) answers "not opened".
    void RefuseFile(const std::string& path);
    // The next file opened gets `fault` in place of frame number `afterFrames`
    // (0: the first frame).
    void ScriptFault(Fault fault, int afterFrames);
    // Kind 18: end a file by closing the connection instead of the empty frame.
    void SetRawEndByClosing(bool closing);
    static constexpr std::size_t kRawPiece = 65536;

    std::vector<Request> Requests();
    void ClearRequests();
    bool WaitForRequests(size_t count, int timeoutMs);
    size_t OpenConnections() { return connections_.OpenCount(); }
    int Accepted() const { return accepted_.load(); }

    // The replies a file gives, in order: what NextFrame sends from the start.
    static std::vector<std::vector<std::uint8_t>> FramesOf(const std::string& file);

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void Serve(CSimConnections::Connection& connection);
    void Record(const common::RemoteRequest& request, const std::uint8_t* bytes, size_t size, std::string path);

    const std::string root_;
    CSimConnections connections_;
    std::mutex mutex_;
    std::condition_variable requestsChanged_;
    std::vector<Request> requests_;
    std::set<std::string> refused_;
    Fault fault_ = Fault::None;
    int faultAfter_ = 0;
    bool rawEndByClosing_ = false;
    std::atomic<int> accepted_{0};
};

}  // namespace sim
