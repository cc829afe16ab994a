/*
 * Speaks the text protocol of a capture-card server, in which fields are parted by "^" and a
 * record ends in a fixed terminator. Login and ListChannels each send one request and read the
 * answer line by line on the connection the caller has opened. GetDeviceKey only builds a text
 * from the stored host and port.
 */
#include "server/device/CardServerClient.h"

#include "server/device/DeviceText.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace server {

namespace {

constexpr std::string_view kTerminator = "$$boundary";

// A "^" in a name or password would shift the fields after it, and the terminator would end the
// record early.
bool SafeAccountText(const std::string& text) {
    return text.size() <= CCardServerClient::kMaxAccountText && IsSafeValue(text, true) &&
           text.find('^') == std::string::npos && text.find(kTerminator) == std::string::npos;
}

// The first maxCharacters UTF-8 characters of text.
std::string FirstCharacters(const std::string& text, size_t maxCharacters) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one. With a limit of 2, "aéb" is cut in front of "b" and keeps 3 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == maxCharacters)
            return text.substr(0, i);
    }
    return text;
}

bool WholeInt(const std::string& field, int* value) { return ScanInt(field, value, nullptr); }

}  // namespace

bool CCardServerClient::SendFormat(const char* format, ...) {
    char request[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(request, sizeof request, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so 512 or more means it was cut. Such a
    // request is not sent.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof request) return false;
    std::string reply;
    return SendAll(request, static_cast<size_t>(length)) && RecvLine(reply);
}

bool CCardServerClient::Login(const std::string& user, const std::string& password) {
    if (!SafeAccountText(user) || !SafeAccountText(password)) return false;
    // The first reply line is the server's greeting of the login; the verdict
    // comes on the second.
    SendFormat("101^%s^%s$$boundary\r\n", user.c_str(), password.c_str());
    std::string reply;
    if (!RecvLine(reply)) return false;
    return reply.find("236") != std::string::npos;
}

bool CCardServerClient::ListChannels(CardChannelList& list) {
    std::string reply;
    if (SendAll("102$$boundary\r\n")) RecvLine(reply);
    if (reply.size() >= kTerminator.size() && reply.compare(reply.size() - kTerminator.size(), std::string::npos,
                                                            kTerminator) == 0)
        reply.resize(reply.size() - kTerminator.size());

    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t caret; (caret = reply.find('^', start)) != std::string::npos; start = caret + 1)
        fields.push_back(reply.substr(start, caret - start));
    // The last field has no "^" behind it. An empty reply gives one empty field and fails the size
    // test below.
    fields.push_back(reply.substr(start));

    int code = 0, count = 0;
    if (fields.size() < 2 || !WholeInt(fields[0], &code) || !WholeInt(fields[1], &count) || count < 0) return false;

    CardChannelList parsed;
    parsed.count = count;
    for (int i = 0; i < count && i < CardChannelList::kMaxChannels; ++i) {
        // Two leading fields, then three per channel: channel 0 starts at field 2, channel 1 at
        // field 5.
        const size_t at = 2 + 3 * static_cast<size_t>(i);
        int id = 0, unused = 0;
        if (at + 2 >= fields.size() || !WholeInt(fields[at], &id) || fields[at + 1].empty() ||
            !IsSafeValue(fields[at + 1], false) || !WholeInt(fields[at + 2], &unused))
            break;
        parsed.ids[static_cast<size_t>(i)] = id;
        parsed.names[static_cast<size_t>(i)] = FirstCharacters(fields[at + 1], kMaxNameCharacters);
    }
    list = parsed;
    return true;
}

bool CCardServerClient::GetDeviceKey(std::string& key) const {
    key = "ZORMAC" + Host() + ":" + std::to_string(static_cast<uint16_t>(Port()));
    return true;
}

}  // namespace server
