/*
 * Sends each queued console command once and hands the sink its reply line, or an empty text on
 * failure. Run takes commands from the base class's queue, formats them by type and logs in when
 * no connection stands. A failed exchange closes the connection, so the next command starts with a
 * new login.
 */
#include "player/ConsoleChannel.h"

#include "platform/FixedText.h"
#include "player/PlayerMessages.h"

namespace player {

namespace {
// Cut before the base class takes the account, because account_ is const there; Start and Login
// then check the text that is really sent.
ChannelAccount CutAccount(ChannelAccount account) {
    account.user.resize(platform::FixedText::CutLength(account.user, CConsoleChannel::kMaxAccountField));
    account.password.resize(platform::FixedText::CutLength(account.password, CConsoleChannel::kMaxAccountField));
    return account;
}
}  // namespace

CConsoleChannel::CConsoleChannel(ChannelEndpoint endpoint, ChannelAccount account, IConsoleReplySink* sink,
                                 platform::WindowId controlWindow)
    : CDeviceCommandChannel(std::move(endpoint), CutAccount(std::move(account)), nullptr),
      sink_(sink),
      controlWindow_(controlWindow) {}

// The worker runs this class's Run and uses sink_, so it must end before the derived part is
// destroyed; the base destructor would stop it too late.
CConsoleChannel::~CConsoleChannel() { CConsoleChannel::Stop(); }

std::string CConsoleChannel::ConsoleCommandFormat(int type, const std::string& data) {
    static const char* const kFormats[14] = {
        nullptr,
        "module set recordtype ",
        "module show recordtype ",
        "module set recordschedule ",
        "module show recordschedule ",
        "module show recordlist ",
        nullptr,
        nullptr,
        nullptr,
        "module set recordinit ",
        "module show recordinit ",
        "module show eventgpiolist ",
        "module show eventmotionlist ",
        "module show recordtypelist ",
    };
    // The range is checked before the table is read. Types 0, 6, 7 and 8 send nothing.
    if (type < 1 || type > 13 || kFormats[type] == nullptr) return {};
    return std::string(kFormats[type]) + data + "\r\n";
}

// Stricter than the base class, which allows a final CR LF: ConsoleCommandFormat adds the line end
// itself, so one in data would make a second line.
bool CConsoleChannel::Queue(int type, const std::string& data, int argument) {
    if (!platform::IsSafeValue(data, true)) return false;
    return CDeviceCommandChannel::Queue(type, data, argument);
}

bool CConsoleChannel::Login() {
    if (!account_.IsSafe() || !Connect(endpoint_.TimeoutMs())) return false;
    if (!SendText("IPCAM CONSOLE " + account_.user + ":" + account_.password + "\r\n")) return false;
    std::string line;
    // Case-sensitive, unlike the command channel.
    if (!ReadReply(line) || !line.starts_with("OK")) return false;
    connected_ = true;
    return true;
}

int CConsoleChannel::Run() {
    DeviceCommand command;
    while (Running() && Front(command)) {
        const std::string text = ConsoleCommandFormat(command.type, command.text);
        std::string reply;
        if (!text.empty()) {
            if (!connected_ && !Login()) Close();
            if (!connected_ || !SendText(text) || !ReadReply(reply)) {
                // Whatever was read before the failure is dropped, so the sink sees an empty
                // reply.
                reply.clear();
                Close();
            }
        }
        if (!Running()) break;
        // The sink gets the reply before the message is posted, so a window that reacts to the
        // message finds the reply already delivered.
        if (sink_ != nullptr) sink_->OnCtrlReply(command.type, reply);
        platform::PostMessage(controlWindow_, platform::Message{kMsgCtrlDeviceReply});
        PopFront();
    }
    Close();
    return 0;
}

}  // namespace player
