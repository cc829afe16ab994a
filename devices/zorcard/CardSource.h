#pragma once
// The source strings of the card library: "http://host[:port]/<word><ch>[ numbers].v".
// The word picks the session mode; host, port, channel and the further
// numbers are read when a session starts.

#include <cstdint>
#include <string>

namespace zorcard {

enum CardMode : int {
    kModeNone = -1,
    kModeLive = 0,             // "vdata"
    kModePlayback = 1,         // "ldata"
    kModeMultiLive = 2,        // "cdata"
    kModeChannelLive = 3,      // "ddata"
    kModeMultiPlayback = 4,    // "pdata"
    kModeChannelPlayback = 5,  // "pldata"
    kModeChannelRecord = 6,    // "ssdata"
};

// The mode a start picks: Play tries "vdata", "ldata", "cdata", "pdata";
// PlayZORCard "ddata", "pldata", "ssdata"; the first word found anywhere in
// the lower-cased text decides. kModeNone for none.
int CardModeOf(const std::string& source, bool zorCardStart);

struct CardSourceInfo {
    std::string host;
    int port = 5566;
    int channel = 0;
    std::int64_t first = 0;   // "pdata": its one number; others: the start time A
    std::int64_t second = 0;  // the stop time B
};

// Reads host, port and channel, and the numbers of the given word.
CardSourceInfo ParseCardSource(const std::string& source, const std::string& word);

}  // namespace zorcard
