/*
 * Builds the set of controls for one live window and decides what stands in when one cannot be
 * made. Player and pelvane stay null on failure, so callers must test them; card, dvr and trunix
 * are filled with inert objects instead and are not null on return.
 */
#include "client/ui/LiveControlFactory.h"

#include <unistd.h>

#include <climits>

#include "client/ui/LivePlayerAdapter.h"
#include "client/ui/PelvaneWindow.h"
#include "client/ui/TrunixWindow.h"
#ifdef TESSARIUM_DEVICE_WINDOWS
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#endif

namespace client {

namespace {

class CNoTrunixWindow final : public ITrunixWindow {
  public:
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

}  // namespace

std::string LibraryBesideProgram(const std::string& fileName) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the length comes from n. The slash is kept: a program
    // at /opt/app/bin/client gives /opt/app/bin/ plus the file name.
    const std::string exe(self, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1) + fileName;
}

CLiveControlFactory::CLiveControlFactory(QWidget* parent, platform::WindowId notifyWindow, std::string playerLibrary,
                                         std::string trunixLibrary)
    : parent_(parent),
      notify_(notifyWindow),
      playerLibrary_(std::move(playerLibrary)),
      trunixLibrary_(trunixLibrary.empty() ? LibraryBesideProgram("libTrunix.so") : std::move(trunixLibrary)) {}

LiveControls CLiveControlFactory::Create([[maybe_unused]] int firstId) {
    LiveControls controls;
    if (auto player = CreatePlayerControl(parent_, playerLibrary_)) {
        player->SetNotifyWindow(notify_);
        player->hide();  // until the video area places it on the page
        // Ownership moves here, so the notify window and hiding are set up before it.
        controls.player = std::make_unique<CLivePlayerAdapter>(std::move(player));
    }
    auto pelvane = std::make_unique<outside::CPelvaneCtrl>(parent_);
    if (pelvane->Create(playerLibrary_)) {
        pelvane->Control().SetNotifyWindow(notify_);
        pelvane->Control().hide();
        controls.pelvane = std::make_unique<CPelvaneWindow>(std::move(pelvane));
    }
#ifdef TESSARIUM_DEVICE_WINDOWS
    // Offsets 400 and 600 keep the card and DVR ids of one window apart.
    if (auto card = CCardWindow::Create(parent_, notify_, static_cast<unsigned>(firstId + 400))) {
        card->Show(false);
        controls.card = std::move(card);
    }
    if (auto dvr = CDvrWindow::Create(parent_, notify_, static_cast<unsigned>(firstId + 600))) {
        dvr->Show(false);
        controls.dvr = std::move(dvr);
    }
#endif
    if (!controls.card) controls.card = std::make_unique<CNoDeviceWindow>();
    if (!controls.dvr) controls.dvr = std::make_unique<CNoDeviceWindow>();
    auto trunix = std::make_unique<CTrunixWindow>(parent_);
    // The path is empty when the program's own location could not be read. On any failed test the
    // half-made window is destroyed on return and the inert one takes its place.
    if (!trunixLibrary_.empty() && ::access(trunixLibrary_.c_str(), R_OK) == 0 && trunix->Create(trunixLibrary_)) {
        trunix->Show(false);
        controls.trunix = std::move(trunix);
    } else {
        controls.trunix = std::make_unique<CNoTrunixWindow>();
    }
    return controls;
}

}  // namespace client
