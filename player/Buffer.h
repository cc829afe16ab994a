#pragma once
// The frame queue lives in relay/common (the relays use the same one).

#include "player/FrameRecord.h"
#include "relay/common/Buffer.h"

namespace player {
using relay::CBuffer;
}  // namespace player
