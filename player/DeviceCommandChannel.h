#pragma once
// The camera's command channel: motion and GPIO queries and settings sent as
// text lines after an "OCX CLI" login with the event account. Commands wait
// in a queue; each is sent until a reply line of at least one character
// comes back (the connection is made again after the reconnection pause as
// often as needed) and the reply goes to the control's reply parser on this
// channel's thread. The connection is held only while commands wait.
//
// CConsoleChannel derives from it for the record-module console.

#include "player/ChannelAccount.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace player {

// What the command channel needs of the control.
class IDeviceCommandOwner {
public:
    virtual ~IDeviceCommandOwner() = default;
    // Runs on the channel's thread for every answered command.
    virtual void ParseConsoleReply(int type, int argument, const std::string& reply) = 0;
    // The camera's motion-region query form (2 and 3 differ from the plain
    // form) and the stream's channel number (-1: none).
    virtual int RegionQueryForm() const { return 0; }
    virtual int DeviceChannel() const { return -1; }
};

struct DeviceCommand {
    int type = 0;
    std::string text;  // replaced by the reply
    int argument = 0;
};

class CDeviceCommandChannel : public relay::CMyThread {
public:
    static constexpr int kMotionRegionQuery = 2;
    static constexpr size_t kMaxReplyLine = 1023;

    CDeviceCommandChannel(ChannelEndpoint endpoint, ChannelAccount account, IDeviceCommandOwner* owner);
    ~CDeviceCommandChannel() override;

    // False when the account could change the login line (nothing is sent).
    bool Start() override;
    // Stops the thread and empties the queue.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // Appends a command line (ending in CR LF) while the thread runs; false
    // when it does not run or the line holds another control character.
    virtual bool Queue(int type, const std::string& text, int argument);
    bool Connected() const { return connected_.load(); }
    size_t Pending();

    // The line a motion-region query becomes for the camera's form.
    static std::string AdaptRegionQuery(const std::string& text, int argument, int form, int channel);

protected:
    void Wake() override;
    virtual bool Login();
    // Creates the socket and connects to the camera.
    bool Connect(int timeoutMs);
    void Close();
    // Waits for a command at the queue's front (the connection is closed
    // while the queue is empty); false when the channel stops.
    bool Front(DeviceCommand& command);
    void PopFront();
    bool SendText(const std::string& text);
    bool ReadReply(std::string& line);

    const ChannelEndpoint endpoint_;
    const ChannelAccount account_;
    std::atomic<bool> connected_{false};  // logged in

private:
    IDeviceCommandOwner* owner_;
    mutable std::mutex tcpMutex_;  // Create/Close by the worker against Abort by Stop
    relay::CMyTcp tcp_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<DeviceCommand> queue_;
};

}  // namespace player
