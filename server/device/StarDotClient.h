#pragma once
// StarDot camera CGI client. Each operation writes one complete GET request
// of a fixed form (request line, then the same header block with Basic
// authorisation) and judges the reply: a status other than 2xx fails it (so
// a set request the camera refuses, 401 included, is a failure); get replies
// are scanned line by line for lines that start with a known key (compared
// without regard to case), the rest of the line being the value.
//
// Like the other device clients: ConnectHost, then operations, from one
// thread; Close() may come from any thread and ends a pending exchange.

#include "platform/HttpClient.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct StarDotInfo {
    std::string cameraType;  // vendor/type/subtype
    std::string version;     // version(version date)
    bool valid = false;
};

struct StarDotImageSettings {
    int resolution = 0;
    int frameRate = 0;  // kept by the channel, never sent
    bool valid = false;
};

struct StarDotNetworkSettings {
    int dhcpOn = 0;
    std::string address;
    std::string netmask;
    std::string gateway;
    std::string nameServer1;
    std::string nameServer2;
    int httpPort = 0;
    bool valid = false;
};

class CStarDotClient {
public:
    static constexpr size_t kMaxHostLength = 259;
    static constexpr size_t kMaxAccountText = 49;
    static constexpr size_t kMaxBody = 256 * 1024;

    CStarDotClient() = default;
    ~CStarDotClient();
    CStarDotClient(const CStarDotClient&) = delete;
    CStarDotClient& operator=(const CStarDotClient&) = delete;

    // Closes any previous connection, keeps host and port, connects within
    // timeoutSeconds (also the send and receive time-out).
    bool ConnectHost(const std::string& host, int port, int timeoutSeconds);
    // Any thread.
    void Close();

    // Keeps the account for the requests (each cut to 49 bytes); always true.
    bool SetAccount(const std::string& user, const std::string& password);

    bool GetInfo(StarDotInfo& info);
    bool GetResolution(StarDotImageSettings& settings);
    bool SetResolution(StarDotImageSettings& settings);
    bool GetNetwork(StarDotNetworkSettings& settings);
    // The values must be dotted IPv4 addresses (empty allowed where DHCP or
    // an unused name server leaves them so) and the port 1..65535: they go
    // into the query as they stand.
    bool SetNetwork(StarDotNetworkSettings& settings);
    // The eth0_MACADDR value, colons turned into dashes.
    bool GetMacAddress(std::string& mac);

    // The request text for a request line such as "GET /info.cgi HTTP/1.1";
    // empty when the account does not fit the authorisation field.
    std::string BuildRequest(const std::string& requestLine) const;

private:
    // Sends the request and reads the head (and, when body is given, the
    // body, as far as it arrives); true for a 2xx status.
    bool Exchange(const std::string& requestLine, std::string* body);
    static std::vector<std::string> Lines(const std::string& body);

    std::mutex mutex_;  // guards replacing http_ against Close from another thread
    std::unique_ptr<platform::HttpClient> http_;
    bool requestSent_ = false;  // a second request on one connection reconnects first
    std::string host_;
    int port_ = 80;
    int timeoutSeconds_ = 10;
    std::string user_;
    std::string password_;
};

}  // namespace server
