#pragma once
// The client's own slider: a gradient background and channel, a filled part
// (fill position out of fill range), a gradient thumb in normal, hover and
// pressed colours, and a click that moves the thumb straight to where it
// lands. It blinks on a timer, keeps a limit value for its owner, is
// "dragging" while the left button is down, and tells its owner when the
// button is let go (notify code kReleasedCapture). Colours are 0x00BBGGRR.

#include <QSlider>
#include <QTimer>
#include <cstdint>

namespace client {

QColor FromColorRef(std::uint32_t bgr);

class CProSliderCtrl : public QSlider {
  public:
    static constexpr std::uint32_t kBlinkOn = 0xCC6666;
    static constexpr std::uint32_t kBlinkOff = 0xCCCCCC;

    explicit CProSliderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr,
                            int controlId = 0);

    std::uint32_t channelColour = 0x877038;
    std::uint32_t fillColour = 0x917038;
    int fillRange = 0;
    int fillPosition = 0;
    std::uint32_t hoverColour = 0x9B7038;
    std::uint32_t normalColour = 0x827038;
    std::uint32_t pressedColour = 0x8C7038;
    std::uint32_t thumbColour = 0x827038;
    bool drawBackground = true;
    bool noDefaultClick = false;
    bool blinkState = false;
    bool dragging = false;
    // Written by the owner (a playback tile: the recording's length).
    int limit = 0;

    void StartBlink(int intervalMs);
    // Ends the blinking and brings the usual colours back.
    void StopBlink();
    // One blink tick: thumb and channel alternate between the blink colours.
    void OnBlinkTimer();

    // In the slider's own orientation laid flat (x along, y across).
    QRect ChannelRect() const;
    QRect ThumbRect() const;
    // The value a point along the channel stands for.
    int ValueAt(int along) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    static constexpr int kMargin = 8;
    int Length() const;     // along
    int Thickness() const;  // across
    int Usable() const { return Length() - 20; }
    int AlongOf(const QPointF& point) const;
    int AcrossOf(const QPointF& point) const;
    void GradientBox(QPainter& p, QRect box, std::uint32_t colour, int firstLightening,
                     bool shrinkAlong) const;

    QTimer blinkTimer_;
    int grabOffset_ = 0;
};

}  // namespace client
