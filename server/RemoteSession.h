#pragma once
// One client connection of the record-server protocol: Run reads 8-byte
// requests and answers each in order, on a thread of the session
// list's pool, and a record stream runs on a second thread of the session's
// own.
//
// A connection that has not logged in within the login time (10 s from its
// accept) ends. Every request but Login needs a login on this connection; without one the
// session ends (logged with the address and the code). Rows are filtered by
// the rights the logged-in user has at the time of each request, and a failed
// login ends the login the connection had. A session idle for the idle time (a
// running stream counts as activity) ends. Both threads send through one
// lock, and the stream thread is joined before the session is freed. A session
// is freed only after its Run has returned, or when it never ran.

#include "common/RemoteProtocol.h"
#include "platform/Socket.h"
#include "platform/SocketReader.h"
#include "server/RecordFileReader.h"
#include "server/RemoteAccess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace server {

class CRemoteSession : private RecordStreamSink {
public:
    static constexpr std::chrono::milliseconds kDefaultIdle{10 * 60 * 1000};
    static constexpr std::chrono::milliseconds kSendTimeout{60 * 1000};
    static constexpr std::chrono::milliseconds kDefaultLoginTime{10 * 1000};

    CRemoteSession(CRemoteAccess& access, platform::Socket socket, std::uint32_t peerAddress,
                   std::chrono::milliseconds idle = kDefaultIdle,
                   std::chrono::milliseconds loginTime = kDefaultLoginTime);
    ~CRemoteSession() override;
    CRemoteSession(const CRemoteSession&) = delete;
    CRemoteSession& operator=(const CRemoteSession&) = delete;

    // The request loop, on the calling thread; returns when the connection
    // ends or the session is aborted.
    void Run();
    // Wakes the session from any thread: a login hold ends, the connection is
    // shut down and the stream told to stop, so Run returns soon. A session
    // aborted before it runs returns from Run at once.
    void Abort();
    bool Aborted() const { return aborted_.load(); }
    // Logged in on this connection / holding or verifying a whole login row now.
    bool LoggedIn() const { return loggedIn_.load(); }
    bool LoggingIn() const { return loggingIn_.load(); }
    // True once the request loop has ended (the session may be reaped).
    bool Finished() const { return finished_.load(); }
    std::uint32_t PeerAddress() const { return peer_; }

private:
    bool Running() const { return running_.load(); }
    // Waits ms milliseconds or until the session is aborted.
    void Sleep(int ms);

    // One handler a request; false ends the session.
    bool Dispatch(const common::RemoteRequest& request);
    bool OnLogin();
    bool OnRecordFiles(const CRemoteAccess::Rights& rights, std::int32_t cameraId);
    bool OnOpenRecordFile(const CRemoteAccess::Rights& rights, const common::RemoteRequest& request);
    bool OnFrame(const common::RemoteRequest& request);
    bool OnEMaps();
    bool OnStartRecordStream(const CRemoteAccess::Rights& rights);
    void StreamRecords(CRemoteAccess::Rights rights, common::RecordStreamRange range);
    void StopStream();

    // The next request's 8 bytes; TimedOut after the idle time without one
    // (a running stream counts as activity).
    platform::IoStatus ReceiveRequest(std::uint8_t* bytes);
    bool Receive(void* buffer, std::size_t size);
    bool Send(const void* data, std::size_t size);
    template <typename Row>
    bool SendRows(const std::vector<Row>& rows);

    // RecordStreamSink
    bool Send(const std::uint8_t* data, std::size_t length) override;
    bool Streaming() const override { return streaming_.load() && Running(); }

    CRemoteAccess& access_;
    platform::Socket socket_;
    platform::CSocketReader incoming_{4096};  // the thread running Run only
    std::uint32_t peer_;
    std::chrono::milliseconds idle_;
    std::chrono::milliseconds loginTime_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> running_{true};
    std::mutex sleepMutex_;
    std::condition_variable sleepCondition_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> loggingIn_{false};
    std::mutex sendMutex_;
    std::unique_ptr<CRecordFileReader> reader_;
    std::optional<std::int32_t> userId_;  // the thread running Run only
    std::atomic<bool> finished_{false};

    std::atomic<bool> streaming_{false};
    std::atomic<bool> streamRunning_{false};
    std::thread streamThread_;
};

}  // namespace server
