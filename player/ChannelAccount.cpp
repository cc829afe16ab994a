/*
 * Reads the event account from the player's settings key; user and password each fall back to
 * their own default when no value is stored.
 */
#include "player/ChannelAccount.h"

#include "player/StreamSourceFactory.h"

namespace player {

ChannelAccount ReadEventAccount(const platform::SettingsStore& store) {
    ChannelAccount account;
    account.user = store.GetString(kPlayerSettingsKey, kEventUserName).value_or(kDefaultEventUser);
    account.password = store.GetString(kPlayerSettingsKey, kEventPasswordName).value_or(kDefaultEventPassword);
    return account;
}

}  // namespace player
