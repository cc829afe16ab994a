/*
 * Answers single questions to a DVR, each call opening its own connection and closing it before it
 * returns, with no state kept between calls. The device type chooses the SDK: one family works on
 * a handle from OpenQuery that the caller closes by hand, the other on a NetDvrSession that closes
 * itself. The second family's times travel as wall-clock seconds, so the two time helpers at the
 * top must stay exact opposites. Results are meaningful only when a call returns 1.
 */
#include "devices/dravon/DvrQueries.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSource.h"
#include "outside/dvr/BraxDvrNet.h"
#include "outside/dvr/NetDvr2.h"

namespace dravon {

namespace {

// Returns 0 when the device cannot be opened. The model code is copied out even then, so callers
// test the handle before they use it. The calendar and the search pass the main port twice, the
// channel queries pass port2.
HI_HANDLE OpenQuery(const DvrAddress& dvr, int port2, std::uint32_t* model = nullptr) {
    std::uint32_t kind = 0, code = 0, third = 0;
    const HI_HANDLE h = HI_DVR_NET_Open_Device(dvr.host.c_str(), dvr.port, port2, dvr.user.c_str(),
                                               dvr.password.c_str(), &kind, &code, &third, 0, nullptr, 10003, 0);
    if (model) *model = code;
    return h;
}

bool IsBrax(int deviceType) { return deviceType == kDeviceTypeBrax || deviceType == kDeviceTypeBraxAlarm; }

// A NetDvr2 DVR logged in, destroyed when this ends.
class NetDvrSession {
public:
    // Creation and login are tracked apart: when the login fails, the created DVR must still be
    // destroyed, while Ready stays false.
    explicit NetDvrSession(const DvrAddress& dvr) {
        if (NETDVR_createDVR(&handle_, ResolveHost(dvr.host), std::uint16_t(dvr.port)) != 0) return;
        created_ = true;
        NetDvrLogin login{};
        // The login block starts zeroed, and text longer than its field is cut to the field's
        // size.
        std::memcpy(login.user, dvr.user.data(), std::min(dvr.user.size(), sizeof login.user));
        std::memcpy(login.password, dvr.password.data(), std::min(dvr.password.size(), sizeof login.password));
        loggedIn_ = NETDVR_loginServer(handle_, &login) == 0;
    }
    ~NetDvrSession() {
        if (created_) NETDVR_destroyDVR(handle_);
    }
    NetDvrSession(const NetDvrSession&) = delete;
    NetDvrSession& operator=(const NetDvrSession&) = delete;
    bool Ready() const { return loggedIn_; }
    NETDVR_HANDLE Handle() const { return handle_; }

private:
    NETDVR_HANDLE handle_ = 0;
    bool created_ = false;
    bool loggedIn_ = false;
};

// Local wall-clock seconds of a local date and time (the UTC value shifted by
// the zone's offset, daylight saving included).
std::uint32_t LocalWallClock(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime work out whether daylight saving holds at that date; it also fills tm_gmtoff,
    // which the sum below needs.
    t.tm_isdst = -1;
    const std::time_t utc = std::mktime(&t);
    // For 2024-01-01 00:00 in a zone one hour ahead of UTC, mktime gives 1704063600; adding 3600
    // gives 1704067200, which reads as midnight when taken as UTC.
    return std::uint32_t(std::int64_t(utc) + t.tm_gmtoff);
}

// The reverse of LocalWallClock. The zone's offset is already inside the value, so it is split as
// UTC; a local conversion would add the offset twice.
void WallClockTime(std::uint32_t wall, std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second) {
    const std::time_t t = std::time_t(wall);
    std::tm parts{};
    gmtime_r(&t, &parts);
    hour = std::uint8_t(parts.tm_hour);
    minute = std::uint8_t(parts.tm_min);
    second = std::uint8_t(parts.tm_sec);
}

}  // namespace

int CDvrQueries::Calendar(int deviceType, const DvrAddress& dvr, int year, int month, long& days1, long& days2,
                          long& days3) {
    if (deviceType == kDeviceTypeNetDvr2) {
        days1 = days2 = days3 = 0;
        return 0;
    }
    if (!IsBrax(deviceType) || month < 1 || month > 12) return 0;
    const HI_HANDLE h = OpenQuery(dvr, dvr.port);
    if (!h) return 0;
    const YearMonth months[3] = {PreviousMonth({year, month}), {year, month}, NextMonth({year, month})};
    long* results[3] = {&days1, &days2, &days3};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        // The year goes out as an offset from 2000, so 2024 is sent as 24.
        HI_DATE7 date{std::uint8_t(months[i].year - 2000), std::uint8_t(months[i].month), {0, 0, 0, 0, 0}};
        std::uint32_t mask = 0;
        ok = HI_DVR_NET_GetVideoFileCalendar(h, date, 0, &mask) == 0;
        // The first failure ends the loop, and months read before it have already been written to
        // their outputs.
        if (ok) *results[i] = long(mask);
    }
    HI_DVR_NET_Close_Device(h);
    return ok ? 1 : 0;
}

