// The live kinds are not built yet: their modes make no session, so Play
// returns 0 for them. Each maker moves beside its class when it is built.
#include "devices/dravon/DvrSessionFactory.h"

namespace dravon {

std::unique_ptr<CDvrSession> MakeDvrLiveSession(CDvrPlayer&) { return nullptr; }
std::unique_ptr<CDvrSession> MakeNetDvrLiveSession(CDvrPlayer&) { return nullptr; }

}  // namespace dravon
