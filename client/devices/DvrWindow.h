/*
 * Lets code that knows only IDeviceWindow drive a dravon::CDravonCtrl. Nearly all calls go
 * straight to the control, and the adapter holds no playback state of its own. The two searches
 * need conversion and are defined in the source file. Create is the usual way in, since it hands
 * over a control only once its window exists.
 */
#pragma once
// The DVR library's window as a live channel's control for kinds 4 to 6.

#include <QRect>
#include <memory>

#include "client/LiveControls.h"
#include "devices/dravon/DravonCtrl.h"

namespace client {

class CDvrWindow final : public IDeviceWindow {
  public:
    // Takes ownership. The pointer must not be null, because the methods use window_ without a
    // check.
    explicit CDvrWindow(std::unique_ptr<dravon::CDravonCtrl> window) : window_(std::move(window)) {}
    ~CDvrWindow() override = default;
    // Declaring the copy operations also suppresses the implicit moves, so an object can never be
    // left with an emptied window_.
    CDvrWindow(const CDvrWindow&) = delete;
    CDvrWindow& operator=(const CDvrWindow&) = delete;

    // Makes and creates the window in parent (null when it cannot be created).
    static std::unique_ptr<CDvrWindow> Create(QWidget* parent, platform::WindowId parentId,
                                              unsigned controlId, const QRect& rect = QRect(0, 0, 352, 288));
    // The reference is good only for as long as this object lives.
    dravon::CDravonCtrl& Window() { return *window_; }

    void Show(bool show) override { window_->setVisible(show); }
    void SetGeometry(int x, int y, int width, int height) override { window_->setGeometry(x, y, width, height); }
    // The window's id as a signed 64-bit number, the form in which the interface passes handles
    // around.
    std::int64_t Handle() const override { return static_cast<std::int64_t>(window_->Id()); }
    void SetSource(const std::string& source) override { window_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        window_->SetAccountsPassword(user, password);
    }
    // 1 when a session started; "no player" (-1) counts as not playing.
    int Play() override { return window_->Play(); }
    void Stop() override { window_->Stop(); }
    // The control's result is narrowed to int to fit the interface.
    int SnapShot(int jpeg, int timeLabel, int colour, const std::string& name) override {
        return static_cast<int>(window_->SnapShot(jpeg, timeLabel, colour, name));
    }
    void ShowOSD(int on, const std::string& text) override { window_->ShowOSD(on, text); }
    void SetEnableAudio(int on) override { window_->SetEnableAudio(on); }
    void PtzControl(int code, int parameter) override { window_->PtzControl(code, parameter); }
    void SetDeviceType(int type) override { window_->SetDeviceType(type); }
    // The control receives a pointer into the caller's string, which is sure to be valid only
    // during this call.
    void SetTransfer(const std::string& address, int port) override {
        window_->SetTransfer(address.c_str(), port);
    }
    void StartAlarm() override { window_->StartAlarm(); }
    // Record playback (the playback tiles).
    bool IsRunning() override { return window_->IsRunning(); }
    void FilePause() override { window_->FilePause(); }
    void FileContinue() override { window_->FileContinue(); }
    void FileForward(int speed) override { window_->FileForward(speed); }
    void FileRewind(int speed) override { window_->FileRewind(speed); }
    void FileJump(int time) override { window_->FileJump(time); }
    void FileJumpPos(int position) override { window_->FileJumpPos(position); }
    void SetSourceIPPortChn(const std::string& host, int port, int channel) override {
        window_->SetSourceIPPortChn(host, port, channel);
    }
    void SetPBFileSavePath(const std::string& folder) override { window_->SetPBFileSavePath(folder); }
    // Clears files before searching, so entries from an earlier day never remain. True means the
    // control returned a positive result; the entries are copies and outlive the library's list.
    bool GetSearchAVFileList(int year, int month, int day, std::vector<DvrFileEntry>& files) override;
    void SetFileType(int type) override { window_->SetFileType(type); }
    // Returns the control's own result code unchanged; masks is overwritten even when that code
    // reports a failure.
    int GetVideoFileCalendar(int year, int month, int day, std::array<std::uint32_t, 3>& masks) override;
    bool ToDownLoadFile(const std::string& remote, const std::string& local) override {
        return window_->ToDownLoadFile(remote, local);
    }

  private:
    // The owning pointer, set once in the constructor and never replaced, so Window() and Handle()
    // refer to the same control throughout.
    std::unique_ptr<dravon::CDravonCtrl> window_;
};

}  // namespace client
