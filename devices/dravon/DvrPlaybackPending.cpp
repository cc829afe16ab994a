// The playback kinds are not built yet: their modes make no session, so Play
// returns 0 for them. Each maker moves beside its class when it is built.
#include "devices/dravon/DvrSessionFactory.h"

namespace dravon {

std::unique_ptr<CDvrSession> MakeDvrRemotePlaySession(CDvrPlayer&) {
    return nullptr;
}
std::unique_ptr<CDvrSession> MakeNetDvrTimePlaySession(CDvrPlayer&) {
    return nullptr;
}
std::unique_ptr<CDvrSession> MakeDvrFilePlaySession(CDvrPlayer&) {
    return nullptr;
}
std::unique_ptr<CDvrSession> MakeDvrServerPlaySession(CDvrPlayer&) {
    return nullptr;
}

}  // namespace dravon
