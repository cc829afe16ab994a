#pragma once
// The session framework of the card library: a connection to the card
// server (socket, record splitter, login state, channel tables, requests held
// until the login reply, reconnection with back-off) and the abstract
// session whose operations the window forwards to.

#include "common/CardRecord.h"
#include "devices/zorcard/CardSocket.h"
#include "devices/zorcard/CardSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorcard {

class CCardPlayer;
class CZORCardControlCtrl;

// Every record the library drops, by reason (process-wide).
common::CCardDropCounter& CardDrops();

struct CardConnection {
    CardConnection() {
        decoderSlot.fill(-1);
        windowCount.fill(0);
    }
    std::string host;
    int port = common::kCardDefaultPort;
    std::string user, password;
    std::unique_ptr<CCardSocket> socket;
    common::CCardRecordSplitter splitter{&CardDrops()};
    int channelCount = 16;
    bool loggedIn = false;  // a login reply came on the current socket
    common::CardLoginReply login;
    std::string loginUser;
    std::array<int, common::kCardMaxChannels> decoderSlot;
    std::array<int, common::kCardMaxChannels> windowCount;
    std::vector<std::string> held;  // requests made before the login reply
    int backoffSeconds = 1;
    bool reconnectPending = false;
};

class CCardSession {
public:
    explicit CCardSession(CCardPlayer& player);
    virtual ~CCardSession();
    CCardSession(const CCardSession&) = delete;
    CCardSession& operator=(const CCardSession&) = delete;

    virtual bool Start() = 0;
    virtual void Stop() {}
    bool IsRunning() const { return running_.load(); }
    void SetRunning(bool running) { running_.store(running); }
    const std::atomic<bool>& RunningFlag() const { return running_; }
    int IsLogin() const { return loggedIn_.load() ? 1 : 0; }

    // Socket events, on the window's thread.
    virtual int OnSockClient_Connect(std::uint64_t socket, int error);
    virtual int OnSockClient_Close(std::uint64_t socket, int error);
    virtual int OnSockClient_Receive(std::uint64_t socket, const std::string& bytes);
    virtual int OnSockClient_Send(std::uint64_t, int) { return 0; }
    virtual void WindowProc(const platform::Message&) {}

    // The operations the window forwards; a kind that has no use for one
    // keeps the empty default.
    virtual void OnFileJump(int, long) {}
    virtual void FileJump(long) {}
    virtual void FilePause() {}
    virtual void FileContinue() {}
    virtual int FileForward(long) { return 0; }
    virtual int FileRewind(long) { return 0; }
    virtual void SetEnableAudio(long) {}
    virtual void PtzControl(int, int) {}
    virtual void OnOpenVideo(int, CZORCardControlCtrl*, int) {}
    virtual void OnCloseVideo(int, CZORCardControlCtrl*) {}
    virtual void OnOpenAudio(int) {}
    virtual void OnCloseAudio(int) {}
    virtual void OnPtzControl(int, int, int) {}
    virtual int OnFileForward(int, long) { return 0; }
    virtual int OnFileRewind(int, long) { return 0; }
    virtual void OnFilePause(int) {}
    virtual void OnFileContinue(int) {}
    virtual void GetRecordList(std::string*) {}
    virtual void OnGetRecordList(int, std::string*) {}
    virtual void PostRecordList(int) {}
    virtual void OnPostRecordList(int, int) {}
    virtual int GetFileStartTime() { return 0; }
    virtual int GetCurPlaybackTime() { return 0; }
    virtual int OnGetFileStartTime(int) { return 0; }
    virtual int OnGetCurPlaybackTime(int) { return 0; }
    virtual void StartOnlyRecord(const std::string&) {}
    virtual void StopOnlyRecord() {}
    virtual int GetRecTotalTime() { return 0; }
    virtual void OnStartOnlyRecord(int, CZORCardControlCtrl*, const std::string&, std::int64_t, std::int64_t) {}
    virtual void OnStopOnlyRecord(int) {}
    virtual int OnGetRecTotalTime(int) { return 0; }

    const CardSourceInfo& Source() const { return source_; }
    // The connection requests go to (tests read its tables).
    CardConnection* CurrentConnection() const { return current_; }
    // The session's own connections (none in modes 3, 5 and 6).
    const std::vector<std::unique_ptr<CardConnection>>& Connections() const { return connections_; }

protected:
    CZORCardControlCtrl& Control() const;
    platform::WindowId ControlId() const;
    // A connection to the session's host with the player's account; false
    // when the account cannot travel in a login record.
    CardConnection* AddConnection(int channelCount);
    CardConnection* FindConnection(std::uint64_t socket);
    void Connect(CardConnection& connection);
    // Sends a request; before the connection's login reply it is held and
    // sent after it, in order.
    bool Send(CardConnection& connection, const std::string& record);
    // Runs fn on the window's thread after ms, unless the session is gone.
    void After(int ms, std::function<void()> fn);

    // A complete record (terminator removed); a login reply has already been
    // recorded on the connection and its held requests sent.
    virtual void OnRecord(CardConnection& connection, std::string_view record, int code) = 0;
    // The connection dropped; it reconnects by itself after this.
    virtual void OnClosed(CardConnection&) {}

    CCardPlayer& player_;
    CardSourceInfo source_;
    std::vector<std::unique_ptr<CardConnection>> connections_;
    CardConnection* current_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> loggedIn_{false};

private:
    void ScheduleReconnect(CardConnection& connection);

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zorcard
