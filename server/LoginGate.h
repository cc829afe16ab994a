#pragma once
// What logins cost and how fast they may be guessed. Rights belong to the
// connection that logged in (the session keeps its user); the gate keeps no
// login of its own for an address or a user.
//
// A login verified once is remembered as a keyed digest of name, password and
// stored hash (so a changed password or a deleted user no longer matches) for
// an hour, and forgotten at once when the user's password or rights change;
// Argon2id verifications run at most as many at once as there are cores; and
// after three failures from an address within a minute its next answers are
// delayed, 1 s doubling up to 8 s.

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
    static constexpr std::int64_t kRememberSeconds = 60 * 60;
    static constexpr std::int64_t kFailureSpanSeconds = 60;
    static constexpr int kFailuresBeforeDelay = 3;
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kLongestDelayMs = 8000;

    // `slowVerifications` bounds concurrent slow verifications (0: the cores).
    explicit CLoginGate(const platform::Clock& clock, unsigned slowVerifications = 0);

    // The user's password or rights changed, or the user is gone: the next
    // login of that user is verified in full.
    void Forget(std::int32_t userId);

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

    struct Remembered {
        Digest digest{};
        std::int64_t since = 0;
    };
    struct Failures {
        int count = 0;
        std::int64_t first = 0;
    };

    const platform::Clock& clock_;
    std::array<std::uint8_t, 32> key_{};

    std::mutex mutex_;
    std::map<std::uint32_t, Failures> failures_;
    std::map<std::int32_t, Remembered> remembered_;

    std::mutex slowMutex_;
    std::condition_variable slowFree_;
    unsigned slowRunning_ = 0;
    unsigned slowLimit_ = 1;
};

}  // namespace server
