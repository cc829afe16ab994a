#pragma once
// The lock of the RTSP server's source list and of each source's session
// list: a plain mutex under the name the server's code uses.

#include "relay/common/CritSecs.h"

namespace rispen {

using CEventLock = relay::CCritSecs;

}  // namespace rispen
