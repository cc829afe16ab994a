#pragma once
// A dialog that paints a stretched frame picture over its client area (the
// corners 1:1, the edges stretched from thin strips through the middle of
// the picture, the centre black) and that the operator drags by its client
// area. With a frame its shape is a rectangle with the given corner
// rounding; without one it paints and shapes itself as a plain dialog.
//
// The two programs cut the picture differently (PieceTable): the client in
// quarters with strips W/100 and H/100; the server splits the right half at
// one third of the height, takes strips W/25 and H/25, and ends its right
// and bottom pieces one pixel inside the client area.

#include <QDialog>
#include <QPixmap>
#include <QPoint>

namespace platform {

class CSkinDialog : public QDialog {
  public:
    enum class PieceTable { Quarters, RightThirds };

    explicit CSkinDialog(QWidget* parent = nullptr, PieceTable pieces = PieceTable::Quarters);

    void SetBackground(const QPixmap& frame);
    bool HasBackground() const { return !background_.isNull(); }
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
    void ComposeQuarters(QPainter& p, QSize client) const;
    void ComposeRightThirds(QPainter& p, QSize client) const;

    PieceTable pieces_;
    QPixmap background_;
    int roundWidth_ = 0;
    int roundHeight_ = 0;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace platform
