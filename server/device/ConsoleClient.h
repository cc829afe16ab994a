#pragma once
// Client side of the camera console protocol: one command line, one reply
// line, over a session opened by the login line. "show" replies are values;
// "set" replies are read and not examined.
//
// Every text that goes into a command line is checked first: control
// characters (CR, LF, ...) would add lines to the session and are refused, and
// so are blanks in values that further arguments follow. A refused value fails
// the operation before any of its lines is sent.

#include "server/device/TcpSocket.h"

#include <cstdint>
#include <string>

namespace server {

// Posted to the window that queued a console command once it succeeded, by
// the server's channel pages and the client's live channels alike: sender =
// the channel's player-control window, lParam = 1.
inline constexpr std::uint32_t kMsgChannelReply = 2023;

struct ConsoleVersionInfo {
    std::string cameraType;
    std::string version;
    bool valid = false;
};

struct ConsoleImageSettings {
    int resolution = -1;  // 0 D1, 1 CIF, 2 FIELD, 3 QCIF, 4 VGA, 5 QVGA, -1 none
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int hue = 0;
    int audioVolume = 0;
    bool valid = false;
};

struct ConsoleAVSettings {
    int resolution = -1;
    int bitRateIndex = -1;  // index into 0, 128k ... 3M (see BitRateIndex)
    int frameRate = 0;
    int compression = 0;
    int pIRatio = 0;
    int cameraAudioOn = 0;
    int pcAudioOn = 0;  // kept for the settings page, never sent
    bool valid = false;
};

struct ConsoleNetworkSettings {
    int dhcpOn = 0;
    std::string address;
    std::string netmask;
    std::string gateway;
    int dnsFromDhcp = 0;
    std::string dnsServer0;
    std::string dnsServer1;
    int httpPort = 0;
    bool valid = false;
};

struct ConsolePPPoESettings {
    int enabled = 0;
    std::string user;
    std::string password;
    int notifyOnChange = 0;
    std::string address;
    std::string gateway;
    std::string dnsServer0;
    std::string dnsServer1;
    std::string state;
    bool valid = false;
};

struct ConsoleDDNSSettings {
    int slot = 0;  // 0 disabled, 1..4 providers (see DdnsKeyword)
    std::string host;
    std::string user;
    std::string password;
    std::string status;
    bool valid = false;
};

struct ConsoleFTPSettings {
    std::string server;
    std::string user;
    std::string password;
    int port = 0;
    std::string path;
    bool valid = false;
};

struct ConsoleSMTPSettings {
    std::string server;
    std::string sender;
    std::string receiver;
    int authentication = 0;
    std::string user;
    std::string password;
    bool valid = false;
};

struct ConsoleMotionSettings {
    int detectionOn = 0;
    int action = 0;  // 0 NONE, 1 EMAIL_JPG, 16 FTP_AV
    int sensitivity = 0;
    bool valid = false;
};

// The camera's three output pins in the order they are asked: 5, 0, 4.
struct ConsoleGpioStates {
    int pin5 = 0;
    int pin0 = 0;
    int pin4 = 0;
    bool loaded = false;
};

class CConsoleClient : public CTcpSocket {
public:
    // How replies decide success. The recording server admits a session on a
    // reply that starts with "OK" and does not examine "set" replies; the
    // operators' client takes "OK" anywhere in a line as success, for the
    // login and for every formatted command.
    enum class ReplyRule { ServerOkFirst, OkAnywhere };
    void SetReplyRule(ReplyRule rule) { rule_ = rule; }
    ReplyRule Rule() const { return rule_; }

    // Longest text values on the wire: names and passwords, hosts and paths.
    static constexpr size_t kShortText = 31;
    static constexpr size_t kLongText = 259;
    static constexpr size_t kMaxLine = 511;

    // Reply parsing of the protocol's value tables.
    static int ResolutionCode(std::string_view reply);
    static int BitRateIndex(std::string_view reply);
    static int MotionActionCode(std::string_view reply);
    static std::string PPPoEStateText(int state);
    // Provider keyword of DDNS slots 1..4; null for any other slot.
    static const char* DdnsKeyword(int slot);

    // line is one command line ending in CR LF; anything else is refused.
    bool SendCommand(const std::string& line, std::string& reply);
    bool QueryInt(const std::string& line, int& value);
    bool SendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Succeeds only when the camera answers the login line with "OK".
    bool Login(const std::string& user, const std::string& password);
    bool SendSystem(const std::string& text);
    bool QueryVersion(ConsoleVersionInfo& info);
    bool QueryMac(std::string& mac);

    bool GetImageSettings(ConsoleImageSettings& settings);
    // "gpio set value PIN VALUE".
    bool SetGpio(int pin, int value);
    // Reads pins 5, 0 and 4 in turn; a failed exchange ends the reading, the
    // pins read before it keep their new states and loaded becomes false.
    bool GetGpio(ConsoleGpioStates& states);
    bool SetResolution(int code);
    bool SetBrightness(int value);
    bool SetContrast(int value);
    bool SetSaturation(int value);
    bool SetHue(int value);
    bool SetAudioVolume(int volume);

    bool GetAVSettings(ConsoleAVSettings& settings);
    bool SetAVSettings(ConsoleAVSettings& settings);
    bool GetNetwork(ConsoleNetworkSettings& settings);
    bool SetNetwork(ConsoleNetworkSettings& settings);
    bool GetPPPoE(ConsolePPPoESettings& settings);
    bool SetPPPoE(const ConsolePPPoESettings& settings);
    bool GetDDNS(ConsoleDDNSSettings& settings);
    bool SetDDNS(ConsoleDDNSSettings& settings);
    bool UpdateDDNS();
    bool GetFTP(ConsoleFTPSettings& settings);
    bool SetFTP(ConsoleFTPSettings& settings);
    bool GetSMTP(ConsoleSMTPSettings& settings);
    bool SetSMTP(ConsoleSMTPSettings& settings);
    bool GetMotion(ConsoleMotionSettings& settings);
    bool SetMotion(ConsoleMotionSettings& settings);

private:
    bool ReplyAdmits(const std::string& reply) const;
    ReplyRule rule_ = ReplyRule::ServerOkFirst;
};

}  // namespace server
