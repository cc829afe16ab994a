/*
 * Wraps a platform socket so that transfers and connects report plain success or failure instead
 * of a status. A CMyTcp needs Create or Attach before use, and connecting or setting options on an
 * invalid socket returns false. The free functions do the same work on a bare descriptor and leave
 * its ownership alone.
 */
#include "relay/common/MyTcp.h"

#include <sys/time.h>

#include <utility>

namespace relay {

bool SetSocketOptions(int fd, int timeoutMs, const linger* lingerOrNull) {
    timeval timeout{};
    timeout.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 second and 500000 microseconds. Zero in both fields means no time-out at
    // all.
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return false;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return false;
    if (lingerOrNull != nullptr && setsockopt(fd, SOL_SOCKET, SO_LINGER, lingerOrNull, sizeof *lingerOrNull) != 0) {
        return false;
    }
    return true;
}

bool SendAll(int fd, const void* data, size_t n) {
    return platform::SendAllOn(fd, data, n) == platform::IoStatus::Ok;
}

bool RecvAll(int fd, void* buffer, size_t n) {
    return platform::ReceiveExactOn(fd, buffer, n) == platform::IoStatus::Ok;
}

CMyTcp::~CMyTcp() { Close(); }

bool CMyTcp::Create() {
    socket_ = platform::Socket::Tcp();
    return socket_.Valid();
}

void CMyTcp::Attach(platform::Socket socket) { socket_ = std::move(socket); }

void CMyTcp::Close() { socket_.Close(); }

bool CMyTcp::ConnectHost(const std::string& host, uint16_t port, int seconds) {
    return ConnectTimeout(platform::ResolveHost(host), port, seconds);
}

bool CMyTcp::ConnectTimeout(uint32_t addressNetworkOrder, uint16_t port, int seconds) {
    if (!socket_.Valid() || addressNetworkOrder == INADDR_NONE) return false;
    // The long long factor keeps a large count of seconds from overflowing int; negative values
    // count as zero.
    return socket_.Connect(addressNetworkOrder, port, platform::Milliseconds(seconds < 0 ? 0 : seconds * 1000LL));
}

bool CMyTcp::SetOptions(int timeoutMs, const linger* lingerOrNull) {
    return socket_.Valid() && SetSocketOptions(socket_.Fd(), timeoutMs, lingerOrNull);
}

bool CMyTcp::SendAll(const void* data, size_t n) { return socket_.SendAll(data, n) == platform::IoStatus::Ok; }

bool CMyTcp::SendAllVectored(iovec* parts, size_t count) {
    return socket_.SendAllVectored(parts, count) == platform::IoStatus::Ok;
}

bool CMyTcp::ReceiveAll(void* buffer, size_t n) { return socket_.ReceiveExact(buffer, n) == platform::IoStatus::Ok; }

int CMyTcp::ReadLine(char* buffer, int max) {
    if (buffer == nullptr || max <= 0) return -1;
    int count = 0;
    while (count < max) {
        char byte = 0;
        // Reading single bytes takes nothing past the LF, so binary data after a text head stays
        // in the socket for the next receive.
        if (socket_.ReceiveExact(&byte, 1) != platform::IoStatus::Ok) return -1;
        // A CR is skipped anywhere in the line and does not count towards max.
        if (byte == '\r') continue;
        if (byte == '\n') {
            buffer[count] = '\0';
            return count;
        }
        buffer[count++] = byte;
    }
    // A line of exactly max characters still has its LF unread. With max 2, "ab" returns 2 and the
    // next call returns 0, just as an empty line would.
    return max;
}

bool CMyTcp::ReadLine(std::string& line) {
    return socket_.ReadLine(line, kMaxLineLength) == platform::IoStatus::Ok;
}

}  // namespace relay
