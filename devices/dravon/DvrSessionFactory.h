#pragma once
// The session kinds by mode (see SessionModeFor): each kind's maker is
// defined beside its class.

#include <memory>

#include "devices/dravon/DvrSession.h"

namespace dravon {

// The session of a mode, not started; null for a mode without a session.
std::unique_ptr<CDvrSession> MakeDvrSession(int mode, CDvrPlayer& player);

std::unique_ptr<CDvrSession> MakeDvrLiveSession(CDvrPlayer& player);         // modes 0, 2
std::unique_ptr<CDvrSession> MakeNetDvrLiveSession(CDvrPlayer& player);      // mode 6
std::unique_ptr<CDvrSession> MakeDvrRemotePlaySession(CDvrPlayer& player);   // modes 1, 3
std::unique_ptr<CDvrSession> MakeNetDvrTimePlaySession(CDvrPlayer& player);  // mode 7
std::unique_ptr<CDvrSession> MakeDvrFilePlaySession(CDvrPlayer& player);     // modes 11, 12
std::unique_ptr<CDvrSession> MakeDvrServerPlaySession(CDvrPlayer& player);   // modes 21, 22

}  // namespace dravon
