#pragma once
// The store's reach to cameras (probe of a new camera, its MAC) over the
// device clients, each connection with a 10-second time-out and closed again
// at once. Callable from any thread.

#include "server/DataManager.h"

namespace server {

CameraAccess MakeDeviceAccess();

}  // namespace server
