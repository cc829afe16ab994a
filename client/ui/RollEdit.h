#pragma once
// A news line: a text that scrolls from the right edge to the left, green
// on black in a 10-point sans font (Arial when installed), and comes back at
// the right edge once it has left.

#include <QRect>
#include <QTimer>
#include <QWidget>

namespace client {

class CRollEdit : public QWidget {
  public:
    explicit CRollEdit(QWidget* parent = nullptr, int controlId = 0);

    void StartRoll(const QString& text, int intervalMs, int stepPixels);
    // One step of the roll (the timer's tick).
    void Roll();

    const QRect& TextRect() const { return textRect_; }
    int TextWidth() const { return textWidth_; }
    const QString& Text() const { return text_; }
    static QFont RollFont();

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QString text_;
    int interval_ = 0;
    int step_ = 0;
    QRect textRect_;
    int textWidth_ = 0;
    QTimer timer_;
};

}  // namespace client
