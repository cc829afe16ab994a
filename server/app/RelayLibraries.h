#pragma once
// The relay libraries the server links (libAvelorn.so and libRispen.so),
// as the calls of its servers switch.

#include "server/ServerSwitch.h"

namespace server {

RelayCalls LinkedRelayCalls();

}  // namespace server
