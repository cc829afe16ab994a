#pragma once
// The video frame queue lives in relay/common; the player's default
// construction gives it the player's limit and key-frame rules.

#include "player/Buffer.h"
#include "relay/common/VBuffer2.h"

namespace player {
using relay::CVBuffer2;
}  // namespace player
