#pragma once
// The camera's record-module console: "IPCAM CONSOLE" login with the
// control's account, then one command line per queued console command
// (formatted by its type), one reply line each. A command is tried once; a
// failure or a type that sends nothing gives an empty reply. Every reply goes
// to the owner (on this channel's thread) and a MsgCtrlDeviceReply is posted
// to the control's window.

#include "platform/Message.h"
#include "player/DeviceCommandChannel.h"

#include <string>

namespace player {

// Receives the console replies (the control's OnCtrlReply).
class IConsoleReplySink {
public:
    virtual ~IConsoleReplySink() = default;
    virtual void OnCtrlReply(int type, const std::string& reply) = 0;
};

class CConsoleChannel : public CDeviceCommandChannel {
public:
    // The control's account is cut to this many bytes a field.
    static constexpr size_t kMaxAccountField = 31;

    CConsoleChannel(ChannelEndpoint endpoint, ChannelAccount account, IConsoleReplySink* sink,
                    platform::WindowId controlWindow);
    ~CConsoleChannel() override;

    int Run() override;
    // Queues console command `type` with `data` in place of its %s; false
    // when data holds a control character or the thread does not run.
    bool Queue(int type, const std::string& data, int argument) override;

    // The line sent for a type, empty for the types that send nothing.
    static std::string ConsoleCommandFormat(int type, const std::string& data);

protected:
    bool Login() override;

private:
    IConsoleReplySink* sink_;
    const platform::WindowId controlWindow_;
};

}  // namespace player
