/*
 * Talks to a camera over a line-based text console: one command line goes out, one reply line
 * comes back. SendCommand hands the reply to its caller and serves the reads, while SendFormat
 * judges the reply by rule_ and serves most writes. Methods with several steps chain them with &&,
 * so the first failure ends the exchange and what the camera accepted before it stays set. A
 * record's valid flag tells whether its last exchange went through. The caller connects and logs
 * in before it uses the other commands.
 */
#include "server/device/ConsoleClient.h"

#include "server/device/DeviceText.h"

#include <cstdarg>
#include <cstdio>

namespace server {

namespace {

// Cuts a text value to its field and checks it; false when it may not go on a
// command line.
bool LineValue(const std::string& in, size_t maxBytes, bool allowBlank, std::string& out) {
    // The cut comes before the check, so a text that is too long is shortened and sent, not
    // refused.
    out = CutText(in, maxBytes);
    return IsSafeValue(out, allowBlank);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The results are the numbers that SetResolution and SetAVSettings send. The table is searched in
// its written order, so "QVGA" meets its own entry before "VGA" and gives 5. A reply without a
// known name gives -1, and the reading methods still count that query as answered.
int CConsoleClient::ResolutionCode(std::string_view reply) {
    // Longer names first: "QCIF" contains "CIF", "QVGA" contains "VGA".
    static const struct {
        const char* name;
        int code;
    } kNames[] = {{"D1", 0}, {"QCIF", 3}, {"FIELD", 2}, {"CIF", 1}, {"QVGA", 5}, {"VGA", 4}};
    for (const auto& entry : kNames)
        if (Contains(reply, entry.name)) return entry.code;
    return -1;
}

// Turns a reported bit rate into the index that SetAVSettings sends. The leading number decides,
// except for 1: "1.5Mb" does not contain "1Mb" and gives 6, as 1536 does, while "1Mb" gives 5, as
// 1048 does. Rates outside the list give -1.
int CConsoleClient::BitRateIndex(std::string_view reply) {
    switch (LeadingInt(reply)) {
    case 0: return 0;
    case 128: return 1;
    case 256: return 2;
    case 384: return 3;
    case 512: return 4;
    case 1048: return 5;  // the cameras report 1 Mbit/s as 1048
    case 1536: return 6;
    case 1: return Contains(reply, "1Mb") ? 5 : 6;  // "1Mb" or "1.5Mb"
    case 2:
    case 2048: return 7;
    case 3: return 8;
    default: return -1;
    }
}

// The results are the numbers SetMotion sends. A reply with none of these names gives 0, the same
// as "NONE".
int CConsoleClient::MotionActionCode(std::string_view reply) {
    if (Contains(reply, "NONE")) return 0;
    if (Contains(reply, "EMAIL_JPG")) return 1;
    if (Contains(reply, "FTP_AV")) return 16;
    return 0;
}

// PADI and PADR are the packets a PPPoE client sends during discovery: the first looks for a
// server, the second asks it for a session.
std::string CConsoleClient::PPPoEStateText(int state) {
    switch (state) {
    case 0: return "Start";
    case 1: return "PADI is sent";
    case 2: return "PADR is sent";
    case 3: return "Connected";
    case 4: return "Closed";
    default: return "Unknow Status";
    }
}

// Slots outside 1 to 4 have no keyword. GetDDNS then fails, while SetDDNS switches the service
// off.
const char* CConsoleClient::DdnsKeyword(int slot) {
    switch (slot) {
    case 1: return "dyndns";
    case 2: return "peanut";
    case 3: return "noip";
    case 4: return "dnsexit";
    default: return nullptr;
    }
}

// True means that the line was sent and a reply line came, not that the camera agreed; judging the
// reply is left to the caller. The reply is emptied first so that a refused line cannot leave an
// older answer in it. A second line break inside the text would start another command, and its
// reply would be taken for that of the next call.
bool CConsoleClient::SendCommand(const std::string& line, std::string& reply) {
    reply.clear();
    // Exactly one line: its text, then CR LF.
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
        !IsSafeValue(std::string_view(line).substr(0, line.size() - 2), true))
        return false;
    return SendAll(line) && RecvLine(reply);
}

// On failure value keeps what it held.
bool CConsoleClient::QueryInt(const std::string& line, int& value) {
    std::string reply;
    if (!SendCommand(line, reply)) return false;
    value = LeadingInt(reply);
    return true;
}

bool CConsoleClient::SendFormat(const char* format, ...) {
    char line[kMaxLine + 1];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so a larger number than kMaxLine means
    // the line was cut and has lost its CR LF. It is refused unsent. The extra byte of the buffer
    // holds the closing zero, so a line of exactly kMaxLine still passes.
    if (length <= 0 || static_cast<size_t>(length) > kMaxLine) return false;
    std::string reply;
    if (!SendAll(line, static_cast<size_t>(length)) || !RecvLine(reply)) return false;
    // Under ServerOkFirst it is enough that a reply line came; otherwise its text decides.
    return rule_ == ReplyRule::ServerOkFirst || ReplyAdmits(reply);
}

// With OkAnywhere a reply such as "SET OK" passes; otherwise "OK" must be the first two
// characters. An empty reply fails both ways.
bool CConsoleClient::ReplyAdmits(const std::string& reply) const {
    if (rule_ == ReplyRule::OkAnywhere) return Contains(reply, "OK");
    return reply.compare(0, 2, "OK") == 0;
}

bool CConsoleClient::Login(const std::string& user, const std::string& password) {
    std::string name, secret;
    // A blank or colon in the name would move where the camera splits the
    // account; the password is the last thing on the line.
    if (!LineValue(user, kShortText, false, name) || name.find(':') != std::string::npos) return false;
    if (!LineValue(password, kShortText, true, secret)) return false;
    std::string reply;
    if (!SendCommand("IPCAM CONSOLE " + name + ":" + secret + "\r\n", reply)) return false;
    // The login reply is judged under every rule: with ServerOkFirst too it must begin with "OK",
    // although SendFormat then accepts later replies unseen.
    return ReplyAdmits(reply);
}

bool CConsoleClient::SendSystem(const std::string& text) {
    std::string value;
    if (!LineValue(text, kLongText, true, value)) return false;
    return SendFormat("system %s\r\n", value.c_str());
}

// The replies go straight into info. If the second command fails, cameraType is already new, so
// the texts count only when valid is set.
bool CConsoleClient::QueryVersion(ConsoleVersionInfo& info) {
    const bool ok = SendCommand("video show cameratype\r\n", info.cameraType) &&
                    SendCommand("system show version\r\n", info.version);
    info.valid = ok;
    return ok;
}

bool CConsoleClient::QueryMac(std::string& mac) { return SendCommand("net show mac\r\n", mac); }

// The resolution is reported as a name and needs ResolutionCode; the other values are numbers.
// After a failure the fields read so far are new and the rest old, with valid false.
bool CConsoleClient::GetImageSettings(ConsoleImageSettings& s) {
    std::string reply;
    bool ok = SendCommand("video show resolution\r\n", reply);
    if (ok) s.resolution = ResolutionCode(reply);
    ok = ok && QueryInt("video show brightness\r\n", s.brightness) &&
         QueryInt("video show contrast\r\n", s.contrast) && QueryInt("video show saturation\r\n", s.saturation) &&
         QueryInt("video show hue\r\n", s.hue) && QueryInt("audio show volume\r\n", s.audioVolume);
    s.valid = ok;
    return ok;
}

bool CConsoleClient::SetGpio(int pin, int value) {
    char line[64];
    // Two integers of full length make a line of 40 bytes, so the 64 are enough.
    std::snprintf(line, sizeof line, "gpio set value %d %d\r\n", pin, value);
    std::string reply;
    if (!SendCommand(line, reply)) return false;
    return rule_ == ReplyRule::ServerOkFirst || ReplyAdmits(reply);
}

bool CConsoleClient::GetGpio(ConsoleGpioStates& states) {
    // The chain stops at the first pin that gives no answer, and the pins after it keep their old
    // values.
    states.loaded = QueryInt("gpio show value 5\r\n", states.pin5) && QueryInt("gpio show value 0\r\n", states.pin0) &&
                    QueryInt("gpio show value 4\r\n", states.pin4);
    return states.loaded;
}

// These setters check no range. The resolution goes out as a number although the camera reports it
// by name: 4 sets what ResolutionCode reads from "VGA".
bool CConsoleClient::SetResolution(int code) { return SendFormat("video set resolution %d\r\n", code); }
bool CConsoleClient::SetBrightness(int value) { return SendFormat("video set brightness %d\r\n", value); }
bool CConsoleClient::SetContrast(int value) { return SendFormat("video set contrast %d\r\n", value); }
bool CConsoleClient::SetSaturation(int value) { return SendFormat("video set saturation %d\r\n", value); }
bool CConsoleClient::SetHue(int value) { return SendFormat("video set hue %d\r\n", value); }

// Volume 0 also switches the sound off: it sends onoff 0, then volume 0. Volume 40 sends onoff 1,
// then volume 40.
bool CConsoleClient::SetAudioVolume(int volume) {
    return SendFormat("audio set onoff %d\r\n", volume != 0 ? 1 : 0) &&
           SendFormat("audio set volume %d\r\n", volume);
}

// One reply string serves several queries, so each answer has to be decoded before the next
// SendCommand empties it.
bool CConsoleClient::GetAVSettings(ConsoleAVSettings& s) {
    std::string reply;
    bool ok = SendCommand("video show resolution\r\n", reply);
    if (ok) s.resolution = ResolutionCode(reply);
    ok = ok && SendCommand("video show cbr\r\n", reply);
    if (ok) s.bitRateIndex = BitRateIndex(reply);
    ok = ok && QueryInt("video show framerate\r\n", s.frameRate) &&
         QueryInt("video show compression\r\n", s.compression) && QueryInt("video show piratio\r\n", s.pIRatio) &&
         SendCommand("audio show onoff\r\n", reply);
    // "OFF" does not contain "ON", so a plain search tells the two apart.
    if (ok) s.cameraAudioOn = Contains(reply, "ON") ? 1 : 0;
    s.valid = ok;
    return ok;
}

// If the camera refuses the third line, resolution and bit rate are already changed and the last
// three values are never sent. The cleared valid flag then says that record and camera may differ.
bool CConsoleClient::SetAVSettings(ConsoleAVSettings& s) {
    const bool ok = SendFormat("video set resolution %d\r\n", s.resolution) &&
                    SendFormat("video set cbr %d\r\n", s.bitRateIndex) &&
                    SendFormat("video set framerate %d\r\n", s.frameRate) &&
                    SendFormat("video set compression %d\r\n", s.compression) &&
                    SendFormat("video set piratio %d\r\n", s.pIRatio) &&
                    SendFormat("audio set onoff %d\r\n", s.cameraAudioOn);
    s.valid = ok;
    return ok;
}

// Asks for the fixed address, netmask and gateway even while DHCP is on. GetPPPoE, in contrast,
// asks with "net show ip".
bool CConsoleClient::GetNetwork(ConsoleNetworkSettings& s) {
    const bool ok = QueryInt("net show dhcp enable\r\n", s.dhcpOn) && SendCommand("net show fixip\r\n", s.address) &&
                    SendCommand("net show fixnetmask\r\n", s.netmask) &&
                    SendCommand("net show fixgateway\r\n", s.gateway) &&
                    QueryInt("net show dns enable\r\n", s.dnsFromDhcp) &&
                    SendCommand("net show dns server 0\r\n", s.dnsServer0) &&
                    SendCommand("net show dns server 1\r\n", s.dnsServer1) &&
                    QueryInt("net show httpport\r\n", s.httpPort);
    s.valid = ok;
    return ok;
}

bool CConsoleClient::SetNetwork(ConsoleNetworkSettings& s) {
    // Cleared first, so that every early return leaves the record marked as not current. The texts
    // are all checked before the first line goes out: a refused one leaves the camera unchanged.
    s.valid = false;
    std::string address, netmask, gateway, dns0, dns1;
    // Addresses are followed by further arguments: no blanks.
    if (!LineValue(s.address, kShortText, false, address) || !LineValue(s.netmask, kShortText, false, netmask) ||
        !LineValue(s.gateway, kShortText, false, gateway) || !LineValue(s.dnsServer0, kShortText, false, dns0) ||
        !LineValue(s.dnsServer1, kShortText, false, dns1))
        return false;
    // An all-zero second server stands for none, and the server line below then goes out with
    // nothing in its last place.
    if (dns1 == "0.0.0.0") dns1.clear();

    int current = 0;
    // DHCP is switched only when the camera's present state differs from the wanted one: 1 to 0
    // sends disable, 0 to 0 sends nothing.
    if (!QueryInt("net show dhcp enable\r\n", current)) return false;
    const bool wantDhcp = s.dhcpOn != 0;
    bool ok = true;
    if (current != 0 && !wantDhcp) ok = SendFormat("net set dhcp enable disable\r\n");
    else if (current == 0 && wantDhcp) ok = SendFormat("net set dhcp enable enable\r\n");
    if (ok) {
        // DNS from DHCP counts only while DHCP itself is wanted. With a fixed address the servers
        // are sent even if dnsFromDhcp is set.
        if (wantDhcp && s.dnsFromDhcp != 0) ok = SendFormat("net set dns enable 1\r\n");
        else
            ok = SendFormat("net set dns enable 0\r\n") &&
                 SendFormat("net set dns server %s %s\r\n", dns0.c_str(), dns1.c_str());
    }
    ok = ok && SendFormat("net set httpport %d\r\n", s.httpPort);
    if (ok) {
        // The reboot has to be the last step, because it ends the session and any line after it
        // would be lost.
        if (wantDhcp) ok = SendSystem("reboot");
        else
            ok = SendFormat("net set ir %s netmask %s gateway %s\r\n", address.c_str(), netmask.c_str(),
                            gateway.c_str());
    }
    s.valid = ok;
    return ok;
}

bool CConsoleClient::GetPPPoE(ConsolePPPoESettings& s) {
    s.valid = false;
    if (!QueryInt("net show pppoe enable\r\n", s.enabled) || !SendCommand("net show pppoe user\r\n", s.user) ||
        !SendCommand("net show pppoe password\r\n", s.password) ||
        !QueryInt("net show pppoe notify\r\n", s.notifyOnChange))
        return false;
    // With PPPoE off there is no session to ask about. The texts are emptied so that an account or
    // address from an earlier read does not linger, and the record still counts as valid.
    if (s.enabled == 0) {
        s.user.clear();
        s.password.clear();
        s.address.clear();
        s.gateway.clear();
        s.dnsServer0.clear();
        s.dnsServer1.clear();
        s.state = "Disabled";
        s.valid = true;
        return true;
    }
    int state = 0;
    const bool ok = SendCommand("net show ip\r\n", s.address) && SendCommand("net show gateway\r\n", s.gateway) &&
                    SendCommand("net show dns server 0\r\n", s.dnsServer0) &&
                    SendCommand("net show dns server 1\r\n", s.dnsServer1) &&
                    QueryInt("net show pppoe state\r\n", state);
    if (ok) s.state = PPPoEStateText(state);
    s.valid = ok;
    return ok;
}

// The record is const here, so its valid flag is left to the caller. Both texts are checked before
// anything is sent, and blanks may stay in them because each ends its line.
bool CConsoleClient::SetPPPoE(const ConsolePPPoESettings& s) {
    std::string user, password;
    if (!LineValue(s.user, kShortText, true, user) || !LineValue(s.password, kShortText, true, password))
        return false;
    return SendFormat("net set pppoe notify %d\r\n", s.notifyOnChange) &&
           SendFormat("net set pppoe enable %d\r\n", s.enabled) &&
           SendFormat("net set pppoe user %s\r\n", user.c_str()) &&
           SendFormat("net set pppoe password %s\r\n", password.c_str());
}

bool CConsoleClient::GetDDNS(ConsoleDDNSSettings& s) {
    s.valid = false;
    if (!QueryInt("net show ddns type\r\n", s.slot) || !SendCommand("net show ddns status\r\n", s.status))
        return false;
    // Slot 0 means that no service is chosen. There is no account to read, and even the status
    // just fetched is emptied.
    if (s.slot == 0) {
        s.host.clear();
        s.user.clear();
        s.password.clear();
        s.status.clear();
        s.valid = true;
        return true;
    }
    const char* keyword = DdnsKeyword(s.slot);
    // The keyword is part of every following query, so an unknown slot fails here with valid still
    // false.
    if (!keyword) return false;
    const std::string prefix = std::string("net show ddns ") + keyword;
    const bool ok = SendCommand(prefix + " host\r\n", s.host) && SendCommand(prefix + " user\r\n", s.user) &&
                    SendCommand(prefix + " password\r\n", s.password);
    s.valid = ok;
    return ok;
}

bool CConsoleClient::SetDDNS(ConsoleDDNSSettings& s) {
    const char* keyword = DdnsKeyword(s.slot);
    // This covers every slot without a keyword, not just 0. Host, user and password are not sent
    // then.
    if (!keyword) return SendFormat("net set ddns type disable\r\n");
    s.valid = false;
    std::string host, user, password;
    if (!LineValue(s.host, kLongText, true, host) || !LineValue(s.user, kShortText, true, user) ||
        !LineValue(s.password, kShortText, true, password))
        return false;
    // One format serves four lines. For slot 1 the first is "net set ddns type dyndns" with a
    // blank before the line end, the second "net set ddns dyndns host" with the host after it.
    const bool ok = SendFormat("net set ddns %s %s %s\r\n", "type", keyword, "") &&
                    SendFormat("net set ddns %s %s %s\r\n", keyword, "host", host.c_str()) &&
                    SendFormat("net set ddns %s %s %s\r\n", keyword, "user", user.c_str()) &&
                    SendFormat("net set ddns %s %s %s\r\n", keyword, "password", password.c_str());
    s.valid = ok;
    return ok;
}

bool CConsoleClient::UpdateDDNS() { return SendFormat("net set ddns update\r\n"); }

bool CConsoleClient::GetFTP(ConsoleFTPSettings& s) {
    const bool ok = SendCommand("net show ftp server 0\r\n", s.server) &&
                    SendCommand("net show ftp user 0\r\n", s.user) &&
                    SendCommand("net show ftp password 0\r\n", s.password) &&
                    SendCommand("net show ftp path 0\r\n", s.path) && QueryInt("net show ftp port 0\r\n", s.port);
    s.valid = ok;
    return ok;
}

// Every text is checked before the first line, so a refused path cannot leave the camera with a
// new server and an old path. Each value ends its line, which is why blanks are allowed.
bool CConsoleClient::SetFTP(ConsoleFTPSettings& s) {
    s.valid = false;
    std::string server, user, password, path;
    if (!LineValue(s.server, kLongText, true, server) || !LineValue(s.user, kShortText, true, user) ||
        !LineValue(s.password, kShortText, true, password) || !LineValue(s.path, kLongText, true, path))
        return false;
    const bool ok = SendFormat("net set ftp server 0 %s\r\n", server.c_str()) &&
                    SendFormat("net set ftp user 0 %s\r\n", user.c_str()) &&
                    SendFormat("net set ftp password 0 %s\r\n", password.c_str()) &&
                    SendFormat("net set ftp port 0 %d\r\n", s.port) &&
                    SendFormat("net set ftp path 0 %s\r\n", path.c_str());
    s.valid = ok;
    return ok;
}

// User and password are asked for whatever authentication says, so a record with authentication 0
// can still carry an account.
bool CConsoleClient::GetSMTP(ConsoleSMTPSettings& s) {
    const bool ok = SendCommand("net show smtp server 0\r\n", s.server) &&
                    SendCommand("net show smtp sender 0\r\n", s.sender) &&
                    SendCommand("net show smtp receiver 0\r\n", s.receiver) &&
                    QueryInt("net show smtp authentication 0\r\n", s.authentication) &&
                    SendCommand("net show smtp user 0\r\n", s.user) &&
                    SendCommand("net show smtp password 0\r\n", s.password);
    s.valid = ok;
    return ok;
}

bool CConsoleClient::SetSMTP(ConsoleSMTPSettings& s) {
    s.valid = false;
    std::string server, sender, receiver, user, password;
    // The server is cut to kShortText here, whereas SetFTP allows its server kLongText.
    if (!LineValue(s.server, kShortText, true, server) || !LineValue(s.sender, kShortText, true, sender) ||
        !LineValue(s.receiver, kShortText, true, receiver) || !LineValue(s.user, kShortText, true, user) ||
        !LineValue(s.password, kShortText, true, password))
        return false;
    const bool ok = SendFormat("net set smtp server 0 %s\r\n", server.c_str()) &&
                    SendFormat("net set smtp sender 0 %s\r\n", sender.c_str()) &&
                    SendFormat("net set smtp receiver 0 %s\r\n", receiver.c_str()) &&
                    SendFormat("net set smtp authentication 0 %d\r\n", s.authentication) &&
                    SendFormat("net set smtp user 0 %s\r\n", user.c_str()) &&
                    SendFormat("net set smtp password 0 %s\r\n", password.c_str());
    s.valid = ok;
    return ok;
}

bool CConsoleClient::GetMotion(ConsoleMotionSettings& s) {
    s.valid = false;
    std::string reply;
    if (!QueryInt("emd show detection\r\n", s.detectionOn) || !SendCommand("module show motionaction\r\n", reply))
        return false;
    s.action = MotionActionCode(reply);
    // The earlier queries have succeeded by now, so the last one alone decides valid.
    s.valid = QueryInt("emd show sensitivity\r\n", s.sensitivity);
    return s.valid;
}

// The action goes out as the number MotionActionCode gives: 16 for a camera that reported
// "FTP_AV". The values are sent without a range check.
bool CConsoleClient::SetMotion(ConsoleMotionSettings& s) {
    const bool ok = SendFormat("emd set detection %d\r\n", s.detectionOn) &&
                    SendFormat("module set motionaction %d\r\n", s.action) &&
                    SendFormat("emd set sensitivity %d\r\n", s.sensitivity);
    s.valid = ok;
    return ok;
}

}  // namespace server
