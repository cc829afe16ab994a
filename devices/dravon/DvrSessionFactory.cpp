/*
 * Turns a mode into a new session by calling the maker of that kind. A mode outside the list, such
 * as the -1 of SessionModeFor, gives null, so callers test the result before they start it.
 */
#include "devices/dravon/DvrSessionFactory.h"

namespace dravon {

std::unique_ptr<CDvrSession> MakeDvrSession(int mode, CDvrPlayer& player) {
    switch (mode) {
        case 0:
        case 2:
            return MakeDvrLiveSession(player);
        case 6:
            return MakeNetDvrLiveSession(player);
        case 1:
        case 3:
            return MakeDvrRemotePlaySession(player);
        case 7:
            return MakeNetDvrTimePlaySession(player);
        case 11:
        case 12:
            return MakeDvrFilePlaySession(player);
        case 21:
        case 22:
            return MakeDvrServerPlaySession(player);
        default:
            return nullptr;
    }
}

}  // namespace dravon
