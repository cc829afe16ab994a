#include "server/app/DvrStreamControl.h"

#include <QRect>

namespace server {

CDvrStreamControl::CDvrStreamControl(std::unique_ptr<dravon::CDravonCtrl> window) : window_(std::move(window)) {}

std::unique_ptr<IStreamControl> CDvrStreamControl::Make(platform::WindowId notify, int number) {
    auto window = std::make_unique<dravon::CDravonCtrl>();
    // The DVR window's control id is the channel's number + 600, beside the
    // player control's.
    if (window->Create(QRect(0, 0, 352, 288), nullptr, notify, static_cast<unsigned>(number + 600)) != 1)
        return nullptr;
    window->hide();
    return std::unique_ptr<IStreamControl>(new CDvrStreamControl(std::move(window)));
}

void CDvrStreamControl::Stop() {
    // Stopping the player closes a record still open, trailer included.
    window_->Stop();
}

std::int32_t CDvrStreamControl::Record2(std::int32_t start, const std::string& path) {
    // The window takes a start while it records as a stop: another file
    // needs the old one closed first. No stream byte falls between the two
    // files: the next one holds the stream header and every byte after it.
    if (window_->IsRecording() || !start) window_->Record2(0, {});
    if (!start) return 1;
    if (window_->Record2(1, path)) return 1;
    // A failed start leaves no wish behind: the stream would otherwise open
    // the path later, after the channel has given it up.
    window_->Record2(0, {});
    return 0;
}

}  // namespace server
