#pragma once
// Blocking TCP connection holder shared by the player's connections and the
// relays' clients and devices. It owns one platform::Socket; Abort() may be
// called from any thread to wake a blocked transfer, Close() only by the owner
// once no worker uses the socket any more.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Socket.h"

namespace relay {

// Sockets are always ready on Linux; kept so that start-up code reads as before.
inline bool NetStartup() { return true; }

// Send and receive time-outs, and the linger record when one is given. Never
// sets the socket debugging option (it needs privileges and fails otherwise).
bool SetSocketOptions(int fd, int timeoutMs, const linger* lingerOrNull);

// Exact transfers on a descriptor owned elsewhere.
bool SendAll(int fd, const void* data, size_t n);
bool RecvAll(int fd, void* buffer, size_t n);

class CMyTcp {
public:
    // Longest line the string form of ReadLine accepts before it fails.
    static constexpr size_t kMaxLineLength = 64 * 1024;

    CMyTcp() = default;
    virtual ~CMyTcp();
    CMyTcp(const CMyTcp&) = delete;
    CMyTcp& operator=(const CMyTcp&) = delete;

    bool Create();
    // Takes over a connected socket (accepted by a server).
    void Attach(platform::Socket socket);
    void Close();
    void Abort() const { socket_.Abort(); }
    int Fd() const { return socket_.Fd(); }
    bool IsOpen() const { return socket_.Valid(); }
    platform::Socket& Socket() { return socket_; }

    bool ConnectHost(const std::string& host, uint16_t port, int seconds);
    // addressNetworkOrder of INADDR_NONE (-1) fails at once.
    bool ConnectTimeout(uint32_t addressNetworkOrder, uint16_t port, int seconds);
    bool SetOptions(int timeoutMs, const linger* lingerOrNull);

    bool SendAll(const void* data, size_t n);
    // Several buffers in as few sends as the socket takes; the entries are left advanced.
    bool SendAllVectored(iovec* parts, size_t count);
    bool ReceiveAll(void* buffer, size_t n);

    // Reads one line, a byte at a time. LF ends it: a zero is stored in its
    // place and the count of characters is returned. CR is dropped. When max
    // characters are stored without LF, max is returned without a terminator
    // (the rest of the line comes with the next call). -1 on a failed receive
    // or a closed connection.
    int ReadLine(char* buffer, int max);
    int ReadLineBuffer(char* buffer, int max) { return ReadLine(buffer, max); }
    // String form: true at LF; false on a failed receive, a closed connection
    // or a line longer than kMaxLineLength.
    bool ReadLine(std::string& line);

private:
    platform::Socket socket_;
};

}  // namespace relay