int CDvrQueries::Search(int deviceType, const DvrAddress& dvr, int channel, int year, int month, int day, int* count,
                        hisi_file** list) {
    // Once the pointers are known to be good both outputs are cleared, so a failure further down
    // leaves a count of 0 and a null list.
    if (!count || !list) return 0;
    *count = 0;
    *list = nullptr;
    if (IsBrax(deviceType)) {
        const HI_HANDLE h = OpenQuery(dvr, dvr.port);
        if (!h) return 0;
        // The fields run from seconds upwards, with the month counted from 0 and the year from
        // 1900: 5 March 2024 becomes 0, 0, 0, 5, 2, 124.
        HI_SEARCH_TIME start{0, 0, 0, day, month - 1, year - 1900, 0, 0, 0};
        HI_SEARCH_TIME end{59, 59, 23, day, month - 1, year - 1900, 0, 0, 0};
        HI_SEARCH_RESULT result{};
        // The channel is passed as one bit of a mask, channel 3 as 8; the remainder keeps the
        // shift inside 32 bits.
        const int error = HI_DVR_NET_SearchAVFileList(h, 1u << (unsigned(channel) % 32), &start, &end, 0, 0, 3, &result);
        if (error != 0) {
            HI_DVR_NET_Close_Device(h);
            return 0;
        }
        // Missing entries or a negative count are taken as no files, which is still a successful
        // answer with a null list.
        const int found = result.entries ? std::max(0, result.count) : 0;
        if (found > 0) {
            auto* files = new (std::nothrow) hisi_file[std::size_t(found)]();
            if (!files) {
                HI_DVR_NET_Close_Device(h);
                return 0;
            }
            for (int i = 0; i < found; ++i) {
                // Copied while the device is open, into an array that then belongs to the caller.
                const HI_SEARCH_ENTRY& e = result.entries[i];
                hisi_file& f = files[i];
                f.startHour = e.startHour;
                f.startMinute = e.startMinute;
                f.startSecond = e.startSecond;
                f.endHour = e.endHour;
                f.endMinute = e.endMinute;
                f.endSecond = e.endSecond;
                f.size = e.size;
                f.value = e.value;
                std::memcpy(f.name, e.name, sizeof f.name);
            }
            *list = files;
        }
        *count = found;
        HI_DVR_NET_Close_Device(h);
        return 1;
    }
    if (deviceType != kDeviceTypeNetDvr2) return 0;
    NetDvrSession session(dvr);
    if (!session.Ready()) return 0;
    // The day's limits are wall-clock seconds too, the same form WallClockTime takes apart in the
    // answers.
    NetDvrSearchQuery query{std::uint16_t(1u << (unsigned(channel) % 16)), 16,
                            LocalWallClock(year, month, day, 0, 0, 0), LocalWallClock(year, month, day, 23, 59, 59),
                            1, NETDVR_PAGE_SIZE};
    NetDvrSearchResult answer{};
    if (NETDVR_recFilesSearch(session.Handle(), &query, &answer) != 0) return 0;
    // The first answer fixes the upper limit; later pages cannot push the list beyond it.
    const int total = answer.total;
    std::vector<hisi_file> files;
    files.reserve(std::size_t(total));
    // Fetches page by page, going back in time: the next query ends one second before the start of
    // the last entry taken. With a last start of 36000, it ends at 35999. This relies on the last
    // entry being the earliest of its page.
    for (;;) {
        std::uint32_t lastStart = 0;
        int taken = 0;
        for (auto* e = answer.first; e && taken < NETDVR_PAGE_SIZE && int(files.size()) < total; e = e->next, ++taken) {
            hisi_file f{};
            WallClockTime(e->startTime, f.startHour, f.startMinute, f.startSecond);
            WallClockTime(e->endTime, f.endHour, f.endMinute, f.endSecond);
            files.push_back(f);
            lastStart = e->startTime;
        }
        // Another page is asked for only after a full one and while files are still missing.
        // Requiring an entry and a start above 0 keeps the loop moving, and keeps lastStart - 1
        // from wrapping round to the largest unsigned value.
        const bool more = answer.count >= NETDVR_PAGE_SIZE && answer.total > NETDVR_PAGE_SIZE &&
                          int(files.size()) < total && taken > 0 && lastStart > 0;
        // The entries belong to the answer, so it is released only after they were copied and
        // before the next search fills it again.
        NETDVR_recFilesSearchClean(&answer);
        if (!more) break;
        query.endTime = lastStart - 1;
        // A later page that fails or is empty ends the search, but the files gathered so far are
        // still returned as a success.
        if (NETDVR_recFilesSearch(session.Handle(), &query, &answer) != 0 || answer.count == 0) {
            NETDVR_recFilesSearchClean(&answer);
            break;
        }
    }
    // The list holds what was received, never more than the first count.
    if (!files.empty()) {
        auto* out = new (std::nothrow) hisi_file[files.size()];
        if (!out) return 0;
        std::copy(files.begin(), files.end(), out);
        *list = out;
    }
    *count = int(files.size());
    return 1;
}

