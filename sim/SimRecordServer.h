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
//
// Record streams (StartRecordStream, 81): a camera's pieces come from the
// .av files or the piece script set for it, the count of files first and the
// end mark last; a camera without either gets silence. StopRecordStream (82)
// ends a running stream with the end mark. ScriptStreamFault puts one fault
// into the next stream after a number of pieces: an oversized payload word,
// a bad magic, a drop in the middle of a piece, or a hold (nothing more is
// sent until the client asks something).
//
// It also answers the login and the table requests (groups, cameras, rights,
// e-maps with their pictures, a camera's record files) from SetTables. As
// the record server does, any request but Login on a connection that has not
// logged in ends the connection unanswered (SetLoginRequired(false) answers
// anyone). A camera without a record-file list gets silence. ScriptList puts
// one fault into the next answer to a command: a cut row, a drop between
// rows, a count or picture length of its choosing, or a slow reply.

#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"
#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"
#include "sim/SimRecordTables.h"

#include <atomic>
#include <chrono>
#include <map>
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
    enum class StreamFault { None, Oversized, BadMagic, Drop, Hold };
    enum class ListFault {
        None,
        TruncatedRow,   // half of row `row` goes, then the connection ends
        DropAtRow,      // rows before `row` go, then the connection ends
        Count,          // the count word is `value`, the rows follow as they are
                        // (Login: the status word is `value`, nothing follows)
        PictureLength,  // e-maps: the picture length of row `row` is `value`; 0 goes on, any other ends
        Slow,           // the reply waits `delayMs` first
    };
    struct ListScript {
        ListFault fault = ListFault::None;
        int row = 0;
        std::int32_t value = 0;
        int delayMs = 0;
    };

    // Paths are taken below root ("root/path").
    explicit CSimRecordServer(std::string root);
    ~CSimRecordServer() override;

    // Listens on 127.0.0.1 (or SetAddress), port 0 unless SetPort was called.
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

    // A dotted IPv4 address to listen on, before Start (tests use 127.0.0.2).
    bool SetAddress(const std::string& dotted);
    void SetTables(SimRecordTables tables);
    void SetLoginRequired(bool required);
    // An administrator account of the tables (for peers that only play files).
    void AddUser(const std::string& name, const std::string& password);
    // The next answer to `command` (Login, the four tables or the record list).
    void ScriptList(common::RemoteCommand command, ListScript script);
    // Record streams of a camera: its .av files (below root), whose pieces
    // in the asked range go out (configuration records from before it too), or
    // pieces (header and payload bytes) sent as they stand.
    void SetRecordStreamFiles(std::int32_t cameraId, std::vector<std::string> files);
    void SetRecordStreamPieces(std::int32_t cameraId, std::vector<std::vector<std::uint8_t>> pieces);
    void ScriptStreamFault(StreamFault fault, int afterPieces);
    // Streams that ended, and how many pieces each sent (in order).
    std::vector<int> StreamsSent();
    // Logins that succeeded.
    int Logins() const { return logins_.load(); }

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
    void Serve(CSimConnections::Connection& connection, std::uint32_t peer);
    // Login and table answers; false ends the connection.
    bool ServeTable(platform::Socket& socket, const common::RemoteRequest& request, bool& loggedIn);
    // False when a login is needed and the connection has none.
    bool MayServe(bool loggedIn);
    ListScript TakeScript(common::RemoteCommand command);
    void Record(const common::RemoteRequest& request, const std::uint8_t* bytes, size_t size, std::string path);
    // False when the connection is to end.
    bool ServeRecordStream(platform::Socket& socket, const common::RemoteRequest& request);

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
    SimRecordTables tables_;
    bool loginRequired_ = true;
    std::atomic<int> logins_{0};
    std::map<std::uint8_t, ListScript> scripts_;
    std::map<std::int32_t, std::vector<std::string>> streamFiles_;
    std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> streamPieces_;
    StreamFault streamFault_ = StreamFault::None;
    int streamFaultAfter_ = 0;
    std::vector<int> streamsSent_;
};

}  // namespace sim
