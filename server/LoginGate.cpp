/*
 * Slows down repeated failed logins and spares a user who logged in recently the slow password
 * check. TakeTurn books a place in time for an address, and for the name too once that address has
 * failed; it returns the wait and does not sleep itself. EndTurn gives the place back and counts a
 * failure, so each turn taken needs one EndTurn with the same address, name and turn. Verify first
 * compares a keyed digest with the remembered one and otherwise runs the caller's check, with a
 * limit on how many run at once. Failures and digests share one mutex; the slow checks are counted
 * under another, and the two are not held together.
 */
#include "server/LoginGate.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace server {

namespace {

std::int64_t SecondsOf(const platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.MonotonicNow().time_since_epoch()).count();
}

}  // namespace

CLoginGate::CLoginGate(const platform::Clock& clock, unsigned slowVerifications) : clock_(clock) {
    // libsodium must be initialised before its other functions are used; a repeated call returns
    // 1, so only a negative result is a failure.
    if (sodium_init() < 0) abort();
    // The key is drawn anew for each gate, so a digest means nothing to another gate or after a
    // restart.
    randombytes_buf(key_.data(), key_.size());
    // hardware_concurrency may return 0 when the number is unknown, and a limit of 0 would leave
    // every slow check waiting.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    slowLimit_ = slowVerifications == 0 ? cores : slowVerifications;
}

void CLoginGate::Forget(std::int32_t userId) {
    std::lock_guard lock(mutex_);
    remembered_.erase(userId);
}

std::int64_t CLoginGate::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.MonotonicNow().time_since_epoch()).count();
}

// The span runs from the first failure counted, not the latest. Pending turns and the next turn
// time stay as they are.
void CLoginGate::Expire(Failures& failures) const {
    if (failures.count > 0 && SecondsOf(clock_) - failures.first >= kFailureSpanSeconds) failures.count = 0;
}

// Pending logins count like failures, so a burst sent before any result is known is spread out as
// well. The delay doubles from the threshold on: an excess of 0, 1, 2 and 3 or more gives 1, 2, 4
// and 8 times the first delay, up to the longest.
int CLoginGate::DelayOf(const Failures& failures) {
    const int over = failures.count + failures.pending - kFailuresBeforeDelay;
    if (over < 0) return 0;
    return std::min(kLongestDelayMs, kFirstDelayMs << std::min(over, 3));
}

CLoginGate::Turn CLoginGate::TakeTurn(std::uint32_t address, const std::string& name) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = NowMs();
    Turn result;
    auto& byAddress = failures_[address];
    Expire(byAddress);
    // When a login of this key may be verified: after the key's previous
    // turn and its own delay.
    const auto turnOf = [now](const Failures& failures) {
        const int delay = DelayOf(failures);
        if (delay == 0 && failures.pending == 0) return now;
        // Turns queue behind each other: at 1000 with the last turn at 3000 and a delay of 500,
        // the new turn is at 3500.
        return std::max(now, failures.nextTurnMs) + delay;
    };
    std::int64_t turn = turnOf(byAddress);
    Failures* byName = nullptr;
    // A name under attack slows only addresses that have failed themselves.
    if (byAddress.count > 0) {
        byName = &nameFailures_[name];
        Expire(*byName);
        turn = std::max(turn, turnOf(*byName));
    }
    // Refuses before anything is booked, so a refused login neither lengthens the queue nor raises
    // a pending count.
    if (turn - now > kLongestHoldMs) {
        result.refused = true;
        return result;
    }
    byAddress.nextTurnMs = std::max(byAddress.nextTurnMs, turn);
    ++byAddress.pending;
    if (byName) {
        byName->nextTurnMs = std::max(byName->nextTurnMs, turn);
        ++byName->pending;
        result.byName = true;
    }
    result.holdMs = static_cast<int>(turn - now);
    return result;
}

