#pragma once
// The cameras a relay may connect to, as "host:port" entries given by its
// host (the recording server's camera table). A relay that forwarded to any
// address a viewer names would be an open proxy; nothing is allowed until a
// list is set.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

class CCameraAllowList {
public:
    // Replaces the list with "host:port" entries joined by commas (blanks
    // around entries ignored; an empty text empties the list). Returns the
    // count, or -1 for a bad entry, leaving the list as it was.
    int Set(std::string_view list);
    // Host names compare case-blind, dotted addresses by value.
    bool Allows(std::string_view host, int port) const;
    std::size_t Size() const;

private:
    struct Entry {
        std::string host;  // lower case, or the canonical dotted form
        int port = 0;
    };
    static bool Canonical(std::string_view host, std::string& out);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace relay
