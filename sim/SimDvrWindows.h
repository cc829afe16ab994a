#pragma once
// Lets the DVR SDK stand-ins draw into this process's windows: their media
// decoders present each decoded picture into the window surface named by the
// window they were given. Call once before the simulated DVRs stream.

namespace sim {

void InstallDvrWindowPresenter();

}  // namespace sim
