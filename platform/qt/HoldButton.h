#pragma once
// A push button that also tells its parent when it is pressed (code 2) and
// released (code 3), by the mouse or the Space key, before the usual click
// (code 0). A release outside the button still sends 3, so a movement held
// while pressed always ends. The events go to the parent as command events
// (ControlEvents.h) carrying the button's control id.

#include <QPushButton>

namespace platform {

class CHoldButton : public QPushButton {
  public:
    explicit CHoldButton(QWidget* parent = nullptr, int controlId = 0);

  protected:
    bool event(QEvent* e) override;
};

}  // namespace platform
