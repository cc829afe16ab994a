#pragma once
// A dialog that paints a stretched frame picture over its client area (the
// four corners 1:1, the edges stretched from thin strips through the middle
// of the picture, the centre black) and that the operator drags by its
// client area. With a frame its shape is a rectangle with the given corner
// rounding.

#include <QDialog>
#include <QPixmap>
#include <QPoint>

namespace platform {

class CSkinDialog : public QDialog {
  public:
    explicit CSkinDialog(QWidget* parent = nullptr);

    void SetBackground(const QPixmap& frame);
    // Corner ellipse sizes of the window's shape (0, 0: square corners).
    void SetRoundCorners(int width, int height);

    // The client-sized picture the frame gives (null without a frame).
    QImage ComposeBackground(QSize client) const;

    bool dragEnabled = true;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void UpdateShape();

    QPixmap background_;
    int roundWidth_ = 0;
    int roundHeight_ = 0;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace platform
