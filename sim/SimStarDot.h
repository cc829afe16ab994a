#pragma once
// A simulated StarDot camera's web server: the CGI programs /info.cgi and
// /admin.cgi (image and network settings, read and set through the query)
// behind Basic authorisation, plus any static pages a test adds (such as a
// camera's /ini.htm). Replies carry Content-Length and close the connection.
// A wrong or missing account gets 401. Every request head is recorded as
// received.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class CSimStarDot : public relay::CMyServer {
public:
    CSimStarDot();
    ~CSimStarDot() override;

    bool Stop(int waitMs = kWaitForever) override;

    void SetAccount(const std::string& user, const std::string& password);
    // A value of the camera, by its CGI key ("vendor", "resolution",
    // "eth0_IPADDR", "eth0_MACADDR", ...).
    void SetValue(const std::string& key, const std::string& value);
    std::string Value(const std::string& key);
    // Replaces the body answered for this exact request target.
    void SetBody(const std::string& target, const std::string& body);
    // A static page at path (e.g. "/ini.htm").
    void AddPage(const std::string& path, const std::string& body);

    // Request heads as received, up to and including the empty line.
    // Serves a request accepted elsewhere whose first line (without CR LF)
    // was already read.
    void ServeHandedOver(CSimConnections::Connection& connection, const std::string& requestLine);

    std::vector<std::string> Requests();
    bool WaitForRequests(size_t count, int timeoutMs);

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void Serve(CSimConnections::Connection& connection, std::string firstLine = {});
    // Status code and body for a request target.
    int Answer(const std::string& target, bool authorised, std::string& body);

    CSimConnections connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string authorization_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> requests_;
};

}  // namespace sim