// Pairs with the array new in Search; a null list is accepted.
void CDvrQueries::FreeList(hisi_file* list) { delete[] list; }

int CDvrQueries::ChannelCount(int deviceType, const DvrAddress& dvr, int& count) {
    if (deviceType != kDeviceTypeBraxAlarm) return 0;
    std::uint32_t model = 0;
    const HI_HANDLE h = OpenQuery(dvr, dvr.port2, &model);
    if (!h) return 0;
    // A model outside these four leaves the caller's count unchanged, and the call still returns
    // 1, so count needs a value beforehand.
    if (model == 0x2079602 || model == 0x2079612) count = 4;
    if (model == 0x2079603 || model == 0x2079613) count = 8;
    HI_DVR_NET_Close_Device(h);
    return 1;
}

int CDvrQueries::ChannelCountAndMac(int deviceType, const DvrAddress& dvr, int& count, std::string& mac) {
    if (deviceType == kDeviceTypeBrax) {
        const HI_HANDLE h = OpenQuery(dvr, dvr.port2);
        if (!h) return 0;
        HI_CONFIG_QUERY query{};
        // The size is checked first because the reads below use fixed offsets into the block.
        const bool ok = HI_DVR_NET_GetAllConfigParaEx(h, &query) == 0 && query.size == HI_CONFIG_SIZE && query.data;
        if (ok) {
            const char* model = reinterpret_cast<const char*>(query.data + 8200);
            // The length is bounded by the end of the block, in case no zero closes the name.
            const std::string name(model, strnlen(model, HI_CONFIG_SIZE - 8200));
            // Only the first three characters count, and a shorter name simply does not match. Any
            // other name leaves count unchanged.
            if (name.compare(0, 3, "HA8") == 0) count = 8;
            else if (name.compare(0, 3, "HA4") == 0) count = 4;
            mac = FormatMacDashes(query.data + 4);
        }
        HI_DVR_NET_Close_Device(h);
        return ok ? 1 : 0;
    }
    if (deviceType == kDeviceTypeBraxAlarm) {
        std::uint32_t model = 0;
        const HI_HANDLE h = OpenQuery(dvr, dvr.port2, &model);
        if (!h) return 0;
        std::uint8_t attributes[HI_SYSTEM_ATTR_SIZE] = {};
        const bool ok = HI_SRDK_SYS_GetSystemAttr(h, attributes) == 0;
        if (ok) {
            if (model == 0x2079602 || model == 0x2079612) count = 4;
            if (model == 0x2079603 || model == 0x2079613) count = 8;
            mac = FormatMacColons(attributes + 9);
        }
        HI_DVR_NET_Close_Device(h);
        return ok ? 1 : 0;
    }
    if (deviceType != kDeviceTypeNetDvr2) return 0;
    NetDvrSession session(dvr);
    if (!session.Ready()) return 0;
    std::uint8_t info[NETDVR_DEVICE_INFO_SIZE] = {};
    std::uint8_t params[NETDVR_NETWORK_PARAMS_SIZE] = {};
    // Both blocks must be read before either output is touched.
    if (NETDVR_GetDeviceInfo(session.Handle(), info) != 0 || NETDVR_getNetworkParams(session.Handle(), params) != 0)
        return 0;
    count = info[70];
    // Here the address is already text at the start of the block, so it is copied instead of being
    // formatted from bytes.
    mac.assign(reinterpret_cast<const char*>(params), strnlen(reinterpret_cast<const char*>(params), sizeof params));
    return 1;
}

}  // namespace dravon
