#pragma once
// The window that shows a video player's pictures: it paints the picture
// surface scaled to its size (black while there is none) when the renderer
// says a picture is ready, and gives the player the state icon pictures.

#include "platform/qt/QtMessageReceiver.h"

#include <QWidget>

namespace player {

class CVideoPlayer;

class CVideoView : public QWidget {
public:
    // The player must outlive the view; the view gives it its window id and
    // the icon painter, so call this before the player's Start.
    explicit CVideoView(CVideoPlayer& player, QWidget* parent = nullptr);
    ~CVideoView() override;

    platform::WindowId WindowId() const { return receiver_.Id(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t OnMessage(const platform::Message& message);

    CVideoPlayer& player_;
    bool retryQueued_ = false;
    // Last member: destroyed first, so no message reaches a half-destroyed view.
    platform::QtMessageReceiver receiver_;
};

}  // namespace player
