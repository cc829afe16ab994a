#include "player/ui/VideoView.h"

#include "player/Renderer.h"
#include "player/VideoPlayer.h"
#include "player/ui/StateIconPainter.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

namespace player {

CVideoView::CVideoView(CVideoPlayer& player, QWidget* parent)
    : QWidget(parent), player_(player), receiver_([this](const platform::Message& m) { return OnMessage(m); }, this) {
    // Every paint covers the whole widget; a skipped paint keeps the last picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    player_.SetWindow(receiver_.Id());
    player_.SetIconLoader(&PaintStateIcon);
}

CVideoView::~CVideoView() = default;

std::int64_t CVideoView::OnMessage(const platform::Message& message) {
    if (message.number == kMsgPictureReady) update();
    return 0;
}

void CVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool painted = player_.Paint([&](const CPictureSurface* surface, const SurfaceRect& source) {
        if (surface == nullptr) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        const QImage image(surface->Bits(), surface->Width(), surface->Height(), surface->Pitch(),
                           QImage::Format_RGB32);
        // Plain pixel scaling: cheap on a grid of many views, and Qt's smooth
        // scaling would run on a thread pool of its own.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(rect()), image, QRectF(source.left, source.top, source.Width(), source.Height()));
    });
    // The player was swapping or resizing its surfaces: try again shortly
    // rather than wait for the next picture (a paused stream sends none).
    if (!painted && !retryQueued_) {
        retryQueued_ = true;
        QTimer::singleShot(20, this, [this] {
            retryQueued_ = false;
            update();
        });
    }
}

}  // namespace player
