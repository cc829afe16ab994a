/*
 * Sorts a source string by the word it holds, picks the session mode from that word and the device
 * type, and splits the string into host, port, channel and times or record path. ParseDvrSource
 * fills its result step by step and sets valid last, so each early return leaves a partly filled
 * result with valid false. Callers therefore check valid before they use any other field.
 * Searching is done on a lower-cased copy whose offsets also fit the original text.
 */
#include "devices/dravon/DvrSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace dravon {

namespace {

std::string TrimLeft(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The whole decimal number of [from, to); false when it is not one.
bool Number(const std::string& text, std::size_t from, std::size_t to, std::int64_t& out) {
    if (from >= to || to > text.size()) return false;
    // from_chars takes no leading space or plus sign but does take a minus, so callers check the
    // range themselves. Overflow sets the error, and the end test refuses trailing text such as
    // "80x".
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + to, out);
    return error == std::errc() && end == text.data() + to;
}

// The channel after a path word ("/vdata12.v" -> 12); -1 when malformed,
// kNoWord when the word is absent.
constexpr int kNoWord = -2;
int ChannelAfter(const std::string& text, const std::string& word) {
    const std::size_t at = text.find(word);
    if (at == std::string::npos) return kNoWord;
    std::size_t end = at + word.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    std::int64_t channel = 0;
    // A word without digits leaves an empty range, which Number refuses, so "/vdata.v" gives -1,
    // as does "/vdata300.v".
    if (!Number(text, at + word.size(), end, channel) || channel > 255) return -1;
    return int(channel);
}

}  // namespace

DvrSourceWord SourceWordOf(const std::string& source) {
    const std::string text = Lower(source);
    // A word counts wherever it stands in the string, and the first match wins: a source with both
    // vdata and ldata is Vdata.
    if (text.find("vdata") != std::string::npos) return DvrSourceWord::Vdata;
    if (text.find("ldata") != std::string::npos) return DvrSourceWord::Ldata;
    if (text.find("rmtp") != std::string::npos) return DvrSourceWord::Rmtp;
    return DvrSourceWord::None;
}

int SessionModeFor(DvrSourceWord word, int deviceType) {
    // Rows follow the order of the DvrSourceWord enumerators and columns the device type, so a
    // change to the enum must be matched here. Ldata on type 1 is row 2, column 1: mode 7.
    static const int table[4][3] = {
        // type 0, type 1, type 2
        {11, -1, 12},  // no word: a local file
        {0, 6, 2},     // vdata
        {1, 7, 3},     // ldata
        {21, -1, 22},  // rmtp
    };
    if (deviceType < 0 || deviceType > 2) return -1;
    return table[int(word)][deviceType];
}

DvrSource ParseDvrSource(const std::string& source, DvrSourceWord word, int deviceType) {
    DvrSource result;
    const std::string original = TrimLeft(source);
    const std::string text = Lower(original);
    const bool netDvr2 = deviceType == kDeviceTypeNetDvr2;
    const int defaultPort = netDvr2 && word != DvrSourceWord::Rmtp ? 8670 : 9000;
    result.port = defaultPort;

    if (word == DvrSourceWord::Rmtp) {
        const std::size_t slash = text.find('/', 7);
        if (text.size() < 7 || slash == std::string::npos) return result;
        const std::size_t colon = text.find(':', 7);
        const std::size_t lastColon = text.rfind(':');
        std::int64_t port = defaultPort;
        if (colon != std::string::npos && colon < slash) {
            if (!Number(text, colon + 1, slash, port) || port <= 0 || port > 65535) return result;
            result.host = text.substr(7, colon - 7);
        } else {
            result.host = text.substr(7, slash - 7);
        }
        if (lastColon == std::string::npos || lastColon <= slash) return result;
        std::int64_t channel = 0;
        if (!Number(text, lastColon + 1, text.size(), channel) || channel < 0 || channel > 255) return result;
        result.port = int(port);
        result.channel = int(channel);
        result.recordPath = original.substr(slash + 1, lastColon - slash - 1);
        result.valid = !result.host.empty() && !result.recordPath.empty();
        return result;
    }
    if (word != DvrSourceWord::Vdata && word != DvrSourceWord::Ldata) return result;
    if (text.size() < 8) return result;

    // Port: after the last ':' when it stands beyond the scheme.
    const std::size_t lastColon = text.rfind(':');
    std::size_t hostEnd;
    std::size_t afterAddress;
    if (lastColon != std::string::npos && lastColon > 4) {
        const std::size_t slash = text.find('/', lastColon);
        std::int64_t port = 0;
        if (slash == std::string::npos || !Number(text, lastColon + 1, slash, port) || port <= 0 || port > 65535)
            return result;
        result.port = int(port);
        hostEnd = lastColon;
        afterAddress = lastColon;
    } else {
        hostEnd = text.find('/', 7);
        if (hostEnd == std::string::npos) return result;
        afterAddress = hostEnd;
    }
    // A colon at index 5 or 6 would make hostEnd - 7 wrap around to a huge length.
    if (hostEnd < 7) return result;
    result.host = text.substr(7, hostEnd - 7);

    const int maxChannel = netDvr2 ? 15 : 7;
    const int channel = ChannelAfter(text, word == DvrSourceWord::Vdata ? "/vdata" : "/ldata");
    if (channel == -1 || channel > maxChannel) return result;
    // Text without the slash-led word means channel 0; a malformed number was already refused
    // above.
    result.channel = channel == kNoWord ? 0 : channel;

    if (word == DvrSourceWord::Ldata) {
        // In "/ldata3 100 200.v" the first space precedes the start and the last one the end. A
        // single space makes both positions equal and is refused; a third one falls inside the
        // first number's range, which Number then rejects.
        const std::size_t firstSpace = text.find(' ', afterAddress);
        const std::size_t lastSpace = text.rfind(' ');
        if (firstSpace == std::string::npos || lastSpace <= firstSpace) return result;
        const std::size_t dotV = text.find(".v", lastSpace);
        if (dotV == std::string::npos) return result;
        if (!Number(text, firstSpace + 1, lastSpace, result.start) ||
            !Number(text, lastSpace + 1, dotV, result.end))
            return result;
    }
    result.valid = !result.host.empty();
    return result;
}

}  // namespace dravon
