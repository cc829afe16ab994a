#pragma once
// The frame record and frame types live with the one frame queue in
// relay/common; the player names them here.

#include "relay/common/FrameRecord.h"

namespace player {
using relay::FrameRecord;
namespace frame_type = relay::frame_type;
}  // namespace player
