#pragma once
// A record file on the record server, played frame by frame (source type 7,
// "rmtp"): the connection logs in with the account its host gave, the file
// is opened with its path, then frames are asked for one request each (next,
// previous or a seek to the jump target, at the control's speed and loop
// setting). Up to the request window's count of requests are kept in flight;
// a jump or a change of speed or direction goes out with the next request
// and the replies still due to the requests before it are read and dropped,
// so no picture from before it is shown. A header with payload length 0 is the end of the file: an
// end-of-stream record goes to the video queue and the source ends. A lost
// connection is retried after the reconnection pause, playing from the file's
// start again; a refused login or file, an empty path or one longer than the server
// takes ends the source.

#include "common/RemoteProtocol.h"
#include "platform/SocketReader.h"
#include "player/SourceSettings.h"
#include "player/StreamSource.h"
#include "relay/common/MyTcp.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace player {

class CTcpStreamSource : public CStreamSource {
public:
    // The largest payload a record-server frame may announce (word 1 above
    // 0x40000FF is a broken stream).
    static constexpr std::uint32_t kMaxFramePayload = 256u << 10;
    static constexpr int kMaxRequestWindow = 8;

    CTcpStreamSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                     SourceSettings settings, const platform::Clock& clock = platform::SystemClock::Instance());
    ~CTcpStreamSource() override;

    bool Start() override;
    int Run() override;

    // 0 while streaming, 1 while lost or connecting.
    int ExceptState() const { return exceptState_.load(); }
    // The file's last time when the server has an index for it, else 0.
    std::int32_t IndexWord() const { return indexWord_.load(); }

protected:
    void Wake() override;

private:
    enum class LoginResult { Ok, Failed, Refused };

    LoginResult Login(const std::string& path);
    // Every byte of the connection, through the reader: one receive takes
    // whatever replies have arrived, the payloads going straight to their place.
    bool Receive(void* buffer, size_t size);
    void CloseConnection();
    void Lost(int& countdown);
    // The settings' window, 1..8 and no more than the video queue's full count.
    size_t RequestWindow() const;
    // Reads and drops `count` replies (the connection is closing).
    void DrainReplies(size_t count, std::vector<std::uint8_t>& skip);
    void PostToHost(std::uint32_t number);
    void PostToControl(std::uint32_t number);

    const SourceSettings settings_;
    std::atomic<int> exceptState_{1};
    std::atomic<std::int32_t> indexWord_{0};
    std::mutex tcpMutex_;  // Create/Close by the worker against Abort by Stop
    relay::CMyTcp tcp_;
    platform::CSocketReader reader_;  // the worker only
};

}  // namespace player
