#pragma once
// What logins cost and how fast they may be guessed. Rights belong to the
// connection that logged in (the session keeps its user); the gate keeps no
// login of its own for an address or a user.
//
// A login verified once is remembered as a keyed digest of name, password and
// stored hash (so a changed password or a deleted user no longer matches) for
// an hour, and forgotten at once when the user's password or rights change;
// Argon2id verifications run at most as many at once as there are cores.
//
// Guessing is held to the pace of one connection whatever the number of
// connections: failures count per address and per user name across every
// connection, and after three within a minute the next login is held 1 s,
// doubling up to 8 s, before it is even verified. The holds of one address
// (or one name) follow one another: each login takes the next turn, so 32
// connections wait in a queue rather than side by side. A name's turns apply
// only to addresses that have failed themselves, so a login from another
// address is not slowed by an attack on its name. A login whose turn would
// come later than kLongestHoldMs is refused without being verified. A login
// that is remembered (it succeeded before) takes no turn, so the connections
// of a known account are not queued behind guesses.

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
    static constexpr int kLongestHoldMs = 30000;

    // `slowVerifications` bounds concurrent slow verifications (0: the cores).
    explicit CLoginGate(const platform::Clock& clock, unsigned slowVerifications = 0);

    // The user's password or rights changed, or the user is gone: the next
    // login of that user is verified in full.
    void Forget(std::int32_t userId);

    struct Turn {
        int holdMs = 0;        // how long the login waits before it is verified
        bool refused = false;  // its turn is too far off: refuse it unverified
        bool byName = false;   // the name's turns were taken too
    };
    // A login from `address` for `name` takes its turn. Every turn is ended
    // by EndTurn with the result (verified: whether the password was checked).
    Turn TakeTurn(std::uint32_t address, const std::string& name);
    void EndTurn(std::uint32_t address, const std::string& name, const Turn& turn, bool verified, bool succeeded);

    // True when `typed` is the password of `user` (whose password field
    // holds the stored form): from the remembered digest when this exact
    // login succeeded before, else by `slowVerify` (run under the
    // concurrency bound) and remembered when it succeeds.
    bool Verify(const common::UserRow& user, const std::string& typed, const std::function<bool()>& slowVerify);
    // True when this exact login of `user` is remembered (no slow check, no
    // turn: a known account's next connections are not queued behind guesses).
    bool IsRemembered(const common::UserRow& user, const std::string& typed);

private:
    using Digest = std::array<std::uint8_t, 32>;
    Digest DigestOf(const common::UserRow& user, const std::string& typed) const;

    struct Remembered {
        Digest digest{};
        std::int64_t since = 0;
    };
    struct Failures {
        int count = 0;     // failures since `first`
        int pending = 0;   // turns taken and not yet ended
        std::int64_t first = 0;
        std::int64_t nextTurnMs = 0;  // monotonic ms of the last turn given
    };
    std::int64_t NowMs() const;
    void Expire(Failures& failures) const;
    // The hold the failures and turns pending call for.
    static int DelayOf(const Failures& failures);

    const platform::Clock& clock_;
    std::array<std::uint8_t, 32> key_{};

    std::mutex mutex_;
    std::map<std::uint32_t, Failures> failures_;       // by address
    std::map<std::string, Failures> nameFailures_;     // by trimmed user name
    std::map<std::int32_t, Remembered> remembered_;

    std::mutex slowMutex_;
    std::condition_variable slowFree_;
    unsigned slowRunning_ = 0;
    unsigned slowLimit_ = 1;
};

}  // namespace server
