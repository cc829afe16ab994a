#pragma once
// Who may use the record-server protocol from where. The wire carries no
// session token (one connection a request), so a successful login opens a
// login window for the peer's IPv4 address and that user: requests other
// than Login from an address without a live window are refused, and answers
// are filtered to that user's rights. A window lasts 12 hours after the last
// request accepted through it.
//
// It also bounds what logins cost: a login verified once is remembered as a
// keyed digest of name, password and stored hash (so a changed password or a
// deleted user no longer matches), Argon2id verifications run at most as many
// at once as there are cores, and after three failures from an address within
// a minute its next answers are delayed, 1 s doubling up to 8 s.

#include "common/RemoteProtocol.h"
#include "platform/Clock.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace server {

class CLoginGate {
public:
    static constexpr std::int64_t kWindowSeconds = 12 * 60 * 60;
    static constexpr std::int64_t kFailureSpanSeconds = 60;
    static constexpr int kFailuresBeforeDelay = 3;
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kLongestDelayMs = 8000;

    // `slowVerifications` bounds concurrent slow verifications (0: the cores).
    explicit CLoginGate(const platform::Clock& clock, unsigned slowVerifications = 0);

    // The user id of the live window of an address; renews it.
    std::optional<std::int32_t> UseWindow(std::uint32_t address);
    void OpenWindow(std::uint32_t address, std::int32_t userId);
    void CloseWindowsOf(std::int32_t userId);

    // How long the next login answer from this address is held back.
    int FailureDelayMs(std::uint32_t address);
    void RecordFailure(std::uint32_t address);

    // True when `typed` is the password of `user` (whose password field
    // holds the stored form): from the remembered digest when this exact
    // login succeeded before, else by `slowVerify` (run under the
    // concurrency bound) and remembered when it succeeds.
    bool Verify(const common::UserRow& user, const std::string& typed, const std::function<bool()>& slowVerify);

private:
    using Digest = std::array<std::uint8_t, 32>;
    Digest DigestOf(const common::UserRow& user, const std::string& typed) const;

    struct Window {
        std::int32_t userId = 0;
        std::int64_t lastUse = 0;
    };
    struct Failures {
        int count = 0;
        std::int64_t first = 0;
    };

    const platform::Clock& clock_;
    std::array<std::uint8_t, 32> key_{};

    std::mutex mutex_;
    std::map<std::uint32_t, Window> windows_;
    std::map<std::uint32_t, Failures> failures_;
    std::map<std::int32_t, Digest> remembered_;

    std::mutex slowMutex_;
    std::condition_variable slowFree_;
    unsigned slowRunning_ = 0;
    unsigned slowLimit_ = 1;
};

}  // namespace server
