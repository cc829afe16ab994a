#pragma once
// A progress bar that draws its own text: the bar (RGB 128,128,255) over a
// white background, the percentage "%d%%" (or a text of its own) centred in
// red. Nothing is drawn when the range is empty.

#include <QWidget>

namespace client {

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);
    void SetRange(int lower, int upper);
    // The previous position.
    int SetPos(int position);
    int Pos() const { return pos_; }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // What is drawn on the bar.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int BarWidth() const;

    int pos_ = 0, lower_ = 0, upper_ = 100;
    QString text_;
};

}  // namespace client
