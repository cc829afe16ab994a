#pragma once
// A hold button drawn from a strip of state images (normal, hover, pressed
// or checked, disabled, and an optional mask): a push button, a check box or
// a radio button. Radio buttons with the same group number under the same
// parent clear each other. The text is drawn centred over the image.

#include <QPixmap>

#include "platform/qt/HoldButton.h"

namespace platform {

class CSkinButton : public CHoldButton {
  public:
    enum Kind : int { kPush = 0, kCheckBox = 2, kRadio = 4 };

    explicit CSkinButton(QWidget* parent = nullptr, int controlId = 0, Kind kind = kPush, int radioGroup = 0);

    // The kind a button's style word asks for: (style & 3) == 3 a check
    // box, else (style & 9) == 9 a radio button, else a push button.
    static Kind KindFromStyle(unsigned style);
    void SetKind(Kind kind) { kind_ = kind; }

    // Takes the strip; the button becomes one image in size (its position is
    // kept). blitMode is held to 0..2, a negative inset to 0.
    void SetBitmaps(int blitMode, const QPixmap& strip, bool drawEdge = false, int textInset = 0,
                    bool maskPresent = false);
    // As SetBitmaps with the strip read from a picture file; false (and no
    // strip) when it cannot be read.
    bool SetBitmapsFromFile(const QString& path, int blitMode, bool drawEdge = false, int textInset = 0,
                            bool maskPresent = false);

    void SetCheck(bool check);
    bool GetCheck() const { return checked_; }
    Kind ButtonKind() const { return kind_; }
    int RadioGroup() const { return radioGroup_; }
    bool Hovering() const { return hover_; }
    QSize ImageSize() const { return {imageWidth_, imageHeight_}; }
    void SetTextColour(const QColor& colour);

    // The state image index the button shows now (0..3).
    int StateImage() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    void ApplyCheckRules();
    QPixmap ComposedImage(int index) const;

    bool checked_ = false;
    Kind kind_;
    int radioGroup_;
    bool maskPresent_ = false;
    bool hover_ = false;
    bool pressedByMouse_ = false;
    QPixmap strip_;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    int textInset_ = 0;
    QColor textColour_;
    bool drawEdge_ = false;
    int blitMode_ = 1;
};

}  // namespace platform
