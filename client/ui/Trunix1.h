#pragma once
// The Trunix control's wrapper: hosted on the player control's site by its
// own class identity; each member is one dispatch call.

#include <memory>
#include <string>

#include "client/LiveControls.h"
#include "player/host/Vidrelcontrolctrl1.h"

namespace client {

class CTrunix1 final : public ITrunixWindow {
  public:
    explicit CTrunix1(QWidget* parent);
    // False when the library or its class is missing.
    bool Create(const std::string& libraryPath);

    int Open(const std::string& stream) override;  // DISPID 1, read with an argument
    int Close(int how) override;                   // DISPID 2, read with an argument
    int SetAudio(int on) override;                 // DISPID 3, write
    void Show(bool show) override;
    void SetGeometry(int x, int y, int width, int height) override;
    std::int64_t Handle() const override;

  private:
    std::unique_ptr<player::CVidrelcontrolctrl1> site_;
};

}  // namespace client
