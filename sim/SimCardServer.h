#pragma once
// A simulated capture-card server speaking the card server's record protocol
// (records ended by "$$boundary\r\n") on loopback.
//
// Login (101): a good account gets "201^32^0^0^0" and "236^0" (the recording
// server's client looks for "236" on its second line); a refused one "203^1"
// and "204^1". 102 lists the channels. After the login:
// - 103/104 start and stop the live video of a channel: 206 records of MPEG-4
//   (xvidcore, fixed-rate layer header in front of every key picture), one
//   picture per record; 108/109 the live sound: 211 records of a 16-bit PCM
//   tone at 8000 Hz.
// - 105 answers 208 with the day's map of recorded minutes (by rule: the same
//   minutes of every day).
// - 107 then 106 serve a recorded minute for an id: 209 pictures and 210 sound
//   of a few seconds, then 235 and 237; 164/165 stop the id.
// Live pictures are paced in real time; recorded minutes are sent flat out
// unless asked otherwise. Faults can be switched on for tests.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct SimCardOptions {
    int width = 352;
    int height = 288;
    int rateBase = 25;      // pictures per second = rateBase / rateIncrement
    int rateIncrement = 1;
    int keyInterval = 25;   // pictures between key pictures
    int recordedFirstMinute = 8 * 60;  // minutes of the day, both included
    int recordedLastMinute = 8 * 60 + 9;
    double recordedSeconds = 2.0;      // video served per recorded minute
    bool recordedRealTime = false;     // pace recorded minutes like live ones
    bool liveFlatOut = false;          // live pictures without pacing
};

struct SimCardFaults {
    bool splitRecords = false;     // every send cut into pieces of a few bytes
    bool coalesceRecords = false;  // a whole tick's records in one send
    int dropAfterRecords = 0;      // a connection is cut after this many data records
    int dropConnections = 0;       // ... for this many connections in all
    bool refuseLogin = false;
    int loginDelayMs = 0;
    bool omitPieceEnd = false;     // no 235
    bool omitConfirm = false;      // no 237
    bool channelOutOfRange = false;  // a 206 and a 209 for channel 99 now and then
    bool unknownIds = false;         // a 209 and a 235 for id 77 before each minute
    bool oversizedRecord = false;    // one 206 of 150000 bytes after the login
    bool badReplies = false;         // truncated, non-numeric and short-map records after the login
};

class CSimCardServer : public relay::CMyServer {
public:
    CSimCardServer();
    explicit CSimCardServer(const SimCardOptions& options);
    ~CSimCardServer() override;

    bool Stop(int waitMs = kWaitForever) override;

    void SetAccount(const std::string& user, const std::string& password);
    // The channels the list reply announces: id and name (UTF-8, no blanks).
    void SetChannels(std::vector<std::pair<int, std::string>> channels);
    // Replaces the list reply by these bytes as they stand (empty: built).
    void SetRawListReply(const std::string& bytes);
    // Answers a good login with the 201 record only.
    void SetSingleLineLogin(bool single);
    void SetFaults(const SimCardFaults& faults);
    void SetOptions(const SimCardOptions& options);
    // Cuts every open connection.
    void DropConnections() { connections_.AbortAll(); }
    size_t OpenConnections() { return connections_.OpenCount(); }

    // Every record received, terminator removed, in arrival order.
    std::vector<std::string> Records();
    // How many records of a code were sent (206, 209, ...).
    int Sent(int code);
    // The pictures served for recorded minutes (209 records), for checks.
    int RecordedPictures() { return Sent(209); }

    // The map of a day as the 208 reply carries it.
    std::string DayMap() const;
    bool IsRecordedMinute(int minuteOfDay) const;

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    struct Session;
    void Serve(CSimConnections::Connection& connection);
    void Stream(Session& session);
    void Answer(Session& session, const std::string& record);
    bool SendRecords(Session& session, const std::string& bytes, int dataRecords);
    void CountSent(int code, int count = 1);

    CSimConnections connections_;
    std::mutex mutex_;
    SimCardOptions options_;
    SimCardFaults faults_;
    std::string user_ = "admin", password_ = "admin";
    std::vector<std::pair<int, std::string>> channels_;
    std::string rawListReply_;
    bool singleLineLogin_ = false;
    std::vector<std::string> records_;
    std::map<int, int> sent_;
    int droppedConnections_ = 0;
};

}  // namespace sim
