#pragma once
// A live window's stream-name camera control: the shared Trunix wrapper
// seen through the live grid's window interface.

#include "client/LiveControls.h"
#include "outside/trunix/Trunix1.h"

namespace client {

class CTrunixWindow final : public ITrunixWindow {
  public:
    explicit CTrunixWindow(QWidget* parent) : control_(parent) {}
    bool Create(const std::string& libraryPath) { return control_.Create(libraryPath); }

    int Open(const std::string& stream) override { return control_.Open(stream); }
    int Close(int how) override { return control_.Close(how); }
    int SetAudio(int on) override { return control_.SetAudio(on); }
    void Show(bool show) override { control_.Show(show); }
    void SetGeometry(int x, int y, int width, int height) override { control_.SetGeometry(x, y, width, height); }
    std::int64_t Handle() const override { return control_.Handle(); }

  private:
    outside::CTrunix1 control_;
};

}  // namespace client
