/*
 * Lookups and text rules that keep no state beyond constant tables; ResolveHost alone reaches
 * outside and may block on a name lookup. An input without an answer shows in the return value: 0,
 * a fallback code or an empty optional. DownloadLocalPath puts both the remote name and the host
 * through SafeRemoteLeaf, so each adds one path component below the folder.
 */
#include "devices/dravon/DvrRules.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace dravon {

int IsPrivateAddress(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return 0;
    const std::uint32_t a = ntohl(address.s_addr);
    const bool ten = a >= 0x0A000000u && a <= 0x0AFFFFFFu;
    const bool oneSevenTwo = a >= 0xAC100000u && a <= 0xAC1FFFFFu;
    const bool oneNineTwo = a >= 0xC0A80000u && a <= 0xC0A8FFFFu;
    return ten || oneSevenTwo || oneNineTwo ? 1 : 0;
}

std::uint32_t ResolveHost(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address.s_addr == 0xFFFFFFFFu ? 0 : address.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    // The AF_INET hint makes this cast valid. The first address found is copied out before the
    // list is freed.
    const std::uint32_t result = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return result == 0xFFFFFFFFu ? 0 : result;
}

int ChannelCountOfModel(std::uint32_t modelCode) {
    // Built once, on the first call; find adds no entry for an unknown code.
    static const std::map<std::uint32_t, int> table = {
        {0x1020500, 1}, {0x1020501, 1}, {0x2026201, 1}, {0x2026211, 1}, {0x2026221, 1}, {0x2026231, 1},
        {0x2026241, 1}, {0x2026251, 1}, {0x1010200, 4}, {0x1030607, 4}, {0x2016100, 4}, {0x2026202, 4},
        {0x2026212, 4}, {0x2026222, 4}, {0x2026232, 4}, {0x2026242, 4}, {0x2026252, 4}, {0x2046300, 4},
        {0x2066602, 4}, {0x2079602, 4}, {0x2079612, 4}, {0x2091112, 4}, {0x1010300, 8}, {0x1030601, 8},
        {0x1030606, 8}, {0x2026203, 8}, {0x2026213, 8}, {0x2026223, 8}, {0x2026233, 8}, {0x2026243, 8},
        {0x2026253, 8}, {0x2066603, 8}, {0x2079603, 8}, {0x2079613, 8}, {0x1030600, 16}};
    const auto it = table.find(modelCode);
    return it == table.end() ? 0 : it->second;
}

int PtzActionCode(int type, int mode) {
    struct Row {
        int type, mode0, mode2;
    };
    // Type 11, for example, gives 32 in mode 0 and 12 in mode 2. Type 7 has no row and takes the
    // fallback below.
    static const Row rows[] = {{1, 1, 1},   {2, 2, 2},   {3, 3, 3},   {4, 4, 4},   {5, 9, 9},
                               {6, 10, 10}, {8, 7, 7},   {9, 8, 8},   {11, 32, 12}, {12, 33, 13},
                               {13, 35, 17}, {14, 11, 15}, {15, 36, 16}};
    if (mode != 0 && mode != 2) return 20;
    for (const auto& row : rows)
        if (row.type == type) return mode == 0 ? row.mode0 : row.mode2;
    // An unlisted type gives 20 in mode 0, as an unsupported mode does, but 11 in mode 2.
    return mode == 0 ? 20 : 11;
}

int NetDvrPtzCommandCode(int type) {
    // No single offset fits: types 5 and 6 map to 8 and 9, while 8 and 9 map to 6 and 7.
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 8;
    case 6: return 9;
    case 8: return 6;
    case 9: return 7;
    default: return 0;
    }
}

// January wraps into the year before: {2024, 1} gives {2023, 12}.
YearMonth PreviousMonth(YearMonth at) { return at.month <= 1 ? YearMonth{at.year - 1, 12} : YearMonth{at.year, at.month - 1}; }
YearMonth NextMonth(YearMonth at) { return at.month >= 12 ? YearMonth{at.year + 1, 1} : YearMonth{at.year, at.month + 1}; }

std::string FormatMacDashes(const std::uint8_t mac[6]) {
    // Six pairs of digits, five separators and the terminator make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}
std::string FormatMacColons(const std::uint8_t mac[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::optional<std::string> SafeRemoteLeaf(const std::string& remote) {
    const std::size_t cut = remote.find_last_of("/\\");
    std::string leaf = cut == std::string::npos ? remote : remote.substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not count as negative and get
    // refused.
    for (unsigned char c : leaf)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    return leaf;
}

namespace {
void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
}
}  // namespace

std::optional<std::string> DownloadLocalPath(const std::string& folder, const std::string& host, int port,
                                             const std::string& remote, int fileType) {
    auto leaf = SafeRemoteLeaf(remote);
    if (!leaf) return std::nullopt;
    // The host becomes a folder name too.
    if (!SafeRemoteLeaf(host) || host.find_first_of("/\\") != std::string::npos) return std::nullopt;
    // The order matters: for file type 1 "x.nvr" becomes "x.264" here and "x.avi" in the next
    // step.
    ReplaceFirst(*leaf, ".nvr", ".264");
    if (fileType == 1) ReplaceFirst(*leaf, ".264", ".avi");
    std::string path = folder + "/PlayBack/" + host + "-" + std::to_string(port) + "/" + *leaf;
    // Runs of '/' shrink to one, so a folder given with a trailing slash yields the same path as
    // one without.
    std::string collapsed;
    for (char c : path)
        if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
    return collapsed;
}

}  // namespace dravon
