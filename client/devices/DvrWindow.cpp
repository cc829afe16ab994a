#include "client/devices/DvrWindow.h"

namespace client {

std::unique_ptr<CDvrWindow> CDvrWindow::Create(QWidget* parent, platform::WindowId parentId,
                                               unsigned controlId, const QRect& rect) {
    auto window = std::make_unique<dravon::CDravonCtrl>();
    if (window->Create(rect, parent, parentId, controlId) != 1) return nullptr;
    return std::make_unique<CDvrWindow>(std::move(window));
}

}  // namespace client
