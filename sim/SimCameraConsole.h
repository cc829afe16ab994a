#pragma once
// A simulated camera's text channels on one TCP port, told apart by their
// login line:
//   "IPCAM CONSOLE user:password"  console: "OK" on a good account, then one
//                                  reply line per command line;
//   "OCX CLI user:password"        command channel: "OK", then the same;
//   "EVENT CHANNEL user:password"  event channel: no reply; the camera sends
//                                  "HEART" lines (answered "H") and the
//                                  MOTION / GPIO lines a test pushes.
// Replies are scripted per command line (exact line, else the longest
// scripted prefix, else the default reply). A test can stall the camera (lines
// are read and recorded but not answered), drop every connection, or script a
// raw reply that ends in the middle of a line and closes.
//
// The console listens on a port of its own, or serves connections that a
// camera's one port (CSimCameraHttp) hands over once their first line shows
// they are not HTTP.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class CSimCameraConsole : public relay::CMyServer {
public:
    enum class Channel { Console, Command, Event };

    CSimCameraConsole();
    ~CSimCameraConsole() override;

    // Listens on 127.0.0.1, port 0 unless SetPort was called.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;

    void SetConsoleAccount(const std::string& user, const std::string& password);
    // The account of the command and event channels.
    void SetEventAccount(const std::string& user, const std::string& password);
    // The line a good console or command login gets (default "OK").
    void SetLoginReply(const std::string& reply);

    // The reply line (CR LF added) to a command line given without CR LF.
    void Script(const std::string& command, const std::string& reply);
    // The reply to every command line that starts with prefix.
    void ScriptPrefix(const std::string& prefix, const std::string& reply);
    // Bytes sent as they stand; closeAfter drops the connection after them.
    void ScriptRaw(const std::string& command, const std::string& bytes, bool closeAfter);
    // The reply to unscripted lines (default "OK").
    void SetDefaultReply(const std::string& reply);
    void SetStall(bool stall);

    // Lines received on a channel kind, the login line first, without CR LF.
    std::vector<std::string> Lines(Channel channel);
    void ClearLines();
    // Waits until at least count lines arrived on the channel kind.
    bool WaitForLines(Channel channel, size_t count, int timeoutMs);

    // Event channel: pushes bytes to every logged-in event connection; returns
    // how many got them.
    size_t SendEvent(const std::string& bytes);
    // Sends "HEART\r\n" on every event connection each intervalMs (0: never).
    void SetHeartbeatInterval(int intervalMs);
    int HeartbeatAnswers();
    size_t EventConnections();

    // Connections on its own port not yet closed by the peer.
    size_t OpenConnections() { return connections_.OpenCount(); }

    // Shuts every open connection down, handed-over ones included.
    void DropConnections();

    // Serves a connection accepted elsewhere whose first line (the login,
    // without CR LF) was already read. Returns when the connection ends.
    void ServeHandedOver(CSimConnections::Connection& connection, const std::string& firstLine);
    // Whether user and password are the event account (also the talk-back login).
    bool IsEventAccount(const std::string& user, const std::string& password);

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    struct Reply {
        std::string bytes;
        bool closeAfter = false;
    };

    void Serve(CSimConnections::Connection& connection);
    void ServeLogin(CSimConnections::Connection& connection, const std::string& login);
    void ServeCommands(CSimConnections::Connection& connection, Channel channel);
    // Serves a registered event connection; unregisters it at the end.
    void ServeEvents(CSimConnections::Connection& connection);
    void Record(Channel channel, const std::string& line);
    Reply Answer(const std::string& line);

    CSimConnections connections_;
    std::mutex mutex_;
    std::condition_variable linesChanged_;
    std::string consoleUser_ = "admin", consolePassword_ = "admin";
    std::string eventUser_ = "motion", eventPassword_ = "motion";
    std::string loginReply_ = "OK";
    std::string defaultReply_ = "OK";
    std::map<std::string, Reply> exact_;
    std::map<std::string, Reply> prefixes_;
    bool stall_ = false;
    int heartbeatMs_ = 0;
    int heartbeatAnswers_ = 0;
    std::vector<CSimConnections::Connection*> eventConnections_;
    std::vector<CSimConnections::Connection*> handedOver_;
    std::map<Channel, std::vector<std::string>> lines_;
};

}  // namespace sim
