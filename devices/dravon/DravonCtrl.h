#pragma once
// The DVR window: shows a DVR channel live or plays its recordings through a
// player made at each Play, records the live stream, and answers the device
// queries (calendar, search, channel count, network address) on short
// connections of its own. Messages to the host go to the parent window.

#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/common/DeviceControlWnd.h"
#include "devices/dravon/DravonTypes.h"
#include "platform/Clock.h"
#include "platform/WindowSurface.h"

namespace dravon {

class CDvrPlayer;
class CDvrSession;
class IDvrWaits;

class __attribute__((visibility("default"))) CDravonCtrl : public devices::CDeviceControlWnd {
  public:
    static constexpr std::size_t kAddressSize = 256;
    static constexpr std::size_t kTransferSize = 128;

    CDravonCtrl();
    ~CDravonCtrl() override;

    // The skeleton's methods, restated so that the library exports them as
    // this class's own.
    int Create(const QRect& rect, QWidget* parent, platform::WindowId parentId, unsigned id,
               unsigned style = 0);
    int RegisterWindowClass();
    int Initialise();
    std::int64_t SendMessageToParent(int code);
    const char* GetOcxVer() const;
    void SetSource(const std::string& source);
    std::string GetSource() const;
    void SetAccountsPassword(const std::string& user, const std::string& password);

    // Source, account, device and start.
    void SetSourceIPPortChn(const std::string& ip, int port, int channel);
    void SetDeviceType(int type);
    int GetDeviceType() const;
    // The recording server's DVR transfer service (address and port).
    void SetTransfer(const char* text, long value);
    // The first call on this window starts the second family's library.
    void InitNETDVR();
    // 1 when a session started, 0 when not, -1 when no player could be made.
    int Play();
    void Stop();
    // True while the window has a player, whether or not its session runs.
    bool IsRunning() const;

    // Picture, sound, PTZ and recording.
    long SnapShot(long a, long b, long c, const std::string& path);
    // Does nothing: the DVR window draws no text over its pictures.
    void ShowOSD(int show, const std::string& text);
    void SetEnableAudio(long on);
    void PtzControl(int type, int value);
    bool StartAlarm();
    bool Record2(int on, const std::string& path);
    bool IsRecording() const;
    long GetRecTotalSize() const;
    long GetRecTotalTime() const;

    // Playback.
    void FileJump(std::int64_t time);
    void FileJumpPos(std::int64_t position);
    long FileForward(long step);
    long FileRewind(long step);  // always -1
    void FilePause();
    void FileContinue();

    // Search, download and device queries. Dates are plain year, month, day.
    void SetPBFileSavePath(const std::string& folder);
    void SetFileType(int type);
    int GetFileType() const;
    bool ToDownLoadFile(const std::string& remote, const std::string& local);
    int GetVideoFileCalendar(int year, int month, int day, long& days1, long& days2, long& days3);
    int GetSearchAVFileList(int year, int month, int day, int* count, hisi_file** list);
    void FreeSearchAVFileList(hisi_file* list);
    int GetChCount(int& count, const std::string& ip, int port, const std::string& user,
                   const std::string& password, int port2);
    int GetChCountMacAddress(int& count, std::string& mac, const std::string& ip, int port,
                             const std::string& user, const std::string& password, int port2);

    // What the window stores (tests and hosts read them back).
    std::string Address() const { return std::string(address_); }
    int AddressPort() const { return port_; }
    int AddressChannel() const { return channel_; }
    std::string TransferText() const { return std::string(transfer_); }
    long TransferValue() const { return transferValue_; }
    bool NetDvrStarted() const { return netDvrStarted_ != 0; }
    CDvrPlayer* Player() const { return player_.get(); }
    CDvrSession* Session() const;
    platform::WindowSurface& Surface() const { return *surface_; }

    // Time of the sessions made from now on: every wait and every clock read
    // (tests hand in virtual time). Both must outlive the players.
    void SetTime(platform::Clock& clock, IDvrWaits& waits);

  protected:
    std::int64_t OnWindowMessage(const platform::Message& message) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<CDvrPlayer> player_;
    char address_[kAddressSize] = {};
    int port_ = 9000;
    int channel_ = 0;
    std::string downloadFolder_;
    int deviceType_ = 0;
    int netDvrStarted_ = 0;
    int fileType_ = 0;
    char transfer_[kTransferSize] = {};
    long transferValue_ = 0;
    platform::Clock* clock_;
    IDvrWaits* waits_;
    std::unique_ptr<platform::WindowSurface> surface_;
};

}  // namespace dravon
