#pragma once
// The Trunix control's wrapper: hosted on the player control's site by its
// own class identity; each member is one dispatch call. Both programs show
// stream-name cameras through it.

#include <cstdint>
#include <memory>
#include <string>

#include "player/host/Vidrelcontrolctrl1.h"

namespace outside {

class CTrunix1 {
  public:
    explicit CTrunix1(QWidget* parent);
    // False when the library or its class is missing. An empty path is
    // libTrunix.so beside the program.
    bool Create(const std::string& libraryPath);

    int Open(const std::string& stream);  // DISPID 1, read with an argument
    int Close(int how);                   // DISPID 2, read with an argument
    int SetAudio(int on);                 // DISPID 3, write
    void Show(bool show);
    void SetGeometry(int x, int y, int width, int height);
    // Not hidden (shown once its parent is).
    bool IsShown() const;
    std::int64_t Handle() const;

  private:
    std::unique_ptr<player::CVidrelcontrolctrl1> site_;
};

}  // namespace outside
