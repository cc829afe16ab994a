#pragma once
// The player a DVR window makes at each start: it copies the window's source,
// account and settings, picks the session kind from the source's path word
// and the device type, starts it, and carries the record wish the live data
// reads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "devices/dravon/DvrSession.h"
#include "devices/dravon/DvrWaits.h"
#include "platform/Clock.h"
#include "platform/Message.h"

namespace dravon {

class CDravonCtrl;

// What the sessions read of their window, copied at the start.
struct DvrWindowSettings {
    int deviceType = 0;
    std::string transferHost;  // relay service of the recording server
    int transferPort = 0;
    std::string downloadFolder;
    int fileType = 0;                                 // 1: downloads become AVI
    platform::WindowId window = platform::kNoWindow;  // the control: pictures and its own messages
    platform::WindowId parent = platform::kNoWindow;  // where the messages to the host go
    platform::Clock* clock = &platform::SystemClock::Instance();
    IDvrWaits* waits = &CRealWaits::Instance();
};

class CDvrPlayer {
  public:
    CDvrPlayer(CDravonCtrl* window, DvrWindowSettings settings);
    ~CDvrPlayer();
    CDvrPlayer(const CDvrPlayer&) = delete;
    CDvrPlayer& operator=(const CDvrPlayer&) = delete;

    void SetSource(const std::string& source) { source_ = source; }
    void SetAccount(const std::string& user, const std::string& password);
    // Makes the session of the source and device type and starts it; false
    // (and no session) when there is none or its start fails.
    bool Start();
    // 1 starts recording to path (its folders made first), other values stop;
    // false when no session runs.
    bool Record2(int on, const std::string& path);
    bool IsRecording() const;
    // -1 without a session; else the session's snapshot (folders made first).
    long SnapShot(long a, long b, long c, const std::string& path);

    CDvrSession* Session() const { return session_.get(); }
    int Mode() const { return mode_; }
    const std::string& Source() const { return source_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const DvrWindowSettings& Settings() const { return settings_; }
    CDravonCtrl* Window() const { return window_; }
    // Any thread: the last Record2's flag is 1, and its path.
    std::pair<bool, std::string> RecordWish() const;

  private:
    void DeleteSession();

    std::unique_ptr<CDvrSession> session_;
    CDravonCtrl* window_;
    const DvrWindowSettings settings_;
    std::string source_;
    std::string user_;
    std::string password_;
    int mode_ = 0;
    mutable std::mutex recordLock_;
    int recordFlag_ = 0;
    std::string recordPath_;
};

}  // namespace dravon
