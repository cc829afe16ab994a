#pragma once
// The DVR queries that open their own short connection, independent of any
// player: record calendar, record search, channel count and network address.

#include <cstdint>
#include <string>

#include "devices/dravon/DravonTypes.h"

namespace dravon {

struct DvrAddress {
    std::string host;
    int port = 0;
    int port2 = 0;
    std::string user;
    std::string password;
};

class CDvrQueries {
public:
    // Day masks of the month before, the month and the month after; 1 when
    // all three were read. Device type 1 sets them to 0 and returns 0.
    static int Calendar(int deviceType, const DvrAddress& dvr, int year, int month, long& days1, long& days2,
                        long& days3);
    // The record files of a day of a channel: 1 when the DVR answered (count
    // and list set; the list is freed with FreeList), else 0.
    static int Search(int deviceType, const DvrAddress& dvr, int channel, int year, int month, int day, int* count,
                      hisi_file** list);
    static void FreeList(hisi_file* list);
    static int ChannelCount(int deviceType, const DvrAddress& dvr, int& count);
    static int ChannelCountAndMac(int deviceType, const DvrAddress& dvr, int& count, std::string& mac);
};

}  // namespace dravon
