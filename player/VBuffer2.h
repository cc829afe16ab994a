#pragma once
// The video frame queue lives in relay/common; the player's own name for it
// (a class, so that player headers can declare it ahead) keeps the player's
// limit and key-frame rules by default.

#include "player/Buffer.h"
#include "relay/common/VBuffer2.h"

namespace player {

class CVBuffer2 final : public relay::CVBuffer2 {
public:
    using relay::CVBuffer2::CVBuffer2;
};

}  // namespace player
