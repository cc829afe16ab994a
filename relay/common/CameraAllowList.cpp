/*
 * Turns a comma-separated list into host and port pairs and answers whether a given pair is among
 * them. Set and Allows pass hosts through the same Canonical step, so a plain string comparison is
 * enough. Parsing and canonicalising run outside the mutex, which covers only the swap, the search
 * and the size.
 */
#include "relay/common/CameraAllowList.h"

#include <arpa/inet.h>

#include "platform/AsciiText.h"

namespace relay {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool CCameraAllowList::Canonical(std::string_view host, std::string& out) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    in_addr address{};
    const std::string text(host);
    // Reading and reprinting the address gives one spelling per value. Text that is not a full
    // dotted address falls through and is kept as a lower-case name.
    if (inet_pton(AF_INET, text.c_str(), &address) == 1) {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        out = dotted;
        return true;
    }
    out.clear();
    for (const char c : host) out.push_back(platform::AsciiLower(c));
    return true;
}

int CCameraAllowList::Set(std::string_view list) {
    std::vector<Entry> parsed;
    list = Trim(list);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        // A single trailing comma leaves nothing to parse and is accepted, while an empty item
        // between two commas has no colon and fails the list.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        // The last colon splits the item; any earlier one stays in the host, where Canonical
        // refuses it, so IPv6 text is not accepted.
        const std::size_t colon = item.rfind(':');
        if (colon == std::string_view::npos) return -1;
        Entry entry;
        if (!Canonical(item.substr(0, colon), entry.host)) return -1;
        const std::string_view portText = item.substr(colon + 1);
        // Five digits give at most 99999, so the sum below cannot overflow before the range check.
        if (portText.empty() || portText.size() > 5) return -1;
        for (const char c : portText) {
            if (c < '0' || c > '9') return -1;
            entry.port = entry.port * 10 + (c - '0');
        }
        if (entry.port < 1 || entry.port > 65535) return -1;
        parsed.push_back(std::move(entry));
    }
    std::lock_guard lock(mutex_);
    // Reached only once every entry has parsed, so a bad one leaves the old list in force.
    entries_ = std::move(parsed);
    return static_cast<int>(entries_.size());
}

bool CCameraAllowList::Allows(std::string_view host, int port) const {
    std::string canonical;
    if (!Canonical(host, canonical)) return false;
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.port == port && entry.host == canonical) return true;
    }
    return false;
}

std::size_t CCameraAllowList::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace relay
