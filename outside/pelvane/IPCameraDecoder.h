#pragma once
// The IP-camera library's decoder object the recording server uses for
// cameras of source kind 1: it plays the camera's Motion JPEG stream
// ("http://host:port/nph-mjpeg.cgi?0") in the library window over our player
// control, and records it into ".avs" files (see AvsFile.h).

#include <cstdint>
#include <memory>
#include <string>

#include "outside/pelvane/PelvaneCtrl.h"

namespace outside {

class CIPCameraDecoder {
  public:
    // Version text of the library.
    static constexpr const char* kVersion = "1.0.0.4";

    // Draws into a library window under `parent` (null: a top-level window,
    // kept hidden by the caller). The player control is loaded from
    // `playerLibrary`, or from beside the program when empty.
    explicit CIPCameraDecoder(QWidget* parent, const std::string& playerLibrary = {});
    ~CIPCameraDecoder();
    CIPCameraDecoder(const CIPCameraDecoder&) = delete;
    CIPCameraDecoder& operator=(const CIPCameraDecoder&) = delete;

    // The stream address Play opens; the decoder keeps its own copy.
    void SetStreamAddress(const std::string& address) { streamAddress_ = address; }
    const std::string& StreamAddress() const { return streamAddress_; }
    void SetAccountsPassword(const std::string& user, const std::string& password);
    // Opens the stream address at `frameRate` pictures a second (the camera
    // sets the pace; the value is kept as the requested rate). 1: started, 0:
    // no player control or no address.
    int Play(int frameRate);
    void Stop();
    void ShowOSD(int on, const std::string& text);
    // (1, path): record the stream into `path` (".avs"; an existing file is
    // written from its start and cut to length when closed). (0, null):
    // finish the file. 1: done.
    int Record2(int start, const char* path);
    // Bytes written to the record being made (0 when none).
    std::int64_t GetRecTotalSize();
    // Time of the first picture of a record file, in seconds since 1970, and
    // the seconds from it to the last whole picture; 0 when the file is not
    // readable or holds no picture.
    std::uint32_t GetFileStartTime(const std::string& path) const;
    std::int32_t GetFileRecTime(const std::string& path) const;
    std::string GetOcxVer() const { return kVersion; }

    // The decoder's own values: pictures decoded a second, bits received a
    // second, and the rate Play was given.
    int FrameRate() { return window_.GetDecFps(); }
    int BitRate() { return window_.GetRcvBps(); }
    int RequestedFrameRate() const { return window_.RequestedFrameRate(); }

    bool Created() const { return created_; }
    CPelvaneCtrl& Window() { return window_; }

  private:
    CPelvaneCtrl window_;
    bool created_ = false;
    std::string streamAddress_;
};

}  // namespace outside
