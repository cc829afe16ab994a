#pragma once
// What the recording server needs of a capture-card server: check that an
// account logs in, list the card's channels, and a key that stands in for the
// MAC address of such a source. Records of the card server's protocol end in
// "$$boundary\r\n"; replies are read line by line and kept as bytes.

#include "server/device/TcpSocket.h"

#include <array>
#include <string>

namespace server {

struct CardChannelList {
    static constexpr int kMaxChannels = 32;
    int count = 0;  // as announced, even when more than kMaxChannels
    std::array<int, kMaxChannels> ids{};
    std::array<std::string, kMaxChannels> names;  // UTF-8
};

class CCardServerClient : public CTcpSocket {
public:
    static constexpr size_t kMaxAccountText = 255;
    static constexpr size_t kMaxNameCharacters = 255;

    // Formats one request (at most 511 bytes), sends it and reads one reply
    // line, which is dropped.
    bool SendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "101^user^password"; true when the second reply line holds "236". An
    // account holding "^", the record terminator or a control character is
    // refused before anything is sent.
    bool Login(const std::string& user, const std::string& password);
    // "102"; false, with the list untouched, when the reply does not start
    // with the code and the count, or the count is negative.
    bool ListChannels(CardChannelList& list);
    // "ZORMAC<host>:<port>" of the stored host and port; needs no connection.
    bool GetDeviceKey(std::string& key) const;
};

}  // namespace server
