#include "sim/SimDvrWindows.h"

#include "outside/dvr/DvrBackend.h"
#include "platform/WindowSurface.h"

namespace sim {

namespace {

bool PresentToSurface(std::uint64_t window, const std::uint32_t* pixels, int width, int height) {
    return platform::WindowSurface::Present(window, pixels, width, height, width);
}

}  // namespace

void InstallDvrWindowPresenter() {
    outside::dvr::SetWindowPresenter(&PresentToSurface);
}

}  // namespace sim
