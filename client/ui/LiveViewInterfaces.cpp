/*
 * Maps window indexes to the app's live channels and back, and points a channel at a camera record
 * before starting it.
 */
#include "client/ui/LiveViewInterfaces.h"

#include <algorithm>

#include "client/TessariumApp.h"

namespace client {

// A configured 0 gives 1, and missing settings give 16, capped at kLiveChannels.
int LiveViewContext::MaxChannels() const {
    return std::clamp(settings ? settings->maxChannels : 16, 1, CTessariumApp::kLiveChannels);
}

// The bound is kLiveChannels, not MaxChannels(), so windows beyond the configured count still
// resolve.
CLiveChannel* LiveViewContext::Window(int index) const {
    if (!app || index < 0 || index >= CTessariumApp::kLiveChannels) return nullptr;
    return app->liveChannels[static_cast<std::size_t>(index)].get();
}

int LiveViewContext::WindowOf(const CLiveChannel* channel) const {
    if (!channel) return -1;
    // Searches only the configured windows; a channel past them yields -1.
    for (int w = 0; w < MaxChannels(); ++w)
        if (Window(w) == channel) return w;
    return -1;
}

void AssignCamera(CLiveChannel& channel, const ClientCameraRecord& camera) {
    channel.channelNumber = camera.dvrChannel;
    channel.sourceKind = camera.sourceKind;
    channel.ipCameraPlayParameter = camera.frameRate;
    channel.user = camera.user;
    channel.password = camera.password;
    // Address "cam" with port 80 becomes "cam:80".
    channel.SetUrl(camera.address + ":" + std::to_string(camera.cameraPort));
    channel.Play();
    channel.ShowOSD();
}

}  // namespace client