void CLoginGate::EndTurn(std::uint32_t address, const std::string& name, const Turn& turn, bool verified,
                         bool succeeded) {
    // A refused turn booked nothing, so there is nothing to give back.
    if (turn.refused) return;
    std::lock_guard lock(mutex_);
    // A login that ended without a password check is no failure. A success does not clear earlier
    // failures; they lapse with their span.
    const bool failed = verified && !succeeded;
    const std::int64_t seconds = SecondsOf(clock_);
    const auto end = [&](Failures& failures, bool tookTurn) {
        if (tookTurn && failures.pending > 0) --failures.pending;
        if (!failed) return;
        // Old failures are dropped before the new one is added, so that it starts a fresh span
        // instead of joining an expired one.
        Expire(failures);
        if (failures.count == 0) failures.first = seconds;
        ++failures.count;
    };
    // A key with nothing left to hold is dropped, so the maps stay small.
    const std::int64_t now = NowMs();
    const auto idle = [now](const Failures& failures) {
        // The next turn time must have passed too; dropping the key earlier would let the next
        // login jump the queue.
        return failures.count == 0 && failures.pending == 0 && failures.nextTurnMs <= now;
    };
    auto& byAddress = failures_[address];
    end(byAddress, true);
    if (idle(byAddress)) failures_.erase(address);
    // A failure counts for the name whether or not its turns were taken.
    if (turn.byName || failed) {
        auto& byName = nameFailures_[name];
        end(byName, turn.byName);
        if (idle(byName)) nameFailures_.erase(name);
    }
}

// Binds user id, name, stored password and typed password into one keyed hash, so the typed text
// itself need not be kept.
CLoginGate::Digest CLoginGate::DigestOf(const common::UserRow& user, const std::string& typed) const {
    Digest digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), digest.size());
    const auto add = [&](const std::string& text) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // The zero byte ends each part, so "ab" followed by "c" does not hash like "a" followed by
        // "bc".
        const unsigned char separator = 0;
        crypto_generichash_update(&state, &separator, 1);
    };
    add(std::to_string(user.ID));
    add(user.USER_UserName);
    add(user.USER_PassWord);  // the stored form: a changed password no longer matches
    add(typed);
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// Only looks: an expired entry counts as absent but is left for Verify to erase, and no slow check
// is started.
bool CLoginGate::IsRemembered(const common::UserRow& user, const std::string& typed) {
    const Digest digest = DigestOf(user, typed);
    std::lock_guard lock(mutex_);
    auto it = remembered_.find(user.ID);
    if (it == remembered_.end() || SecondsOf(clock_) - it->second.since >= kRememberSeconds) return false;
    // sodium_memcmp takes the same time wherever the digests differ.
    return sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

bool CLoginGate::Verify(const common::UserRow& user, const std::string& typed,
                        const std::function<bool()>& slowVerify) {
    const Digest digest = DigestOf(user, typed);
    {
        std::lock_guard lock(mutex_);
        auto it = remembered_.find(user.ID);
        if (it != remembered_.end() && SecondsOf(clock_) - it->second.since >= kRememberSeconds) {
            remembered_.erase(it);
            it = remembered_.end();
        }
        if (it != remembered_.end() && sodium_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0)
            return true;
    }
    {
        std::unique_lock lock(slowMutex_);
        // Blocks the calling thread until a slot is free.
        slowFree_.wait(lock, [&] { return slowRunning_ < slowLimit_; });
        ++slowRunning_;
    }
    // Runs with neither mutex held, so other logins can take turns or match a remembered digest
    // meanwhile.
    const bool verified = slowVerify();
    {
        std::lock_guard lock(slowMutex_);
        --slowRunning_;
    }
    slowFree_.notify_one();
    if (verified) {
        std::lock_guard lock(mutex_);
        // One digest per user: a newer success replaces the older and restarts its time, while a
        // failed check leaves the entry alone.
        remembered_[user.ID] = {digest, SecondsOf(clock_)};
    }
    return verified;
}

}  // namespace server
