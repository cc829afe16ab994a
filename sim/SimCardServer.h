#pragma once
// A minimal capture-card server: answers the login (101) and the channel list
// (102) of the card server's record protocol, records ended by
// "$$boundary\r\n". A good login gets "201^32^0^0^0" and "236^0"; a refused
// one "203^1" and "204^1" (two records, so a client reading two lines does
// not have to wait out its time-out). Other records are recorded and ignored.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class CSimCardServer : public relay::CMyServer {
public:
    CSimCardServer();
    ~CSimCardServer() override;

    bool Stop(int waitMs = kWaitForever) override;

    void SetAccount(const std::string& user, const std::string& password);
    // The channels the list reply announces: id and name (UTF-8, no blanks).
    void SetChannels(std::vector<std::pair<int, std::string>> channels);
    // Replaces the list reply by these bytes as they stand (empty: built).
    void SetRawListReply(const std::string& bytes);
    // Answers a good login with the 201 record only.
    void SetSingleLineLogin(bool single);

    // Every record received, terminator removed.
    std::vector<std::string> Records();

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void Serve(CSimConnections::Connection& connection);
    std::string Answer(const std::string& record, bool& loggedIn);

    CSimConnections connections_;
    std::mutex mutex_;
    std::string user_ = "admin", password_ = "admin";
    std::vector<std::pair<int, std::string>> channels_;
    std::string rawListReply_;
    bool singleLineLogin_ = false;
    std::vector<std::string> records_;
};

}  // namespace sim
