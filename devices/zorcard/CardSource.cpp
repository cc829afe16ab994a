/*
 * Reads a source string in two independent steps: CardModeOf picks the mode from a word found in
 * it, and ParseCardSource takes out host, port, channel and up to two numbers. Both work on a
 * lower-case copy, so the host comes out in lower case too. Parts that are absent keep the
 * defaults of CardSourceInfo.
 */
#include "devices/zorcard/CardSource.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zorcard {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A decimal number at text[at..], stopping at the first non-digit.
long long NumberAt(const std::string& text, size_t at) {
    // strtoll skips leading spaces and gives 0 when no digits follow.
    if (at >= text.size()) return 0;
    return std::strtoll(text.c_str() + at, nullptr, 10);
}

}  // namespace

int CardModeOf(const std::string& source, bool zorCardStart) {
    const std::string text = Lower(source);
    if (text.empty()) return kModeNone;
    struct Word {
        const char* word;
        int mode;
    };
    static const Word play[] = {{"vdata", kModeLive}, {"ldata", kModePlayback}, {"cdata", kModeMultiLive},
                                {"pdata", kModeMultiPlayback}};
    static const Word zorCard[] = {{"ddata", kModeChannelLive}, {"pldata", kModeChannelPlayback},
                                   {"ssdata", kModeChannelRecord}};
    // The first table entry found anywhere in the text wins. "pldata" also contains "ldata", so it
    // gives kModePlayback from the first table and kModeChannelPlayback from the second;
    // zorCardStart decides which.
    const auto pick = [&](const auto& words) {
        for (const auto& w : words)
            if (text.find(w.word) != std::string::npos) return w.mode;
        return static_cast<int>(kModeNone);
    };
    return zorCardStart ? pick(zorCard) : pick(play);
}

CardSourceInfo ParseCardSource(const std::string& source, const std::string& word) {
    CardSourceInfo info;
    size_t begin = 0;
    while (begin < source.size() && std::isspace(static_cast<unsigned char>(source[begin]))) ++begin;
    const std::string text = Lower(source.substr(begin));

    const size_t colon = text.rfind(':');
    const bool hasPort = colon != std::string::npos && colon > 5;
    const size_t hostStart = std::min<size_t>(7, text.size());
    size_t hostEnd;
    if (hasPort) {
        const size_t slash = text.find('/', colon);
        const long long port = std::strtoll(text.substr(colon + 1, slash == std::string::npos ? std::string::npos
                                                                                              : slash - colon - 1)
                                                .c_str(),
                                            nullptr, 10);
        info.port = port >= 1 && port <= 65535 ? static_cast<int>(port) : 5566;
        hostEnd = colon;
    } else {
        const size_t slash = text.find('/', hostStart);
        hostEnd = slash == std::string::npos ? text.size() : slash;
    }
    if (hostEnd > hostStart) info.host = text.substr(hostStart, hostEnd - hostStart);

    const std::string key = Lower(word);
    // Searching from the end of the host keeps a host name that contains the word from matching.
    const size_t at = text.find(key, hostEnd == std::string::npos ? 0 : hostEnd);
    if (at == std::string::npos) return info;
    const size_t numberAt = at + key.size();
    const long long channel = NumberAt(text, numberAt);
    // Channels run from 0 to 31; "vdata40" gives 0.
    info.channel = channel >= 0 && channel < 32 ? static_cast<int>(channel) : 0;

    const size_t dotV = text.rfind(".v");
    const size_t lastSpace = text.rfind(' ');
    // The numbers need a space after the word and before the last ".v"; otherwise only the channel
    // is returned.
    if (lastSpace == std::string::npos || lastSpace < numberAt || (dotV != std::string::npos && lastSpace > dotV))
        return info;
    if (word == "pdata") {
        info.first = NumberAt(text, lastSpace + 1);
        return info;
    }
    const size_t firstSpace = text.find(' ', numberAt);
    info.second = NumberAt(text, lastSpace + 1);
    // "ldata3 100 200.v" gives first 100 and second 200. With "ldata3 200.v" both searches find
    // the same space, so only second is set.
    if (firstSpace != std::string::npos && firstSpace < lastSpace) info.first = NumberAt(text, firstSpace + 1);
    return info;
}

}  // namespace zorcard
