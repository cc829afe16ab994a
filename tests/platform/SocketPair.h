#pragma once
// A connected pair of stream sockets for tests: bytes written to one end
// are read at the other.

#include <sys/socket.h>

#include "platform/Socket.h"

namespace platformtest {

struct SocketPair {
    SocketPair() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            writer = platform::Socket(ends[0]);
            reader = platform::Socket(ends[1]);
        }
    }
    platform::Socket writer;
    platform::Socket reader;
};

}  // namespace platformtest
