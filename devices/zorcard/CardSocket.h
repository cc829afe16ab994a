#pragma once
// One connection to a card server. A reader thread connects (with a time-out)
// and reads; every event reaches the owner window as a posted message carrying
// a CardSocketEvent: MsgSockClientConnect (error 0 or the connect failure),
// MsgSockClientReceive (the bytes, owned by the message) and
// MsgSockClientClose. The reader stops reading while 1 MiB of its bytes wait
// unhandled; the owner reports what it has handled with Handled().
//
// Sends are made by the owner's thread. Keep-alive is on, with 3 s idle time
// and interval, so a dead card server is noticed.

#include "platform/Message.h"
#include "platform/Socket.h"
#include "relay/common/MyThread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace zorcard {

inline constexpr std::uint32_t kMsgSockClientConnect = 1040;  // WM_USER+16
inline constexpr std::uint32_t kMsgSockClientClose = 1041;
inline constexpr std::uint32_t kMsgSockClientReceive = 1042;
inline constexpr std::uint32_t kMsgSockClientSend = 1043;

struct CardSocketEvent {
    std::uint64_t socketId = 0;  // which socket: sockets are never reused
    int error = 0;               // errno of a failed connect or read, else 0
    std::string bytes;           // MsgSockClientReceive only
};

class CCardSocket : public relay::CMyThread {
public:
    static constexpr std::size_t kMaxWaiting = 1 << 20;
    static constexpr std::size_t kReadSize = 102400;

    CCardSocket(platform::WindowId owner, std::string host, int port,
                platform::Milliseconds connectTimeout = platform::Milliseconds(5000));
    ~CCardSocket() override;

    std::uint64_t SocketId() const { return id_; }
    // Starts connecting; the outcome comes as MsgSockClientConnect.
    bool Connect() { return Start(); }
    // Owner thread: sends the whole record. False when not connected or the
    // connection failed (the close message follows from the reader).
    bool Send(std::string_view bytes);
    // Owner thread: bytes of Receive messages handled, so the reader may go on.
    void Handled(std::size_t bytes);
    bool IsConnected() const;

    int Run() override;

protected:
    void Wake() override;

private:
    void Post(std::uint32_t number, int error, std::string bytes = {});

    const platform::WindowId owner_;
    const std::string host_;
    const int port_;
    const platform::Milliseconds connectTimeout_;
    const std::uint64_t id_;
    platform::Socket socket_;
    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::size_t waiting_ = 0;  // bytes posted and not yet handled
    bool connected_ = false;
};

}  // namespace zorcard
