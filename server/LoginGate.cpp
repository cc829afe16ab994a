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
    if (sodium_init() < 0) abort();
    randombytes_buf(key_.data(), key_.size());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    slowLimit_ = slowVerifications == 0 ? cores : slowVerifications;
}

void CLoginGate::Forget(std::int32_t userId) {
    std::lock_guard lock(mutex_);
    remembered_.erase(userId);
}

int CLoginGate::FailureDelayMs(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(address);
    if (it == failures_.end()) return 0;
    if (SecondsOf(clock_) - it->second.first >= kFailureSpanSeconds) {
        failures_.erase(it);
        return 0;
    }
    const int over = it->second.count - kFailuresBeforeDelay;
    if (over < 0) return 0;
    return std::min(kLongestDelayMs, kFirstDelayMs << std::min(over, 3));
}

void CLoginGate::RecordFailure(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = SecondsOf(clock_);
    auto& failures = failures_[address];
    if (failures.count == 0 || now - failures.first >= kFailureSpanSeconds) failures = {0, now};
    ++failures.count;
}

CLoginGate::Digest CLoginGate::DigestOf(const common::UserRow& user, const std::string& typed) const {
    Digest digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), digest.size());
    const auto add = [&](const std::string& text) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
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
        slowFree_.wait(lock, [&] { return slowRunning_ < slowLimit_; });
        ++slowRunning_;
    }
    const bool verified = slowVerify();
    {
        std::lock_guard lock(slowMutex_);
        --slowRunning_;
    }
    slowFree_.notify_one();
    if (verified) {
        std::lock_guard lock(mutex_);
        remembered_[user.ID] = {digest, SecondsOf(clock_)};
    }
    return verified;
}

}  // namespace server
