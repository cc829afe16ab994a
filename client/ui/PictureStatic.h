#pragma once
// A picture box: the picture of a file (BMP, JPEG, GIF, PNG) scaled to the
// whole box; a click notifies code 2028 to the owner, or to the parent when
// there is no owner.

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace client {

class CPictureStatic : public QWidget {
  public:
    explicit CPictureStatic(QWidget* parent = nullptr, int controlId = 0);

    // False when the file is not a picture (the box is then empty).
    bool SetImage(const QString& path);
    void SetImage(const QImage& image);
    bool HasImage() const { return !image_.isNull(); }
    void SetOwner(QObject* owner) { owner_ = owner; }
    // The receiver's result; 0 when there is no receiver.
    long NotifyParent(int code);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QImage image_;
    QPointer<QObject> owner_;
};

}  // namespace client
